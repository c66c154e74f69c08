// The wizards run from the monitor's own main window on a real document:
// the command opens the wizard of the library, and what it adds is in the
// document, marked changed.
#include <gtest/gtest.h>

#include <QAction>
#include <QApplication>
#include <QPushButton>
#include <QTest>
#include <QTreeWidget>
#include <filesystem>

#include "core/dialogs/check_options/check_options_dialog.h"
#include "core/dialogs/tests/check_page_test_support.h"
#include "core/model/global_manager.h"
#include "core/model/group_item.h"
#include "core/model/proto_item.h"
#include "monitor/shell/command_table.h"
#include "monitor/shell/corvane_app.h"
#include "monitor/shell/corvane_doc.h"
#include "monitor/shell/main_frame.h"
#include "monitor/tests/monitor_test_support.h"
#include "ui_host_wiz_page2.h"
#include "ui_wizard_sheet.h"
#include "wizards/host_wiz_page1.h"
#include "wizards/host_wiz_page2.h"
#include "wizards/wizard_sheet.h"

namespace main_window_test {

using check_page_test::WhenShown;

class MainWindow : public monitor_test::AppTest {
 protected:
  void SetUp() override {
    AppTest::SetUp();
    // Works on a copy, so the example in the source tree is never written to. copy_file without
    // options fails when the target exists, so this name must still be free in the directory.
    data_ = hives_.Dir() + "/watched.kvd";
    std::filesystem::copy_file(std::string(CORVANE_SOURCE_DIR) + "/examples/corvane-example.kvd", data_);
  }

  // The group of the document named name; null when there is none.
  static IGroupItem* GroupNamed(GlobalManager& manager, const std::string& name) {
    // Returns the first match in the order of GetIds, so a test needs a group name that is not in
    // the example already. is_group is asked before as_group is used.
    for (uint32_t id : manager.GetIds()) {
      ItemPtr item = manager.GetItem(id);
      if (item->is_group() && item->as_group()->get_name() == name) return item->as_group();
    }
    return nullptr;
  }

  std::string data_;
};

TEST_F(MainWindow, AddNewChecksFromTheMenuPutsTheChecksInTheDocumentAndMarksItChanged) {
  kv::MessageBoxScript boxes;
  auto app = Start({data_});
  monitor::CMainFrame* frame = app->MainFrame();
  frame->Doc().SetWizardLibrary(FENNICK_LIBRARY);
  // Refreshes the actions after the library path is set; the command is expected to be enabled
  // from here on.
  frame->UpdateActions();
  QAction* command = frame->Action(monitor::kCmdAddNewChecks);
  ASSERT_NE(command, nullptr);
  ASSERT_TRUE(command->isEnabled()) << "the library is found";
  ASSERT_FALSE(frame->Doc().IsModified());
  const unsigned before = app->Manager().GetCount();

  // Set up before the command is triggered, since the lambda plays the user once the sheet
  // appears. The options dialog inside is prepared the same way, before the click that opens it.
  WhenShown<CWizardSheet>([](CWizardSheet& sheet) {
    fennick::ImportTable table;
    table.path = QStringLiteral("lab.csv");
    table.text = QStringLiteral("10.9.0.1\n\n10.9.0.2\n10.9.0.3\n");
    table.chosenLines = {0, 2, 3};
    static_cast<CHostWizPage1*>(sheet.Page(0))->AddFile(table);
    QTest::mouseClick(sheet.Form().nextButton, Qt::LeftButton);
    // static_cast checks nothing at run time: the casts here hold only while the sheet keeps these
    // pages at index 0 and 1.
    auto* second = static_cast<CHostWizPage2*>(sheet.Page(1));
    WhenShown<CCheckOptionsDialog>([](CCheckOptionsDialog& dialog) { dialog.accept(); });
    QTest::mouseClick(second->Form().customizeButton, Qt::LeftButton);
    // Inside a lambda, ASSERT leaves only the lambda. Finish is then not clicked, and the checks
    // after the trigger still run.
    ASSERT_TRUE(sheet.Form().finishButton->isEnabled());
    QTest::mouseClick(sheet.Form().finishButton, Qt::LeftButton);
  });
  command->trigger();
  QApplication::processEvents();

  // The text after << is evaluated only on failure, so front() is not called on an empty list.
  EXPECT_TRUE(boxes.Shown().empty()) << boxes.Shown().front().text.toStdString();
  EXPECT_EQ(app->Manager().GetCount(), before + 4) << "a group and its three checks";
  IGroupItem* group = GroupNamed(app->Manager(), "lab.csv");
  ASSERT_NE(group, nullptr);
  std::vector<std::string> addresses;
  for (uint32_t id : group->get_childs()) addresses.push_back(app->Manager().GetProto(id)->get_Address4120());
  // The checks must stand in the group in the order of the file's lines, not merely be present.
  EXPECT_EQ(addresses, (std::vector<std::string>{"10.9.0.1", "10.9.0.2", "10.9.0.3"}));
  EXPECT_TRUE(frame->Doc().IsModified());
  EXPECT_TRUE(frame->isWindowModified()) << "the title's unsaved mark";
  frame->UpdateActions();
  EXPECT_TRUE(frame->Action(monitor::kCmdFileSave)->isEnabled());

  // Given up at the end: the file stays as it was.
  boxes.Answer(kv::kIdNo);
  frame->close();
}

}  // namespace main_window_test
