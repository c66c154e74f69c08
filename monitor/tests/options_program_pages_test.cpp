// The program options pages (general, notifications, variables) and the
// edit-variable dialog: loading, the rules of their fields, OK and saving.
#include <QComboBox>
#include <QLineEdit>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QTest>
#include <QTreeWidget>
#include <filesystem>
#include <fstream>
#include <sstream>

#include "monitor/dialogs/options/edit_variable_dialog.h"
#include "monitor/dialogs/options/opt_environment_dialog.h"
#include "monitor/dialogs/options/opt_general_dialog.h"
#include "monitor/dialogs/options/opt_notifications_dialog.h"
#include "monitor/tests/options_test_support.h"
#include "ui_edit_variable_dialog.h"
#include "ui_opt_environment_dialog.h"
#include "ui_opt_general_dialog.h"
#include "ui_opt_notifications_dialog.h"

namespace {

using check_page_test::WhenShown;
using options_test::OptionsTest;

// Reads the whole file into a string. A file that cannot be opened comes back as "", so a
// comparison with expected text fails instead of throwing.
std::string ReadFile(const std::string& path) {
  std::ifstream in(path);
  std::stringstream text;
  text << in.rdbuf();
  return text.str();
}

// ---- the edit-variable dialog ----

class EditVariableTest : public OptionsTest {
 protected:
  // The two names here are what the cases collide with: Host is the name taken by another
  // variable, Mail the one being edited.
  EditVariableTest() {
    variables_.SetValue("Host", "gate");
    variables_.SetValue("Mail", "ops@example.org");
  }
  CGlobalVariableArray variables_;
};

// Runs a fresh dialog per case and presses OK from inside it. The cases cover a new variable and
// an edited one with the same check, so a rename is held to the same rule as an addition.
TEST_F(EditVariableTest, ANameAnotherVariableHasIsRefusedForNewAndRenamedAlike) {
  // " Host " is refused, so blanks around a name are dropped before it is compared. " Mail " typed
  // while editing Mail passes, since a variable does not collide with itself. The name of a
  // refused case is not looked at.
  struct Case {
    const char* editing;  // "" for a new variable
    const char* typed;
    bool refused;
    const char* name;  // the name given back
  } cases[] = {
      {"", " Host ", true, ""},          {"", "Server", false, "Server"},       {"Mail", "Host", true, ""},
      {"Mail", " Mail ", false, "Mail"}, {"Mail", "Mailing", false, "Mailing"},
  };
  for (const Case& c : cases) {
    CEditVariableDialog dialog(nullptr, variables_);
    dialog.SetName(c.editing);
    dialog.SetValue("v");
    // The refusal raises a message box during the click on OK, so its answer has to be queued
    // before the dialog runs.
    if (c.refused) boxes_.Answer(kv::kIdOk);
    // The script keeps the boxes of earlier cases, so the test checks growth and not a total: the
    // first refusal goes from 0 to 1, the second from 1 to 2.
    const size_t before = boxes_.Shown().size();
    bool wasOpenAfterOk = false;
    // Must be set up before exec(), which does not return until the dialog is closed.
    WhenShown<CEditVariableDialog>([&](CEditVariableDialog& d) {
      d.Form().nameEdit->setText(c.typed);
      d.Form().buttonBox->button(QDialogButtonBox::Ok)->click();
      wasOpenAfterOk = d.isVisible();
      // A refused OK leaves the dialog open. Without this reject() exec() would not return and the
      // test would hang.
      if (wasOpenAfterOk) d.reject();
    });
    const int result = dialog.exec();
    EXPECT_EQ(c.refused, wasOpenAfterOk) << c.typed;
    if (c.refused) {
      ASSERT_EQ(before + 1, boxes_.Shown().size()) << c.typed;
      // The message holds the trimmed name, also for the case that typed " Host ".
      EXPECT_EQ("Variable with name 'Host' already exists", boxes_.Shown().back().text.toStdString());
      // This result comes from the reject() in the callback, not from the refusal itself.
      EXPECT_EQ(QDialog::Rejected, result);
    } else {
      EXPECT_EQ(QDialog::Accepted, result) << c.typed;
      // The name given back is trimmed too: " Mail " returns as "Mail".
      EXPECT_EQ(c.name, dialog.Name().toStdString());
      EXPECT_EQ("v", dialog.Value().toStdString());
    }
  }
}

// The button follows the text as it is typed: three blanks keep OK disabled, and the X after them
// makes "   X", which is enough. The checks run inside exec(), which the callback ends with
// reject().
TEST_F(EditVariableTest, OkWaitsForANameThatIsNotBlank) {
  CEditVariableDialog dialog(nullptr, variables_);
  dialog.SetCaption(QStringLiteral("Add New Variable"));
  WhenShown<CEditVariableDialog>([](CEditVariableDialog& d) {
    QPushButton* ok = d.Form().buttonBox->button(QDialogButtonBox::Ok);
    EXPECT_EQ("Add New Variable", d.windowTitle().toStdString());
    EXPECT_FALSE(ok->isEnabled());
    QTest::keyClicks(d.Form().nameEdit, "   ");
    EXPECT_FALSE(ok->isEnabled());
    QTest::keyClicks(d.Form().nameEdit, "X");
    EXPECT_TRUE(ok->isEnabled());
    d.reject();
  });
  EXPECT_EQ(QDialog::Rejected, dialog.exec());
}

// ---- the variables page ----

class VariablesPageTest : public OptionsTest {
 protected:
  // The file and both config values must be in place before LoadSettings(), which takes them over,
  // and Create() then shows them in the widgets. Create() is checked with EXPECT because the fatal
  // ASSERT macros return from the function and cannot be used in a constructor.
  VariablesPageTest() : file_(hives_.Dir() + "/variables.txt") {
    std::ofstream(file_) << "Host = gate\nMail = ops@example.org\n";
    config_.WriteInt("Variables", "Load", 1);
    config_.WriteStr("Variables", "File Name", file_.c_str());
    page_.LoadSettings();
    EXPECT_TRUE(page_.Create(&window_));
  }
  // Makes the named row the sole selection, since the edit and remove buttons work on what is
  // selected. A failed ASSERT leaves this helper alone; the test that called it carries on.
  void Select(const char* name) {
    auto* list = page_.Form().variableList;
    list->clearSelection();
    // Matches the whole text of column 0, the name, so part of a name or a value does not count as
    // a hit.
    const auto found = list->findItems(name, Qt::MatchExactly, 0);
    ASSERT_EQ(1, found.size()) << name;
    found.front()->setSelected(true);
  }
  // Runs the edit dialog the page opens: types name and value, OK.
  static void Answer(const QString& name, const QString& value) {
    // Call Answer() before the click that opens the dialog. The callback runs after Answer() has
    // returned, so it holds name and value by copy; references would dangle.
    WhenShown<CEditVariableDialog>([name, value](CEditVariableDialog& d) {
      d.Form().nameEdit->setText(name);
      d.Form().valueEdit->setPlainText(value);
      d.Form().buttonBox->button(QDialogButtonBox::Ok)->click();
    });
  }

