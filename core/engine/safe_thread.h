// SafeThread: the worker thread of a check in active mode. It starts the
// thread, stops it, offers the waits the check's code runs through, and runs
// the check's loop: schedule, dependencies, run-as user, attempts, statuses,
// statistics, the failure and restoration hooks, and the intervals.
//
// Stopping is cooperative: a stop request wakes every wait of the loop at
// once and aborts the worker's network record (net_operation.h), so a
// socket wait ends with std_error::TerminateEvent. The stopper waits twice
// the record's time-out (500 ms) for the worker; a worker that outlives that
// bound (say, inside a name look-up) is logged and given up: it runs on
// until its test returns, holding its check, but changes nothing of the
// check any more.
//
// Each start makes one run: its own stop and check-now events and its own
// end. A worker keeps a strong reference to its check until its last step,
// so a check never dies under a running test; when that reference is the
// last one, the check is destroyed on the worker itself, which then does not
// wait for itself.
//
// Threads are small (kStackSize), on stacks the engine keeps for the next
// worker, and nobody joins them but the pool that takes an ended worker's
// stack back: ten thousand checks are ten thousand sleeping threads and
// nothing else.
#pragma once

#include <atomic>
#include <chrono>
#include <cstdint>
#include <memory>
#include <mutex>
#include <string>

#include "core/model/check_thread.h"
#include "core/model/status_texts.h"
#include "system/error.h"
#include "system/event.h"
#include "system/process_launcher.h"

class SafeThread : public ICheckThread {
 public:
  // Plenty for a test, an alert and a name look-up; sanitizers need more.
#if defined(__SANITIZE_ADDRESS__) || defined(__SANITIZE_THREAD__)
  static constexpr size_t kStackSize = 1024 * 1024;
#else
  static constexpr size_t kStackSize = 256 * 1024;
#endif
  // The slice of the network waits of a worker, and so half the bound a
  // stopper waits for it.
  static constexpr int kNetTimeoutMs = 250;
  static constexpr uint32_t kFirstPauseRangeMs = 700;
  static constexpr uint32_t kScheduleWaitMs = 10000;
  static constexpr uint32_t kDependencyWaitMs = 1000;
  // What WaitForProcess returns when the time ran out.
  static constexpr int kWaitTimeout = 258;

  explicit SafeThread(IProtoItem& check);
  ~SafeThread() override;
  SafeThread(const SafeThread&) = delete;
  SafeThread& operator=(const SafeThread&) = delete;

  // ---- ICheckThread ----

  void StartThread(const ItemPtr& self, bool keepRemainingWait) override;
  bool IsRunning() const override;
  void RequestStop() override;
  bool IsStopRequested() const override;
  void WaitForStop() override;
  void SignalCheckNow() override;

  // How many starts of a worker this process made, and how many of them
  // found no worker could be made.
  static size_t Starts();
  static size_t FailedStarts();

  // The running worker's thread id (gettid); 0 when none runs.
  uint32_t GetThreadId() const;

  // ---- for code that runs on a worker (check tests, alerts) ----

  // Waits ms. On a worker the wait ends early: true on Check Now (the rest
  // is kept as the remaining wait), false on a stop request. Elsewhere a
  // plain wait that returns true.
  static bool Sleep(uint32_t ms);
  // False once the worker was asked to stop; a stop request stays in force
  // for the rest of the run, however often it is looked at. True off a
  // worker.
  static bool ShouldContinue();
  // Waits up to ms (negative: no limit) for a program to end: 0 when it
  // ended, -1 when the worker was asked to stop, kWaitTimeout when the time
  // ran out.
  static int WaitForProcess(const bastrel::ChildProcess& process, int64_t ms);
  // When the wait before the running pass was due: the deadline of the last
  // wait that ran to its end (the time base of the clock in force).
  static bastrel::EventClock::TimePoint PlannedStart();

  // ---- process-wide ----

  // Asks every worker to stop (at shutdown, before the checks are stopped
  // one by one, so their workers end together).
  static void SignalTerminate();
  // Workers whose thread has not ended yet, given-up ones included.
  static size_t LiveWorkers();
  // At most this many workers live at once (SIZE_MAX, the default: as many
  // as the system lets be made). A start beyond it fails as one that the
  // system refuses: a host keeps the rest for threads and processes of its
  // own.
  static void LimitWorkers(size_t most);
  // Waits up to bound until no worker lives; true when none does.
  static bool WaitForWorkers(std::chrono::milliseconds bound);

  // The clock of the loop's waits (null: the system's). The bound a
  // stopper waits is real time whatever the clock. Returns the previous one.
  static bastrel::EventClock* SetClock(bastrel::EventClock* clock);
  // What the first wait after a start is when no rest is kept (null: a
  // random 0 to 699 ms). Returns the previous source.
  using PauseSource = uint32_t (*)();
  static PauseSource SetFirstPauseSource(PauseSource source);
  static uint32_t RandomFirstPause();

  struct Run;

 private:
  struct StartArgs;
  static void* ThreadProc(void* argument);

  std::shared_ptr<Run> CurrentRun() const;
  void OnThreadBegin(Run& run);
  void OnThreadEnd(Run& run);
  // The loop; returns the thread's exit code.
  int ThreadEntryPoint(Run& run);
  bool SleepOnRun(Run& run, uint32_t ms);

  // The steps of one pass. Each wait returns false when the run is to end.
  enum class Outcome { kSucceeded, kFailed, kDependencyFailed, kStopped };
  // Waits while the check is out of its schedule, telling each stop and
  // start once.
  bool WaitForSchedule(Run& run);
  // Up to attempts tests; a stop or a failed dependency puts saved back.
  Outcome RunAttempts(Run& run, ObjectStatus saved, int32_t attempts, bool& dependencyNotice);
  // The pass's status, statistics and failure or restoration hooks.
  void PublishResult(Run& run, ObjectStatus saved, ObjectStatus status);
  // The wait until the next pass.
  bool WaitInterval(Run& run, ObjectStatus status);
  // Sets the check stopped; the thread's exit code.
  int Finish();
  void UpdateStat(Run& run);
  // Nothing once the worker is given up.
  void Log(Run& run, std_error::ERRORSEVERITY severity, int32_t code, const std::string& text);

  IProtoItem& check_;
  // Written by the worker (its waits) and by a start that does not keep it.
  std::atomic<uint32_t> remaining_{0};
  mutable std::mutex lock_;
  std::shared_ptr<Run> run_;
};

// Makes the engine's worker for a check (the factory the item model calls).
std::shared_ptr<ICheckThread> MakeSafeThread(IProtoItem& check);
