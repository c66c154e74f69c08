/*
 * Fills the add-in list from registry entries made by the tests and compares its rows and its
 * About button with what was registered. Each test starts with temporary hives, so that add-ins
 * registered on the machine don't show up in the list. One entry has no module behind it, to show
 * how the dialog treats an add-in it can't create.
 */
#include "monitor/dialogs/addins/addin_manager_dialog.h"

#include <gtest/gtest.h>

#include <QPushButton>
#include <QTreeWidget>

#include "platform/com/com.h"
#include "platform/registry/registry.h"
#include "platform/ui/message_box.h"
#include "tests/support/temporary_hives.h"

namespace addin_manager_test {

using monitor::CAddinManagerDialog;

// Joins the four columns of each row with "|", so a whole row can be compared as one string; an
// empty cell leaves two bars together.
QStringList Rows(QTreeWidget& list) {
  QStringList rows;
  for (int i = 0; i < list.topLevelItemCount(); ++i) {
    QStringList cells;
    for (int c = 0; c < 4; ++c) cells << list.topLevelItem(i)->text(c);
    rows << cells.join('|');
  }
  return rows;
}

TEST(AddinManager, WithoutAddinsTheListIsEmptyAndAboutDisabled) {
  support_test::TemporaryHives hives;
  CAddinManagerDialog dialog;
  EXPECT_EQ(dialog.findChild<QTreeWidget*>("addinList")->topLevelItemCount(), 0);
  EXPECT_FALSE(dialog.findChild<QPushButton*>("aboutButton")->isEnabled());
}

TEST(AddinManager, ListsChecksAndAlertsWithWhatTheirModulesReport) {
  support_test::TemporaryHives hives;
  ASSERT_EQ(CallRegistrationEntry(CORVANE_TEST_ADDIN, true), S_OK);
  // A module registered, then gone.
  HKEY key = nullptr;
  ASSERT_EQ(RegCreateKeyEx(HKEY_CURRENT_USER, "Software\\Halvex\\Corvane\\Addins\\Checks\\Gone.Module", KEY_ALL_ACCESS,
                           &key, nullptr),
            0u);
  const char name[] = "Gone Check";
  // sizeof counts the closing null as well, 11 bytes for "Gone Check", as a REG_SZ value should be
  // stored with its terminator.
  RegSetValueEx(key, nullptr, REG_SZ, reinterpret_cast<const unsigned char*>(name), sizeof name);
  RegCloseKey(key);

  kv::MessageBoxScript boxes;
  CAddinManagerDialog dialog;
  auto& list = *dialog.findChild<QTreeWidget*>("addinList");
  auto& about = *dialog.findChild<QPushButton*>("aboutButton");
  // Kept as a copy to compare with the list after the failed About at the end.
  const QStringList rows = Rows(list);
  EXPECT_TRUE(rows.contains("Check Test Target|Check|1.0 Build 1|Test")) << rows.join('\n').toStdString();
  EXPECT_TRUE(rows.contains("Test Alert Target|Alert|1.0 Build 1|Test")) << "an alert add-in is labelled so";
  // Name and kind come from the registry; version and company stay blank because there is no
  // module to ask.
  EXPECT_TRUE(rows.contains("Gone Check|Check||"));
  EXPECT_FALSE(about.isEnabled());

  // About: the test modules have no dialog of their own; they are described.
  const auto select = [&](const QString& text) { list.setCurrentItem(list.findItems(text, Qt::MatchExactly).front()); };
  select("Test Alert Target");
  ASSERT_TRUE(about.isEnabled());
  // The answer is queued before the click, since the click returns only after the message box has
  // been answered.
  boxes.Answer(kv::kIdOk);
  about.click();
  ASSERT_EQ(boxes.Shown().size(), 1u);
  EXPECT_EQ(boxes.Shown()[0].caption, "Test Alert Target");
  EXPECT_TRUE(boxes.Shown()[0].text.startsWith("Test Alert\nA plug-in for tests\nVersion: 1.0 Build 1\nCompany: Test"))
      << boxes.Shown()[0].text.toStdString();

  // A module that cannot be made: the error, and the list stays.
  select("Gone Check");
  boxes.Answer(kv::kIdOk);
  about.click();
  ASSERT_EQ(boxes.Shown().size(), 2u);
  EXPECT_EQ(boxes.Shown()[1].caption, "Error");
  // The failed call must neither remove nor change a row.
  EXPECT_EQ(Rows(list), rows);
}

}  // namespace addin_manager_test
