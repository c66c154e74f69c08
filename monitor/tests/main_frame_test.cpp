#include <gtest/gtest.h>
#include <stdlib.h>

#include <QAbstractButton>
#include <QApplication>
#include <QCheckBox>
#include <QClipboard>
#include <QComboBox>
#include <QMimeData>
#include <QPushButton>
#include <QTest>
#include <QTimer>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>

#include "core/dialogs/check_options/check_options_dialog.h"
#include "core/dialogs/check_pages/process/process_proto_dialog.h"
#include "core/model/configurator.h"
#include "core/model/global_manager.h"
#include "core/model/global_manager_events.h"
#include "monitor/dialogs/options/opt_general_dialog.h"
#include "monitor/shell/auto_export.h"
#include "monitor/shell/check_info_dialog.h"
#include "monitor/shell/check_info_windows.h"
#include "monitor/shell/common_item.h"
#include "monitor/shell/container_view.h"
#include "monitor/shell/corvane_app.h"
#include "monitor/shell/corvane_doc.h"
#include "monitor/shell/group_view.h"
#include "monitor/shell/host_view.h"
#include "monitor/shell/main_frame.h"
#include "monitor/shell/popup_dialog.h"
#include "monitor/tests/monitor_test_support.h"
#include "platform/ui/kv_splitter.h"
#include "platform/ui/message_box.h"
#include "processes/dialog/list_process_dialog.h"
#include "processes/kestrin_exports.h"
#include "system/process_launcher.h"
#include "tests/support/file_size_limit.h"
#include "tests/support/temporary_hives.h"
#include "tests/support/wait_for.h"

