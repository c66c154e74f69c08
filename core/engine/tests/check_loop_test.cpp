// The worker's loop: attempts and retries, the hooks and their flags,
// dependencies, the schedule, Check Now, stops in every wait, Continue, and
// workers that outlive their stop. The test bodies and the clock of the
// waits are the test's: every wait the worker takes is seen and let run out
// by hand.
#include <sys/resource.h>
#include <sys/syscall.h>
#include <unistd.h>

#include <algorithm>
#include <condition_variable>
#include <set>
#include <stdexcept>

#include "core/engine/tests/engine_test_support.h"
#include "core/model/id_collection.h"
#include "tests/support/wait_for.h"

using engine_test::ElapseWait;
using engine_test::EngineFixture;
using engine_test::Fails;
using engine_test::ScriptedCheck;
using item_test::LogCollector;
using support_test::WaitFor;
using Ms = std::chrono::milliseconds;

namespace {

int Count(const LogCollector& log, const std::string& part) {
  int n = 0;
  for (const std::string& message : log.Messages()) n += message.find(part) != std::string::npos ? 1 : 0;
  return n;
}

// A gate a test body waits at, whatever stop the worker is asked for.
class Gate {
 public:
  void Wait() {
    std::unique_lock<std::mutex> lock(lock_);
    entered_ = true;
    changed_.notify_all();
    changed_.wait(lock, [this] { return open_; });
  }
  bool WaitEntered() {
    std::unique_lock<std::mutex> lock(lock_);
    return changed_.wait_for(lock, std::chrono::seconds(30), [this] { return entered_; });
  }
  void Open() {
    std::lock_guard<std::mutex> lock(lock_);
    open_ = true;
    changed_.notify_all();
  }

