// The Execute command alert's page: the window list against the stored
// window codes, the start folder following its check box, and the program
// browse filling the start folder.
#include <QCheckBox>
#include <QTest>

#include "core/dialogs/alert_pages/command/execute_command_alert_dialog.h"
#include "core/dialogs/tests/alert_page_fixture.h"
#include "ui_execute_command_alert_dialog.h"

namespace command_alert_page_test {

class CommandAlertPage : public alert_page_test::AlertPageTest {
 protected:
  CommandAlertPage() { alert_->SetString(_data::IDP_CMD_COMMAND, "/usr/bin/logger down"); }
  std::unique_ptr<IAlertItem> alert_ = NewAlert(atExecuteCommand);
};

TEST_F(CommandAlertPage, WindowCodesShowTheirEntryAndAChosenEntryStoresItsCode) {
  struct Case {
    int32_t stored;
    int shown;   // the entry the list shows
    int chosen;  // -1: left as shown
    int32_t expected;
  };
  const Case cases[] = {
      {10, 6, -1, 10},  // "Default"
      {6, 5, -1, 6},    // "Minimize and not activate"
      {2, 2, -1, 2},
      // Codes the list shows as another entry are kept unless changed.
      {5, 5, -1, 5},
      {7, 6, -1, 7},
      {3, 3, 5, 6},
      {3, 3, 6, 10},
      {10, 6, 1, 1},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(testing::Message() << "stored " << c.stored << ", chosen " << c.chosen);
    alert_->SetLong(_data::IDP_CMD_WND_SHOW_STATE, c.stored);
    auto& page = MakeAlertPage<CExecuteCommandAlertDialog>(atExecuteCommand, *alert_);
    EXPECT_EQ(c.shown, page.Form().windowCombo->currentIndex());
    if (c.chosen >= 0) page.Form().windowCombo->setCurrentIndex(c.chosen);
    ASSERT_EQ("", Ok().toStdString());
    EXPECT_EQ(c.expected, alert_->GetLong(_data::IDP_CMD_WND_SHOW_STATE));
  }
}

TEST_F(CommandAlertPage, TheStartFolderIsAvailableOnlyWhenSet) {
  auto& page = MakeAlertPage<CExecuteCommandAlertDialog>(atExecuteCommand, *alert_);
  auto& ui = page.Form();
  ASSERT_FALSE(ui.useStartupDirCheck->isChecked());
  EXPECT_FALSE(ui.directoryCombo->isEnabled());
  EXPECT_FALSE(ui.browseDirectoryButton->isEnabled());
  QTest::keyClick(ui.useStartupDirCheck, Qt::Key_Space);
  EXPECT_TRUE(ui.directoryCombo->isEnabled());
  EXPECT_TRUE(ui.browseDirectoryButton->isEnabled());
  EXPECT_FALSE(ui.hideConsoleCheck->isVisible()) << "never offered";
}

TEST_F(CommandAlertPage, AChosenProgramGivesItsFolderUnlessAFolderIsSet) {
  alert_page_test::FileAnswer files;
  struct Case {
    bool use;
    const char* directory;
    const char* expected;
  };
  const Case cases[] = {
      {false, "", "/opt/tools/"},
      {false, "/srv/", "/opt/tools/"},  // a folder that is not used is replaced
      {true, "", "/opt/tools/"},
      {true, "/srv/", "/srv/"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(testing::Message() << c.use << " " << c.directory);
    alert_->SetBool(_data::IDP_CMD_USE_STARTUP_DIR, c.use);
    alert_->SetString(_data::IDP_CMD_DIRECTORY, c.directory);
    auto& page = MakeAlertPage<CExecuteCommandAlertDialog>(atExecuteCommand, *alert_);
    files.answer = "/opt/tools/page-oncall";
    QTest::mouseClick(page.Form().browseProgramButton, Qt::LeftButton);
    EXPECT_EQ("/opt/tools/page-oncall", page.Form().commandCombo->currentText());
    EXPECT_EQ(c.expected, page.Form().directoryCombo->currentText());
  }
  EXPECT_EQ("", files.defaultExtension) << "programs here have no extension to add";
}

}  // namespace command_alert_page_test