namespace main_frame_test {

using monitor::CCorvaneApp;
using monitor::CMainFrame;

const std::string kExampleSource = std::string(CORVANE_SOURCE_DIR) + "/examples/corvane-example.kvd";

// The example data file, copied: closing a named document saves it again.
class MainWindow : public monitor_test::AppTest {
 protected:
  void SetUp() override {
    AppTest::SetUp();
    example_ = hives_.Dir() + "/corvane-example.kvd";
    std::filesystem::copy_file(kExampleSource, example_);
  }
  std::string example_;
};

TEST(CommandLine, ServiceOptionsSwitchAndFile) {
  struct Case {
    std::vector<std::string> args;
    bool serviceOptions;
    std::string file;
  };
  const Case cases[] = {
      {{"-Service:Options"}, true, ""},
      {{"/SERVICE:OPTIONSxyz"}, true, ""},
      {{"Service:Options"}, false, "Service:Options"},
      {{"-x", "data.kvd"}, false, "data.kvd"},
      {{}, false, ""},
  };
  for (const Case& c : cases) {
    const monitor::CommandLine line = monitor::ParseCommandLine(c.args);
    EXPECT_EQ(line.serviceOptions, c.serviceOptions) << c.args.size();
    EXPECT_EQ(line.file, c.file);
  }
}

// Started with a file, the settings are applied all the same: the logger,
// the variables and the repository are set up on both start paths.
TEST_F(MainWindow, FileArgumentStartsPassiveAndStillAppliesSettings) {
  auto app = Start({example_});
  EXPECT_EQ(app->ConfigurationUpdates(), 1);
  cfg::GetCfgr("Application").Fire_OnUpdateConfiguration();
  EXPECT_EQ(app->ConfigurationUpdates(), 2);

  CMainFrame* frame = app->MainFrame();
  ASSERT_NE(frame, nullptr);
  EXPECT_EQ(frame->Doc().GetPathName(), example_);
  EXPECT_GT(app->Manager().GetCount(), 2u);
  // No delay: the checks start with the first turn of the loop.
  EXPECT_TRUE(support_test::WaitFor([&] {
    QApplication::processEvents();
    return !app->Manager().GetPassiveMode();
  }));
  EXPECT_FALSE(frame->windowTitle().contains(monitor::kPassiveSuffix));
  app->ExitInstance();
}

TEST_F(MainWindow, NewGroupSaveAndOpenAgain) {
  kv::MessageBoxScript boxes;
  auto app = Start({});
  CMainFrame* frame = app->MainFrame();
  const std::string path = hives_.Dir() + "/saved.kvd";
  frame->SetFileChooser([&](bool) { return QString::fromStdString(path); });

  monitor::CGroupView* groups = frame->Container()->GroupView();
  groups->Select(kRootGroupId);
  const unsigned before = app->Manager().GetCount();
  EXPECT_TRUE(frame->OnCommand(monitor::kCmdNewGroup));
  QApplication::processEvents();
  EXPECT_EQ(app->Manager().GetCount(), before + 1);
  EXPECT_TRUE(frame->OnCommand(monitor::kCmdFileSave));
  ASSERT_TRUE(std::filesystem::exists(path));
  EXPECT_EQ(frame->Doc().GetPathName(), path);

  // Saved: nothing is left to offer as unsaved work.
  const std::size_t shown = boxes.Shown().size();
  EXPECT_TRUE(frame->OnCommand(monitor::kCmdFileNew));
  EXPECT_EQ(shown, boxes.Shown().size());
  EXPECT_EQ(app->Manager().GetCount(), before);
  EXPECT_TRUE(frame->OnCommand(monitor::kCmdOpenPassive));
  EXPECT_EQ(app->Manager().GetCount(), before + 1);
  EXPECT_TRUE(frame->windowTitle().contains(monitor::kPassiveSuffix));
  app->ExitInstance();
}

// The main menu's and the toolbar's clipboard and delete commands act on
// the view that had the focus last: the checks selected in the list, or
// the group selected in the tree.
TEST_F(MainWindow, EditCommandsActOnTheActiveView) {
  kv::MessageBoxScript boxes;
  auto app = Start({example_});
  CMainFrame* frame = app->MainFrame();
  frame->show();
  QApplication::setActiveWindow(frame);
  monitor::CGroupView* groups = frame->Container()->GroupView();
  auto* hosts = qobject_cast<monitor::CHostView*>(frame->Container()->HostView());
  ASSERT_NE(hosts, nullptr);
  groups->Select(kRootGroupId);
  QApplication::processEvents();
  std::uint32_t check = 0;
  for (std::uint32_t id : app->Manager().GetIds()) {
    if (check == 0 && app->Manager().GetItem(id)->is_proto()) check = id;
  }
  ASSERT_NE(check, 0u);
  hosts->SelectCheck(check);

  // The offscreen platform activates every window shown (the tray's log
  // window, the popup of the failing check): the main window again.
  QApplication::setActiveWindow(frame);
  // The top group in the tree: nothing to cut, copy or delete.
  groups->Tree()->setFocus();
  QApplication::processEvents();
  frame->UpdateActions();
  EXPECT_FALSE(frame->IsCheckListActive());
  EXPECT_FALSE(frame->Action(monitor::kCmdCopy)->isEnabled());
  EXPECT_FALSE(frame->Action(monitor::kCmdDelete)->isEnabled());

  // The list with a selected check: the same menu entries act on it.
  QApplication::setActiveWindow(frame);
  hosts->List().setFocus();
  QApplication::processEvents();
  EXPECT_TRUE(frame->IsCheckListActive());
  EXPECT_TRUE(frame->Action(monitor::kCmdCopy)->isEnabled());
  EXPECT_TRUE(frame->Action(monitor::kCmdCut)->isEnabled());
  ASSERT_TRUE(frame->Action(monitor::kCmdDelete)->isEnabled());
  frame->Action(monitor::kCmdCopy)->trigger();
  const QMimeData* clip = QApplication::clipboard()->mimeData();
  ASSERT_NE(clip, nullptr);
  EXPECT_TRUE(clip->hasFormat(monitor::kCommonItemMime));
  boxes.Answer(kv::kIdYes);
  const unsigned before = app->Manager().GetCount();
  frame->Action(monitor::kCmdDelete)->trigger();
  ASSERT_EQ(boxes.Shown().size(), 1u);
  EXPECT_EQ(boxes.Shown()[0].text, "Do you really want to delete selected item(s)?");
  EXPECT_EQ(app->Manager().GetCount(), before - 1);
  EXPECT_FALSE(app->Manager().GetItem(check));
  app->ExitInstance();
}

// "Current file" on the options' General page names the open document, and
// nothing once its window is gone (the options outlive any one window).
TEST_F(MainWindow, TheOptionsCurrentFileFollowsTheOpenDocument) {
  auto app = Start({example_});
  EXPECT_EQ(COptGeneralDialog::CurrentFilePath().toStdString(), app->MainFrame()->Doc().GetPathName());
  EXPECT_FALSE(COptGeneralDialog::CurrentFilePath().isEmpty());
  app->ExitInstance();
  app.reset();
  EXPECT_TRUE(COptGeneralDialog::CurrentFilePath().isEmpty());
}

// New after "Open in passive mode" leaves passive mode: the checks of the new
// document run.
TEST_F(MainWindow, NewLeavesPassiveMode) {
  kv::MessageBoxScript boxes;
  auto app = Start({});
  CMainFrame* frame = app->MainFrame();
  frame->SetFileChooser([&](bool) { return QString::fromStdString(example_); });
  // After the delayed start.
  ASSERT_TRUE(monitor_test::Until([&] { return !app->Manager().GetPassiveMode(); }));
  ASSERT_TRUE(frame->OnCommand(monitor::kCmdOpenPassive));
  ASSERT_TRUE(app->Manager().GetPassiveMode());
  ASSERT_TRUE(frame->windowTitle().contains(monitor::kPassiveSuffix));
  EXPECT_TRUE(frame->OnCommand(monitor::kCmdFileNew));
  EXPECT_FALSE(app->Manager().GetPassiveMode());
  EXPECT_FALSE(frame->windowTitle().contains(monitor::kPassiveSuffix));
  EXPECT_TRUE(boxes.Shown().empty());
  app->ExitInstance();
}

// The "Add Host" entries open the check's property sheet, and OK adds the
// check to the group shown.
TEST_F(MainWindow, NewCheckCommandOpensThePropertySheet) {
  kv::MessageBoxScript boxes;
  auto app = Start({});
  CMainFrame* frame = app->MainFrame();
  frame->Container()->GroupView()->Select(kRootGroupId);
  QApplication::processEvents();
  frame->UpdateActions();
  ASSERT_TRUE(frame->Action(monitor::kHostCmdNewHttp)->isEnabled());
  const unsigned before = app->Manager().GetCount();
  auto* poll = new QTimer(frame);
  QObject::connect(poll, &QTimer::timeout, [poll] {
    auto* sheet = qobject_cast<CCheckOptionsDialog*>(QApplication::activeModalWidget());
    if (sheet == nullptr) return;
    poll->stop();
    sheet->findChild<QComboBox*>("hostCombo")->setEditText("new.example.org");
    // No test of a host out there: the check is not started.
    sheet->findChild<QCheckBox*>("checkNowBox")->setChecked(false);
    sheet->accept();
  });
  poll->start(5);
  EXPECT_TRUE(frame->OnCommand(monitor::kHostCmdNewHttp));
  ASSERT_EQ(app->Manager().GetCount(), before + 1);
  auto* hosts = qobject_cast<monitor::CHostView*>(frame->Container()->HostView());
  ASSERT_NE(hosts, nullptr);
  ASSERT_EQ(hosts->SelectedIds().size(), 1u);
  EXPECT_EQ(app->Manager().GetItem(hosts->SelectedIds()[0])->name(), "new.example.org");
  EXPECT_TRUE(boxes.Shown().empty());
  app->ExitInstance();
}

// Browse on the process page of a check made from the main window shows the
// process list: the monitor installs it itself, whether or not the library
// was loaded for another reason.
TEST_F(MainWindow, BrowseOnTheProcessPageShowsTheProcessList) {
  kv::MessageBoxScript boxes;
  // As in a program that never loaded the dialog's library.
  kestrin::SetProcessBrowser(nullptr);
  auto app = Start({});
  CMainFrame* frame = app->MainFrame();
  frame->Container()->GroupView()->Select(kRootGroupId);
  QApplication::processEvents();
  frame->UpdateActions();
  bool browsed = false;
  bool listShown = false;
  auto* poll = new QTimer(frame);
  QObject::connect(poll, &QTimer::timeout, [&] {
    QWidget* modal = QApplication::activeModalWidget();
    if (auto* list = qobject_cast<CListProcessDialog*>(modal)) {
      listShown = true;
      list->reject();
    } else if (auto* sheet = qobject_cast<CCheckOptionsDialog*>(modal)) {
      if (!browsed) {
        browsed = true;
        auto* page = sheet->findChild<CProcessProtoDialog*>();
        auto* browse = page != nullptr ? page->findChild<QAbstractButton*>("browseButton") : nullptr;
        if (browse == nullptr) {
          ADD_FAILURE() << "no Browse button on the process page";
          sheet->reject();
          return;
        }
        // The list, when it opens, is modal inside the click; the sheet
        // goes once the click is done either way.
        QTimer::singleShot(0, browse, [browse, sheet] {
          QTest::mouseClick(browse, Qt::LeftButton);
          sheet->reject();
        });
      }
    }
  });
  poll->start(5);
  frame->Action(monitor::kHostCmdNewProcess)->trigger();
  poll->stop();
  EXPECT_TRUE(browsed);
  EXPECT_TRUE(listShown) << "Browse showed no process list";
  app->ExitInstance();
}

// "Log to File" with no folder set writes where a user's logs live, not into
// the folder the program was started from.
TEST_F(MainWindow, LogToFileWritesUnderTheStateFolder) {
  const std::filesystem::path startedIn = hives_.Dir() + "/started-here";
  std::filesystem::create_directories(startedIn);
  const std::filesystem::path previous = std::filesystem::current_path();
  std::filesystem::current_path(startedIn);
  cfg::GetCfgr("Application").SetLog2File(true);
  auto app = Start({example_});
  const std::filesystem::path state = hives_.Dir() + "/corvane";
  auto logs = [&] {
    int count = 0;
    std::error_code ignored;
    for (const auto& entry : std::filesystem::directory_iterator(state, ignored)) {
      const std::string name = entry.path().filename().string();
      if (name.rfind("corvane-", 0) == 0 && entry.path().extension() == ".log") ++count;
    }
    return count;
  };
  EXPECT_TRUE(monitor_test::Until([&] { return logs() == 1; })) << "no log under " << state;
  app->ExitInstance();
  std::filesystem::current_path(previous);
  EXPECT_TRUE(std::filesystem::is_empty(startedIn)) << "a log was written where the program started";
}

TEST_F(MainWindow, CountdownStartNowStartsAtOnce) {
  cfg::Configurator& config = cfg::GetCfgr("Application");
  config.SetProgLoadStartupFile(true);
  config.SetProgStartupFile(example_);
  config.WriteInt("Program", "Delay Checks Start", 600);
  auto app = Start({});
  CMainFrame* frame = app->MainFrame();
  EXPECT_EQ(frame->Doc().GetPathName(), example_);
  ASSERT_NE(frame->Countdown(), nullptr);
  EXPECT_TRUE(app->Manager().GetPassiveMode());
  EXPECT_TRUE(frame->windowTitle().contains(monitor::kPassiveSuffix));
  QPushButton* startNow = nullptr;
  for (QPushButton* button : frame->Countdown()->findChildren<QPushButton*>()) {
    if (button->text() == "Start Now") startNow = button;
  }
  ASSERT_NE(startNow, nullptr);
  startNow->click();
  EXPECT_TRUE(support_test::WaitFor([&] {
    QApplication::processEvents();
    return !app->Manager().GetPassiveMode();
  }));
  EXPECT_FALSE(frame->windowTitle().contains(monitor::kPassiveSuffix));
  app->ExitInstance();
}

// "Show Comment": the start-up file's comment shows with the delayed start,
// not while the file loads before it; files opened later show theirs as
// they load.
TEST_F(MainWindow, ShowCommentAtTheDelayedStart) {
  cfg::Configurator& config = cfg::GetCfgr("Application");
  config.SetProgLoadStartupFile(true);
  config.SetProgStartupFile(example_);
  config.SetShowComment(true);
  config.WriteInt("Program", "Delay Checks Start", 600);
  auto app = Start({});
  CMainFrame* frame = app->MainFrame();
  std::vector<std::string> shown;
  frame->Doc().SetCommentViewer([&](const std::string& comment) { shown.push_back(comment); });
  EXPECT_TRUE(shown.empty());
  kv::Send(frame, kv::kMsgStartNow, 0, 0);
  EXPECT_TRUE(support_test::WaitFor([&] {
    QApplication::processEvents();
    return !app->Manager().GetPassiveMode();
  }));
  ASSERT_EQ(shown.size(), 1u);
  EXPECT_EQ(shown[0], frame->Doc().GetComment());
  frame->OpenDocument(example_);
  EXPECT_EQ(shown.size(), 2u);

  config.SetShowComment(false);
  frame->OpenDocument(example_);
  app->DelayedStartChecks();
  EXPECT_EQ(shown.size(), 2u);
  app->ExitInstance();
}

// Closing the main window ends the monitor, also with a Check Info window
// held on the desktop and the popup open (windows of their own, which Qt
// would wait for).
TEST_F(MainWindow, ClosingTheMainWindowEndsTheMonitorWithItsOtherWindows) {
  auto app = Start({example_});
  CMainFrame* frame = app->MainFrame();
  QTimer::singleShot(0, frame, [&] {
    uint32_t check = 0;
    for (uint32_t id : app->Manager().GetIds()) {
      if (app->Manager().GetItem(id)->as_proto() != nullptr) check = id;
    }
    ASSERT_TRUE(monitor::OpenCheckInfo(frame, check));
    frame->CheckInfo().Find(check)->findChild<QAbstractButton*>("holdButton")->click();
    frame->MakePopup()->show();
    frame->close();
  });
  // A monitor that stayed would fail here, not hang the run.
  QTimer stayed;
  stayed.setSingleShot(true);
  QObject::connect(&stayed, &QTimer::timeout, [] { QCoreApplication::exit(2); });
  stayed.start(30000);
  EXPECT_EQ(0, QApplication::exec());
  for (QWidget* window : QApplication::topLevelWidgets())
    EXPECT_FALSE(window->isVisible()) << window->objectName().toStdString();
  app->ExitInstance();
}

TEST_F(MainWindow, DelayCountsOnlyWithTheStartupFile) {
  cfg::Configurator& config = cfg::GetCfgr("Application");
  config.WriteInt("Program", "Delay Checks Start", 4);
  EXPECT_EQ(CMainFrame::DelaySeconds(), 0);
  config.SetProgLoadStartupFile(true);
  EXPECT_EQ(CMainFrame::DelaySeconds(), 4);
}

TEST_F(MainWindow, FrameAnswersPaneAndGroupQueries) {
  auto app = Start({example_});
  CMainFrame* frame = app->MainFrame();
  QWidget* pane = nullptr;
  EXPECT_EQ(kv::Send(frame, kv::kMsgGetView, 0, reinterpret_cast<std::int64_t>(&pane)), 1);
  EXPECT_EQ(pane, frame->Container()->GroupView());
  EXPECT_EQ(kv::Send(frame, kv::kMsgGetView, 7, reinterpret_cast<std::int64_t>(&pane)), 0);
  EXPECT_EQ(kv::Send(frame, kv::kMsgGetView, 1, 0), 0);
  kv::Send(frame, kv::kMsgLocateGroup, kRootGroupId);
  EXPECT_EQ(kv::Send(frame, kv::kMsgGetSelectedGroup), kRootGroupId);
  app->ExitInstance();
}

TEST_F(MainWindow, PaneSizesAreRestored) {
  cfg::Size group{260, 100};
  cfg::GetCfgr("Application").WriteSize(monitor::kGroupViewSection, monitor::kSizeValue, &group);
  auto app = Start({});
  CMainFrame* frame = app->MainFrame();
  QApplication::processEvents();
  EXPECT_EQ(frame->Container()->OuterSplitter()->sizes().value(0), 260);
  app->ExitInstance();
}

// A second start hands its file to the running monitor and ends.
TEST_F(MainWindow, SecondStartHandsItsFileOver) {
  auto app = Start({});
  CMainFrame* frame = app->MainFrame();
  EXPECT_TRUE(frame->Doc().GetPathName().empty());
  bastrel::ProcessInformation second;
  bastrel::StartupInfo quiet;
  quiet.stdInput = bastrel::StdStream::Null;
  bastrel::CreateProcess({CORVANE_PROGRAM, "-platform", "offscreen", example_}, bastrel::NORMAL_PRIORITY_CLASS, nullptr,
                         nullptr, quiet, second);
  EXPECT_TRUE(support_test::WaitFor([&] {
    QApplication::processEvents();
    return frame->Doc().GetPathName() == example_;
  }));
  uint32_t code = 1;
  EXPECT_TRUE(support_test::WaitFor([&] { return second.process->GetExitCode(code); }));
  EXPECT_EQ(code, 0u);
  app->ExitInstance();
}

TEST(AutoExport, SettingsRoundTripAndPeriod) {
  monitor::AutoExportSettings s =
      monitor::AutoExportSettings::Parse(" out.xml \n\n1\n2\n1\n1\n0", "1\n/bin/true\n", "");
  EXPECT_EQ(s.xmlFile, "out.xml");
  EXPECT_TRUE(s.enabled);
  EXPECT_EQ(s.PeriodMs(), 2 * 60 * 60000);
  EXPECT_TRUE(s.pre.enabled);
  EXPECT_EQ(s.pre.command, "/bin/true");
  EXPECT_EQ(s.pre.showMode, 10);  // stops at the first missing field
  EXPECT_FALSE(s.post.enabled);
  const monitor::AutoExportSettings again =
      monitor::AutoExportSettings::Parse(s.FormatExport(), s.FormatCommand(s.pre), s.FormatCommand(s.post));
  EXPECT_EQ(again.FormatExport(), s.FormatExport());
}

// Events go on while the commands around the export run.
TEST(AutoExport, CommandsRunWithEventsFlowing) {
  support_test::TemporaryHives hives;
  GlobalManager manager;
  struct Listener : IGlobalManagerEvents {
    void OnStatusChanged(uint32_t, uint32_t, uint32_t, uint32_t) override {}
    void OnStateChanged(uint32_t, uint32_t, uint32_t, uint32_t) override {}
    void OnPropChanged(uint32_t) override {}
    void OnNewItem(uint32_t) override {}
    void OnDeleteItem(uint32_t, uint32_t) override {}
    void OnGroupRenamed(uint32_t) override {}
    void OnFilterItemAppeared(uint32_t, uint32_t) override {}
    void OnFilterItemGone(uint32_t, uint32_t) override {}
    void OnFilterGone(uint32_t) override {}
    void OnFilterRefresh(uint32_t) override {}
    int OnCommand(uint32_t, uint32_t) override { return 0; }
  } listener;
  manager.listener = &listener;
  monitor::AutoExportSettings s;
  s.kind = 1;
  s.xmlFile = hives.Dir() + "/out/export.xml";
  s.pre.enabled = s.post.enabled = true;
  std::vector<size_t> pending;
  EXPECT_TRUE(monitor::RunAutoExport(manager, s, [&](const monitor::ExportCommand&) {
    const size_t before = manager.GetPendingEventCount();
    manager.Fire_OnNewItem(kRootGroupId);
    pending.push_back(manager.GetPendingEventCount() - before);
  }));
  EXPECT_EQ(pending, (std::vector<size_t>{1, 1}));
  EXPECT_TRUE(std::filesystem::exists(s.xmlFile));
  manager.listener = nullptr;
}

// The XML export is replaced whole, as File > Export does: a disk that
// fills up keeps the last good export, and a link at the path is replaced,
// never written through.
TEST(AutoExport, TheXmlExportKeepsTheLastGoodFileAndFollowsNoLink) {
  support_test::TemporaryHives hives;
  GlobalManager manager;
  manager.SetPassiveMode(true);
  manager.GetGroup(manager.NewItem(kRootGroupId, otGroup))->put_name(std::string(8192, 'g'));
  monitor::AutoExportSettings s;
  s.kind = 1;
  s.xmlFile = hives.Dir() + "/export.xml";
  const auto text = [](const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    return std::string(std::istreambuf_iterator<char>(in), {});
  };
  const std::string previous = "<previous export/>";
  std::ofstream(s.xmlFile, std::ios::binary) << previous;
  {
    support_test::FileSizeLimit full(4096);
    EXPECT_FALSE(monitor::RunAutoExport(manager, s, {}));
  }
  EXPECT_EQ(previous, text(s.xmlFile)) << "the last good export was cut";

  const std::string elsewhere = hives.Dir() + "/elsewhere.xml";
  std::filesystem::rename(s.xmlFile, elsewhere);
  std::filesystem::create_symlink(elsewhere, s.xmlFile);
  EXPECT_TRUE(monitor::RunAutoExport(manager, s, {}));
  EXPECT_EQ(previous, text(elsewhere)) << "written through the link";
  EXPECT_FALSE(std::filesystem::is_symlink(s.xmlFile));
  EXPECT_NE(std::string::npos, text(s.xmlFile).find(std::string(8192, 'g')));
}

}  // namespace main_frame_test
