// The File menu's commands on the real main window: open with and without
// starting the checks, merge another file, and the recent files.
#include <gtest/gtest.h>

#include <QAction>
#include <QApplication>
#include <QMenu>
#include <QMenuBar>
#include <filesystem>
#include <fstream>
#include <string>

#include "core/model/check_runner.h"
#include "core/model/configurator.h"
#include "core/model/global_manager.h"
#include "core/model/group_item.h"
#include "core/model/status_texts.h"
#include "monitor/shell/corvane_app.h"
#include "monitor/shell/corvane_doc.h"
#include "monitor/shell/main_frame.h"
#include "monitor/shell/recent_files.h"
#include "monitor/tests/monitor_test_support.h"
#include "platform/ui/message_box.h"

namespace file_commands_test {

using monitor::CMainFrame;
namespace fs = std::filesystem;

class FileCommands : public monitor_test::AppTest {
 protected:
  void SetUp() override {
    AppTest::SetUp();
    example_ = hives_.Dir() + "/corvane-example.kvd";
    fs::copy_file(std::string(CORVANE_SOURCE_DIR) + "/examples/corvane-example.kvd", example_);
    // Another file: one group with two checks.
    other_ = hives_.Dir() + "/other.kvd";
    GlobalManager source;
    source.SetPassiveMode(true);
    const std::uint32_t group = source.NewItem(kRootGroupId, otGroup);
    source.GetGroup(group)->put_name("Merged In");
    source.NewItem(group, otPing);
    source.NewItem(group, otPort);
    source.SaveDataFile(other_, "the other file");
  }

  // The File menu's entries, as the user sees them when it opens.
  static QStringList FileMenu(CMainFrame& frame) {
    QMenu* file = frame.menuBar()->actions().first()->menu();
    Q_EMIT file->aboutToShow();
    QStringList texts;
    for (QAction* action : file->actions()) {
      if (!action->isSeparator() && action->isVisible()) texts << action->text();
    }
    return texts;
  }
  static int Checks(GlobalManager& manager) {
    int checks = 0;
    for (std::uint32_t id : manager.GetIds()) checks += manager.GetItem(id)->is_proto() ? 1 : 0;
    return checks;
  }

