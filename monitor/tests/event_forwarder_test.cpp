#include "monitor/shell/event_forwarder.h"

#include <stdlib.h>

#include <QElapsedTimer>
#include <QSignalSpy>
#include <chrono>
#include <filesystem>
#include <memory>

#include "monitor/shell/corvane_doc.h"
#include "monitor/tests/monitor_test_support.h"

namespace event_forwarder_test {

using monitor_test::Message;
using monitor_test::RecordingWindow;
using monitor_test::Until;

class EventForwarderTest : public monitor_test::MonitorTest {
 protected:
  EventForwarderTest() {
    web = Group(kRootGroupId, "web");
    www = Check(web, otPing, "www.example.org");
    forwarder = std::make_unique<monitor::EventForwarder>(manager, doc);
    doc.AddView(&view1);
    doc.AddView(&view2);
    forwarder->SetMainFrame(&frame);
    forwarder->SetPopupFactory([this] {
      ++popupsMade;
      return &popup;
    });
  }

  // Reads the path that message 2028 to the frame points at.
  class PathRecorder : public QObject, public kv::MessageTarget {
   public:
    PathRecorder() { kv::DeliverMessages(this); }
    std::int64_t OnMessage(int msg, std::uint64_t wParam, std::int64_t lParam) override {
      if (msg == kv::kMsgStatusChanged) {
        tray.push_back({wParam, *reinterpret_cast<const QString*>(lParam)});
      }
      return 1;
    }
    std::vector<std::pair<std::uint64_t, QString>> tray;
  };

