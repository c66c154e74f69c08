// The external-program check's Settings page: values stored or refused,
// the error level's typing filter, the window-state codes, and the program
// browse through the user-interface services.
#include <gtest/gtest.h>

#include <QTest>

#include "core/dialogs/check_options/settings_pages.h"
#include "core/dialogs/check_pages/external/external_proto_dialog.h"
#include "core/dialogs/tests/check_page_test_support.h"
#include "core/model/check_data.h"
#include "core/model/user_interface.h"
#include "ui_external_proto_dialog.h"

namespace external_page_test {

// The two directions are not inverse, because several codes share a list entry. Codes 5 and 6 both
// load as entry 5, which stores 6; codes 7, 10, 11 and -1 all load as entry 6, which stores 10.
// Going through the list would thus turn a stored 5 into 6.
TEST(WindowShowState, StoredCodesAndListEntries) {
  const std::pair<int32_t, int> loads[] = {{0, 0}, {4, 4}, {5, 5}, {6, 5}, {7, 6}, {10, 6}, {11, 6}, {-1, 6}};
  for (const auto& [code, entry] : loads) EXPECT_EQ(entry, tesselui::WindowEntryOfShowState(code)) << code;
  const int32_t stores[] = {0, 1, 2, 3, 4, 6, 10};
  for (int entry = 0; entry < 7; ++entry) EXPECT_EQ(stores[entry], tesselui::ShowStateOfWindowEntry(entry));
}

class ExternalPage : public check_page_test::PageTest {
 protected:
  // The body may already put values because target_ is bound by its default initializer before it
  // runs. The startup directory is filled in while nothing here turns on its use.
  ExternalPage() {
    target_.put_Command4206("/usr/local/bin/probe --quick");
    target_.put_Directory4207("/var/tmp");
  }
  CExternalProtoDialog* Make() {
    // The factory's pointer gives up ownership before the cast and page_ takes it over. A second
    // Make destroys the page made before, so a pointer from an earlier call must not be used
    // afterwards.
    page_.reset(
        dynamic_cast<CExternalProtoDialog*>(tesselui::MakeSettingsPage(otExternal, {&target_, &target_}).release()));
    EXPECT_NE(nullptr, page_) << "the external type registers its page";
    EXPECT_TRUE(page_->Create(&window_));
    return page_.get();
  }
  ExternalProto& target_ = NewCheck<ExternalProto>(otExternal);
  std::unique_ptr<CExternalProtoDialog> page_;
};

// First each refusal or acceptance on a page of its own, then one page with many fields set at
// once. Ok answers with the message shown, so an empty string means the page agreed.
TEST_F(ExternalPage, ValuesStoredOrRefused) {
  using Form = Ui::ExternalProtoDialog;
  struct Case {
    const char* name;
    std::function<void(Form&)> edit;
    std::string message;
  };
  // 261 characters are one over the limit. The error level is set with setText, which sends no
  // keys, so these rows test what OK itself refuses. An empty startup directory is refused only
  // while its box is checked, as the last two rows show.
  const Case cases[] = {
      {"as loaded", [](Form&) {}, ""},
      {"no command", [](Form& f) { f.commandCombo->setEditText(""); }, "String value is not allowed to be empty!"},
      {"command too long", [](Form& f) { f.commandCombo->setEditText(QString(261, 'c')); },
       "Enter no more than 260 characters."},
      {"a sign alone", [](Form& f) { f.errorLevelEdit->setText("-"); },
       "Enter a whole number between -2147483648 and 2147483647."},
      {"no error level", [](Form& f) { f.errorLevelEdit->setText(""); },
       "Enter a whole number between -2147483648 and 2147483647."},
      {"error level too large", [](Form& f) { f.errorLevelEdit->setText("99999999999"); },
       "Enter a whole number between -2147483648 and 2147483647."},
      {"startup directory used but empty",
       [](Form& f) {
         f.useStartupDirCheck->setChecked(true);
         f.directoryCombo->setEditText("");
       },
       "String value is not allowed to be empty!"},
      {"startup directory not used, emptied", [](Form& f) { f.directoryCombo->setEditText(""); }, ""},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    CExternalProtoDialog* page = Make();
    c.edit(page->Form());
    EXPECT_EQ(c.message, Ok(*page));
  }

  CExternalProtoDialog* page = Make();
  auto& f = page->Form();
  // The directory already holds /var/tmp, yet it stays locked: the box decides, not the content.
  EXPECT_FALSE(f.directoryCombo->isEnabled());
  f.useStartupDirCheck->click();
  EXPECT_TRUE(f.directoryCombo->isEnabled());
  EXPECT_TRUE(f.browseDirectoryButton->isEnabled());
  f.directoryCombo->setEditText("/srv/probe");
  // A leading plus is accepted and dropped: the stored number is 3.
  f.errorLevelEdit->setText("+3");
  f.checkTypeCombo->setCurrentIndex(3);
  f.priorityCombo->setCurrentIndex(2);
  f.hideConsoleCheck->setChecked(true);
  f.terminateCheck->setChecked(false);
  ASSERT_EQ("", Ok(*page));
  // Storing is a step of its own after OK, so the values are read from the check only after this
  // call.
  page->WriteBack();
  EXPECT_TRUE(target_.get_UseStartupDir4205());
  EXPECT_EQ("/srv/probe", target_.get_Directory4207());
  EXPECT_EQ(3, target_.get_ErrorLevel4209());
  EXPECT_EQ(3, target_.get_CheckType4210());
  EXPECT_EQ(2, target_.get_Priority4204());
  EXPECT_EQ(1, target_.get_HideConsole4211());
  EXPECT_FALSE(target_.get_TerminateOnStoppage4208());
  EXPECT_EQ(10, target_.get_WindowShowState4212());
}

TEST_F(ExternalPage, ErrorLevelKeepsItsTextAgainstOtherKeys) {
  CExternalProtoDialog* page = Make();
  QLineEdit* edit = page->Form().errorLevelEdit;
  edit->clear();
  // The keys arrive one at a time: the x is dropped and the 2 after it is still taken, which gives
  // -12. The further minus is refused because it would not stand at the start.
  QTest::keyClicks(edit, "-1x2");
  EXPECT_EQ("-12", edit->text());
  QTest::keyClicks(edit, "-");
  EXPECT_EQ("-12", edit->text());
  // With the caret inside the text, a filter that put the old text back with setText would move
  // the caret to the end.
  edit->setCursorPosition(1);
  QTest::keyClicks(edit, "a");
  EXPECT_EQ("-12", edit->text());
  EXPECT_EQ(1, edit->cursorPosition()) << "the caret stays where it was";
  edit->clear();
  // A sign alone has to be allowed while typing, or no signed number could be begun; OK is what
  // refuses it when nothing follows.
  QTest::keyClicks(edit, "+");
  EXPECT_EQ("+", edit->text());
}

TEST_F(ExternalPage, WindowStateShownByItsEntryAndKeptUnlessChosen) {
  // Codes 6 and 5 show the same entry and 7 shows the entry that stores 10, so the page can return
  // them unchanged only by keeping the code it loaded.
  for (const auto& [stored, entry] : std::vector<std::pair<int32_t, int>>{{6, 5}, {5, 5}, {7, 6}, {2, 2}}) {
    SCOPED_TRACE(stored);
    target_.put_WindowShowState4212(stored);
    CExternalProtoDialog* page = Make();
    EXPECT_EQ(entry, page->Form().windowCombo->currentIndex());
    ASSERT_EQ("", Ok(*page));
    page->WriteBack();
    EXPECT_EQ(stored, target_.get_WindowShowState4212());
  }
}

// Answers the file dialog with a path and records what it was asked.
class FileAnswer : public IUiServices {
 public:
  CheckPropertiesResult EditCheckProperties(const CheckPropertiesRequest&) override { return {}; }
  int MessageBox(void*, const std::string&, const std::string&, unsigned) override { return mbOk; }
  // The path goes both ways: on entry it is the proposal, and it is overwritten only when there is
  // an answer. An empty answer plays the user who cancels.
  bool QueryFileName(void*, bool isOpen, const std::string& filterText, const std::string&,
                     std::string& path) override {
    open = isOpen;
    filter = filterText;
    proposed = path;
    if (answer.empty()) return false;
    path = answer;
    return true;
  }
  bool open = false;
  std::string filter;
  std::string proposed;
  std::string answer;
};

TEST_F(ExternalPage, BrowseProgramThroughTheFileDialog) {
  FileAnswer files;
  SetUiServices(&files);
  CExternalProtoDialog* page = Make();
  page->BrowseProgram();
  EXPECT_TRUE(files.open);
  // The whole command line is proposed, its argument included.
  EXPECT_EQ("/usr/local/bin/probe --quick", files.proposed);
  EXPECT_EQ("All files (*.*)|*|Executable files (*.exe)|*.exe||", files.filter);
  EXPECT_EQ("/usr/local/bin/probe --quick", page->Form().commandCombo->currentText()) << "cancelled";
  files.answer = "/usr/bin/true";
  page->BrowseProgram();
  EXPECT_EQ("/usr/bin/true", page->Form().commandCombo->currentText());
  // The services are set as a plain pointer to a local object, so it is cleared before that object
  // goes.
  SetUiServices(nullptr);
}

}  // namespace external_page_test
