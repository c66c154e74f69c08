/*
 * Checks LogItem and the process's one LoggerManager: copies for each logger, registration and
 * removal under load, the bounded history, loggers that log or remove themselves during a
 * delivery, and shutdown. The tests share that manager, so they take their loggers out again and
 * restore the history depth they change. Where timing matters, BlockingLogger holds a delivery
 * open on a second thread, so the step under test is known to fall inside it. Sanitizer runs add
 * to what the counts can show, since loggers are deleted right after removal.
 */
#include <gtest/gtest.h>

#include <atomic>
#include <clocale>
#include <condition_variable>
#include <cstdlib>
#include <mutex>
#include <stdexcept>
#include <string>
#include <thread>
#include <vector>

#include "platform/logger/logger.h"
#include "platform/logger/tests/test_loggers.h"
#include "tests/support/wait_for.h"

using Logger::CommonLogger;
using Logger::LoggerManager;
using Logger::LogItem;
using logger_test::CountingLogger;
using logger_test::RecordingLogger;
using logger_test::Registration;
using support_test::WaitFor;

namespace {

LoggerManager* Manager() { return LoggerManager::GetInstance(); }

// Changes its own copy of every event, as the service's file logger does.
class SourceFillingLogger : public RecordingLogger {
 public:
  using RecordingLogger::LogEvent;
  // The name is set before the base class records the item, so the recording shows the change.
  bool LogEvent(LogItem* item) override {
    item->SetSourceName("filled");
    return RecordingLogger::LogEvent(item);
  }
};

}  // namespace

TEST(LogItem, FieldsTimeAndSeverityTexts) {
  LogItem item('C', "Ping host", std_error::SEVERITY_ERROR, -5, "Request timed out", 0, 42,
               logger_test::LocalTime(2024, 5, 1, 13, 45, 7));
  EXPECT_EQ(item.Type(), 'C');
  EXPECT_EQ(item.Category(), "Ping host");
  EXPECT_EQ(item.Severity(), std_error::SEVERITY_ERROR);
  EXPECT_EQ(item.Code(), -5);
  EXPECT_EQ(item.Message(), "Request timed out");
  EXPECT_EQ(item.Id(), 42u);

  // Month and day names stay the C locale's whatever the process locale is.
  const char* other = std::setlocale(LC_ALL, "de_DE.UTF-8");
  // setlocale returns null when the German locale is not installed. The check then runs under the
  // locale already in force, and there is nothing to put back.
  EXPECT_EQ(item.TimeAsString("%d %b %Y, %X"), "01 May 2024, 13:45:07");
  EXPECT_EQ(item.TimeAsString("%A"), "Wednesday");
  if (other) std::setlocale(LC_ALL, "C");
  // strftime returns 0 both for an empty result and for a buffer that is too small, so an empty
  // format is a case of its own: retrying with more room would never end.
  EXPECT_EQ(item.TimeAsString(""), "");
  std::string longFormat;
  for (int i = 0; i < 300; ++i) longFormat += "%Y";
  // 300 years of four digits make 1200 characters, which shows that a long result is not cut
  // short.
  EXPECT_EQ(item.TimeAsString(longFormat.c_str()).size(), 1200u);

  // Source fields set on a copy must not show in the original. Delivery to several loggers depends
  // on this.
  LogItem copy = item;
  copy.SetSourceName("host");
  EXPECT_EQ(item.GetSourceName(), "");
  EXPECT_EQ(copy.GetSourceName(), "host");

  // Values 1 to 5 have names. Their neighbours 0 and 6 give an empty text, and EXPECT_STREQ would
  // tell that apart from a null pointer.
  const char* texts[] = {"", "Success", "Info", "Warning", "Error", "Fatal", ""};
  for (int s = 0; s <= 6; ++s)
    EXPECT_STREQ(Logger::SeverityText(static_cast<std_error::ERRORSEVERITY>(s)), texts[s]) << s;
}