  std::string file_;
  QWidget window_;
  // Declared after window_, so it is destroyed first, while the window given to Create() still
  // exists.
  COptEnvironmentDialog page_{nullptr};
};

// Follows the list through three changes: 2 rows, 3 with Pager, still 3 after Host becomes
// Gateway, 2 once Mail is removed. The file is compared after OK and again after SaveSettings(),
// to show which of the two steps writes.
TEST_F(VariablesPageTest, AddEditRenameAndRemoveReachTheFileOnOk) {
  auto& ui = page_.Form();
  ASSERT_EQ(2, ui.variableList->topLevelItemCount());
  EXPECT_FALSE(ui.editButton->isEnabled()) << "nothing selected";

  Answer("Pager", "555");
  ui.addButton->click();
  Select("Host");
  EXPECT_TRUE(ui.editButton->isEnabled());
  Answer("Gateway", "gate-2");  // a rename
  ui.editButton->click();
  Select("Mail");
  ui.removeButton->click();

  EXPECT_EQ(2, ui.variableList->topLevelItemCount());
  // Ok() gives back the text of the refusal, so an empty string means that the page accepted its
  // fields.
  EXPECT_EQ("", Ok(page_));
  EXPECT_EQ("Host = gate\nMail = ops@example.org\n", ReadFile(file_)) << "OK of the page alone writes nothing";
  page_.SaveSettings();
  // The whole text is compared, so a leftover Host or Mail line, or another order of the lines,
  // would fail here.
  EXPECT_EQ("Gateway = gate-2\nPager = 555\n", ReadFile(file_)) << "the old name is gone";
}

TEST_F(VariablesPageTest, WithoutLoadingFromTheFileOkLeavesItAlone) {
  // The fixture stored Load as 1, so this click switches loading off.
  page_.Form().loadCheck->click();
  EXPECT_FALSE(page_.Form().addButton->isEnabled());
  // With the file gone, a write by OK or by saving would show up as a new file.
  std::filesystem::remove(file_);
  EXPECT_EQ("", Ok(page_));
  page_.SaveSettings();
  EXPECT_FALSE(std::filesystem::exists(file_));
  // The fallback is 1, so the 0 has to come from a stored value and not from a missing one.
  EXPECT_EQ(0, config_.ReadInt("Variables", "Load", 1));
}

// The folder does not exist, so the file cannot be created. The refusal has to come from Ok(), as
// SaveSettings() is not called here.
TEST_F(VariablesPageTest, AFileThatCannotBeWrittenRefusesOk) {
  page_.SetFile(QString::fromStdString(hives_.Dir() + "/no-such-folder/variables.txt"));
  EXPECT_EQ(0, page_.Form().variableList->topLevelItemCount()) << "a file not made yet is an empty list";
  boxes_.Answer(kv::kIdOk);
  EXPECT_NE("", Ok(page_));
}

// ---- the general page ----

class GeneralPageTest : public OptionsTest {};

// Uses two pages in turn: the first turns autostart on, and the second must find it on from what
// was saved before it turns it off again. The entry file itself is checked after each save.
TEST_F(GeneralPageTest, StartingWithTheSessionWritesAndRemovesTheAutostartEntry) {
  QWidget window;
  COptGeneralDialog page(nullptr);
  page.LoadSettings();
  ASSERT_TRUE(page.Create(&window));
  EXPECT_FALSE(page.Form().autostartCheck->isChecked());
  page.Form().autostartCheck->setChecked(true);
  EXPECT_EQ("", Ok(page));
  page.SaveSettings();
  ASSERT_TRUE(std::filesystem::exists(AutostartEntry()));
  EXPECT_NE(std::string::npos, ReadFile(AutostartEntry()).find("Exec="));

  COptGeneralDialog again(nullptr);
  again.LoadSettings();
  ASSERT_TRUE(again.Create(&window));
  EXPECT_TRUE(again.Form().autostartCheck->isChecked());
  again.Form().autostartCheck->setChecked(false);
  // Saved without Ok() before it: removing the entry is the work of SaveSettings().
  again.SaveSettings();
  EXPECT_FALSE(std::filesystem::exists(AutostartEntry()));
}

// Types into the field key by key, because the limit acts on the typing: a key that would break
// the rule leaves the text as it was.
TEST_F(GeneralPageTest, TheDelayTakesNoMoreThanItsLimit) {
  QWidget window;
  COptGeneralDialog page(nullptr);
  config_.SetProgLoadStartupFile(true);
  // With loading switched on, OK refuses an empty file name, so a name is needed for the Ok()
  // below to pass.
  config_.SetProgStartupFile("/data/net.kvd");
  page.LoadSettings();
  ASSERT_TRUE(page.Create(&window));
  QLineEdit* delay = page.Form().delayEdit;
  // The steps build on each other. "100" and "0" make 1000; a further "1" would make 10001 and is
  // dropped. Four backspaces empty the field, "x" is not taken, and "42" stays as the value that
  // is saved.
  struct Step {
    const char* typed;
    const char* shown;
  } steps[] = {{"100", "100"}, {"0", "1000"}, {"1", "1000"}, {"\b\b\b\b", ""}, {"x", ""}, {"42", "42"}};
  delay->clear();
  for (const Step& s : steps) {
    // A leading \b marks a step of backspaces, one key press for each character of the string.
    if (s.typed[0] == '\b') {
      for (const char* k = s.typed; *k != 0; ++k) QTest::keyClick(delay, Qt::Key_Backspace);
    } else {
      QTest::keyClicks(delay, s.typed);
    }
    EXPECT_EQ(s.shown, delay->text().toStdString()) << s.typed;
  }
  EXPECT_EQ("", Ok(page));
  page.SaveSettings();
  EXPECT_EQ(42, config_.ReadInt("Program", "Delay Checks Start", 0));
}

// The name is needed only while loading is on. One answer is queued, for the box of the first
// Ok(); the second Ok() runs with a name filled in.
TEST_F(GeneralPageTest, LoadingAFileAtStartNeedsItsName) {
  QWidget window;
  COptGeneralDialog page(nullptr);
  page.LoadSettings();
  ASSERT_TRUE(page.Create(&window));
  EXPECT_FALSE(page.Form().startupCombo->isEnabled());
  page.Form().loadCheck->click();
  EXPECT_TRUE(page.Form().startupCombo->isEnabled());
  boxes_.Answer(kv::kIdOk);
  EXPECT_EQ("Fild name is not specified", Ok(page));
  page.Form().startupCombo->setEditText("/data/net.kvd");
  EXPECT_EQ("", Ok(page));
}

// Gives every field a value other than its default where that matters, saves, and reads back
// through the config. A second page then loads a value written under another spelling of its name.
TEST_F(GeneralPageTest, EveryValueRoundTripsAndTheStartupFileIsOneValueWhateverItsCase) {
  COptGeneralDialog::SetCurrentFileSource([] { return QStringLiteral("/data/open.kvd"); });
  QWidget window;
  COptGeneralDialog page(nullptr);
  page.LoadSettings();
  ASSERT_TRUE(page.Create(&window));
  // The source is static and would reach later tests, so it is taken back here. The button still
  // fills in the file below, so the page has taken what it needs by the end of Create().
  COptGeneralDialog::SetCurrentFileSource(nullptr);
  auto& ui = page.Form();
  EXPECT_TRUE(ui.trayCheck->isChecked()) << "minimizing to the tray is the default";
  ui.loadCheck->click();
  ASSERT_FALSE(ui.currentButton->isHidden());
  ui.currentButton->click();
  EXPECT_EQ("/data/open.kvd", ui.startupCombo->currentText().toStdString());
  ui.repositoryCombo->setEditText("/data/alerts.rpa");
  ui.hiddenCheck->setChecked(true);
  ui.commentCheck->setChecked(true);
  ui.trayCheck->setChecked(false);
  ui.closeCheck->setChecked(true);
  EXPECT_EQ("", Ok(page));
  page.SaveSettings();

  std::string text;
  config_.ReadStr("Program", "Startup File Name", "", text);
  EXPECT_EQ("/data/open.kvd", text) << "the service's spelling reads the same value";
  config_.GetAlertRepository(text);
  EXPECT_EQ("/data/alerts.rpa", text);
  EXPECT_TRUE(config_.IsProgLoadStartupFile());
  EXPECT_TRUE(config_.IsProgRunMinimized());
  EXPECT_TRUE(config_.IsShowComment());
  // The fallback is the opposite of the expected value, so a value that was never saved would
  // fail. The next line does the same the other way round.
  EXPECT_EQ(0, config_.ReadInt("Program", "Minimize To Tray", 1));
  EXPECT_EQ(1, config_.ReadInt("Program", "Close Button As Minimize", 0));

  // Were names told apart by case, this would add a second value and the new page would still load
  // /data/open.kvd.
  config_.WriteStr("Program", "STARTUP FILE NAME", "/data/other.kvd");
  COptGeneralDialog again(nullptr);
  // The settings can be read by id right after loading; this page is never given widgets with
  // Create().
  again.LoadSettings();
  EXPECT_EQ("/data/other.kvd", again.GetString(COptGeneralDialog::kIdStartupFile));
  EXPECT_FALSE(again.GetBool(COptGeneralDialog::kIdMinimizeToTray));
}

// ---- the notifications page ----

class NotificationsPageTest : public OptionsTest {};

// 7 and -2 lie on either side of the list, and both must end up as "Disabled". The second half
// follows the enabled state of the fields as the checks are clicked.
TEST_F(NotificationsPageTest, OptionsOutsideTheListLoadAsDisabledAndTheWindowsFieldsFollowItsChecks) {
  config_.WriteInt("Program", "Notify To Tray", 7);
  config_.WriteInt("Program", "Show Notify Dialog", -2);
  config_.WriteInt("Program", "Tooltip Close Window Automatically", 0);
  QWidget window;
  COptNotificationsDialog page(nullptr);
  page.LoadSettings();
  ASSERT_TRUE(page.Create(&window));
  auto& ui = page.Form();
  EXPECT_EQ("Disabled", ui.trayCombo->currentText().toStdString());
  EXPECT_EQ("Disabled", ui.windowCombo->currentText().toStdString());
  EXPECT_FALSE(ui.timeoutEdit->isEnabled()) << "closing by itself is off";
  EXPECT_TRUE(ui.truncateEdit->isEnabled());
  // This click switches the window off, and the fields that describe it go with it.
  ui.popupCheck->click();
  for (QWidget* w :
       std::initializer_list<QWidget*>{ui.fatalCheck, ui.depthEdit, ui.includesEdit, ui.truncateEdit, ui.closeCheck}) {
    EXPECT_FALSE(w->isEnabled()) << w->objectName().toStdString();
  }
  ui.popupCheck->click();
  // Closing was stored as 0, so this click turns it on, and the timeout becomes editable now that
  // the window is on again.
  ui.closeCheck->click();
  EXPECT_TRUE(ui.timeoutEdit->isEnabled());
}

TEST_F(NotificationsPageTest, OkRefusesNumbersOutsideTheirRangesAndSavesTheRest) {
  // The pairs sit on the edges: depth takes 50 but not 51, truncation refuses 19, and the timeout
  // refuses 0 but takes 65535. A filter of 200 characters is accepted.
  struct Case {
    const char* field;
    QString text;
    bool refused;
  } cases[] = {
      {"timeoutEdit", "0", true},
      {"timeoutEdit", "65535", false},
      {"depthEdit", "51", true},
      {"depthEdit", "50", false},
      {"truncateEdit", "19", true},
      {"truncateEdit", "200", false},
      {"includesEdit", QString(200, 'i'), false},
  };
  QWidget window;
  for (const Case& c : cases) {
    // A new page per case keeps a refused number out of the next one. None of these pages is
    // saved, so the config is unchanged for the part below.
    COptNotificationsDialog page(nullptr);
    page.LoadSettings();
    ASSERT_TRUE(page.Create(&window));
    // The case names the field by its object name. setText() is not held back by a validator as
    // typing is, so the number reaches the check made on OK.
    page.findChild<QLineEdit*>(c.field)->setText(c.text);
    if (c.refused) boxes_.Answer(kv::kIdOk);
    EXPECT_EQ(c.refused, !Ok(page).empty()) << c.field << " " << c.text.size();
  }

  COptNotificationsDialog page(nullptr);
  page.LoadSettings();
  ASSERT_TRUE(page.Create(&window));
  page.Form().trayCombo->setCurrentIndex(2);
  page.Form().windowCombo->setCurrentIndex(3);
  page.Form().codeCheck->setChecked(true);
  page.Form().excludesEdit->setText("noise");
  EXPECT_EQ("", Ok(page));
  page.SaveSettings();
  // Indexes 2 and 3 of the lists, chosen above, must come back as these event values.
  EXPECT_EQ(cfg::EVENT_RESTORATIONS, config_.GetNotifyToTray());
  EXPECT_EQ(cfg::EVENT_BOTH, config_.GetShowNotifyDialog());
  EXPECT_EQ(1, config_.ReadInt("Program", "Tooltip Show Code", 0));
  EXPECT_EQ(0, config_.ReadInt("Program", "Tooltip Show Timestamp", 1));
  // The timeout was not touched on this page, so 30 is the default that saving writes out.
  EXPECT_EQ(30, config_.ReadInt("Program", "Tooltip Timeout", 0));
  std::string text;
  config_.ReadStr("Program", "Tooltip Filter Excludes", "", text);
  EXPECT_EQ("noise", text);
}

}  // namespace
