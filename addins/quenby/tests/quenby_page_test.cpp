// The printer check's page and its printer chooser, made from the page
// library, against a private print server.
#include <gtest/gtest.h>

#include <cups/cups.h>
#include <QCheckBox>
#include <QComboBox>
#include <QDialogButtonBox>
#include <QPushButton>
#include <QTreeWidget>

#include "addins/common/tests/page_fixture.h"
#include "addins/quenby/quenby.h"
#include "addins/quenby/tests/cups_server.h"

namespace {

// Opens the page for a printer check and keeps that check's settings interface. Tests use
// settings_ to prepare values before Activate and to read back what Apply stored.
class QuenbyPage : public page_test::PageFixture {
 protected:
  void SetUp() override {
    Open(CORVANE_QUENBY, kQuenbyProgId);
    ASSERT_EQ(object_.As(IID_ICVQuenby, settings_), S_OK);
  }
  ComPtr<ICVQuenby> settings_;
};

TEST_F(QuenbyPage, StatusBoxesFollowTheirSwitchAndAreWrittenEvenWhenDisabled) {
  settings_->put_PrinterName("office");
  settings_->put_IsPaused(VARIANT_TRUE);
  settings_->put_JobCount(5);
  settings_->put_CheckJobCondition(cjcFailIfMore);
  // The settings above have to be in place first, since the expectations below are about what the
  // page shows once activated.
  Activate();
  EXPECT_EQ(title_, "Printer Check Properties");
  EXPECT_EQ(Find<QLineEdit>("printerEdit")->text(), "office");
  auto* paused = Find<QCheckBox>("statusIsPaused");
  EXPECT_TRUE(paused->isChecked());
  EXPECT_FALSE(paused->isEnabled()) << "the status test is off";
  EXPECT_FALSE(Find<QWidget>("jobCountEdit")->isEnabled());
  Find<QCheckBox>("checkStatusCheck")->click();
  EXPECT_TRUE(paused->isEnabled());
  // Switches the status test off again, so that Apply runs while the boxes are disabled. The tick
  // on IsPaused must be written all the same.
  Find<QCheckBox>("checkStatusCheck")->click();
  // Replaces the 5 that was stored before, so a count of 0 afterwards shows that the blank field
  // was written and not skipped.
  Retype(Find<QLineEdit>("jobCountEdit"), "");
  ASSERT_EQ(page_->Apply(), S_OK);
  VARIANT_BOOL flag = VARIANT_FALSE;
  settings_->get_IsPaused(&flag);
  EXPECT_EQ(flag, VARIANT_TRUE);
  // Starting at -1 tells a stored 0 from a getter that wrote nothing.
  int32_t count = -1, condition = -1;
  settings_->get_JobCount(&count);
  settings_->get_CheckJobCondition(&condition);
  EXPECT_EQ(count, 0) << "an empty count";
  EXPECT_EQ(condition, cjcFailIfMore);
}

TEST_F(QuenbyPage, TheChooserListsTheServersQueuesAndFillsTheName) {
  cups_test::CupsServer cups;
  std::string why;
  if (!cups.Start(why)) GTEST_SKIP() << "no private cupsd here: " << why;
  cups.AddPrinter("office");
  cups.AddPrinter("lab");
  Activate();
  QStringList listed;
  // Registered before the click on browseButton, because that click brings up the dialog. The
  // queue names are copied out here, while the dialog still exists.
  page_test::WhenShown("PrinterChooser", [&](QDialog& dialog) {
    auto* list = dialog.findChild<QTreeWidget*>("printerList");
    for (int i = 0; i < list->topLevelItemCount(); ++i) listed << list->topLevelItem(i)->text(0);
    EXPECT_EQ(dialog.findChild<QComboBox*>("kindCombo")->currentText(), "Local printers");
    auto* ok = dialog.findChild<QDialogButtonBox*>("buttons")->button(QDialogButtonBox::Ok);
    EXPECT_FALSE(ok->isEnabled());
    list->setCurrentItem(list->findItems("lab", Qt::MatchExactly).value(0));
    ok->click();
  });
  Find<QPushButton>("browseButton")->click();
  // Sorted so that the comparison does not depend on the order in which the queues are listed.
  listed.sort();
  EXPECT_EQ(listed, QStringList({"lab", "office"}));
  EXPECT_EQ(Find<QLineEdit>("printerEdit")->text(), "lab");
  EXPECT_TRUE(boxes_.Shown().empty()) << "the chosen queue opens";
}

TEST_F(QuenbyPage, AServerThatCannotBeAskedEndsTheChooserWithItsReason) {
  cupsSetServer("127.0.0.1:1");  // nothing listens there
  Activate();
  boxes_.Answer(kv::kIdOk);
  Find<QPushButton>("browseButton")->click();
  // Returns libcups to its default server, so that later tests on this thread do not inherit the
  // dead address.
  cupsSetServer(nullptr);
  ASSERT_EQ(boxes_.Shown().size(), 1u);
  EXPECT_EQ(boxes_.Shown()[0].caption, "Cannot enumerate printers");
  EXPECT_EQ(Find<QLineEdit>("printerEdit")->text(), "");
}

}  // namespace