TEST(LoggerManager, EveryLoggerGetsItsOwnCopyWithTheFields) {
  SourceFillingLogger first;
  RecordingLogger second;
  // The order matters: the logger that changes its item is served first, so an item shared between
  // the two would reach the second one already filled.
  Registration r1(&first), r2(&second);
  EXPECT_TRUE(Manager()->RegisterLogger(&first));  // a second registration delivers once

  Logger::LogEvent('C', "Ping host", std_error::SEVERITY_ERROR, -5, "Request timed out", 0, 42);
  // Severity, code and message come from the error, while type, category and identifier are passed
  // beside it. The identifier with all bits set must arrive unchanged.
  Logger::LogEvent('S', "Service", std_error::Error("disk full", 112, std_error::SEVERITY_WARNING), 0xFFFFFFFFu);

  auto a = first.Items();
  auto b = second.Items();
  ASSERT_EQ(a.size(), 2u);
  ASSERT_EQ(b.size(), 2u);
  EXPECT_EQ(b[0].Type(), 'C');
  EXPECT_EQ(b[0].Category(), "Ping host");
  EXPECT_EQ(b[0].Severity(), std_error::SEVERITY_ERROR);
  EXPECT_EQ(b[0].Code(), -5);
  EXPECT_EQ(b[0].Message(), "Request timed out");
  EXPECT_EQ(b[0].Extra(), 0);
  EXPECT_EQ(b[0].Id(), 42u);
  EXPECT_EQ(b[1].Type(), 'S');
  EXPECT_EQ(b[1].Severity(), std_error::SEVERITY_WARNING);
  EXPECT_EQ(b[1].Code(), 112);
  EXPECT_EQ(b[1].Message(), "disk full");
  EXPECT_EQ(b[1].Id(), 0xFFFFFFFFu);
  // The first logger's change stayed in its own copy.
  EXPECT_EQ(a[0].GetSourceName(), "filled");
  EXPECT_EQ(b[0].GetSourceName(), "");
}

// Takes one logger through the states unregistered, registered, stopped, restarted and removed. Of
// the three events sent through the manager, the one after the restart is recorded.
TEST(LoggerManager, RegisterRemoveStopAndDirectForms) {
  RecordingLogger logger;
  EXPECT_FALSE(Manager()->RegisterLogger(nullptr));
  EXPECT_FALSE(Manager()->RemoveLogger(&logger));
  // This logger is started from the beginning, unlike a FileLogger, which waits for Start.
  EXPECT_TRUE(logger.IsStarted());
  {
    Registration r(&logger);
    logger.Stop();
    EXPECT_FALSE(logger.IsStarted());
    Logger::LogEvent('G', "Global", std_error::SEVERITY_INFO, 0, "while stopped", 0, 0);
    logger.Restart();
    EXPECT_TRUE(logger.IsStarted());
    Logger::LogEvent('G', "Global", std_error::SEVERITY_INFO, 0, "after restart", 0, 0);
  }
  EXPECT_FALSE(Manager()->IsRegistered(&logger));
  Logger::LogEvent('G', "Global", std_error::SEVERITY_INFO, 0, "after removal", 0, 0);

  // The logger's own forms reach only that logger.
  CountingLogger bystander;
  Registration rb(&bystander);
  // The logger is no longer registered, yet it still takes events given to it directly. They do
  // not pass through the manager, so the registered bystander counts none.
  logger.LogEvent('A', "ALERT", std_error::SEVERITY_WARNING, 7, "direct", 0, 3);
  logger.LogEvent('A', "ALERT", std_error::Error("direct error", 9, std_error::SEVERITY_FATAL), 3);

  auto items = logger.Items();
  // One event through the manager and two direct ones.
  ASSERT_EQ(items.size(), 3u);
  EXPECT_EQ(items[0].Message(), "after restart");
  EXPECT_EQ(items[1].Message(), "direct");
  EXPECT_EQ(items[2].Message(), "direct error");
  EXPECT_EQ(items[2].Code(), 9);
  EXPECT_EQ(items[2].Severity(), std_error::SEVERITY_FATAL);
  EXPECT_EQ(bystander.count.load(), 0);
}

TEST(LoggerManager, ThrowingLoggerDoesNotStopTheOthers) {
  struct Thrower : CommonLogger {
    using CommonLogger::LogEvent;
    // Code 1 throws a standard exception and other codes the project's own error type, so the two
    // calls below cover both kinds.
    bool LogEvent(LogItem* item) override {
      if (item->Code() == 1) throw std::runtime_error("boom");
      throw std_error::Error("boom", 0, std_error::SEVERITY_ERROR);
    }
  } thrower;
  CountingLogger counter;
  // The throwing logger is registered first and so is called first. The counter can reach 2 only
  // if delivery goes on after each exception.
  Registration r1(&thrower), r2(&counter);
  EXPECT_NO_THROW(Logger::LogEvent('G', "Global", std_error::SEVERITY_INFO, 1, "x", 0, 0));
  EXPECT_NO_THROW(Logger::LogEvent('G', "Global", std_error::SEVERITY_INFO, 2, "x", 0, 0));
  EXPECT_EQ(counter.count.load(), 2);
}