 private:
  std::mutex lock_;
  std::condition_variable changed_;
  bool entered_ = false;
  bool open_ = false;
};

class Loop : public EngineFixture {};

TEST_F(Loop, RetriesFailureFlagsAndRestoration) {
  LogCollector log;
  ScriptedCheck* check = NewCheck(Fails("down"));
  check->put_RetryCount4124(3);
  check->put_IntervalBetweenAttempts4292(5);
  check->Start();

  // Three attempts, two pauses between them, then the interval on error.
  EXPECT_EQ(ElapseWait(clock), 123);
  EXPECT_EQ(ElapseWait(clock), 5000);
  EXPECT_EQ(ElapseWait(clock), 5000);
  ASSERT_TRUE(clock.WaitForWaiters(1));
  EXPECT_EQ(clock.NextWait(), Ms(120000));
  EXPECT_EQ(check->runs.load(), 3);
  EXPECT_EQ(check->status(), osError);
  EXPECT_EQ(check->get_LastError4125(), "down");
  EXPECT_EQ(check->Failed(), std::vector<bool>{true});
  EXPECT_EQ(check->get_statFailCount4327(), 1);
  EXPECT_EQ(Count(log, "|down"), 1);

  // A second failing pass is no first failure and is not logged again.
  EXPECT_EQ(ElapseWait(clock), 120000);
  EXPECT_EQ(ElapseWait(clock), 5000);
  EXPECT_EQ(ElapseWait(clock), 5000);
  ASSERT_TRUE(clock.WaitForWaiters(1));
  EXPECT_EQ(check->Failed(), (std::vector<bool>{true, false}));
  EXPECT_EQ(Count(log, "|down"), 1);

  // OK after Error restores once; OK after OK calls nothing.
  check->SetBody(nullptr);
  EXPECT_EQ(ElapseWait(clock), 120000);
  ASSERT_TRUE(clock.WaitForWaiters(1));
  EXPECT_EQ(clock.NextWait(), Ms(60000));
  EXPECT_EQ(check->status(), osOk);
  EXPECT_EQ(check->get_LastError4125(), "Success");
  EXPECT_EQ(check->restored.load(), 1);
  EXPECT_EQ(check->get_statBackupCount4328(), 1);
  EXPECT_EQ(ElapseWait(clock), 60000);
  ASSERT_TRUE(clock.WaitForWaiters(1));
  EXPECT_EQ(check->restored.load(), 1);

  // After an OK pass a failure is a first failure again, and logged.
  check->SetBody(Fails("again"));
  EXPECT_EQ(ElapseWait(clock), 60000);
  EXPECT_EQ(ElapseWait(clock), 5000);
  EXPECT_EQ(ElapseWait(clock), 5000);
  ASSERT_TRUE(clock.WaitForWaiters(1));
  EXPECT_EQ(check->Failed(), (std::vector<bool>{true, false, true}));
  EXPECT_EQ(Count(log, "|again"), 1);
  EXPECT_EQ(check->runs.load(), 11);
}

TEST_F(Loop, NoAttemptLeftFailsAtOnce) {
  for (int32_t retries : {0, -1}) {
    SCOPED_TRACE(retries);
    ScriptedCheck* check = NewCheck();
    check->put_RetryCount4124(retries);
    check->Start();
    EXPECT_EQ(ElapseWait(clock), 123);
    ASSERT_TRUE(clock.WaitForWaiters(1));
    EXPECT_EQ(clock.NextWait(), Ms(120000));
    EXPECT_EQ(check->runs.load(), 0);
    EXPECT_EQ(check->status(), osError);
    EXPECT_EQ(check->Failed(), std::vector<bool>{true});
    check->Stop();
  }
}

TEST_F(Loop, ALibraryExceptionIsAFailureWithItsText) {
  ScriptedCheck* check = NewCheck([](ScriptedCheck&) { throw std::runtime_error("disk on fire"); });
  check->Start();
  EXPECT_EQ(ElapseWait(clock), 123);
  ASSERT_TRUE(clock.WaitForWaiters(1));
  EXPECT_EQ(check->status(), osError);
  EXPECT_EQ(check->get_LastError4125(), "disk on fire");
}

TEST_F(Loop, FailingDependencyIsRetriedEverySecondAndLoggedOnce) {
  LogCollector log;
  ScriptedCheck* dependency = NewCheck();
  dependency->SetStatus(osError);
  ScriptedCheck* check = NewCheck();
  id_collection ok;
  ok.Insert(dependency->id());
  check->SetDepsOk(ok);
  check->Start();

  EXPECT_EQ(ElapseWait(clock), 123);
  for (int second = 0; second < 3; ++second) EXPECT_EQ(ElapseWait(clock), 1000);
  ASSERT_TRUE(clock.WaitForWaiters(1));
  EXPECT_EQ(check->runs.load(), 0);
  EXPECT_EQ(check->status(), osNotChecked);  // the status from before the pass
  EXPECT_EQ(Count(log, "Dependency condition failed."), 1);
  EXPECT_EQ(check->get_statFailCount4327(), 0);
  EXPECT_TRUE(check->Failed().empty());

  // Once the dependency is OK the test runs; failing again is logged again.
  dependency->SetStatus(osOk);
  EXPECT_EQ(ElapseWait(clock), 1000);
  ASSERT_TRUE(clock.WaitForWaiters(1));
  EXPECT_EQ(clock.NextWait(), Ms(60000));
  EXPECT_EQ(check->runs.load(), 1);
  dependency->SetStatus(osError);
  EXPECT_EQ(ElapseWait(clock), 60000);
  EXPECT_EQ(ElapseWait(clock), 1000);
  ASSERT_TRUE(clock.WaitForWaiters(1));
  EXPECT_EQ(Count(log, "Dependency condition failed."), 2);
  EXPECT_EQ(check->status(), osOk);
}

TEST_F(Loop, ScheduleWaitsAndCheckNow) {
  LogCollector log;
  ScriptedCheck* check = NewCheck();
  check->put_SchPeriods4370("00:00:00 23:59:59 * 0-11 0-6");  // always inside
  check->put_SchState4371(0);                                 // and resting there
  check->Start();

  EXPECT_EQ(ElapseWait(clock), 123);
  EXPECT_EQ(ElapseWait(clock), 10000);
  ASSERT_TRUE(clock.WaitForWaiters(1));
  EXPECT_EQ(clock.NextWait(), Ms(10000));
  EXPECT_EQ(check->state(), stScheduled);
  EXPECT_EQ(check->runs.load(), 0);
  EXPECT_EQ(Count(log, "Check has stopped as scheduled"), 1);

  // Check Now runs one pass out of schedule; the stop is not announced
  // again and no start is announced.
  check->CheckNow();
  ASSERT_TRUE(WaitFor([&] { return check->runs.load() == 1; }));
  ASSERT_TRUE(clock.WaitForWaiters(1));
  EXPECT_EQ(clock.NextWait(), Ms(60000));
  EXPECT_EQ(check->state(), stScheduled);
  EXPECT_EQ(ElapseWait(clock), 60000);
  ASSERT_TRUE(clock.WaitForWaiters(1));
  EXPECT_EQ(clock.NextWait(), Ms(10000));
  EXPECT_EQ(Count(log, "Check has stopped as scheduled"), 1);
  EXPECT_EQ(Count(log, "Check has started as scheduled"), 0);

  // Back inside the schedule: announced once, and the check runs.
  check->put_SchPeriods4370("");
  EXPECT_EQ(ElapseWait(clock), 10000);
  ASSERT_TRUE(clock.WaitForWaiters(1));
  EXPECT_EQ(clock.NextWait(), Ms(60000));
  EXPECT_EQ(check->state(), stStarted);
  EXPECT_EQ(check->runs.load(), 2);
  EXPECT_EQ(Count(log, "Check has started as scheduled"), 1);

  // Check Now inside the schedule announces nothing.
  check->put_SchState4371(1);
  check->put_SchPeriods4370("00:00:00 23:59:59 * 0-11 0-6");
  check->CheckNow();
  ASSERT_TRUE(WaitFor([&] { return check->runs.load() == 3; }));
  ASSERT_TRUE(clock.WaitForWaiters(1));
  EXPECT_EQ(Count(log, "Check has started as scheduled"), 1);
}

TEST_F(Loop, AMalformedScheduleLineIsLoggedOnceWithTheCheckAndTheLine) {
  LogCollector log;
  ScriptedCheck* check = NewCheck();
  check->put_Address4120("db7.example");
  check->put_SchPeriods4370("00:00:00 23:59:59 * 0-11 0-6\n8 17 * * *");  // the second line is no period
  check->put_SchState4371(1);                                             // runs inside the first
  check->Start();

  EXPECT_EQ(ElapseWait(clock), 123);
  for (int pass = 0; pass < 3; ++pass) EXPECT_EQ(ElapseWait(clock), 60000);
  ASSERT_TRUE(clock.WaitForWaiters(1));
  EXPECT_EQ(check->runs.load(), 4);
  EXPECT_EQ(Count(log, "Schedule line"), 1) << ::testing::PrintToString(log.Messages());
  EXPECT_EQ(Count(log, "Check \"db7.example\": Schedule line 2: Invalid schedule period \"8 17 * * *\""), 1)
      << ::testing::PrintToString(log.Messages());

  // Another malformed text is told once again.
  check->put_SchPeriods4370("00:00:00 23:59:59 * 0-11 0-6\nnonsense");
  EXPECT_EQ(ElapseWait(clock), 60000);
  EXPECT_EQ(ElapseWait(clock), 60000);
  ASSERT_TRUE(clock.WaitForWaiters(1));
  EXPECT_EQ(Count(log, "Schedule line 2: Invalid schedule period \"nonsense\""), 1);
  EXPECT_EQ(Count(log, "Schedule line"), 2);
}

TEST_F(Loop, CheckNowCutsTheIntervalAndContinueWaitsTheRest) {
  ScriptedCheck* check = NewCheck();
  check->Start();
  EXPECT_EQ(ElapseWait(clock), 123);
  ASSERT_TRUE(clock.WaitForWaiters(1));
  check->CheckNow();
  ASSERT_TRUE(WaitFor([&] { return check->runs.load() == 2; }));

  // A stop 20 s into the interval keeps the 40 s left for Continue.
  ASSERT_TRUE(clock.WaitForWaiters(1));
  clock.Advance(Ms(20000));
  check->Stop();
  EXPECT_EQ(check->state(), stStopped);
  check->ContinueTimeout();
  EXPECT_EQ(ElapseWait(clock), 40000);
  ASSERT_TRUE(WaitFor([&] { return check->runs.load() == 3; }));

  // Start clears it: the short first pause again.
  check->Stop();
  check->Start();
  EXPECT_EQ(ElapseWait(clock), 123);
}

TEST(FirstPause, IsBelow700Ms) {
  std::set<uint32_t> seen;
  for (int i = 0; i < 1000; ++i) seen.insert(SafeThread::RandomFirstPause());
  EXPECT_LT(*seen.rbegin(), 700u);
  EXPECT_GT(seen.size(), 100u);
}

// A stop in any wait of the loop ends the worker at once, the check stopped.
struct WaitCase {
  const char* name;
  int64_t wait;
  std::function<void(EngineFixture&, ScriptedCheck&)> prepare;
  int64_t before = -1;  // a wait to let run out first, if any
};

void PrintTo(const WaitCase& c, std::ostream* out) { *out << c.name; }

class StopInWait : public EngineFixture, public ::testing::WithParamInterface<WaitCase> {
 public:
  // Reaches into the fixture for the dependency case.
  ScriptedCheck* Extra() { return NewCheck(); }
};

TEST_P(StopInWait, EndsTheWorkerAndStopsTheCheck) {
  LogCollector log;
  const WaitCase& c = GetParam();
  ScriptedCheck* check = NewCheck();
  if (c.prepare) c.prepare(*this, *check);
  check->Start();
  if (c.before >= 0) {
    EXPECT_EQ(ElapseWait(clock), c.before);
  }
  ASSERT_TRUE(clock.WaitForWaiters(1));
  ASSERT_EQ(clock.NextWait(), Ms(c.wait));
  const int runs = check->runs.load();

  check->Stop();
  EXPECT_FALSE(log.Contains("did not end")) << "the stop waited for the worker";
  EXPECT_TRUE(SafeThread::WaitForWorkers(std::chrono::seconds(30)));
  EXPECT_EQ(check->state(), stStopped);
  EXPECT_EQ(check->status(), osNotChecked);
  EXPECT_EQ(check->runs.load(), runs);
}

INSTANTIATE_TEST_SUITE_P(Waits, StopInWait,
                         ::testing::Values(WaitCase{"FirstPause", 123, nullptr},
                                           WaitCase{"RetryPause", 7000,
                                                    [](EngineFixture&, ScriptedCheck& c) {
                                                      c.SetBody(Fails("x"));
                                                      c.put_RetryCount4124(2);
                                                      c.put_IntervalBetweenAttempts4292(7);
                                                    },
                                                    123},
                                           WaitCase{"Interval", 60000, nullptr, 123},
                                           WaitCase{"Schedule", 10000,
                                                    [](EngineFixture&, ScriptedCheck& c) {
                                                      c.put_SchPeriods4370("00:00:00 23:59:59 * 0-11 0-6");
                                                      c.put_SchState4371(0);
                                                    },
                                                    123},
                                           WaitCase{"Dependency", 1000,
                                                    [](EngineFixture& f, ScriptedCheck& c) {
                                                      ScriptedCheck* dependency = static_cast<StopInWait&>(f).Extra();
                                                      dependency->SetStatus(osError);
                                                      id_collection ok;
                                                      ok.Insert(dependency->id());
                                                      c.SetDepsOk(ok);
                                                    },
                                                    123}),
                         [](const ::testing::TestParamInfo<WaitCase>& paramInfo) {
                           return std::string(paramInfo.param.name);
                         });

TEST_F(Loop, StopDuringTheTestEndsTheCheckQuietly) {
  LogCollector log;
  // The body waits as checks do and fails once the wait is cut.
  ScriptedCheck* check = NewCheck([](ScriptedCheck&) {
    if (!SafeThread::Sleep(3600 * 1000)) throw std_error::Error("interrupted", 0, std_error::SEVERITY_ERROR);
  });
  check->SetStatus(osOk);
  check->Start();
  EXPECT_EQ(ElapseWait(clock), 123);
  ASSERT_TRUE(WaitFor([&] { return check->runs.load() == 1; }));
  ASSERT_TRUE(clock.WaitForWaiters(1));  // inside the body's wait

  check->Stop();
  EXPECT_FALSE(log.Contains("did not end")) << "the stop waited for the worker";
  EXPECT_EQ(check->state(), stStopped);
  EXPECT_NE(check->get_LastError4125(), "interrupted");
  EXPECT_TRUE(check->Failed().empty());
  EXPECT_EQ(check->get_statFailCount4327(), 0);
}

TEST_F(Loop, AWorkerThatOutlivesItsStopIsGivenUp) {
  LogCollector log;
  Gate gate;
  ScriptedCheck* check = NewCheck([&](ScriptedCheck&) { gate.Wait(); });
  check->Start();
  EXPECT_EQ(ElapseWait(clock), 123);
  ASSERT_TRUE(gate.WaitEntered());

  // The stopper waits its bound (twice the network slice) and goes on.
  check->Stop();
  EXPECT_EQ(check->state(), stStopped);
  EXPECT_EQ(check->status(), osNotChecked);
  EXPECT_EQ(SafeThread::LiveWorkers(), 1u);
  EXPECT_TRUE(log.Contains("did not end within 500 ms"));

  // The check runs again on a new worker; the old one, when its test ends,
  // changes nothing of it.
  check->SetBody(nullptr);
  check->Start();
  EXPECT_EQ(ElapseWait(clock), 123);
  ASSERT_TRUE(clock.WaitForWaiters(1));
  EXPECT_EQ(check->status(), osOk);
  gate.Open();
  ASSERT_TRUE(WaitFor([] { return SafeThread::LiveWorkers() == 1; }));
  EXPECT_EQ(check->state(), stStarted);
  EXPECT_EQ(check->status(), osOk);
  EXPECT_EQ(check->runs.load(), 2);
}

TEST_F(Loop, ADeletedCheckIsDestroyedByItsLastWorker) {
  Gate gate;
  ScriptedCheck* check = NewCheck([&](ScriptedCheck&) { gate.Wait(); });
  const int alive = ScriptedCheck::alive.load();
  check->Start();
  EXPECT_EQ(ElapseWait(clock), 123);
  ASSERT_TRUE(gate.WaitEntered());

  ASSERT_TRUE(manager.DeleteItem(check->id()));
  EXPECT_EQ(ScriptedCheck::alive.load(), alive);  // the worker still holds it
  gate.Open();
  ASSERT_TRUE(SafeThread::WaitForWorkers(std::chrono::seconds(30)));
  EXPECT_EQ(ScriptedCheck::alive.load(), alive - 1);
}

TEST_F(Loop, LowPriorityRunsTheWorkerNicer) {
  std::atomic<int> nice{-100};
  ScriptedCheck* check =
      NewCheck([&](ScriptedCheck&) { nice = getpriority(PRIO_PROCESS, static_cast<id_t>(syscall(SYS_gettid))); });
  check->put_ThreadPriority4100(1);
  check->Start();
  EXPECT_EQ(ElapseWait(clock), 123);
  ASSERT_TRUE(WaitFor([&] { return nice.load() != -100; }));
  EXPECT_GT(nice.load(), getpriority(PRIO_PROCESS, static_cast<id_t>(syscall(SYS_gettid))));
}

TEST_F(Loop, TerminateEndsEveryWorker) {
  ScriptedCheck* a = NewCheck();
  ScriptedCheck* b = NewCheck();
  a->Start();
  b->Start();
  ASSERT_TRUE(clock.WaitForWaiters(2));
  SafeThread::SignalTerminate();
  ASSERT_TRUE(SafeThread::WaitForWorkers(std::chrono::seconds(30)));
  EXPECT_EQ(a->state(), stStopped);
  EXPECT_EQ(b->state(), stStopped);
}

// Many checks: their stops are shared among threads once every worker was
// asked; each check still ends stopped, and no worker outlives the stop.
TEST_F(Loop, ContinueTerminateStopsManyChecksOnSeveralThreads) {
  std::vector<ScriptedCheck*> checks;
  for (size_t i = 0; i < GlobalManager::kParallelStopFrom + 100; ++i) checks.push_back(NewCheck());
  for (ScriptedCheck* check : checks) check->Start();
  ASSERT_TRUE(clock.WaitForWaiters(checks.size()));
  clock.AdvanceToNext();
  ASSERT_TRUE(support_test::WaitFor([&] {
    return std::all_of(checks.begin(), checks.end(), [](ScriptedCheck* check) { return check->runs.load() > 0; });
  }));
  manager.BeginTerminate();
  manager.ContinueTerminate();
  EXPECT_EQ(SafeThread::LiveWorkers(), 0u);
  for (ScriptedCheck* check : checks) EXPECT_EQ(check->state(), stStopped);
}

}  // namespace
