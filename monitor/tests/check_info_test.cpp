/*
 * Drives the per-check information windows through real widgets and compares what their fields,
 * icons, tabs and lists show with the check behind them. Most tests share a fixture with one ping
 * check and a window registry, and open windows through that registry; one goes through a whole
 * main frame instead. The last fixture uses an active engine, a loopback port and a clock the test
 * moves itself, so that each check pass is over before the window is looked at. What reaches a
 * window through the event loop is awaited with Until before anything that depends on it is
 * asserted.
 */
#include <arpa/inet.h>
#include <netinet/in.h>
#include <stdlib.h>
#include <sys/socket.h>
#include <time.h>
#include <unistd.h>

#include <QAbstractItemModelTester>
#include <QApplication>
#include <QGroupBox>
#include <QLabel>
#include <QLineEdit>
#include <QTabWidget>
#include <QTest>
#include <QToolButton>
#include <thread>

#include "core/dialogs/logger_list/logger_list.h"
#include "core/dialogs/property_list/property_list_ctrl.h"
#include "core/engine/tests/engine_test_support.h"
#include "core/model/check_data.h"
#include "monitor/shell/check_info_dialog.h"
#include "monitor/shell/check_info_windows.h"
#include "monitor/shell/corvane_doc.h"
#include "monitor/shell/event_forwarder.h"
#include "monitor/shell/main_frame.h"
#include "monitor/tests/monitor_test_support.h"
#include "platform/logger/logger_manager.h"
#include "platform/ui/kv_window_placement.h"
#include "platform/ui/message_box.h"

namespace check_info_test {

using monitor::CCheckInfoDialog;
using monitor::CCheckInfoWindows;
using monitor_test::MonitorTest;
using monitor_test::RecordingWindow;
using monitor_test::Until;

// A missing control, or one that is no line edit, gives a marker text, so a wrong id fails as a
// readable mismatch instead of a crash.
QString Text(CCheckInfoDialog* window, int id) {
  auto* edit = qobject_cast<QLineEdit*>(window->StatisticPage()->Control(id));
  return edit != nullptr ? edit->text() : QStringLiteral("<no field>");
}

// The constructor body makes the check after the member initializers have run, so the registry
// exists before the check does. Nothing is opened here: each test opens its own windows.
class CheckInfo : public MonitorTest {
 protected:
  CheckInfo() {
    group = Group(kRootGroupId, "Web");
    www = Check(group, otPing, "www.example.org");
  }
  // The windows go first, while the main window they were given and the manager they read are
  // still alive.
  ~CheckInfo() override { windows.reset(); }