TEST(LoggerManager, HistoryKeepsTheMostRecentEvents) {
  const int saved = Manager()->GetMaxLogDepth();
  // Events of earlier tests are still in the shared history and would spoil the counts.
  Manager()->ClearHistory();
  Manager()->SetMaxLogDepth(3);
  // Codes 1 to 5 at depth 3 leave 3, 4 and 5. Shrinking to 2 leaves 4 and 5. A depth of -4 becomes
  // 0, which empties the history and keeps event 6 out of it.
  for (int i = 1; i <= 5; ++i) Logger::LogEvent('G', "Global", std_error::SEVERITY_INFO, i, "e", 0, 0);
  auto history = Manager()->GetHistory();
  ASSERT_EQ(history.size(), 3u);
  EXPECT_EQ(history[0].Code(), 3);
  EXPECT_EQ(history[2].Code(), 5);

  Manager()->SetMaxLogDepth(2);  // shrinking drops the oldest
  history = Manager()->GetHistory();
  ASSERT_EQ(history.size(), 2u);
  EXPECT_EQ(history[0].Code(), 4);

  Manager()->SetMaxLogDepth(-4);
  EXPECT_EQ(Manager()->GetMaxLogDepth(), 0);
  Logger::LogEvent('G', "Global", std_error::SEVERITY_INFO, 6, "e", 0, 0);
  EXPECT_TRUE(Manager()->GetHistory().empty());
  Manager()->SetMaxLogDepth(saved);
}

// Each of the three loggers must count 8 x 2000 = 16000 events, with none lost or doubled.
TEST(LoggerManager, ManyThreadsManyLoggersExactCounts) {
  constexpr int kThreads = 8;
  constexpr int kEvents = 2000;
  CountingLogger loggers[3];
  Registration r0(&loggers[0]), r1(&loggers[1]), r2(&loggers[2]);
  const int saved = Manager()->GetMaxLogDepth();
  Manager()->ClearHistory();
  // Room for 16100 events, so none of the 16000 is pushed out and the history's size can be
  // checked exactly.
  Manager()->SetMaxLogDepth(kThreads * kEvents + 100);

  // The threads spin on this flag until all of them exist, so that their logging overlaps instead
  // of the first finishing before the last has started.
  std::atomic<bool> go{false};
  std::vector<std::thread> threads;
  for (int t = 0; t < kThreads; ++t) {
    threads.emplace_back([&, t] {
      while (!go.load()) std::this_thread::yield();
      for (int i = 0; i < kEvents; ++i)
        Logger::LogEvent('C', "worker", std_error::SEVERITY_INFO, i, "tick", 0, static_cast<uint32_t>(t));
    });
  }
  go = true;
  for (auto& th : threads) th.join();
  for (auto& l : loggers) EXPECT_EQ(l.count.load(), kThreads * kEvents);
  EXPECT_EQ(Manager()->GetHistory().size(), static_cast<size_t>(kThreads * kEvents));
  Manager()->SetMaxLogDepth(saved);
}

namespace {

// Holds the logging thread inside its delivery until released.
class BlockingLogger : public CommonLogger {
 public:
  using CommonLogger::LogEvent;
  // Counts and announces the entry before it waits, so WaitEntered returns while the delivery is
  // still open.
  bool LogEvent(LogItem*) override {
    std::unique_lock<std::mutex> lock(mutex_);
    ++entered_;
    changed_.notify_all();
    // Waiting gives up the mutex, which lets Release and Entered take it meanwhile. After 30
    // seconds the delivery goes on and notes the timeout, so a broken test fails instead of
    // hanging.
    if (!changed_.wait_for(lock, std::chrono::seconds(30), [&] { return released_; })) timedOut = true;
    left = true;
    return true;
  }
  // The condition is tested before waiting, so an entry made before this call counts too. False
  // means that 30 seconds passed with no delivery.
  bool WaitEntered() {
    std::unique_lock<std::mutex> lock(mutex_);
    return changed_.wait_for(lock, std::chrono::seconds(30), [&] { return entered_ > 0; });
  }
  // The flag stays set, so deliveries after the release pass straight through.
  void Release() {
    std::lock_guard<std::mutex> lock(mutex_);
    released_ = true;
    changed_.notify_all();
  }
  int Entered() {
    std::lock_guard<std::mutex> lock(mutex_);
    return entered_;
  }
  // Set at the end of a delivery. A thread that sees it false after RemoveLogger or Shutdown has
  // returned knows that the wait was too short. Atomic, because it is read without the mutex.
  std::atomic<bool> left{false};
  std::atomic<bool> timedOut{false};

