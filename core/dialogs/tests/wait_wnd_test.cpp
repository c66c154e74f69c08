#include "core/dialogs/wait_wnd/wait_wnd.h"

#include <gtest/gtest.h>

#include <QApplication>
#include <QLabel>
#include <QPointer>
#include <QProgressBar>
#include <QPushButton>
#include <QTest>
#include <atomic>
#include <chrono>
#include <stdexcept>
#include <thread>
#include <vector>

#include "platform/ui/window_message.h"
#include "tests/support/wait_for.h"

namespace wait_wnd_test {

using tesselui::CWaitState;
using tesselui::CWaitWnd;

// A routine that answers call 0 with range and then the scripted values.
struct Script {
  std::uint32_t range = 0;
  std::vector<std::uint32_t> values;
  size_t next = 0;
  std::vector<std::uint32_t> calls;
  std::uint32_t operator()(std::uint32_t call, void* arg) {
    EXPECT_EQ(this, arg);
    calls.push_back(call);
    if (call == 0) return range;
    return next < values.size() ? values[next++] : 0;
  }
};

QProgressBar* Bar(CWaitWnd& w) { return w.findChild<QProgressBar*>("progressBar"); }
QPushButton* Button(CWaitWnd& w) { return w.findChild<QPushButton*>("closeButton"); }

TEST(WaitWnd, TheBarFollowsTheRoutineButNeverGoesBack) {
  struct Case {
    const char* name;
    std::uint32_t range;
    std::vector<std::uint32_t> values;
    int max;                 // the bar's range end
    std::vector<int> shown;  // the bar after each tick
  };
  const Case cases[] = {
      {"rises", 10, {2, 5, 10}, 10, {2, 5, 10}},
      {"goes down", 10, {6, 3, 7}, 10, {6, 6, 7}},
      {"beyond the range", 10, {4, 25}, 10, {4, 10}},
      {"range beyond an int", 0xFFFFFFF0u, {0x80000005u}, INT_MAX, {INT_MAX}},
      {"empty range is no busy bar", 0, {0, 3}, 1, {0, 1}},
  };
  for (const Case& c : cases) {
    Script script{c.range, c.values, 0, {}};
    CWaitWnd window;
    window.SetText("loading, please wait ...");
    window.SetRoutine(std::ref(script), &script);
    ASSERT_TRUE(window.Create()) << c.name;
    EXPECT_EQ(0, Bar(window)->minimum()) << c.name;
    EXPECT_EQ(c.max, Bar(window)->maximum()) << c.name;
    EXPECT_EQ(0, Bar(window)->value()) << c.name;
    std::vector<int> shown;
    for (size_t i = 0; i < c.shown.size(); ++i) {
      window.OnTimer();
      shown.push_back(Bar(window)->value());
    }
    EXPECT_EQ(c.shown, shown) << c.name;
    EXPECT_EQ(0u, script.calls.front()) << c.name;
  }

  CWaitWnd plain;
  plain.SetText("only text");
  plain.Create();
  plain.OnTimer();
  EXPECT_EQ(0, Bar(plain)->value());
  EXPECT_NE(0, Bar(plain)->maximum()) << "no busy indicator without a routine";
  EXPECT_EQ("only text", plain.findChild<QLabel*>("textLabel")->text());
  EXPECT_EQ("Waiting...", plain.windowTitle());
}

class Frame : public QObject, public kv::MessageTarget {
 public:
  Frame() { kv::DeliverMessages(this); }
  std::int64_t OnMessage(int msg, std::uint64_t wParam, std::int64_t lParam) override {
    received.push_back({msg, wParam, lParam});
    return 0;
  }
  struct Message {
    int msg;
    std::uint64_t wParam;
    std::int64_t lParam;
  };
  std::vector<Message> received;
};

TEST(WaitWnd, StartNowTellsTheWindowThatStartedItAndCloses) {
  Frame frame;
  CWaitWnd window;
  window.SetText(QString::asprintf("waiting %d seconds before checks starting.", 30));
  window.SetButton(true, "Start Now");
  window.SetNotifyWindow(&frame);
  window.Create();
  window.show();
  ASSERT_TRUE(Button(window)->isVisible());
  EXPECT_EQ("Start Now", Button(window)->text());
  EXPECT_EQ(1031, Button(window)->property("ctrlId").toInt());

  QTest::mouseClick(Button(window), Qt::LeftButton);
  EXPECT_FALSE(window.isVisible());
  EXPECT_EQ(QDialog::Rejected, window.result());
  ASSERT_TRUE(support_test::WaitFor([&] {
    QCoreApplication::processEvents();
    return !frame.received.empty();
  }));
  ASSERT_EQ(1u, frame.received.size());
  EXPECT_EQ(kv::kMsgStartNow, frame.received[0].msg);
  EXPECT_EQ(0u, frame.received[0].wParam);
  EXPECT_EQ(0, frame.received[0].lParam);

  // Without a button the window is shorter; without a caption it says Close.
  CWaitWnd with;
  with.SetButton(true);
  with.Create();
  CWaitWnd without;
  without.Create();
  EXPECT_EQ("Close", Button(with)->text());
  EXPECT_TRUE(Button(without)->isHidden());
  EXPECT_LT(without.sizeHint().height(), with.sizeHint().height());
}

TEST(WaitWnd, ShutdownProgressCountsEndedThreadsAndNeverUnderflows) {
  std::uint32_t threads = 0;
  std::function<std::uint32_t()> counter = [&] { return threads; };
  struct Case {
    std::uint32_t atStart;
    std::uint32_t range;
    std::vector<std::pair<std::uint32_t, std::uint32_t>> later;  // count -> progress
  };
  const Case cases[] = {
      {20, 16, {{20, 0}, {16, 0}, {10, 6}, {4, 12}, {0, 0}}},  // 0: the count could not be read
      {4, 0, {{4, 0}, {2, 0}, {0, 0}}},
      {3, 0, {{3, 0}, {1, 0}}},
      {0, 0, {{0, 0}, {9, 0}}},
  };
  for (const Case& c : cases) {
    threads = c.atStart;
    EXPECT_EQ(c.range, CWaitWnd::ShoutdownRoutine(0, &counter)) << c.atStart;
    for (auto [count, progress] : c.later) {
      threads = count;
      EXPECT_EQ(progress, CWaitWnd::ShoutdownRoutine(1, &counter)) << c.atStart << " then " << count;
    }
  }
  threads = 50;
  EXPECT_EQ(0u, CWaitWnd::ShoutdownRoutine(2, &counter));

  // This process: a range that makes sense for the threads it runs now.
  const std::uint32_t range = CWaitWnd::ShoutdownRoutine(0, nullptr);
  EXPECT_LT(range, 10000u);
  std::thread extra([] {});
  extra.join();
  EXPECT_LE(CWaitWnd::ShoutdownRoutine(1, nullptr), range);
}

TEST(WaitState, TheGuiKeepsRunningWhileTheWorkRunsOnAWorker) {
  std::atomic<std::uint32_t> done{0};
  std::atomic<int> ticks{0};
  std::thread::id workThread;
  QPointer<CWaitWnd> shown;
  {
    CWaitState wait(
        "closing opened file, please wait ...",
        [&](std::uint32_t call, void*) -> std::uint32_t {
          if (call == 1 && done.load() >= 9) ++ticks;  // a tick that sees the work done
          return call == 0 ? 10 : done.load();
        },
        nullptr);
    CWaitWnd* window = wait.Window();
    shown = window;
    ASSERT_TRUE(window->isVisible());
    EXPECT_EQ(Qt::ApplicationModal, window->windowModality());
    EXPECT_TRUE(Button(*window)->isHidden());
    // The first paint loads fonts; the measure is of the work's time only.
    ASSERT_TRUE(QTest::qWaitForWindowExposed(window));
    QCoreApplication::processEvents();

    // The work hands the GUI thread three calls and waits for each to be
    // answered, then waits for the window's routine to tick: both happen
    // only when the GUI thread keeps running its loop while the work runs
    // (a blocked GUI thread would leave the work waiting out its bound).
    std::atomic<int> answered{0};
    bool guiAnswered = true;
    bool routineTicked = false;
    wait.Run([&] {
      workThread = std::this_thread::get_id();
      for (int i = 0; i < 3; ++i) {
        QMetaObject::invokeMethod(
            qApp, [&answered] { ++answered; }, Qt::QueuedConnection);
        guiAnswered = guiAnswered && support_test::WaitFor([&] { return answered.load() == i + 1; });
        done += 3;
      }
      routineTicked = support_test::WaitFor([&] { return ticks.load() >= 1; });
      ++done;
    });
    EXPECT_NE(std::this_thread::get_id(), workThread);
    EXPECT_EQ(10u, done.load());
    EXPECT_TRUE(guiAnswered) << "the GUI thread answered while the work ran";
    EXPECT_TRUE(routineTicked) << "the routine ticked while the work ran";
    QCoreApplication::processEvents();
    EXPECT_GT(Bar(*window)->value(), 0);
  }
  EXPECT_TRUE(shown.isNull()) << "the guard's end closes its window";
  EXPECT_EQ(nullptr, QApplication::activeModalWidget());
}

// The toolkit may see the focus leave for the wait window and never see it
// come back (a window manager that settles it while the window is already
// gone): the window below is asked for again, and keys go there as before.
TEST(WaitState, TheWindowActiveBeforeIsActiveAgainWhenItEnds) {
  QWidget below;
  below.setObjectName("below");
  below.show();
  QApplication::setActiveWindow(&below);
  ASSERT_TRUE(QTest::qWaitForWindowActive(&below));
  {
    CWaitState wait("loading file, please wait ...", {}, nullptr, &below);
    wait.Run([] {});
    QApplication::setActiveWindow(nullptr);
  }
  EXPECT_TRUE(QTest::qWaitForWindowActive(&below));
  EXPECT_EQ(QApplication::activeWindow(), &below);
}

TEST(WaitState, WhatTheWorkThrowsReachesTheCaller) {
  CWaitState wait("creating new items, please wait...");
  EXPECT_THROW(wait.Run([] { throw std::runtime_error("disk full"); }), std::runtime_error);
  EXPECT_TRUE(wait.Window()->isVisible());
}

}  // namespace wait_wnd_test
