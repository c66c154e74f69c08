// The alert repository's entry points of the item container: loading, saving
// with its questions, editing and picking alerts, through a scripted user.
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <deque>
#include <filesystem>
#include <fstream>
#include <functional>
#include <optional>
#include <string>
#include <vector>

#include "core/model/alert_manager.h"
#include "core/model/configurator.h"
#include "core/model/global_manager.h"
#include "core/model/tests/item_test_support.h"
#include "core/model/user_interface.h"
#include "tests/support/temporary_hives.h"

namespace {

namespace fs = std::filesystem;
using ::testing::ElementsAre;
using ::testing::HasSubstr;
using ::testing::StartsWith;

constexpr const char* kNoFileQuestion =
    "You have alerts in library but alert repository file doesn't specified.\nDo you want to specify file?";
constexpr const char* kAnotherFileQuestion = "Do you want to specify another file?";
// A question, asked as one: the repository's name above it and the question icon.
const std::string kQuestionCaption = "Alert repository|";

// Answers the model's questions from a script and writes down what it was shown.
class ScriptedUser : public IUiServices {
 public:
  CheckPropertiesResult EditCheckProperties(const CheckPropertiesRequest&) override { return {}; }
  int MessageBox(void*, const std::string& text, const std::string& caption, unsigned type) override {
    // Caption, text and type are joined with bars, the form in which the tests build the boxes
    // they expect.
    boxes.push_back(caption + "|" + text + "|" + std::to_string(type));
    // The low four bits hold the set of buttons and the icon lies above them. Without the mask a
    // question with an icon would not equal mbTypeYesNo and would be answered with OK.
    if ((type & 0xF) != mbTypeYesNo) return mbOk;
    // An exhausted script answers No, so a save that keeps failing comes to an end instead of
    // asking for ever.
    if (answers.empty()) return mbNo;
    const int answer = answers.front();
    answers.pop_front();
    return answer;
  }
  bool QueryFileName(void*, bool open, const std::string& filter, const std::string& extension,
                     std::string& path) override {
    dialogs.push_back(std::string(open ? "open" : "save") + "|" + filter + "|" + extension);
    // There are two ways to cancel: no entry left, or an empty optional. The latter is used up, so
    // the next dialog gets the entry after it.
    if (files.empty() || !files.front()) {
      if (!files.empty()) files.pop_front();
      return false;
    }
    path = *files.front();
    files.pop_front();
    return true;
  }
  // With no editor set the dialog counts as cancelled; the same holds for the selector below.
  bool EditAlertRepository(void*, AlertManager& repository) override { return editor && editor(repository); }
  bool SelectAlerts(void*, const AlertManager& repository, std::vector<stdl::aptr<IAlertItem>>& selected) override {
    return selector && selector(repository, selected);
  }

  std::deque<int> answers;
  std::deque<std::optional<std::string>> files;
  std::function<bool(AlertManager&)> editor;
  std::function<bool(const AlertManager&, std::vector<stdl::aptr<IAlertItem>>&)> selector;
  std::vector<std::string> boxes;
  std::vector<std::string> dialogs;
};

class Repository : public ::testing::Test {
 protected:
  // Every test starts with two alerts, the sound at index 0 and the syslog at index 1. The counts
  // and indexes in the tests rest on this order.
  Repository() {
    settings().SetConfigRoot(HKEY_CURRENT_USER, "Software\\Halvex\\Corvane", nullptr);
    SetUiServices(&user);
    std_error::SetReportHandler([this](const std::string& text, unsigned, unsigned) { reports.push_back(text); });
    manager.GetRepository().Add(atPlaySound);
    manager.GetRepository().Add(atSyslog);
  }
  // The report handler captures this fixture and the model holds a pointer to its user, so both
  // are detached before the members are destroyed.
  ~Repository() override {
    std_error::SetReportHandler(nullptr);
    SetUiServices(nullptr);
  }
  static cfg::Configurator& settings() { return cfg::GetCfgr("Application"); }
  std::string Setting() {
    std::string path;
    settings().GetAlertRepository(path);
    return path;
  }
  std::string File(const char* name) { return hives.Dir() + "/" + name; }
  // Reads the file into a manager of its own, so the count shows what is on disk and not what the
  // fixture's manager holds in memory.
  int AlertsIn(const std::string& path) {
    AlertManager loaded;
    loaded.Load(path.c_str());
    return loaded.GetCount();
  }

