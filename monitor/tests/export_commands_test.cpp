// The main window's exports, report, mail to support, web pages and help,
// run through its commands on a real manager and real files. The desktop's
// xdg-open and xdg-email are replaced by scripts on PATH that write down how
// they were called.
#include <gtest/gtest.h>
#include <poll.h>
#include <sys/inotify.h>
#include <sys/stat.h>
#include <unistd.h>

#include <QApplication>
#include <QCheckBox>
#include <QComboBox>
#include <QDialog>
#include <QPushButton>
#include <QRadioButton>
#include <QRegularExpression>
#include <QTest>
#include <QTimer>
#include <atomic>
#include <filesystem>
#include <fstream>
#include <regex>
#include <set>
#include <string>
#include <thread>
#include <vector>

#include "core/model/global_manager.h"
#include "core/model/xml_saver.h"
#include "monitor/dialogs/export/export_dialog.h"
#include "monitor/dialogs/report/generate_report_dialog.h"
#include "monitor/shell/corvane_app.h"
#include "monitor/shell/corvane_doc.h"
#include "monitor/shell/export_commands.h"
#include "monitor/shell/main_frame.h"
#include "monitor/tests/desktop_stand_ins.h"
#include "monitor/tests/monitor_test_support.h"
#include "platform/ui/message_box.h"
#include "service/html_export.h"
#include "ui_export_dialog.h"
#include "ui_generate_report_dialog.h"