  std::uint32_t group = 0;
  std::uint32_t www = 0;
  RecordingWindow mainWindow;
  // Declared after mainWindow because it takes its address.
  std::unique_ptr<CCheckInfoWindows> windows = std::make_unique<CCheckInfoWindows>(manager, &mainWindow);
};

TEST_F(CheckInfo, ANewWindowShowsTheCheckWithNothingCountedYet) {
  CCheckInfoDialog* window = windows->Open(www);
  ASSERT_NE(window, nullptr);
  EXPECT_TRUE(window->isVisible());
  EXPECT_EQ(window->windowTitle(), "Check Info - " + QString::fromStdString(manager.GetItemPath(www)));
  EXPECT_EQ(window->Tabs()->tabText(0), "Statistic");
  EXPECT_EQ(window->Tabs()->tabText(1), "Log");
  EXPECT_EQ(window->Tabs()->tabText(2), "Properties");
  EXPECT_EQ(Text(window, monitor::kCtrlPath).toStdString(), manager.GetItemPath(www));
  EXPECT_EQ(Text(window, monitor::kCtrlType), QString::fromStdString(Proto(www).GetCheckTypeString()));
  EXPECT_EQ(Text(window, _data::IDP_STAT_START_TIME), "<not started>");
  EXPECT_EQ(Text(window, _data::IDP_STAT_LAST_FAIL_TIME), "<undefined>");
  EXPECT_EQ(Text(window, _data::IDP_STAT_FAIL_COUNT), "0");
  // With no failure yet this field is blank, unlike the last failure time above, which has a
  // placeholder text.
  EXPECT_EQ(Text(window, _data::IDP_STAT_FAIL_TIME), "");
  EXPECT_EQ(window->StatisticPage()->Control(monitor::kCtrlStateIcon)->toolTip(), "Check stopped");
  EXPECT_EQ(window->StatisticPage()->Control(monitor::kCtrlStatusIcon)->toolTip(), "Not checked");
  // The tester checks the model's consistency when it is built and again whenever the model
  // signals a change.
  QAbstractItemModelTester tester(window->PropertiesPage()->List().model());
  EXPECT_GT(window->PropertiesPage()->List().model()->rowCount(), 3);
}

// One window per check: asking again raises the open one (on the tab asked
// for); another check gets its own; the locate button asks the main window.
TEST_F(CheckInfo, OpeningAgainRaisesTheOneWindowOfTheCheck) {
  const std::uint32_t mail = Check(group, otPort, "mail.example.org");
  CCheckInfoDialog* first = windows->Open(www);
  ASSERT_NE(first, nullptr);
  // Minimized first, so that the next request has to restore the window and not merely return it.
  first->showMinimized();
  EXPECT_EQ(windows->Open(www, monitor::kTabProperties), first);
  EXPECT_FALSE(first->isMinimized());
  EXPECT_EQ(first->ActiveTab(), monitor::kTabProperties);
  CCheckInfoDialog* second = windows->Open(mail, monitor::kTabLog);
  ASSERT_NE(second, nullptr);
  EXPECT_NE(second, first);
  EXPECT_EQ(second->ActiveTab(), monitor::kTabLog);
  EXPECT_EQ(windows->Windows().size(), 2u);
  // The window is asked whether it shows a given check. The first one shows www, so for mail it
  // answers 0.
  EXPECT_EQ(kv::Send(first, kv::kMsgInfoWindowControl, monitor::kInfoShowsCheck, mail), 0);

  QTest::mouseClick(second->LocateButton(), Qt::LeftButton);
  // The request reaches the main window through the event loop, so it is awaited. It carries the
  // id of the second window's check, not of the one opened first.
  ASSERT_TRUE(Until([&] { return !mainWindow.Of(kv::kMsgLocateCheck).empty(); }));
  EXPECT_EQ(mainWindow.Of(kv::kMsgLocateCheck).front(), (monitor_test::Message{kv::kMsgLocateCheck, mail, 0}));

  // Closed: the next request opens a new window.
  first->close();
  // Waiting until the registry has forgotten the window keeps the request below from being
  // answered with the one that is closing.
  ASSERT_TRUE(Until([&] { return windows->Find(www) == nullptr; }));
  CCheckInfoDialog* again = windows->Open(www);
  ASSERT_NE(again, nullptr);
  // The mail window and the new one. The new pointer is not compared with first, which may dangle
  // by now and whose address may be in use again.
  EXPECT_EQ(windows->Windows().size(), 2u);
}

TEST_F(CheckInfo, AnIdWithoutCheckShowsTheFailureAndOpensNothing) {
  // One answer for each of the two requests that fail below.
  kv::MessageBoxScript boxes;
  boxes.Answer(kv::kIdOk);
  boxes.Answer(kv::kIdOk);
  // Made and then deleted, so the id was once valid but no longer leads to an item.
  const std::uint32_t gone = Check(group, otPing, "gone.example.org");
  ASSERT_TRUE(manager.DeleteItem(gone));
  EXPECT_EQ(windows->Open(gone), nullptr);
  EXPECT_EQ(windows->Open(group), nullptr);  // a group is no check
  ASSERT_EQ(boxes.Shown().size(), 2u);
  EXPECT_EQ(boxes.Shown()[0].text, monitor::kOpenFailedText);
  EXPECT_EQ(boxes.Shown()[0].style, kv::kMbOk | kv::kMbIconStop);
  EXPECT_TRUE(windows->Windows().empty());
  // The registry being empty is not enough: a dialog that was built and then left behind
  // unregistered would still be among the top-level widgets.
  for (QWidget* top : QApplication::topLevelWidgets()) {
    EXPECT_EQ(qobject_cast<CCheckInfoDialog*>(top), nullptr);
  }
}

// A check that goes away takes its window with it; a window that closed
// first no longer listens to the check.
TEST_F(CheckInfo, ADeletedCheckClosesItsWindow) {
  // A QPointer turns null when the dialog is destroyed, so the test can watch for that without
  // touching a dead window.
  QPointer<CCheckInfoDialog> window = windows->Open(www);
  ASSERT_TRUE(window);
  ASSERT_TRUE(manager.DeleteItem(www));
  ASSERT_TRUE(Until([&] { return window.isNull(); }));
  EXPECT_TRUE(windows->Windows().empty());
}

TEST_F(CheckInfo, WindowPosIsStoredAsTheRecordAndRestored) {
  CCheckInfoDialog* window = windows->Open(www);
  window->resize(700, 520);
  QApplication::processEvents();
  // The size is read back rather than assumed to be 700 by 520, since layout limits or the window
  // system may adjust it.
  const QSize size = window->size();
  // Nothing waits between this and the read below, so the record must be written by the time the
  // destructor returns.
  delete window;
  unsigned char* data = nullptr;
  unsigned bytes = 0;
  cfg::GetCfgr("Application").ReadBin(monitor::kCheckInfoSection, monitor::kWindowPosValue, &data, &bytes);
  // The caller owns the buffer, which comes as an array. Only its length matters here, and
  // deleting a null pointer does nothing.
  delete[] data;
  EXPECT_EQ(bytes, static_cast<unsigned>(kv::CKvWindowPlacement::kRecordSize));

  // The next window of any check comes back in that place.
  const std::uint32_t other = Check(group, otPing, "other.example.org");
  // A different check on purpose: the position is stored once for all info windows, not per check.
  CCheckInfoDialog* next = windows->Open(other);
  ASSERT_NE(next, nullptr);
  EXPECT_EQ(next->size(), size);
}

// Narrowed, a label and its value go together once the value would pass the
// group's edge; whatever is shown is shown whole.
TEST_F(CheckInfo, FieldsThatDoNotFitAreHiddenNeverCut) {
  CCheckInfoDialog* window = windows->Open(www);
  auto* page = window->StatisticPage();
  const int columnTwo[] = {_data::IDP_STAT_LAST_BACKUP_TIME, _data::IDP_STAT_MIN_FAIL_TIME,
                           _data::IDP_STAT_MAX_FAIL_TIME};
  const int columnOne[] = {_data::IDP_STAT_BACKUP_COUNT, _data::IDP_STAT_BACKUP_TIME, _data::IDP_STAT_FAIL_COUNT,
                           _data::IDP_STAT_FAIL_TIME, _data::IDP_STAT_LAST_FAIL_TIME};
  // Which columns must show at each width. With a size hint 600 wide, the cases are 640 (both
  // columns), 450 (the first only) and the minimum hint (neither).
  const struct {
    int width;
    bool one;
    bool two;
  } cases[] = {{page->sizeHint().width() + 40, true, true},
               {page->sizeHint().width() * 3 / 4, true, false},
               {page->minimumSizeHint().width(), false, false}};
  for (const auto& c : cases) {
    page->resize(c.width, page->sizeHint().height());
    // isHidden() tells whether the field itself was hidden, whatever the state of its parents, so
    // the answer comes from the page's fitting alone.
    for (int id : columnOne) EXPECT_EQ(!page->Control(id)->isHidden(), c.one) << c.width << " " << id;
    for (int id : columnTwo) EXPECT_EQ(!page->Control(id)->isHidden(), c.two) << c.width << " " << id;
    for (int id : {columnOne[0], columnTwo[0]}) {
      EXPECT_EQ(page->Label(id)->isHidden(), page->Control(id)->isHidden()) << id;
    }
    for (QGroupBox* box : page->findChildren<QGroupBox*>()) {
      // QRect::right() is the last column inside the rectangle: on a page 400 wide the box ends at
      // 394, which leaves columns 395 to 399, five pixels, free.
      EXPECT_EQ(box->geometry().right(), page->width() - 6);  // stretched to the edge less the margin
      for (auto* edit : box->findChildren<QLineEdit*>()) {
        if (edit->isHidden()) continue;
        // In a box 300 wide the last column of a field is at most 295, so it stays clear of the
        // frame.
        EXPECT_LE(edit->geometry().right(), box->width() - 5) << edit->objectName().toStdString();
        // Fitting must come from hiding fields, not from squeezing them: a shown field still has
        // room for a full date and time.
        EXPECT_GE(edit->width(), edit->fontMetrics().horizontalAdvance("Mmm 00 00:00:00"));
      }
    }
  }
}

// The log page keeps the check's own lines, logged on any thread, those
// from before the window opened included.
TEST_F(CheckInfo, TheLogPageShowsOnlyTheChecksLines) {
  Logger::LogEvent('G', "CHECK", std_error::SEVERITY_ERROR, 0, "before the window", 0, www);
  CCheckInfoDialog* window = windows->Open(www);
  tesselui::LoggerList& list = window->LogPage()->List();
  // The first line carries another id and must be filtered out; the second must get from this
  // thread to the list.
  std::thread worker([&] {
    Logger::LogEvent('G', "CHECK", std_error::SEVERITY_ERROR, 0, "another check", 0, www + 1000);
    Logger::LogEvent('G', "CHECK", std_error::SEVERITY_ERROR, 0, "from the worker", 0, www);
  });
  worker.join();
  // Waiting for at least two, then handling the remaining events, gives a wrongly kept third line
  // the chance to arrive and fail the exact count below.
  ASSERT_TRUE(Until([&] { return list.model()->rowCount() >= 2; }));
  QApplication::processEvents();
  ASSERT_EQ(list.model()->rowCount(), 2);
  EXPECT_EQ(list.Model()->Text(0, tesselui::LogListModel::kMessage), "before the window");
  EXPECT_EQ(list.Model()->Text(1, tesselui::LogListModel::kMessage), "from the worker");
  // The actions are brought up to date by this call. No row has been selected, so there is nothing
  // to copy, while the list has lines to search.
  window->LogPage()->UpdateActions();
  EXPECT_FALSE(window->LogPage()->CopyAction()->isEnabled());
  EXPECT_TRUE(window->LogPage()->FindAction()->isEnabled());

  // With true the whole list is copied, as "name = value" lines ending in CR LF; with false, and
  // nothing selected, the text is empty.
  const QString all = window->PropertiesPage()->CopyText(true);
  EXPECT_TRUE(all.contains("www.example.org\r\n")) << all.toStdString();
  EXPECT_TRUE(all.contains(" = ")) << all.toStdString();
  EXPECT_EQ(window->PropertiesPage()->CopyText(false), "");
}

// Through the main frame: the one entry point opens or raises; windows that
// follow hide and come back with the frame, a held one stays.
TEST_F(CheckInfo, TheFramesWindowsFollowItUnlessHeld) {
  // The frame has a registry of its own; the fixture's stays unused in this test.
  monitor::CMainFrame frame(manager);
  frame.show();
  const std::uint32_t mail = Check(group, otPort, "mail.example.org");
  ASSERT_TRUE(monitor::OpenCheckInfo(&frame, www));
  ASSERT_TRUE(monitor::OpenCheckInfo(&frame, mail));
  EXPECT_TRUE(monitor::OpenCheckInfo(&frame, www));
  ASSERT_EQ(frame.CheckInfo().Windows().size(), 2u);
  CCheckInfoDialog* follows = frame.CheckInfo().Find(www);
  CCheckInfoDialog* held = frame.CheckInfo().Find(mail);
  // The button toggles: this click stops the window from following, the next one lets it follow
  // again.
  QTest::mouseClick(held->HoldButton(), Qt::LeftButton);
  EXPECT_FALSE(held->Follows());

  frame.hide();
  EXPECT_FALSE(follows->isVisible());
  EXPECT_TRUE(held->isVisible());
  // Let go while the frame is away: it goes at once.
  QTest::mouseClick(held->HoldButton(), Qt::LeftButton);
  EXPECT_FALSE(held->isVisible());
  frame.show();
  EXPECT_TRUE(follows->isVisible());
  // Back with the frame, because the second click made it follow again.
  EXPECT_TRUE(held->isVisible());
}

// A port check of a port this test opens and closes: the window hears the
// check's statistics from its worker and shows the failure and the
// restoration, with the status the check ends in.
class CheckInfoRun : public engine_test::ActiveEngine {
 protected:
  CheckInfoRun() { cfg::GetCfgr("Application").SetConfigRoot(HKEY_CURRENT_USER, "Software\\Halvex\\Corvane", nullptr); }