  // Members are destroyed in reverse order: the manager goes first, while the user, the reports
  // and the hives still exist.
  support_test::TemporaryHives hives;
  ScriptedUser user;
  std::vector<std::string> reports;
  GlobalManager manager;
};

const std::string kNotSavedBox = "Warning|Changes not saved!|" + std::to_string(mbTypeOk | mbIconWarning);

TEST_F(Repository, WithoutAFileAndAnswerNoNothingIsWritten) {
  // The script is empty, so the question about a missing file is answered No.
  manager.SaveAlertRepository();
  EXPECT_THAT(user.boxes,
              ElementsAre(kQuestionCaption + kNoFileQuestion + "|" + std::to_string(mbTypeYesNo | mbIconQuestion), kNotSavedBox));
  EXPECT_TRUE(user.dialogs.empty());
  EXPECT_EQ(Setting(), "");
  for (const auto& entry : fs::directory_iterator(hives.Dir())) EXPECT_NE(entry.path().extension(), ".rpa");
}

TEST_F(Repository, AChosenFileIsStoredInTheSettingsAndWritten) {
  user.answers = {mbYes};
  user.files = {File("alerts.rpa")};
  manager.SaveAlertRepository();
  // Of the three bars before the last "rpa", two end the filter itself and the third is the
  // separator added by the scripted user.
  EXPECT_THAT(user.dialogs, ElementsAre("save|Varnock Alert Repository (*.rpa)|*.rpa|||rpa"));
  EXPECT_EQ(Setting(), File("alerts.rpa"));
  EXPECT_EQ(AlertsIn(File("alerts.rpa")), 2);
  EXPECT_TRUE(reports.empty());

  // Saved again without a question once a file is known.
  manager.GetRepository().Add(atSendMail);
  // Cleared so that the check below sees only the boxes of the second save.
  user.boxes.clear();
  manager.SaveAlertRepository();
  EXPECT_TRUE(user.boxes.empty());
  EXPECT_EQ(AlertsIn(File("alerts.rpa")), 3);
}

TEST_F(Repository, AFailedSaveAsksForAnotherFileAndStoresItBeforeTheRetry) {
  item_test::LogCollector log;
  // The folder "missing" does not exist, which makes the first attempt fail.
  settings().SetAlertRepository(File("missing/alerts.rpa"));
  user.answers = {mbYes};
  user.files = {File("second.rpa")};
  manager.SaveAlertRepository();

  ASSERT_EQ(reports.size(), 1u);
  EXPECT_THAT(reports[0], StartsWith("Failed to save alerts to repository."));
  EXPECT_TRUE(log.Contains("G|Global|Failed to save alerts to repository."));
  EXPECT_EQ(user.boxes.front(), kQuestionCaption + kAnotherFileQuestion + "|" + std::to_string(mbTypeYesNo | mbIconQuestion));
  // The setting now names the second file, so later saves go there and not back to the path that
  // failed.
  EXPECT_EQ(Setting(), File("second.rpa"));
  EXPECT_EQ(AlertsIn(File("second.rpa")), 2);

  // The chosen file is kept even when saving to it fails too; refusing the
  // next question ends with the warning.
  reports.clear();
  user.boxes.clear();
  settings().SetAlertRepository(File("missing/alerts.rpa"));
  // Two attempts fail here, first in "missing" and then in "gone", hence two reports. The Yes
  // leads to the second path and the No ends the loop.
  user.answers = {mbYes, mbNo};
  user.files = {File("gone/third.rpa")};
  manager.SaveAlertRepository();
  EXPECT_EQ(reports.size(), 2u);
  EXPECT_EQ(user.boxes.back(), kNotSavedBox);
  EXPECT_EQ(Setting(), File("gone/third.rpa"));

  // Cancelling the file dialog is a refusal too.
  user.boxes.clear();
  // The setting still points into "gone", so this save fails again; the Yes opens the dialog and
  // the empty optional cancels it.
  user.answers = {mbYes};
  user.files = {std::nullopt};
  manager.SaveAlertRepository();
  EXPECT_EQ(user.boxes.back(), kNotSavedBox);
  EXPECT_EQ(Setting(), File("gone/third.rpa"));
}

TEST_F(Repository, LoadTakesTheConfiguredFileAndReportsAFailureWithoutThrowing) {
  AlertManager stored;
  // One stored alert against the fixture's two, so the count tells which set is loaded.
  stored.Add(atExecuteCommand);
  stored.Save(File("library.rpa").c_str());

  // A path of nothing but blanks counts as no file: the alerts in memory stay and nothing is
  // reported.
  settings().SetAlertRepository("   ");
  manager.LoadAlertRepository();
  EXPECT_EQ(manager.GetRepository().GetCount(), 2);
  EXPECT_TRUE(reports.empty());

  settings().SetAlertRepository("  " + File("library.rpa") + " ");
  manager.LoadAlertRepository();
  // One and not three: loading replaces the alerts held before instead of adding to them.
  EXPECT_EQ(manager.GetRepository().GetCount(), 1);

  item_test::LogCollector log;
  // A single byte is no complete repository, so the file opens but loading its content fails.
  std::ofstream(File("broken.rpa"), std::ios::binary) << "\x05";
  settings().SetAlertRepository(File("broken.rpa"));
  manager.LoadAlertRepository();
  ASSERT_EQ(reports.size(), 1u);
  EXPECT_THAT(reports[0], StartsWith("Failed to load alerts from repository."));
  EXPECT_TRUE(log.Contains("Failed to load alerts from repository."));
}

TEST_F(Repository, TheEditorWorksOnACopyThatOnlyOkTakesOver) {
  settings().SetAlertRepository(File("alerts.rpa"));
  user.editor = [](AlertManager& copy) {
    copy.Clear();
    return false;
  };
  manager.EditAlertRepository();
  EXPECT_EQ(manager.GetRepository().GetCount(), 2);
  // Cancelling must not save either, so the configured file has not come into being.
  EXPECT_FALSE(fs::exists(File("alerts.rpa")));

  user.editor = [](AlertManager& copy) {
    // Removes the sound alert, which leaves the syslog alert as the one checked below.
    copy.DeleteAt(0);
    return true;
  };
  manager.EditAlertRepository();
  ASSERT_EQ(manager.GetRepository().GetCount(), 1);
  EXPECT_EQ(manager.GetRepository()[0]->get_TypeName4317(), "SysLog");
  // Nothing here calls the save, so accepting the edit must have written the file by itself.
  EXPECT_EQ(AlertsIn(File("alerts.rpa")), 1);
}

TEST_F(Repository, SelectingAlerts) {
  std::vector<stdl::aptr<IAlertItem>> alerts = {manager.GetRepository()[0]};
  // No selector is set yet, so the choice is cancelled: the result is 0 and the caller's list
  // keeps its alert.
  EXPECT_EQ(manager.SelectAlerts(nullptr, alerts), 0);
  ASSERT_EQ(alerts.size(), 1u);

  user.selector = [](const AlertManager& repository, std::vector<stdl::aptr<IAlertItem>>& chosen) {
    chosen = {repository[1]};
    return true;
  };
  EXPECT_EQ(manager.SelectAlerts(nullptr, alerts), 1);
  ASSERT_EQ(alerts.size(), 1u);
  // Equal pointers show that the caller gets the repository's own alert and not a copy of it.
  EXPECT_EQ(alerts[0].get(), manager.GetRepository()[1].get());

  user.selector = [](const AlertManager&, std::vector<stdl::aptr<IAlertItem>>& chosen) {
    // Empties the list before refusing, to show that changes made in a cancelled dialog do not
    // reach the caller's alerts.
    chosen.clear();
    return false;
  };
  EXPECT_EQ(manager.SelectAlerts(nullptr, alerts), 0);
  EXPECT_EQ(alerts.size(), 1u);
}

TEST_F(Repository, WithoutAUserNothingIsAskedOrWritten) {
  // From here on the model has nobody to ask, so saving, selecting and editing must each return
  // without changing anything.
  SetUiServices(nullptr);
  manager.SaveAlertRepository();
  EXPECT_EQ(Setting(), "");
  std::vector<stdl::aptr<IAlertItem>> alerts;
  EXPECT_EQ(manager.SelectAlerts(nullptr, alerts), 0);
  manager.EditAlertRepository();
  EXPECT_EQ(manager.GetRepository().GetCount(), 2);
}

}  // namespace