 private:
  // Guards entered_ and released_, the two values the waits depend on.
  std::mutex mutex_;
  std::condition_variable changed_;
  int entered_ = 0;
  bool released_ = false;
};

}  // namespace

TEST(LoggerManager, RemovalWaitsForTheDeliveryUnderWay) {
  // On the heap so that the test can delete it right after its removal, which is the use that the
  // wait makes possible.
  auto* blocking = new BlockingLogger;
  CountingLogger other;
  ASSERT_TRUE(Manager()->RegisterLogger(blocking));
  Registration r(&other);

  // The first event needs a thread of its own, since its delivery does not return until Release.
  std::thread logging([] { Logger::LogEvent('C', "x", std_error::SEVERITY_INFO, 0, "first", 0, 1); });
  // Without this the remover might run before the delivery has begun, and there would be nothing
  // for it to wait for.
  ASSERT_TRUE(blocking->WaitEntered());

  std::atomic<bool> removed{false};
  // A plain bool is enough: the remover writes it, and this thread reads it only after the join.
  bool leftBeforeRemoved = false;
  std::thread remover([&] {
    Manager()->RemoveLogger(blocking);
    leftBeforeRemoved = blocking->left.load();
    removed = true;
  });
  // Once the logger is off the list the remover is waiting for the delivery.
  ASSERT_TRUE(WaitFor([&] { return !Manager()->IsRegistered(blocking); }));
  EXPECT_FALSE(removed.load());
  // Logged while the first delivery is still held. The removed logger must not get it, so Entered
  // stays at 1, while the other logger ends at 2. Had it been delivered there, this thread would
  // block too, before it could call Release.
  Logger::LogEvent('C', "x", std_error::SEVERITY_INFO, 0, "second", 0, 2);
  blocking->Release();
  remover.join();
  logging.join();

  EXPECT_TRUE(leftBeforeRemoved);
  EXPECT_FALSE(blocking->timedOut.load());
  EXPECT_EQ(blocking->Entered(), 1);
  delete blocking;
  EXPECT_EQ(other.count.load(), 2);
}

TEST(LoggerManager, LoggersComeAndGoWhileThreadsLog) {
  // A logger called after its removal returned counts a violation; one called
  // after it was destroyed is caught by the sanitizers.
  struct Watched : CommonLogger {
    explicit Watched(std::atomic<int>* v) : violations(v) {}
    using CommonLogger::LogEvent;
    bool LogEvent(LogItem*) override {
      // Reads a flag inside the logger, so it can report a late call only while the object still
      // exists.
      if (gone.load()) violations->fetch_add(1);
      calls.fetch_add(1);
      return true;
    }
    // Points to a counter owned by the test, because the total must outlive the 200 loggers.
    std::atomic<int>* violations;
    std::atomic<bool> gone{false};
    std::atomic<int> calls{0};
  };
  std::atomic<int> violations{0};
  std::atomic<bool> stop{false};
  std::vector<std::thread> threads;
  // Four threads log without pause while this one registers, removes and deletes loggers.
  for (int t = 0; t < 4; ++t) {
    threads.emplace_back([&] {
      while (!stop.load()) Logger::LogEvent('C', "churn", std_error::SEVERITY_INFO, 0, "tick", 0, 0);
    });
  }
  for (int i = 0; i < 200; ++i) {
    auto* w = new Watched(&violations);
    ASSERT_TRUE(Manager()->RegisterLogger(w));
    // Ten of the 200 rounds, i = 0, 20 and so on to 180, wait until the logger has been called, so
    // those removals hit one that is certainly in use. The others may remove it at any stage.
    if (i % 20 == 0) {
      ASSERT_TRUE(WaitFor([&] { return w->calls.load() > 0; }));
    }
    ASSERT_TRUE(Manager()->RemoveLogger(w));
    // Set only once RemoveLogger has returned, and before the delete, so a call in between is
    // counted. The event below gives such a late call a further chance to show.
    w->gone = true;
    Logger::LogEvent('C', "churn", std_error::SEVERITY_INFO, 0, "after", 0, 0);
    delete w;
  }
  stop = true;
  for (auto& th : threads) th.join();
  EXPECT_EQ(violations.load(), 0);
}