  // Listens on one loopback port, or not: a closed port refuses at once.
  class Port {
   public:
    // port_ is still 0 here, so bind takes a free port of the system's choice, and getsockname
    // tells which. Later calls of Open then bind that same number. If no socket could be bound,
    // Number() stays 0, which the test checks first.
    Port() {
      Open();
      sockaddr_in a{};
      socklen_t n = sizeof a;
      getsockname(fd_, reinterpret_cast<sockaddr*>(&a), &n);
      port_ = ntohs(a.sin_port);
    }
    ~Port() { Close(); }
    std::uint16_t Number() const { return port_; }
    // To be called only while closed, since it overwrites fd_.
    bool Open() {
      fd_ = socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
      const int on = 1;
      // Lets the port be bound again although connections from earlier passes may still linger on
      // it.
      setsockopt(fd_, SOL_SOCKET, SO_REUSEADDR, &on, sizeof on);
      sockaddr_in a{};
      a.sin_family = AF_INET;
      a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
      a.sin_port = htons(port_);
      // Nobody calls accept: the kernel completes connections into the backlog, which is enough
      // for a check that only connects.
      return bind(fd_, reinterpret_cast<sockaddr*>(&a), sizeof a) == 0 && listen(fd_, 16) == 0;
    }
    void Close() {
      if (fd_ >= 0) close(fd_);
      fd_ = -1;
    }