  std::uint32_t web = 0, www = 0;
  RecordingWindow view1, view2, popup;
  // The frame copies the path while the pointer is valid.
  PathRecorder frame;
  int popupsMade = 0;
  monitor::CCorvaneDoc doc{manager};
  std::unique_ptr<monitor::EventForwarder> forwarder;
};

TEST_F(EventForwarderTest, StatusChangesReachEveryViewAndOnlyNotableOnesTheTrayAndPopup) {
  forwarder->SetShowNotify([] { return true; });
  // Error, alerting on failure, Error again: the second failure is no news
  // (its persistent status is already Error); then the restore to OK is.
  for (ObjectStatus status : {osError, osAlertingOnFail, osError, osOk}) Proto(www).SetStatus(status);
  ASSERT_TRUE(Until([&] { return view2.Of(kv::kMsgStatusChangedPacked).size() == 4; }));

  for (const RecordingWindow* view : {&view1, &view2}) {
    EXPECT_EQ(view->Of(kv::kMsgStatusChanged),
              (std::vector<Message>{{2028, www, 3}, {2028, www, 4}, {2028, www, 3}, {2028, www, 2}}));
    // previous persistent | old << 8 | new << 16
    EXPECT_EQ(view->Of(kv::kMsgStatusChangedPacked), (std::vector<Message>{{2046, www, 0 | 0 << 8 | 3 << 16},
                                                                           {2046, www, 3 | 3 << 8 | 4 << 16},
                                                                           {2046, www, 3 | 4 << 8 | 3 << 16},
                                                                           {2046, www, 3 | 3 << 8 | 2 << 16}}));
  }
  const QString path = QString::fromStdString(manager.GetItemPath(www));
  EXPECT_EQ(frame.tray, (std::vector<std::pair<std::uint64_t, QString>>{{3, path}, {2, path}}));
  EXPECT_TRUE(path.endsWith("web\\www.example.org")) << path.toStdString();
  EXPECT_EQ(popupsMade, 1) << "one popup, made on the first notable change";
  ASSERT_TRUE(Until([&] { return popup.messages.size() == 2; }));
  EXPECT_EQ(popup.messages, (std::vector<Message>{{2028, www, 3}, {2028, www, 2}}));
}

// At exit the manager closes its event descriptor while the wait window
// runs the loop: nothing may still watch it.
TEST_F(EventForwarderTest, TheManagersEndLeavesTheLoopNoClosedDescriptorToWatch) {
  static QStringList warnings;
  warnings.clear();
  const QtMessageHandler previous =
      qInstallMessageHandler([](QtMsgType, const QMessageLogContext&, const QString& text) {
        if (text.contains("QSocketNotifier")) warnings << text;
      });
  forwarder->StopWatching();
  manager.BeginTerminate();
  for (int turn = 0; turn < 5; ++turn) QCoreApplication::processEvents(QEventLoop::AllEvents, 20);
  qInstallMessageHandler(previous);
  EXPECT_TRUE(warnings.isEmpty()) << warnings.join('\n').toStdString();
}

TEST_F(EventForwarderTest, NoPopupWhileShowNotifyDialogIsOffInTheSettings) {
  cfg::GetCfgr("Application").WriteInt("Program", "Show Notify Dialog", 0);
  Proto(www).SetStatus(osError);
  ASSERT_TRUE(Until([&] { return !view1.Of(kv::kMsgStatusChanged).empty(); }));
  EXPECT_EQ(frame.tray.size(), 1u) << "the tray text still shows";
  EXPECT_EQ(popupsMade, 0);
}

TEST_F(EventForwarderTest, ItemEventsBecomeTheViewMessagesWithTheirArguments) {
  QSignalSpy autosave(forwarder.get(), &monitor::EventForwarder::autosaveRequested);
  QSignalSpy statistics(forwarder.get(), &monitor::EventForwarder::statisticsChanged);
  const std::uint32_t added = Check(web, otPort, "mail.example.org");
  Proto(www).SetState(stStarted);
  manager.Fire_OnGroupRenamed(web);
  manager.Fire_OnFilterItemAppeared(kRootFilterId, www);
  manager.Fire_OnFilterItemGone(kRootFilterId, www);
  manager.Fire_OnFilterGone(77);
  manager.Fire_OnFilterRefresh(78);
  manager.Fire_OnPropChanged(www);
  manager.CmdAutosave();
  manager.CmdUpdateStat(www);
  ASSERT_TRUE(manager.DeleteItem(added));
  ASSERT_TRUE(Until([&] { return !view1.Of(kv::kMsgDeletedItem).empty(); }));

  EXPECT_EQ(view1.messages, (std::vector<Message>{
                                {2031, added, 0},
                                {2029, www, stStarted},
                                {2040, web, 0},
                                {2044, kRootFilterId, www},
                                {2042, kRootFilterId, www},
                                {2043, 77, 0},
                                {2045, 78, 0},
                                {2032, added, web},
                            }));
  EXPECT_EQ(view2.messages, view1.messages);
  EXPECT_EQ(autosave.count(), 1);
  ASSERT_EQ(statistics.count(), 1);
  EXPECT_EQ(statistics.at(0).at(0).toUInt(), www);
}

// The manager's auto-save request is taken at the next idle turn: the
// request is cleared (the manager may ask again) and the document saves.
TEST_F(EventForwarderTest, AnAutosaveRequestSavesTheDocumentAndIsCleared) {
  const std::string file = hives.Dir() + "/net.kvd";
  ASSERT_TRUE(doc.OnSaveDocument(file));
  Group(kRootGroupId, "added since");
  QSignalSpy asked(forwarder.get(), &monitor::EventForwarder::autosaveRequested);
  EXPECT_EQ(manager.CmdAutosave(), 1);
  EXPECT_EQ(manager.CmdAutosave(), 0) << "one request at a time";
  ASSERT_TRUE(Until(
      [&] { return asked.count() == 1 && !forwarder->AutosaveRequested() && !doc.IsSavingInBackground(); }));
  GlobalManager reread;
  reread.SetPassiveMode(true);
  reread.LoadDataFile(file);
  EXPECT_EQ(reread.GetCount(), manager.GetCount()) << "the named, unchanged document was saved";
  EXPECT_FALSE(doc.IsModified());
  EXPECT_EQ(manager.CmdAutosave(), 1) << "the request was cleared";
  ASSERT_TRUE(Until([&] { return asked.count() == 2 && !forwarder->AutosaveRequested(); }));
}

// While the checks start, each start asks for a save: the requests wait for
// the start to be through, and then the file is written once.
TEST_F(EventForwarderTest, AutosaveRequestsWhileTheChecksStartSaveOnceTheStartIsThrough) {
  const std::string file = hives.Dir() + "/net.kvd";
  ASSERT_TRUE(doc.OnSaveDocument(file));
  const auto saved = std::filesystem::last_write_time(file);
  Group(kRootGroupId, "added since");
  auto start = std::make_unique<GlobalManager::InitialUpdate>(manager);
  EXPECT_TRUE(manager.IsStarting());
  EXPECT_EQ(manager.CmdAutosave(), 1);
  ASSERT_TRUE(Until([&] { return forwarder->AutosaveRequested(); }));
  // Several turns of the retry, and still nothing written.
  QElapsedTimer waited;
  waited.start();
  while (waited.elapsed() < 700) QCoreApplication::processEvents(QEventLoop::AllEvents, 50);
  EXPECT_TRUE(forwarder->AutosaveRequested());
  EXPECT_FALSE(doc.IsSavingInBackground());
  EXPECT_EQ(manager.CmdAutosave(), 0) << "one request stands for them all";
  EXPECT_EQ(saved, std::filesystem::last_write_time(file));

  ASSERT_TRUE(start->Step(std::chrono::steady_clock::time_point::max()));
  start.reset();
  EXPECT_FALSE(manager.IsStarting());
  ASSERT_TRUE(Until([&] { return !forwarder->AutosaveRequested() && !doc.IsSavingInBackground(); }));
  GlobalManager reread;
  reread.SetPassiveMode(true);
  reread.LoadDataFile(file);
  EXPECT_EQ(reread.GetCount(), manager.GetCount());
}

// A request that the stopping of every check made at the end is not taken:
// the file keeps what the document last saved, not a model being torn down.
TEST_F(EventForwarderTest, AnAutosaveRequestWhileTheManagerEndsSavesNothing) {
  const std::string file = hives.Dir() + "/net.kvd";
  ASSERT_TRUE(doc.OnSaveDocument(file));
  const unsigned saved = manager.GetCount();
  Group(kRootGroupId, "added since");
  EXPECT_EQ(manager.CmdAutosave(), 1);
  ASSERT_TRUE(support_test::WaitFor([&] {
    forwarder->Pump();  // takes the request; the save waits for an idle turn
    return forwarder->AutosaveRequested();
  }));
  manager.BeginTerminate();
  ASSERT_TRUE(Until([&] { return !forwarder->AutosaveRequested(); }));
  GlobalManager reread;
  reread.SetPassiveMode(true);
  reread.LoadDataFile(file);
  EXPECT_EQ(reread.GetCount(), saved);
}

// A request taken for the old contents is dropped when New replaces them:
// the new, empty document is not marked changed nor backed up for it.
TEST_F(EventForwarderTest, AnAutosaveRequestForContentsSinceReplacedIsDropped) {
  // A backup, if one were written, goes to the test's folder.
  setenv("XDG_STATE_HOME", hives.Dir().c_str(), 1);
  struct Unset {
    ~Unset() { unsetenv("XDG_STATE_HOME"); }
  } unset;
  // Small enough to be emptied without the wait window, whose loop would
  // take the request before New ends.
  ASSERT_TRUE(manager.DeleteItem(web));
  ASSERT_TRUE(doc.OnSaveDocument(hives.Dir() + "/net.kvd"));
  EXPECT_EQ(manager.CmdAutosave(), 1);
  ASSERT_TRUE(support_test::WaitFor([&] {
    forwarder->Pump();  // takes the request; the save waits for an idle turn
    return forwarder->AutosaveRequested();
  }));
  ASSERT_TRUE(doc.OnNewDocument());
  ASSERT_TRUE(Until([&] { return !forwarder->AutosaveRequested(); }));
  QCoreApplication::processEvents();
  EXPECT_EQ(doc.GetPathName(), "");
  EXPECT_FALSE(doc.IsModified());
  std::string backup;
  cfg::GetCfgr("Application").ReadStr(monitor::kAutoSaveSection, monitor::kAutoSaveFileValue, "", backup);
  EXPECT_EQ(backup, "");
  EXPECT_EQ(manager.CmdAutosave(), 1) << "the next request is taken";
}

TEST_F(EventForwarderTest, EventsAreDroppedWithoutAMainWindowOrWhileItCloses) {
  forwarder->SetClosing(true);
  Proto(www).SetStatus(osError);
  manager.Fire_OnGroupRenamed(web);
  auto frameGone = std::make_unique<QObject>();
  forwarder->Pump();
  forwarder->SetMainFrame(frameGone.get());
  frameGone.reset();
  Proto(www).SetStatus(osOk);
  forwarder->Pump();
  EXPECT_TRUE(view1.messages.empty());
  EXPECT_EQ(popupsMade, 0);
}

}  // namespace event_forwarder_test