  std::string example_;
  std::string other_;
};

// Open starts the file's checks; Open in passive mode loads them idle.
// The example's checks (ping and a port of this machine) end their first
// run within moments, each with a status of its own.
TEST_F(FileCommands, OpenStartsTheChecksAndThePassiveOpenLeavesThemStopped) {
  kv::MessageBoxScript boxes;
  auto app = Start({});
  CMainFrame* frame = app->MainFrame();
  GlobalManager& manager = app->Manager();
  frame->SetFileChooser([&](bool) { return QString::fromStdString(example_); });
  // After the delayed start of the checks.
  ASSERT_TRUE(monitor_test::Until([&] { return !manager.GetPassiveMode(); }));
  auto checked = [&] {
    int count = 0;
    for (std::uint32_t id : manager.GetIds()) {
      if (manager.GetItem(id)->is_proto() && manager.GetStatus(id, false) != osNotChecked) ++count;
    }
    return count;
  };

  ASSERT_TRUE(frame->OnCommand(monitor::kCmdOpenPassive));
  EXPECT_GT(Checks(manager), 0);
  EXPECT_TRUE(manager.GetPassiveMode());
  EXPECT_TRUE(frame->windowTitle().contains(monitor::kPassiveSuffix));
  QApplication::processEvents();
  EXPECT_EQ(checked(), 0) << "nothing was checked";

  ASSERT_TRUE(frame->OnCommand(monitor::kCmdFileOpen));
  EXPECT_FALSE(manager.GetPassiveMode());
  EXPECT_FALSE(frame->windowTitle().contains(monitor::kPassiveSuffix));
  EXPECT_TRUE(monitor_test::Until([&] { return checked() == Checks(manager); })) << "every check ran";
  EXPECT_TRUE(boxes.Shown().empty());
  app->ExitInstance();
}

TEST_F(FileCommands, MergeAddsTheOtherFilesChecksAndRefusesItsOwnFile) {
  kv::MessageBoxScript boxes;
  auto app = Start({example_});
  CMainFrame* frame = app->MainFrame();
  GlobalManager& manager = app->Manager();
  const int before = Checks(manager);
  const std::string comment = frame->Doc().GetComment();
  // First the open file itself, which is refused and asked again.
  std::vector<std::string> answers = {example_, other_};
  frame->SetFileChooser([&](bool) {
    const std::string next = answers.empty() ? std::string() : answers.front();
    if (!answers.empty()) answers.erase(answers.begin());
    return QString::fromStdString(next);
  });
  ASSERT_TRUE(frame->OnCommand(monitor::kCmdMerge));
  ASSERT_EQ(boxes.Shown().size(), 1u);
  EXPECT_EQ(boxes.Shown()[0].text, "Can not merge. This file is already opened.");
  EXPECT_EQ(Checks(manager), before + 2);
  bool found = false;
  for (std::uint32_t id : manager.GetIds()) {
    if (manager.GetItem(id)->type_id() == otGroup && manager.GetGroup(id)->get_name() == "Merged In") found = true;
  }
  EXPECT_TRUE(found);
  EXPECT_TRUE(frame->Doc().IsModified());
  EXPECT_EQ(frame->Doc().GetPathName(), example_) << "the merged file is not opened";
  EXPECT_EQ(frame->Doc().GetComment(), comment) << "its comment is dropped";

  // A damaged file: refused with the reason, nothing merged.
  const std::string damaged = hives_.Dir() + "/damaged.kvd";
  std::ofstream(damaged, std::ios::binary) << "not a data file at all";
  answers = {damaged};
  ASSERT_TRUE(frame->OnCommand(monitor::kCmdMerge));
  ASSERT_EQ(boxes.Shown().size(), 2u);
  EXPECT_TRUE(boxes.Shown()[1].text.startsWith("Unable to load information.\n")) << boxes.Shown()[1].text.toStdString();
  EXPECT_EQ(Checks(manager), before + 2);

  // Cancel: nothing happens.
  answers.clear();
  ASSERT_TRUE(frame->OnCommand(monitor::kCmdMerge));
  EXPECT_EQ(boxes.Shown().size(), 2u);
  boxes.Answer(kv::kIdNo);
  app->ExitInstance();
}

// The open file is refused by whatever path leads to it: a symbolic link, a
// hard link, a spelling with "." and "//"; merged, each of its checks would
// be there twice.
TEST_F(FileCommands, MergeRefusesTheOpenFileByAnyPathToIt) {
  kv::MessageBoxScript boxes;
  auto app = Start({example_});
  CMainFrame* frame = app->MainFrame();
  const int before = Checks(app->Manager());
  const std::string symbolic = hives_.Dir() + "/symbolic.kvd";
  const std::string hard = hives_.Dir() + "/hard.kvd";
  fs::create_symlink(example_, symbolic);
  fs::create_hard_link(example_, hard);
  const std::string spelled = hives_.Dir() + "/.//corvane-example.kvd";
  std::vector<std::string> answers = {symbolic, hard, spelled, other_};
  frame->SetFileChooser([&](bool) {
    const std::string next = answers.empty() ? std::string() : answers.front();
    if (!answers.empty()) answers.erase(answers.begin());
    return QString::fromStdString(next);
  });
  ASSERT_TRUE(frame->OnCommand(monitor::kCmdMerge));
  ASSERT_EQ(boxes.Shown().size(), 3u);
  for (const auto& box : boxes.Shown()) EXPECT_EQ(box.text, "Can not merge. This file is already opened.");
  EXPECT_EQ(Checks(app->Manager()), before + 2) << "only the other file was merged";
  boxes.Answer(kv::kIdNo);
  app->ExitInstance();
}

TEST_F(FileCommands, RecentFilesAreKeptAcrossStartsAndAMissingOneIsDropped) {
  kv::MessageBoxScript boxes;
  {
    auto app = Start({});
    CMainFrame* frame = app->MainFrame();
    EXPECT_TRUE(FileMenu(*frame).contains("Recent File")) << "the placeholder while there is none";
    for (const std::string& path : {other_, example_}) {
      frame->SetFileChooser([&](bool) { return QString::fromStdString(path); });
      ASSERT_TRUE(frame->OnCommand(monitor::kCmdOpenPassive));
    }
    app->ExitInstance();
  }
  {
    auto app = Start({});
    CMainFrame* frame = app->MainFrame();
    const QStringList menu = FileMenu(*frame);
    EXPECT_FALSE(menu.contains("Recent File"));
    const int first = menu.indexOf(QString::fromStdString("&1 " + example_));
    ASSERT_GE(first, 0) << menu.join(" | ").toStdString();
    EXPECT_EQ(menu.value(first + 1), QString::fromStdString("&2 " + other_)) << "newest first";

    // The second is gone from the disk: refused with a message, dropped.
    fs::remove(other_);
    const unsigned count = app->Manager().GetCount();
    ASSERT_TRUE(frame->OnCommand(monitor::kCmdRecentFileFirst + 1));
    ASSERT_EQ(boxes.Shown().size(), 1u);
    EXPECT_TRUE(boxes.Shown()[0].text.contains(QString::fromStdString(other_)));
    EXPECT_EQ(app->Manager().GetCount(), count) << "the document is untouched";
    EXPECT_EQ(monitor::RecentFileList::Load(), std::vector<std::string>{example_});
    EXPECT_FALSE(FileMenu(*frame).join(" ").contains(QString::fromStdString(other_)));
    EXPECT_FALSE(frame->IsCommandEnabled(monitor::kCmdRecentFileFirst + 1));

    // The first opens, its checks started.
    frame->Action(monitor::kCmdRecentFileFirst)->trigger();
    EXPECT_EQ(frame->Doc().GetPathName(), example_);
    EXPECT_FALSE(app->Manager().GetPassiveMode());
    EXPECT_EQ(boxes.Shown().size(), 1u);
    app->ExitInstance();
  }
}

// The list holds ten files, each once, newest first.
TEST(RecentFiles, TenAtMostEachOnceNewestFirst) {
  support_test::TemporaryHives hives;
  cfg::GetCfgr("Application").SetConfigRoot(HKEY_CURRENT_USER, monitor::kUserRoot, nullptr);
  for (int i = 0; i < 12; ++i) monitor::RecentFileList::Add("/data/" + std::to_string(i) + ".kvd");
  monitor::RecentFileList::Add("/data/5.kvd");
  const std::vector<std::string> files = monitor::RecentFileList::Load();
  ASSERT_EQ(files.size(), 10u);
  EXPECT_EQ(files[0], "/data/5.kvd");
  EXPECT_EQ(files[1], "/data/11.kvd");
  EXPECT_EQ(files[9], "/data/2.kvd");
  EXPECT_EQ(std::count(files.begin(), files.end(), "/data/5.kvd"), 1);
}

}  // namespace file_commands_test

namespace startup_tip_test {

// Tip of the Day at start follows its setting, and the start does not wait
// for it: the window is up and the tip beside it.
class StartupTip : public monitor_test::AppTest {};

TEST_F(StartupTip, TipOfTheDayShowsAtStartWhileItsSettingIsOn) {
  cfg::Configurator& config = cfg::GetCfgr("Application");
  config.DeleteEntry("Program", "Show Tip Of The Day");
  {
    auto app = Start({});
    QDialog* tip = app->MainFrame()->StartupTip();
    ASSERT_NE(tip, nullptr) << "on unless cleared";
    EXPECT_TRUE(tip->isVisible());
    EXPECT_FALSE(tip->isModal());
    EXPECT_TRUE(app->MainFrame()->isVisible());
    EXPECT_EQ(tip->windowTitle(), "Tip of the Day");
    app->ExitInstance();
  }
  config.WriteInt("Program", "Show Tip Of The Day", 0);
  auto app = Start({});
  EXPECT_EQ(app->MainFrame()->StartupTip(), nullptr);
  app->ExitInstance();
}

}  // namespace startup_tip_test