   private:
    int fd_ = -1;
    std::uint16_t port_ = 0;
  };

  // Lets the check's wait run out; true once its pass is over.
  bool NextPass() { return engine_test::ElapseWait(clock) >= 0 && clock.WaitForWaiters(1); }
};

TEST_F(CheckInfoRun, TheWindowShowsFailureAndRestorationOfARealPortCheck) {
  Port port;
  ASSERT_NE(port.Number(), 0);
  IProtoItem* check = manager.GetProto(manager.NewItem(kRootGroupId, otPort));
  check->put_Address4120("127.0.0.1");
  check->SetLong(_data::IDP_PORT, port.Number());
  check->put_Interval4122(1);
  check->put_IntervalOnError4290(1);
  check->put_IntervalOnErrorAsOk4291(false);
  check->put_RetryCount4124(1);

  // Wired as in the monitor: the windows also hear the status changes.
  QObject frame;
  // The document, the forwarder and the frame are declared before the windows and so outlive them.
  monitor::CCorvaneDoc doc(manager);
  monitor::EventForwarder forwarder(manager, doc);
  forwarder.SetMainFrame(&frame);
  forwarder.SetShowNotify([] { return false; });
  CCheckInfoWindows windows(manager, &frame);
  doc.AddView(&windows);
  CCheckInfoDialog* window = windows.Open(check->id());
  ASSERT_NE(window, nullptr);
  QWidget* status = window->StatisticPage()->Control(monitor::kCtrlStatusIcon);
  QWidget* state = window->StatisticPage()->Control(monitor::kCtrlStateIcon);

  check->Start();
  ASSERT_TRUE(NextPass());
  // The pass is over on the worker, but the window learns of it through the event loop.
  ASSERT_TRUE(Until([&] { return status->toolTip() == "OK"; }));
  EXPECT_NE(Text(window, _data::IDP_STAT_START_TIME), "<not started>");
  EXPECT_EQ(state->toolTip(), "Check is running...");

  // The worker is waiting on the clock now, so the port cannot change in the middle of a pass.
  port.Close();
  ASSERT_TRUE(NextPass());
  // The count and the status reach the window separately, so both are awaited together.
  ASSERT_TRUE(Until([&] { return Text(window, _data::IDP_STAT_FAIL_COUNT) == "1" && status->toolTip() == "Error"; }))
      << Text(window, _data::IDP_STAT_FAIL_COUNT).toStdString() << " " << status->toolTip().toStdString();
  EXPECT_NE(Text(window, _data::IDP_STAT_LAST_FAIL_TIME), "<undefined>");
  EXPECT_EQ(Text(window, _data::IDP_STAT_LAST_BACKUP_TIME), "<undefined>");

  ASSERT_TRUE(port.Open());
  ASSERT_TRUE(NextPass());
  ASSERT_TRUE(Until([&] { return Text(window, _data::IDP_STAT_BACKUP_COUNT) == "1" && status->toolTip() == "OK"; }));
  EXPECT_NE(Text(window, _data::IDP_STAT_LAST_BACKUP_TIME), "<undefined>");
  // A restoration adds to its own count and leaves the failure count as it was.
  EXPECT_EQ(Text(window, _data::IDP_STAT_FAIL_COUNT), "1");

  check->Stop();
  ASSERT_TRUE(Until([&] { return state->toolTip() == "Check stopped"; }));
  windows.CloseAll();
}

}  // namespace check_info_test