namespace export_commands_test {

namespace fs = std::filesystem;
using monitor::CMainFrame;
using monitor_test::Until;
using monitor_test::WithModalDialog;

const fs::path kShare = fs::path(CORVANE_SOURCE_DIR) / "share";

std::string ReadFile(const fs::path& path) {
  std::ifstream in(path, std::ios::binary);
  return std::string((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
}

// Pages and files differ only in the moment they were written.
std::string WithoutTimes(const std::string& text) {
  static const std::regex stamp(R"(\d{2} \w{3} \d{4}, \d{2}:\d{2}:\d{2})");
  return std::regex_replace(text, stamp, "<time>");
}

std::map<std::string, std::string> Folder(const fs::path& folder) {
  std::map<std::string, std::string> files;
  for (const auto& entry : fs::recursive_directory_iterator(folder)) {
    if (entry.is_regular_file()) files[fs::relative(entry.path(), folder).string()] = WithoutTimes(ReadFile(entry));
  }
  return files;
}

using monitor_test::Desktop;

class ExportCommands : public monitor_test::AppTest {
 protected:
  void SetUp() override {
    AppTest::SetUp();
    dir_ = hives_.Dir();
    setenv("CORVANE_DATA_DIR", kShare.c_str(), 1);
    setenv("TMPDIR", dir_.c_str(), 1);
    desktop_ = std::make_unique<Desktop>(dir_ + "/desktop.txt");
    data_ = dir_ + "/watched.kvd";
    fs::copy_file(fs::path(CORVANE_SOURCE_DIR) / "examples/corvane-example.kvd", data_);
    cfg::Configurator& config = cfg::GetCfgr("Application");
    config.SetProgLoadStartupFile(true);
    config.SetProgStartupFile(data_);
    // The checks stay idle: nothing changes between two exports.
    config.WriteInt("Program", "Delay Checks Start", 100000);
    app_ = Start({});
    frame_ = app_->MainFrame();
    monitor::SetExportTargetChooser([this](int command) { return QString::fromStdString(targets_[command]); });
  }
  void TearDown() override {
    monitor::SetExportTargetChooser({});
    if (frame_ != nullptr && frame_->isVisible()) {
      frame_->Doc().SetModifiedFlag(false);
      frame_->close();
    }
    app_->ExitInstance();
    app_.reset();
    desktop_.reset();
    unsetenv("CORVANE_DATA_DIR");
    unsetenv("TMPDIR");
    AppTest::TearDown();
  }

  // Runs the command; the export settings dialog that opens is ended with
  // OK after set has changed it.
  bool RunWithSettings(int command, const std::function<void(monitor::CExportDialog&)>& set = {}) {
    return WithModalDialog([&] { frame_->OnCommand(command); },
                           [&](QDialog* dialog) {
                             auto* settings = qobject_cast<monitor::CExportDialog*>(dialog);
                             ASSERT_NE(settings, nullptr) << dialog->metaObject()->className();
                             if (set) set(*settings);
                             QTest::mouseClick(settings->Form().okButton, Qt::LeftButton);
                           });
  }

  GlobalManager& Manager() { return app_->Manager(); }

  std::string dir_;
  std::string data_;
  std::unique_ptr<Desktop> desktop_;
  std::unique_ptr<monitor::CCorvaneApp> app_;
  CMainFrame* frame_ = nullptr;
  std::map<int, std::string> targets_;
};

TEST_F(ExportCommands, ExportsWriteWhatTheSiteExportWritesForTheSameData) {
  kv::MessageBoxScript boxes;
  targets_ = {{monitor::kCmdExportXml, dir_ + "/state.xml"},
              {monitor::kCmdExportHtml, dir_ + "/site"},
              {monitor::kCmdExportWml, dir_ + "/wap"}};

  // XML with the statistics left out: what the settings say is what is written.
  ASSERT_TRUE(RunWithSettings(monitor::kCmdExportXml,
                              [](monitor::CExportDialog& d) { d.Form().statisticsCheck->setChecked(false); }));
  _data::XmlSaverData xmlOptions;
  xmlOptions.put_SaveStatPROP_XML_SAVE_STATISTICS(false);
  const std::string xml = ReadFile(dir_ + "/state.xml");
  EXPECT_EQ(WithoutTimes(xml), WithoutTimes(Manager().AsXML(xmlOptions)));
  EXPECT_NE(WithoutTimes(xml), WithoutTimes(Manager().AsXML(_data::XmlSaverData())));

  // HTML: the pages of the service's own export, and the browser on them.
  frame_->OnCommand(monitor::kCmdExportHtml);
  HtmlExportSettings service;
  service.directory = dir_ + "/service-site";
  ASSERT_TRUE(ExportHtmlOnce(Manager(), service));
  const auto site = Folder(dir_ + "/site");
  EXPECT_GT(site.size(), 10u);
  EXPECT_TRUE(site.count("index.htm"));
  EXPECT_EQ(site, Folder(service.directory));
  const auto calls = desktop_->WaitCalls(1);
  ASSERT_EQ(calls.size(), 1u);
  EXPECT_EQ(calls[0], (std::vector<std::string>{"xdg-open", "file://" + dir_ + "/site/index.htm"}));
  EXPECT_EQ(monitor::ExportFolder(), dir_ + "/site");

  // WML asks nothing more; the export folder stays the HTML one.
  frame_->OnCommand(monitor::kCmdExportWml);
  _data::XmlSaverData wmlOptions;
  wmlOptions.put_SaveGroupPropsPROP_XML_SAVE_GROUP_PROPS(false);
  Manager().AsWML(dir_ + "/wml-direct", wmlOptions);
  EXPECT_EQ(Folder(dir_ + "/wap"), Folder(dir_ + "/wml-direct"));
  EXPECT_EQ(monitor::ExportFolder(), dir_ + "/site");
  EXPECT_TRUE(boxes.Shown().empty());
  EXPECT_FALSE(frame_->isWindowModified());
}

TEST_F(ExportCommands, AFailedExportSaysWhy) {
  // A file where a folder must be, and a folder where the file must be.
  std::ofstream(dir_ + "/plain-file") << "not a folder";
  fs::create_directories(dir_ + "/taken.xml/inside");
  struct Case {
    int command;
    std::string target;
    const char* lead;  // the box's first line
  } cases[] = {
      {monitor::kCmdExportXml, dir_ + "/plain-file/state.xml", ""},
      {monitor::kCmdExportXml, dir_ + "/taken.xml", ""},
      {monitor::kCmdExportHtml, dir_ + "/plain-file", "Failed to export as HTML."},
      {monitor::kCmdExportWml, dir_ + "/plain-file", "Failed to export as WML."},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.target);
    kv::MessageBoxScript boxes;
    boxes.Answer(kv::kIdOk);
    targets_ = {{c.command, c.target}};
    if (c.command == monitor::kCmdExportXml) {
      ASSERT_TRUE(RunWithSettings(c.command));
    } else {
      frame_->OnCommand(c.command);
    }
    ASSERT_EQ(boxes.Shown().size(), 1u);
    const QString text = boxes.Shown()[0].text;
    EXPECT_TRUE(text.startsWith(QString::fromLatin1(c.lead))) << text.toStdString();
    EXPECT_GT(text.size(), static_cast<int>(strlen(c.lead)) + 1) << "the error's own text follows";
  }
  EXPECT_TRUE(fs::is_directory(dir_ + "/taken.xml/inside"));
  // The HTML export opens the browser on the folder's index all the same.
  const auto calls = desktop_->WaitCalls(1);
  ASSERT_EQ(calls.size(), 1u);
  EXPECT_EQ(calls[0].back(), "file://" + dir_ + "/plain-file/index.htm");
}

TEST_F(ExportCommands, CancelledExportsWriteNothing) {
  kv::MessageBoxScript boxes;
  targets_ = {{monitor::kCmdExportHtml, ""}, {monitor::kCmdExportWml, ""}};
  frame_->OnCommand(monitor::kCmdExportHtml);
  frame_->OnCommand(monitor::kCmdExportWml);
  // The settings cancelled.
  targets_ = {{monitor::kCmdExportXml, dir_ + "/state.xml"}};
  ASSERT_TRUE(
      WithModalDialog([&] { frame_->OnCommand(monitor::kCmdExportXml); }, [](QDialog* dialog) { dialog->reject(); }));
  EXPECT_FALSE(fs::exists(dir_ + "/state.xml"));
  QTest::qWait(50);
  EXPECT_TRUE(desktop_->Calls().empty());
  EXPECT_TRUE(boxes.Shown().empty());
}

// The report: the dialog, pages in a new folder only this user can read
// (never a name another user could have made first), the browser on them;
// the next report starts from the period chosen.
TEST_F(ExportCommands, ReportsGoToPrivateFoldersOfTheirOwnAndOpenInTheBrowser) {
  kv::MessageBoxScript boxes;
  // What a fixed name would have found waiting.
  fs::create_directories(dir_ + "/Corvane Report");
  std::vector<int> kindsShown;
  std::uint32_t group = 0;
  for (int run = 0; run < 2; ++run) {
    ASSERT_TRUE(WithModalDialog([&] { frame_->OnCommand(monitor::kCmdReport); },
                                [&](QDialog* dialog) {
                                  auto* report = qobject_cast<monitor::CGenerateReportDialog*>(dialog);
                                  ASSERT_NE(report, nullptr);
                                  kindsShown.push_back(report->Form().presetCombo->currentIndex());
                                  report->Form().presetCombo->setCurrentIndex(monitor::kReportAll);
                                  report->accept();
                                  group = report->GroupId();
                                }));
  }
  EXPECT_EQ(kindsShown, (std::vector<int>{monitor::kReportToday, monitor::kReportAll}));
  const auto calls = desktop_->WaitCalls(2);
  ASSERT_EQ(calls.size(), 2u);
  std::set<std::string> folders;
  for (const auto& call : calls) {
    ASSERT_EQ(call.size(), 2u);
    const std::string file = QUrl(QString::fromStdString(call[1])).toLocalFile().toStdString();
    const fs::path folder = fs::path(file).parent_path();
    folders.insert(folder.string());
    EXPECT_EQ(fs::path(file).filename(), "report.htm");
    EXPECT_EQ(folder.parent_path(), fs::path(runtime_) / "corvane/reports");
    EXPECT_TRUE(
        QString::fromStdString(folder.filename().string()).contains(QRegularExpression("^corvane-report-......$")));
    struct stat info {};
    ASSERT_EQ(stat(folder.c_str(), &info), 0);
    EXPECT_EQ(info.st_mode & 0777, 0700u);
    // All time, the top group and its subgroups: the pages the item model
    // writes for them.
    EXPECT_NE(ReadFile(file).find("All Time"), std::string::npos);
    const std::string direct = dir_ + "/direct-report";
    fs::remove_all(direct);
    Manager().ReportHTML(nullptr, nullptr, direct, 0, _data::XmlSaverData(), group, true);
    EXPECT_TRUE(Folder(folder).count("report.htm"));
    EXPECT_EQ(Folder(folder), Folder(direct));
  }
  EXPECT_EQ(folders.size(), 2u);
  EXPECT_TRUE(fs::is_empty(dir_ + "/Corvane Report"));
  EXPECT_TRUE(boxes.Shown().empty());
}

// With TMPDIR in a folder that anybody may write to (no sticky bit), another
// user can replace a report folder made there by a link as soon as it
// appears. A watcher does just that: no file of the report ever reaches the
// folder the link names.
TEST_F(ExportCommands, AReportFolderSwappedForALinkNeverReceivesAFile) {
  kv::MessageBoxScript boxes;
  const std::string shared = dir_ + "/shared";
  const std::string trap = dir_ + "/trap";
  fs::create_directories(shared);
  fs::create_directories(trap);
  fs::permissions(shared, fs::perms::all);
  setenv("TMPDIR", shared.c_str(), 1);
  const int watch = inotify_init1(IN_CLOEXEC | IN_NONBLOCK);
  ASSERT_GE(watch, 0);
  ASSERT_GE(inotify_add_watch(watch, shared.c_str(), IN_CREATE | IN_ONLYDIR), 0);
  std::atomic<bool> stop{false};
  std::atomic<int> swapped{0};
  std::thread swapper([&] {
    while (!stop) {
      pollfd p{watch, POLLIN, 0};
      if (::poll(&p, 1, 20) <= 0) continue;
      alignas(inotify_event) char buffer[4096];
      const ssize_t n = ::read(watch, buffer, sizeof buffer);
      for (ssize_t at = 0; at < n;) {
        const auto* event = reinterpret_cast<const inotify_event*>(buffer + at);
        const std::string made = shared + "/" + event->name;
        if (::rename(made.c_str(), (made + ".moved").c_str()) == 0 && ::symlink(trap.c_str(), made.c_str()) == 0)
          ++swapped;
        at += static_cast<ssize_t>(sizeof(inotify_event) + event->len);
      }
    }
  });
  const bool ran = WithModalDialog([&] { frame_->OnCommand(monitor::kCmdReport); },
                                   [&](QDialog* dialog) {
                                     auto* report = qobject_cast<monitor::CGenerateReportDialog*>(dialog);
                                     ASSERT_NE(report, nullptr);
                                     report->Form().presetCombo->setCurrentIndex(monitor::kReportAll);
                                     report->accept();
                                   });
  const auto calls = desktop_->WaitCalls(1);
  stop = true;
  swapper.join();
  ::close(watch);
  ASSERT_TRUE(ran);
  EXPECT_TRUE(fs::is_empty(trap)) << "the report was written through the link (" << swapped << " swapped)";
  ASSERT_EQ(calls.size(), 1u);
  const fs::path file = QUrl(QString::fromStdString(calls[0][1])).toLocalFile().toStdString();
  EXPECT_TRUE(fs::is_regular_file(file)) << file;
  EXPECT_EQ(file.parent_path().parent_path(), fs::path(runtime_) / "corvane/reports");
  EXPECT_TRUE(boxes.Shown().empty());
}

TEST_F(ExportCommands, FeedbackMailGoesThroughTheDesktopsMailHelper) {
  kv::MessageBoxScript boxes;
  ASSERT_TRUE(frame_->IsCommandEnabled(monitor::kCmdSendMail));
  frame_->OnCommand(monitor::kCmdSendMail);
  auto calls = desktop_->WaitCalls(1);
  ASSERT_EQ(calls.size(), 1u);
  const std::vector<std::string>& call = calls[0];
  ASSERT_EQ(call.size(), 7u);
  EXPECT_EQ(call[0], "xdg-email");
  EXPECT_EQ(call[2], "--subject");
  EXPECT_EQ(call[3], "Corvane Monitor Feedback");
  EXPECT_EQ(call[4], "--body");
  EXPECT_EQ(call[6], "support@halvex.example");
  // The body comes whole as one argument, lines and all.
  const std::string body = call[5];
  EXPECT_EQ(body.rfind("\n\n\nPlease, don't remove following lines, without case of need.\n", 0), 0u) << body;
  for (const char* line :
       {"\nSYSTEM INFO\n", "\nComputer: ", "\nSystem: ", "\nPhysical memory: ", "\nTHE PRODUCT INFO\n"}) {
    EXPECT_NE(body.find(line), std::string::npos) << line;
  }
  EXPECT_TRUE(boxes.Shown().empty());

  // A helper that finds no mail program: the user is told.
  desktop_->ExitWith(3);
  boxes.Answer(kv::kIdOk);
  frame_->OnCommand(monitor::kCmdSendMail);
  ASSERT_TRUE(Until([&] { return !boxes.Shown().empty(); }));
  EXPECT_EQ(boxes.Shown()[0].text, "Can't send main\nNo mail program is set up on this desktop.");
  desktop_->ExitWith(0);

  // Without the helper there is nothing to offer.
  const std::string path = getenv("PATH");
  setenv("PATH", "/nonexistent", 1);
  frame_->UpdateActions();
  EXPECT_FALSE(frame_->IsCommandEnabled(monitor::kCmdSendMail));
  setenv("PATH", path.c_str(), 1);
}

TEST_F(ExportCommands, WebAndHelpCommandsOpenTheirPagesInTheBrowser) {
  kv::MessageBoxScript boxes;
  const std::string help = "file://" + kShare.string() + "/help/";
  const std::pair<int, std::string> cases[] = {
      {monitor::kCmdHomePage, monitor::kHomePageUrl},      {monitor::kCmdMoreChecks, monitor::kMoreChecksUrl},
      {monitor::kCmdHelpContents, help + "contents.html"}, {monitor::kCmdHelpIndex, help + "index.html"},
      {monitor::kCmdHelpSearch, help + "search.html"},
  };
  std::multiset<std::vector<std::string>> wanted;
  for (const auto& [command, url] : cases) {
    frame_->OnCommand(command);
    wanted.insert({"xdg-open", url});
  }
  // The openers run side by side: in any order.
  const auto calls = desktop_->WaitCalls(std::size(cases));
  EXPECT_EQ(std::multiset<std::vector<std::string>>(calls.begin(), calls.end()), wanted);
  EXPECT_TRUE(boxes.Shown().empty());

  // Help that is not installed is said to be missing.
  setenv("CORVANE_DATA_DIR", dir_.c_str(), 1);
  boxes.Answer(kv::kIdOk);
  frame_->OnCommand(monitor::kCmdHelpContents);
  ASSERT_EQ(boxes.Shown().size(), 1u);
  EXPECT_EQ(boxes.Shown()[0].text, "Failed to launch help.");
}

// The contents, the index and the search reach every help page, and no link
// of theirs leads nowhere (share/make-help-contents.py writes them).
TEST(HelpPages, ContentsIndexAndSearchReachEveryPage) {
  const fs::path folder = kShare / "help";
  std::set<std::string> pages;
  for (const auto& entry : fs::directory_iterator(folder)) {
    const std::string name = entry.path().filename().string();
    if (std::isdigit(static_cast<unsigned char>(name[0]))) pages.insert(name);
  }
  ASSERT_GT(pages.size(), 40u);
  for (const char* list : {"contents.html", "index.html", "search.html"}) {
    SCOPED_TRACE(list);
    const std::string text = ReadFile(folder / list);
    std::set<std::string> linked;
    static const std::regex href(R"(href="([^"]+)\")");
    for (auto it = std::sregex_iterator(text.begin(), text.end(), href); it != std::sregex_iterator(); ++it) {
      const std::string target = (*it)[1];
      EXPECT_TRUE(fs::exists(folder / target)) << target;
      linked.insert(target);
    }
    for (const std::string& page : pages) EXPECT_TRUE(linked.count(page)) << page << " is not linked";
  }
}

}  // namespace export_commands_test