TEST(LoggerManager, LoggerLoggingOrRemovingItselfInsideDelivery) {
  // An event logged while handling one reaches the others but not the logger itself.
  struct Echo : CommonLogger {
    using CommonLogger::LogEvent;
    bool LogEvent(LogItem* item) override {
      calls.fetch_add(1);
      // Sent from inside the delivery. If it came back to this logger, each call would cause
      // another without end.
      Logger::LogEvent('G', "echo", std_error::SEVERITY_INFO, 0, item->Message(), 0, 0);
      return true;
    }
    std::atomic<int> calls{0};
  } echo;
  RecordingLogger recorder;
  {
    // The echo logger comes first, so its nested event reaches the recorder before the outer one
    // does. That is why "echo" is the first item below and "Global" the second.
    Registration r1(&echo), r2(&recorder);
    Logger::LogEvent('G', "Global", std_error::SEVERITY_INFO, 0, "hello", 0, 0);
  }
  EXPECT_EQ(echo.calls.load(), 1);
  auto items = recorder.Items();
  ASSERT_EQ(items.size(), 2u);
  EXPECT_EQ(items[0].Category(), "echo");
  EXPECT_EQ(items[1].Category(), "Global");

  // A logger that removes and deletes itself on its first event.
  struct OneShot : CommonLogger {
    // The count lives outside the object, which is already deleted when the test reads it.
    explicit OneShot(std::atomic<int>* c) : calls(c) {}
    using CommonLogger::LogEvent;
    bool LogEvent(LogItem*) override {
      calls->fetch_add(1);
      // Called from within this logger's own delivery. Waiting for that delivery would be waiting
      // for itself, so the removal must return at once.
      LoggerManager::GetInstance()->RemoveLogger(this);
      // From here on no member may be touched; the return value is a constant.
      delete this;
      return true;
    }
    std::atomic<int>* calls;
  };
  std::atomic<int> calls{0};
  ASSERT_TRUE(Manager()->RegisterLogger(new OneShot(&calls)));
  // The second event would reach a deleted object if the logger were still registered. The count
  // of 1 shows that it is not.
  Logger::LogEvent('G', "Global", std_error::SEVERITY_INFO, 0, "one", 0, 0);
  Logger::LogEvent('G', "Global", std_error::SEVERITY_INFO, 0, "two", 0, 0);
  EXPECT_EQ(calls.load(), 1);
}

TEST(LoggerManager, ApplicationLoggerIsForgottenWhenRemoved) {
  Logger::FileLogger file;
  EXPECT_EQ(LoggerManager::GetLogger(), nullptr);
  LoggerManager::SetLogger(&file);
  EXPECT_EQ(LoggerManager::GetLogger(), &file);
  // Being the application's logger and being registered are separate steps, but one removal ends
  // both.
  ASSERT_TRUE(Manager()->RegisterLogger(&file));
  ASSERT_TRUE(Manager()->RemoveLogger(&file));
  EXPECT_EQ(LoggerManager::GetLogger(), nullptr);
}

// The child reports through its exit code, which is 0 only when every condition gathered in ok
// held. Shutdown gets its own thread because it cannot return until the held delivery is released.
// The recorder, registered before the blocking logger, ends with one item: "first" arrived and
// "after" did not.
TEST(LoggerManagerDeathTest, ShutdownEndsAllLogging) {
  // In this style the child runs the test program afresh up to this statement instead of going on
  // from a bare fork, which suits a statement that starts threads.
  GTEST_FLAG_SET(death_test_style, "threadsafe");
  // Shutdown is for good, so it runs in a child process.
  EXPECT_EXIT(
      {
        RecordingLogger logger;
        auto* blocking = new BlockingLogger;
        Logger::FileLogger file;
        Manager()->RegisterLogger(&logger);
        Manager()->RegisterLogger(blocking);
        LoggerManager::SetLogger(&file);
        std::thread logging([] { Logger::LogEvent('S', "Service", std_error::SEVERITY_INFO, 0, "first", 0, 0); });
        bool ok = blocking->WaitEntered();
        std::thread shutdown([] { LoggerManager::Shutdown(); });
        ok = ok && WaitFor([&] { return Manager()->IsShutdown(); });
        blocking->Release();
        shutdown.join();
        ok = ok && blocking->left.load();  // Shutdown waited for the delivery
        logging.join();
        delete blocking;
        Logger::LogEvent('S', "Service", std_error::SEVERITY_INFO, 0, "after", 0, 0);
        ok = ok && logger.Items().size() == 1 && !Manager()->RegisterLogger(&logger) &&
             !Manager()->IsRegistered(&logger) && LoggerManager::GetLogger() == nullptr;
        LoggerManager::SetLogger(&file);
        ok = ok && LoggerManager::GetLogger() == nullptr;
        std::exit(ok ? 0 : 1);
      },
      testing::ExitedWithCode(0), "");
}
