/*
 * Checks numbered messages to windows. Send calls the target's OnMessage at once and returns its
 * answer; Post only queues, and OnMessage runs when the target's thread processes its events. A
 * target has to be a kv::MessageTarget and also be registered through DeliverMessages for posts to
 * arrive: Recorder is both, Mute only the first, and a plain QWidget neither.
 */
#include "platform/ui/window_message.h"

#include <gtest/gtest-spi.h>
#include <gtest/gtest.h>

#include <QCoreApplication>
#include <QPointer>
#include <QWidget>
#include <memory>
#include <thread>
#include <vector>

#include "tests/support/wait_for.h"

namespace window_message_test {

struct Received {
  int msg;
  std::uint64_t wParam;
  std::int64_t lParam;
};

class Recorder : public QWidget, public kv::MessageTarget {
 public:
  Recorder() { kv::DeliverMessages(this); }
  std::int64_t OnMessage(int msg, std::uint64_t wParam, std::int64_t lParam) override {
    received.push_back({msg, wParam, lParam});
    // 42 can be told from the 0 that a null or deaf target yields.
    return msg == kv::kMsgGetSelectedGroup ? 42 : 0;
  }
  std::vector<Received> received;
};

TEST(WindowMessage, SendAnswersAtOncePostArrivesFromTheLoopInOrder) {
  Recorder r;
  EXPECT_EQ(42, kv::Send(&r, kv::kMsgGetSelectedGroup));
  ASSERT_EQ(1u, r.received.size());

  EXPECT_TRUE(kv::Post(&r, kv::kMsgStatusChanged, 7, 3));
  EXPECT_TRUE(kv::Post(&r, kv::kMsgStatusChangedPacked, 7, -1));
  EXPECT_EQ(1u, r.received.size()) << "a posted message waits for the event loop";
  QCoreApplication::sendPostedEvents(&r);
  ASSERT_EQ(3u, r.received.size());
  EXPECT_EQ(kv::kMsgStatusChanged, r.received[1].msg);
  EXPECT_EQ(7u, r.received[1].wParam);
  EXPECT_EQ(3, r.received[1].lParam);
  EXPECT_EQ(kv::kMsgStatusChangedPacked, r.received[2].msg);
  EXPECT_EQ(-1, r.received[2].lParam);
}

TEST(WindowMessage, NullOrDeafTargetsAnswerNothingAndPostsToADeadWindowAreDropped) {
  EXPECT_EQ(0, kv::Send(nullptr, kv::kMsgGetSelectedGroup));
  EXPECT_FALSE(kv::Post(nullptr, kv::kMsgGetSelectedGroup));
  QWidget deaf;
  EXPECT_EQ(0, kv::Send(&deaf, kv::kMsgGetSelectedGroup));

  auto* r = new Recorder;
  kv::Post(r, kv::kMsgNewItem, 1);
  delete r;  // the queued message goes with it
  // There is nothing to compare: the test is that delivery no longer touches the deleted window.
  QCoreApplication::sendPostedEvents();
}

// A window that takes numbered messages but never has posts handed over.
class Mute : public QObject, public kv::MessageTarget {
 public:
  std::int64_t OnMessage(int, std::uint64_t, std::int64_t) override {
    ++taken;
    return 0;
  }
  int taken = 0;
};

Mute* g_mute = nullptr;

// A post that can never arrive is an error: refused at once where the
// target takes no numbered messages at all, and a failed test where it
// takes them but never has posts handed over.
TEST(WindowMessage, APostThatCannotBeDeliveredIsAnError) {
  QWidget deaf;
  EXPECT_FALSE(kv::Post(&deaf, kv::kMsgNewItem, 1));
  QCoreApplication::sendPostedEvents(&deaf);

  Mute mute;
  mute.setObjectName("groups");
  g_mute = &mute;
  // True says only that the message was queued; the missing delivery shows up when the event is
  // processed.
  EXPECT_TRUE(kv::Post(&mute, kv::kMsgGroupSelected, 0, 5));
  EXPECT_NONFATAL_FAILURE(QCoreApplication::sendPostedEvents(g_mute),
                          "Message 2026 posted to a QObject (\"groups\") was never delivered");
  EXPECT_EQ(0, mute.taken);
  g_mute = nullptr;
  // The answer 0 is also what an unreachable target gives, so the count on the next line is what
  // proves the call.
  EXPECT_EQ(1, kv::Send(&mute, kv::kMsgGetSelectedGroup) + 1) << "sending still reaches it";
  EXPECT_EQ(1, mute.taken);
}

TEST(WindowMessage, PostsFromOtherThreadsAllArriveOnTheGuiThread) {
  Recorder r;
  constexpr int kThreads = 4, kEach = 250;
  std::vector<std::thread> threads;
  for (int t = 0; t < kThreads; ++t) {
    threads.emplace_back([&r, t] {
      // wParam names the thread and lParam the place in its sequence, for the order check below.
      for (int i = 0; i < kEach; ++i) kv::Post(&r, kv::kMsgStateChanged, t, i);
    });
  }
  for (auto& t : threads) t.join();
  ASSERT_TRUE(support_test::WaitFor([&] {
    // OnMessage runs in here, on this thread alone, which is why received needs no lock.
    QCoreApplication::processEvents();
    return r.received.size() == kThreads * kEach;
  }));
  // Each thread's messages keep their order.
  std::vector<std::int64_t> last(kThreads, -1);
  for (const auto& m : r.received) {
    // Starting from -1, each thread has to count 0, 1, 2 and so on; a gap, repeat or swap fails.
    EXPECT_EQ(last[m.wParam] + 1, m.lParam);
    last[m.wParam] = m.lParam;
  }
}

}  // namespace window_message_test
