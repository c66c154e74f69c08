#include "core/engine/safe_thread.h"

#include <linux/futex.h>
#include <pthread.h>
#include <sys/mman.h>
#include <sys/prctl.h>
#include <sys/resource.h>
#include <sys/syscall.h>
#include <ucontext.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <climits>
#include <cstdlib>
#include <ctime>
#include <exception>
#include <optional>
#include <random>
#include <thread>
#include <vector>

#include "core/model/global_manager.h"
#include "core/model/proto_item.h"
#include "core/net/net_operation.h"
#include "platform/logger/logger_manager.h"
#include "system/info.h"
#include "system/security.h"
#include "system/system_error.h"
#include "system/text.h"

using bastrel::Event;
using bastrel::EventClock;

// One start of a worker.
struct SafeThread::Run : std::enable_shared_from_this<SafeThread::Run> {
  std::shared_ptr<bastrel::EventGroup> group = std::make_shared<bastrel::EventGroup>();
  // Stays set for the rest of the run once asked for.
  Event stop{true, false, group};
  Event checkNow{false, false, group};
  // Moves on every set of stop or checkNow: the worker's sleep waits on
  // this word rather than on the group's condition, whose wait costs a
  // second system call on the way out (the mutex it takes back counts as
  // contended and its unlock wakes nobody).
  std::atomic<uint32_t> wakes{0};
  // Set by the worker once it let go of its check and touches nothing of it.
  // In the same group: a group of its own was a block more kept per check,
  // and a stopper woken by the stop's Set only looks again.
  Event done{true, false, group};
  // Set (under the check's lock) by a stopper that gave up waiting.
  std::atomic<bool> abandoned{false};
  std::atomic<uint32_t> threadId{0};

  // The worker's network record and process-wait interrupt, and whether a
  // stop was asked for, kept together so that a stop never misses either.
  std::mutex stopLock;
  bool stopRequested = false;
  // In place: a heap block made on the worker's thread would leave its
  // allocator cache one more block to keep.
  std::optional<NetOperation> record;
  std::unique_ptr<bastrel::WaitInterrupt> interrupt;

  // The worker's own: the deadline of its last wait that ran to its end,
  // the lowest address of its stack, and whether something deep ran on
  // that stack since it was last trimmed.
  EventClock::TimePoint plannedStart{};
  // The stack of the pool the thread runs on (WorkerStacks).
  void* stack = nullptr;
  uintptr_t stackLow = 0;
  uintptr_t stackHigh = 0;
  bool trimDue = false;
  // Its place among the live runs (LiveRuns), under LiveLock.
  Run* livePrev = nullptr;
  Run* liveNext = nullptr;
};

struct SafeThread::StartArgs {
  std::shared_ptr<Run> run;
  ItemPtr self;
  SafeThread* owner;
};

namespace {

std::atomic<EventClock*> g_clock{nullptr};
std::atomic<SafeThread::PauseSource> g_pause{nullptr};

EventClock& WaitClock() {
  EventClock* clock = g_clock.load();
  return clock != nullptr ? *clock : EventClock::System();
}

// Every run whose thread has not ended: for SignalTerminate and for the
// count of live workers.
std::mutex& LiveLock() {
  static auto* lock = new std::mutex;
  return *lock;
}
std::condition_variable& LiveChanged() {
  static auto* changed = new std::condition_variable;
  return *changed;
}
// Linked through the runs themselves: a start or an end takes no heap
// block and no tree walk under the lock that every ending worker takes.
// Each run lives while its thread does, which takes it out before it ends.
class LiveList {
 public:
  void Add(SafeThread::Run& run) {
    run.livePrev = nullptr;
    run.liveNext = first_;
    if (first_ != nullptr) first_->livePrev = &run;
    first_ = &run;
    ++size_;
  }
  void Remove(SafeThread::Run& run) {
    (run.livePrev != nullptr ? run.livePrev->liveNext : first_) = run.liveNext;
    if (run.liveNext != nullptr) run.liveNext->livePrev = run.livePrev;
    run.livePrev = run.liveNext = nullptr;
    --size_;
  }
  size_t size() const { return size_; }
  bool empty() const { return size_ == 0; }
  template <class Visit>
  void ForEach(Visit visit) const {
    for (SafeThread::Run* run = first_; run != nullptr; run = run->liveNext) visit(*run);
  }

 private:
  SafeThread::Run* first_ = nullptr;
  size_t size_ = 0;
};

LiveList& LiveRuns() {
  static auto* runs = new LiveList;
  return *runs;
}

struct Current {
  SafeThread::Run* run = nullptr;
  SafeThread* owner = nullptr;
};
thread_local Current t_current;

// Wakes the worker's sleep after one of its events was set.
void WakeRun(SafeThread::Run& run) {
  run.wakes.fetch_add(1);
  syscall(SYS_futex, &run.wakes, FUTEX_WAKE_PRIVATE, INT_MAX, nullptr, nullptr, 0);
}

// Sets the stop of a run: its events, its network record, its process waits.
// Once: a stop of all asks every worker first and then stops each check,
// which asks again; a second wake-up would cost the stopper a system call
// a worker.
void StopRun(SafeThread::Run& run) {
  {
    std::lock_guard<std::mutex> guard(run.stopLock);
    if (run.stopRequested) return;
    run.stopRequested = true;
    if (run.record) run.record->Abort();
    if (run.interrupt) run.interrupt->Set();
  }
  run.stop.Set();
  WakeRun(run);
}

// Sleeps until stop (0) or checkNow (1) is set, or until deadline on the
// steady clock (-1). The events are looked at as WaitAny would.
int SleepOnWord(SafeThread::Run& run, EventClock::TimePoint deadline) {
  const auto since = deadline.time_since_epoch();
  const auto seconds = std::chrono::duration_cast<std::chrono::seconds>(since);
  timespec until{};
  until.tv_sec = static_cast<time_t>(seconds.count());
  until.tv_nsec = static_cast<long>(std::chrono::duration_cast<std::chrono::nanoseconds>(since - seconds).count());
  for (;;) {
    // Read before the events: a set after this moves the word, and the
    // wait below then returns at once.
    const uint32_t seen = run.wakes.load();
    if (run.stop.IsSet()) return 0;
    if (run.checkNow.TryWait()) return 1;
    if (std::chrono::steady_clock::now() >= deadline) return -1;
    // Absolute, on CLOCK_MONOTONIC: the steady clock's.
    syscall(SYS_futex, &run.wakes, FUTEX_WAIT_BITSET_PRIVATE, seen, &until, nullptr, FUTEX_BITSET_MATCH_ANY);
  }
}

// Kernels from 6.16 on give a process a futex hash table of its own, sized
// by the processors rather than the threads: a few dozen buckets for ten
// thousand sleeping workers, and every wake then walks hundreds of
// waiters. A stop of all wakes every worker, and each worker's end wakes
// again, so that its cost grew with the square of the count. The table
// is sized by the workers instead: kFutexHashFloor buckets from the first
// start on (the system-wide table of eight processors has 2048), then a
// bucket for each worker or two as they grow; the kernel moves the
// waiters to the larger table. Where the kernel will not make the
// process's own table, the system-wide one is used; older kernels know
// neither and say so, and nothing changes.
constexpr int kFutexHash = 78;         // PR_FUTEX_HASH
constexpr int kFutexHashSetSlots = 1;  // PR_FUTEX_HASH_SET_SLOTS; 0 slots: the system's table
constexpr size_t kFutexHashFloor = 4096;

// With `workers` live: a table of at least twice as many buckets, rounded up
// to a power of two.
void SizeFutexHash(size_t workers) {
  static std::mutex lock;
  static size_t slots = 0;  // of the process's own table; 0: none set yet
  static bool system = false;
  std::lock_guard<std::mutex> guard(lock);
  if (system) return;
  size_t wanted = kFutexHashFloor;
  while (wanted < workers * 2) wanted *= 2;
  if (wanted <= slots) return;
  if (prctl(kFutexHash, kFutexHashSetSlots, static_cast<unsigned long>(wanted), 0, 0) == 0) {
    slots = wanted;
  } else if (slots == 0) {
    system = true;
    prctl(kFutexHash, kFutexHashSetSlots, 0, 0, 0);
  } else {
    slots = wanted;  // kept as it is; not asked again for this size
  }
}

// Waits this long or longer give back the stack pages that something deep
// run on the thread's own stack (a pass or a start that could not have a
// stack of the pool, a schedule notice) used.
constexpr uint32_t kTrimStackWaitMs = 2000;

#if defined(__SANITIZE_ADDRESS__) || defined(__SANITIZE_THREAD__)
constexpr bool kPassStacks = false;  // the sanitizers keep their own books of each stack
#else
constexpr bool kPassStacks = true;
#endif

// The stacks passes run on. A pass (the test, the status, the statistics,
// the alerts) is the deep part of a worker's life; run on its own thread's
// stack it leaves pages there that a sleeping worker keeps, and giving them
// back before every wait costs a flush of every other processor's TLB and
// the faults that bring them back. Passes take a stack of this pool
// instead and give it back when done. A few stacks stay warm, as many as
// passes usually run at once; what a burst of passes (all checks starting
// together) needed beyond them gives its pages back and stays mapped for
// the next burst.
class PassStacks {
 public:
  static constexpr size_t kSize = SafeThread::kStackSize;

  static PassStacks& Instance() {
    static auto* stacks = new PassStacks;  // workers may run passes while the process ends
    return *stacks;
  }

  // Null when no stack can be mapped.
  void* Take() {
    {
      std::lock_guard<std::mutex> guard(lock_);
      for (std::vector<void*>* list : {&warm_, &cold_}) {
        if (list->empty()) continue;
        void* stack = list->back();
        list->pop_back();
        return stack;
      }
    }
    // A guard page below, as a thread's own stack has.
    const size_t guard = static_cast<size_t>(sysconf(_SC_PAGESIZE));
    void* mapped = mmap(nullptr, kSize + guard, PROT_NONE, MAP_PRIVATE | MAP_ANONYMOUS | MAP_NORESERVE, -1, 0);
    if (mapped == MAP_FAILED) return nullptr;
    char* stack = static_cast<char*>(mapped) + guard;
    if (mprotect(stack, kSize, PROT_READ | PROT_WRITE) != 0) {
      munmap(mapped, kSize + guard);
      return nullptr;
    }
    return stack;
  }

  void Give(void* stack) {
    {
      std::lock_guard<std::mutex> guard(lock_);
      if (warm_.size() < warmLimit_) {
        warm_.push_back(stack);
        return;
      }
    }
    madvise(stack, kSize, MADV_DONTNEED);
    std::lock_guard<std::mutex> guard(lock_);
    cold_.push_back(stack);
  }

 private:
  PassStacks() : warmLimit_(2 * static_cast<size_t>(bastrel::UsableCores())) {}

  std::mutex lock_;
  const size_t warmLimit_;
  std::vector<void*> warm_;
  std::vector<void*> cold_;
};

#if defined(__x86_64__)
// Calls run(body) with the stack pointer at top (16-byte aligned) and comes
// back on the caller's stack. Unlike swapcontext it saves no signal mask:
// that cost three system calls a pass, and a pass leaves the mask as it
// found it. The frame keeps the caller's stack pointer in rbp, so debuggers
// and profilers walk on from the pass's frames into the worker's.
extern "C" void corvane_call_on_stack(void* body, void (*run)(void*), void* top);
asm(R"(
  .text
  .p2align 4
  .globl corvane_call_on_stack
  .hidden corvane_call_on_stack
  .type corvane_call_on_stack, @function
corvane_call_on_stack:
  .cfi_startproc
  pushq %rbp
  .cfi_def_cfa_offset 16
  .cfi_offset %rbp, -16
  movq %rsp, %rbp
  .cfi_def_cfa_register %rbp
  movq %rdx, %rsp
  callq *%rsi
  movq %rbp, %rsp
  popq %rbp
  .cfi_def_cfa %rsp, 8
  ret
  .cfi_endproc
  .size corvane_call_on_stack, .-corvane_call_on_stack
)");
#endif

// The stacks of the worker threads. The C library's own would cost every
// start a mapping and a guard page, and every end a give-back of the pages
// below the ending frame (a TLB flush of every other processor), which is
// most of what a stop of all costs. These are carved from slabs, a guard
// page below each, and the stack of an ended worker goes to the next one
// with the pages it kept. A worker thread is joinable only so that its
// stack is known to be free: it is taken again once the thread is gone.
class WorkerStacks {
 public:
  static constexpr size_t kSize = SafeThread::kStackSize;
  static constexpr size_t kPerSlab = 64;

  static WorkerStacks& Instance() {
    // Workers may end while the process does. Those that ended by then are
    // joined at its end, so that no thread is left unjoined.
    static auto* stacks = [] {
      std::atexit([] { Instance().JoinEnded(); });
      return new WorkerStacks;
    }();
    return *stacks;
  }

  // The lowest address of a stack of kSize; null when none can be mapped.
  void* Take() {
    std::lock_guard<std::mutex> guard(lock_);
    if (free_.empty()) ReapEnded();
    if (free_.empty() && !MapSlab()) return nullptr;
    void* stack = free_.back();
    free_.pop_back();
    return stack;
  }

  // A stack whose thread was never made.
  void Give(void* stack) {
    std::lock_guard<std::mutex> guard(lock_);
    free_.push_back(stack);
  }

  // A worker thread done with its check: its stack is free once it is gone.
  void Ended(pthread_t thread, void* stack) {
    std::lock_guard<std::mutex> guard(lock_);
    ended_.emplace_back(thread, stack);
  }

 private:
  void JoinEnded() {
    std::vector<std::pair<pthread_t, void*>> ended;
    {
      std::lock_guard<std::mutex> guard(lock_);
      ended.swap(ended_);
    }
    // Each is done with its check: a join waits for no more than its last
    // few steps and its exit.
    for (auto& [thread, stack] : ended) pthread_join(thread, nullptr);
    std::lock_guard<std::mutex> guard(lock_);
    for (auto& [thread, stack] : ended) free_.push_back(stack);
  }

  // Under the lock. Threads still winding down stay for the next time.
  void ReapEnded() {
    size_t kept = 0;
    for (auto& [thread, stack] : ended_) {
      if (pthread_tryjoin_np(thread, nullptr) == 0)
        free_.push_back(stack);
      else
        ended_[kept++] = {thread, stack};
    }
    ended_.resize(kept);
  }

  // Under the lock.
  bool MapSlab() {
    const size_t guard = static_cast<size_t>(sysconf(_SC_PAGESIZE));
    const size_t step = guard + kSize;
    void* mapped = mmap(nullptr, step * kPerSlab, PROT_READ | PROT_WRITE,
                        MAP_PRIVATE | MAP_ANONYMOUS | MAP_NORESERVE | MAP_STACK, -1, 0);
    if (mapped == MAP_FAILED) return false;
    auto* slab = static_cast<char*>(mapped);
    // Handed out from the slab's low end first.
    for (size_t i = kPerSlab; i-- > 0;) {
      // A stack without its guard page is not used: an overflow would run
      // into the next one unseen.
      if (mprotect(slab + i * step, guard, PROT_NONE) == 0) free_.push_back(slab + i * step + guard);
    }
    return !free_.empty();
  }

  std::mutex lock_;
  std::vector<void*> free_;
  std::vector<std::pair<pthread_t, void*>> ended_;
};

// The two sides of a pass run on a pool stack.
struct PassSwitch {
#if !defined(__x86_64__)
  ucontext_t caller;
  ucontext_t callee;
#endif
  void* stack = nullptr;
  void (*run)(void* body) = nullptr;
  void* body = nullptr;
  std::exception_ptr error;

  static void Run(void* context) {
    auto* self = static_cast<PassSwitch*>(context);
    try {
      self->run(self->body);
    } catch (...) {
      // Nothing unwinds past the bottom of this stack.
      self->error = std::current_exception();
    }
  }

#if !defined(__x86_64__)
  static void Entry(unsigned high, unsigned low) {
    Run(reinterpret_cast<PassSwitch*>(static_cast<uintptr_t>(high) << 32 | low));
  }
#endif
};

#if defined(__x86_64__)
void SwitchToPass(PassSwitch* context) {
  corvane_call_on_stack(context, &PassSwitch::Run, static_cast<char*>(context->stack) + PassStacks::kSize);
}
#else
// Runs the pass and comes back. Apart from the switch, whose fields live in
// memory, nothing of the caller is live across the calls that return twice.
__attribute__((noinline)) void SwitchToPass(PassSwitch* context) {
  PassSwitch* volatile self = context;
  getcontext(&self->callee);
  self->callee.uc_stack.ss_sp = self->stack;
  self->callee.uc_stack.ss_size = PassStacks::kSize;
  self->callee.uc_link = &self->caller;  // where the pass returns to
  const auto address = reinterpret_cast<uintptr_t>(self);
  makecontext(&self->callee, reinterpret_cast<void (*)()>(&PassSwitch::Entry), 2, static_cast<unsigned>(address >> 32),
              static_cast<unsigned>(address & 0xFFFFFFFFu));
  swapcontext(&self->caller, &self->callee);
}
#endif

// Runs body on a stack of the pool, or on the calling thread's own stack
// when the pool has none to give; false then. An exception of body comes
// out here, on the thread's own stack.
template <class Body>
bool RunOnPassStack(Body& body) {
  PassSwitch context;
  context.stack = kPassStacks ? PassStacks::Instance().Take() : nullptr;
  if (context.stack == nullptr) {
    body();
    return false;
  }
  context.run = [](void* pass) { (*static_cast<Body*>(pass))(); };
  context.body = &body;
  SwitchToPass(&context);
  PassStacks::Instance().Give(context.stack);
  if (context.error) std::rethrow_exception(context.error);
  return true;
}

// Gives the pages of the stack below the current frame back to the system:
// a sleeping worker then keeps the two pages its wait needs, not the depth
// of what ran before. They come back zeroed when next used. Nothing happens
// on another stack than the thread's own (a pass's): false then.
__attribute__((noinline)) bool TrimStack(uintptr_t low, uintptr_t high) {
#if !defined(__SANITIZE_ADDRESS__) && !defined(__SANITIZE_THREAD__)
  static const uintptr_t page = static_cast<uintptr_t>(sysconf(_SC_PAGESIZE));
  // Room below this frame for the call that gives the pages back: it must
  // not give back the page it returns through.
  constexpr uintptr_t kRoom = 1024;
  const uintptr_t frame = reinterpret_cast<uintptr_t>(__builtin_frame_address(0));
  if (frame <= low || frame >= high) return false;
  const uintptr_t top = (frame - kRoom) & ~(page - 1);
  low = (low + page - 1) & ~(page - 1);
  if (low != 0 && top > low) madvise(reinterpret_cast<void*>(low), top - low, MADV_DONTNEED);
#else
  (void)low;  // the sanitizers keep their own books of the stack
  (void)high;
#endif
  return true;
}

}  // namespace

// ---- construction -------------------------------------------------------------------------------

namespace {

std::atomic<size_t> g_starts{0};
std::atomic<size_t> g_failedStarts{0};
std::atomic<size_t> g_mostWorkers{SIZE_MAX};

// A check whose worker cannot be made fails to start, and says why: the
// system let no more threads (or memory maps for their stacks) be made.
[[noreturn]] void ThrowNoWorker(int err) {
  g_failedStarts.fetch_add(1);
  bastrel::SystemError error = bastrel::SystemError::FromErrno(err);
  error.Clarify("The check cannot start: the system lets no more worker threads be made");
  throw error;
}

}  // namespace

size_t SafeThread::Starts() { return g_starts.load(); }
size_t SafeThread::FailedStarts() { return g_failedStarts.load(); }

SafeThread::SafeThread(IProtoItem& check) : check_(check) {}

SafeThread::~SafeThread() {
  // The check is dying: its worker has ended, or this is the worker.
  RequestStop();
  WaitForStop();
}

std::shared_ptr<ICheckThread> MakeSafeThread(IProtoItem& check) { return std::make_shared<SafeThread>(check); }

std::shared_ptr<SafeThread::Run> SafeThread::CurrentRun() const {
  std::lock_guard<std::mutex> guard(lock_);
  return run_;
}

uint32_t SafeThread::GetThreadId() const {
  std::shared_ptr<Run> run = CurrentRun();
  return run && !run->done.IsSet() ? run->threadId.load() : 0;
}

// ---- start and stop -----------------------------------------------------------------------------

void SafeThread::StartThread(const ItemPtr& self, bool keepRemainingWait) {
  static std::once_flag futexHash;
  std::call_once(futexHash, [] { SizeFutexHash(0); });
  std::lock_guard<std::mutex> guard(lock_);
  if (run_ && !run_->done.IsSet() && !run_->abandoned.load()) return;
  if (!keepRemainingWait) remaining_.store(0);
  g_starts.fetch_add(1);

  if (const size_t most = g_mostWorkers.load(); most != SIZE_MAX && LiveWorkers() >= most) ThrowNoWorker(EAGAIN);
  auto run = std::make_shared<Run>();
  run->stack = WorkerStacks::Instance().Take();
  if (run->stack == nullptr) ThrowNoWorker(EAGAIN);
  auto args = std::make_unique<StartArgs>(StartArgs{run, self, this});
  pthread_attr_t attributes;
  pthread_attr_init(&attributes);
  pthread_attr_setstack(&attributes, run->stack, WorkerStacks::kSize);
  size_t workers = 0;
  {
    std::lock_guard<std::mutex> live(LiveLock());
    LiveRuns().Add(*run);
    workers = LiveRuns().size();
  }
  if (workers >= kFutexHashFloor / 2 && (workers & (workers - 1)) == 0) SizeFutexHash(workers);
  pthread_t thread;
  const int result = pthread_create(&thread, &attributes, &ThreadProc, args.get());
  pthread_attr_destroy(&attributes);
  if (result != 0) {
    {
      std::lock_guard<std::mutex> live(LiveLock());
      LiveRuns().Remove(*run);
    }
    LiveChanged().notify_all();
    WorkerStacks::Instance().Give(run->stack);
    ThrowNoWorker(result);
  }
  args.release();  // the thread owns them now
  run_ = std::move(run);
}

bool SafeThread::IsRunning() const {
  std::shared_ptr<Run> run = CurrentRun();
  return run && !run->done.IsSet() && !run->abandoned.load();
}

void SafeThread::RequestStop() {
  if (std::shared_ptr<Run> run = CurrentRun()) StopRun(*run);
}

bool SafeThread::IsStopRequested() const {
  std::shared_ptr<Run> run = CurrentRun();
  if (!run) return false;
  std::lock_guard<std::mutex> guard(run->stopLock);
  return run->stopRequested;
}

void SafeThread::SignalCheckNow() {
  if (std::shared_ptr<Run> run = CurrentRun()) {
    run->checkNow.Set();
    WakeRun(*run);
  }
}

void SafeThread::WaitForStop() {
  std::shared_ptr<Run> run = CurrentRun();
  // The worker itself (its check is being destroyed on it) does not wait.
  if (!run || run->threadId.load() == CurrentThreadId() || run->abandoned.load()) return;

  // Twice the slice of the worker's network waits; a worker without a
  // record is waited for without a practical bound.
  const uint32_t id = run->threadId.load();
  const int timeout = id != 0 ? GetNetOperationTimeout(id) : -1;
  const uint32_t bound = 2u * static_cast<uint32_t>(timeout);
  if (run->done.Wait(bound, EventClock::System())) return;

  {
    // A status or state change of the worker is whole before this, or
    // never happens (IsAbandonedWorker).
    bastrel::Synchronized::SingleLock lock(&check_);
    run->abandoned.store(true);
  }
  Logger::LogEvent(check_.SourceType(), check_.EngineName(), std_error::SEVERITY_WARNING, 0,
                   bastrel::Format("The worker thread %u did not end within %u ms of the stop request; it is left "
                                   "to end by itself.",
                                   id, bound),
                   0, check_.id());
  std::lock_guard<std::mutex> guard(lock_);
  if (run_ == run) run_.reset();
}

// ---- process-wide -------------------------------------------------------------------------------

void SafeThread::SignalTerminate() {
  std::vector<std::shared_ptr<Run>> runs;
  {
    std::lock_guard<std::mutex> live(LiveLock());
    runs.reserve(LiveRuns().size());
    LiveRuns().ForEach([&](Run& run) { runs.push_back(run.shared_from_this()); });
  }
  for (const auto& run : runs) StopRun(*run);
}

size_t SafeThread::LiveWorkers() {
  std::lock_guard<std::mutex> live(LiveLock());
  return LiveRuns().size();
}

void SafeThread::LimitWorkers(size_t most) { g_mostWorkers.store(most); }

bool SafeThread::WaitForWorkers(std::chrono::milliseconds bound) {
  std::unique_lock<std::mutex> live(LiveLock());
  return LiveChanged().wait_for(live, bound, [] { return LiveRuns().empty(); });
}

EventClock* SafeThread::SetClock(EventClock* clock) { return g_clock.exchange(clock); }

SafeThread::PauseSource SafeThread::SetFirstPauseSource(PauseSource source) { return g_pause.exchange(source); }

uint32_t SafeThread::RandomFirstPause() {
  // One process-wide sequence: a worker's first pause is all it draws, and
  // a generator per thread (seeded from the system's source, several KB on
  // the new thread's stack) would cost more than the pause it spreads.
  static std::atomic<uint64_t> state{
      static_cast<uint64_t>(std::random_device{}()) << 32 ^
      static_cast<uint64_t>(std::chrono::steady_clock::now().time_since_epoch().count())};
  uint64_t z = state.fetch_add(0x9E3779B97F4A7C15ull, std::memory_order_relaxed) + 0x9E3779B97F4A7C15ull;
  z = (z ^ (z >> 30)) * 0xBF58476D1CE4E5B9ull;
  z = (z ^ (z >> 27)) * 0x94D049BB133111EBull;
  z ^= z >> 31;
  return static_cast<uint32_t>(z % kFirstPauseRangeMs);
}

// ---- waits --------------------------------------------------------------------------------------

bool SafeThread::SleepOnRun(Run& run, uint32_t ms) {
  EventClock& clock = WaitClock();
  if (ms >= kTrimStackWaitMs && run.trimDue && TrimStack(run.stackLow, run.stackHigh)) run.trimDue = false;
  if (!run.abandoned.load()) remaining_.store(ms);
  const EventClock::TimePoint deadline = clock.Now() + std::chrono::milliseconds(ms);
  // A test's clock is moved by hand and wakes the events' condition.
  const int woken = &clock == &EventClock::System() ? SleepOnWord(run, deadline)
                                                    : Event::WaitAny({&run.stop, &run.checkNow}, deadline, clock);
  if (woken < 0) {
    if (!run.abandoned.load()) remaining_.store(0);
    run.plannedStart = deadline;
    return true;
  }
  // Cut short: the rest is kept for a Continue after a stop, or for the
  // schedule loop to see that Check Now cut its wait.
  if (!run.abandoned.load())
    remaining_.store(static_cast<uint32_t>(std::max<int64_t>(1, RemainingMs(clock, deadline))));
  return woken != 0;
}

bool SafeThread::Sleep(uint32_t ms) {
  if (t_current.run == nullptr) {
    std::this_thread::sleep_for(std::chrono::milliseconds(ms));
    return true;
  }
  return t_current.owner->SleepOnRun(*t_current.run, ms);
}

bool SafeThread::ShouldContinue() { return t_current.run == nullptr || !t_current.run->stop.IsSet(); }

EventClock::TimePoint SafeThread::PlannedStart() {
  return t_current.run != nullptr ? t_current.run->plannedStart : EventClock::TimePoint{};
}

int SafeThread::WaitForProcess(const bastrel::ChildProcess& process, int64_t ms) {
  const bastrel::WaitInterrupt* interrupt = nullptr;
  if (Run* run = t_current.run) {
    std::lock_guard<std::mutex> guard(run->stopLock);
    if (!run->interrupt) {
      // Made on first use: a descriptor per worker only where one is needed.
      run->interrupt = std::make_unique<bastrel::WaitInterrupt>();
      if (run->stopRequested) run->interrupt->Set();
    }
    interrupt = run->interrupt.get();
  }
  switch (process.Wait(ms, interrupt)) {
    case bastrel::ChildProcess::Exited:
      return 0;
    case bastrel::ChildProcess::Interrupted:
      return -1;
    default:
      return kWaitTimeout;
  }
}

// ---- the thread ---------------------------------------------------------------------------------

void SafeThread::OnThreadBegin(Run& run) {
  std::lock_guard<std::mutex> guard(run.stopLock);
  run.record.emplace(kNetTimeoutMs);
  // A stop asked for before the record existed still ends its waits.
  if (run.stopRequested) run.record->Abort();
}

void SafeThread::OnThreadEnd(Run& run) {
  std::lock_guard<std::mutex> guard(run.stopLock);
  run.record.reset();
}

void* SafeThread::ThreadProc(void* argument) {
  std::unique_ptr<StartArgs> args(static_cast<StartArgs*>(argument));
  std::shared_ptr<Run> run = args->run;
  {
    ItemPtr self = std::move(args->self);
    SafeThread* owner = args->owner;
    args.reset();
    run->threadId.store(CurrentThreadId());
    run->stackLow = reinterpret_cast<uintptr_t>(run->stack);
    run->stackHigh = run->stackLow + WorkerStacks::kSize;
    {
      bastrel::HardwareExceptionInitializer faults;
      IProtoItem& check = *self->as_proto();
      t_current = Current{run.get(), owner};
      SetWorkerAbandonedFlag(&run->abandoned);
      // "Low" priority: a higher nice value for this thread alone.
      if (check.get_ThreadPriority4100() != 0) {
        const int nice = getpriority(PRIO_PROCESS, run->threadId.load());
        setpriority(PRIO_PROCESS, run->threadId.load(), std::min(19, nice + 10));
      }
      owner->OnThreadBegin(*run);
      try {
        owner->ThreadEntryPoint(*run);
      } catch (const std_error::Error& error) {
        // Only the hooks or the container can throw out of the loop.
        check.LogError(error, 0);
        try {
          check.SetState(stStopped, false);
        } catch (...) {
        }
      } catch (...) {
        try {
          check.SetState(stStopped, false);
        } catch (...) {
        }
      }
      owner->OnThreadEnd(*run);
      SetWorkerAbandonedFlag(nullptr);
      t_current = Current{};
      // The last reference may go here, and the check with it. From here
      // on nothing of the check is touched: a stopper may go on at once,
      // while the thread itself still winds down. The stack is handed back
      // before that: the process may end as soon as the stopper goes on, and
      // its end joins only the workers handed back by then. The stack is
      // taken again only once the thread is gone.
      self = nullptr;
      WorkerStacks::Instance().Ended(pthread_self(), run->stack);
      run->done.Set();
    }
  }
  // What something deep left on this stack is not handed to the next worker.
  if (run->trimDue) TrimStack(run->stackLow, run->stackHigh);
  bool last = false;
  {
    std::lock_guard<std::mutex> live(LiveLock());
    LiveRuns().Remove(*run);
    last = LiveRuns().empty();
  }
  // Only the last one wakes a WaitForWorkers: at a stop of all, ten
  // thousand workers ending would otherwise wake it ten thousand times,
  // each time to take the lock the others are taking.
  if (last) LiveChanged().notify_all();
  return nullptr;
}

// ---- the loop -----------------------------------------------------------------------------------

int SafeThread::ThreadEntryPoint(Run& run) {
  IProtoItem& check = check_;
  // The start's events run on a pass stack too: the thread's own stack
  // then holds only the loop and its waits, and the first long wait has
  // nothing to give back.
  auto begin = [&] {
    check.SetState(stStarted, true);
    check.statStart();
    UpdateStat(run);
  };
  if (!RunOnPassStack(begin)) run.trimDue = true;

  // The first wait: the rest of the last interval when a Continue kept it,
  // else a short random pause so that checks started together spread out.
  const uint32_t rest = remaining_.exchange(0);
  PauseSource pause = g_pause.load();
  if (!SleepOnRun(run, rest != 0 ? rest : (pause != nullptr ? pause() : RandomFirstPause()))) return Finish();

  bool dependencyNotice = false;
  for (;;) {
    // ---- one pass ----
    if (!ShouldContinue() || !check.IsAttached()) return Finish();
    const auto saved = static_cast<ObjectStatus>(check.get_Status4540());
    const int32_t attempts = check.get_RetryCount4124();
    if (!WaitForSchedule(run)) return Finish();

    Outcome outcome = Outcome::kStopped;
    auto pass = [&] {
      check.SetStatus(osChecking);
      outcome = RunAttempts(run, saved, attempts, dependencyNotice);
      if (outcome == Outcome::kSucceeded || outcome == Outcome::kFailed)
        PublishResult(run, saved, outcome == Outcome::kSucceeded ? osOk : osError);
    };
    if (!RunOnPassStack(pass)) run.trimDue = true;
    // A sleeping worker holds no descriptor: the next pass opens it again.
    if (run.record) run.record->ReleaseWakeDescriptor();
    if (outcome == Outcome::kStopped) return Finish();
    if (outcome == Outcome::kDependencyFailed) {
      // Tried again soon, without using up an attempt.
      if (!SleepOnRun(run, kDependencyWaitMs)) return Finish();
      continue;
    }
    if (!WaitInterval(run, outcome == Outcome::kSucceeded ? osOk : osError)) return Finish();
  }
}

int SafeThread::Finish() {
  check_.SetState(stStopped, false);
  return 0;
}

void SafeThread::UpdateStat(Run& run) {
  if (check_.IsAttached() && !run.abandoned.load()) check_.GetManager().CmdUpdateStat(check_.id());
}

void SafeThread::Log(Run& run, std_error::ERRORSEVERITY severity, int32_t code, const std::string& text) {
  if (!run.abandoned.load()) check_.LogMessage(severity, code, text.c_str(), 0, check_.id());
}

bool SafeThread::WaitForSchedule(Run& run) {
  IProtoItem& check = check_;
  // Outside the schedule the check waits, looking again every 10 s. The
  // state tells whether the stop was announced, so each stop and start
  // is logged once, and a pass that Check Now forces leaves it alone.
  bool scheduleNotice = check.state() == stScheduled;
  bool inPeriod = check.IsInPeriod();
  // A malformed line never matches. It is told once per periods text, not
  // on every pass, with the check and the line it drops.
  const std::string scheduleError = check.TakeNewScheduleError();
  if (!scheduleError.empty())
    Log(run, std_error::SEVERITY_WARNING, 0, "Check \"" + check.name() + "\": " + scheduleError);
  while (check.IsOutOfSchedule(inPeriod)) {
    check.SetState(stScheduled, false);
    if (!scheduleNotice) {
      UpdateStat(run);
      Log(run, std_error::SEVERITY_INFO, 0, "Check has stopped as scheduled");
      scheduleNotice = true;
      run.trimDue = true;
    }
    if (!SleepOnRun(run, kScheduleWaitMs)) return false;
    inPeriod = check.IsInPeriod();
    // Check Now cut the wait short: one pass even out of schedule.
    if (remaining_.load() != 0) break;
  }
  if (scheduleNotice && !check.IsOutOfSchedule(inPeriod)) {
    Log(run, std_error::SEVERITY_INFO, 0, "Check has started as scheduled");
    check.SetState(stStarted, false);
  }
  return true;
}

SafeThread::Outcome SafeThread::RunAttempts(Run& run, ObjectStatus saved, int32_t attemptsLeft,
                                            bool& dependencyNotice) {
  IProtoItem& check = check_;
  const uint32_t id = check.id();
  // Ends the pass as if it never ran.
  auto stopped = [&] {
    check.SetStatus(saved);
    return Outcome::kStopped;
  };
  while (attemptsLeft-- > 0) {
    bool pending = false;
    if (!check.IsDependentOk(pending)) {
      UpdateStat(run);
      if (saved != osError && !check.IsDestroying() && !pending && !dependencyNotice) {
        dependencyNotice = true;
        Log(run, std_error::SEVERITY_ERROR, static_cast<int32_t>(id), "Dependency condition failed.");
      }
      check.SetStatus(saved);
      return Outcome::kDependencyFailed;
    }
    dependencyNotice = false;
    if (!ShouldContinue()) return stopped();

    // A failure is kept as its text, code and severity (its own class
    // builds the text) until it is clear it is a result.
    std::unique_ptr<std_error::Error> failure;
    try {
      // Made only for a check that runs as another account: its token
      // holder takes a heap block, which the worker's thread would keep
      // in its allocator cache while it sleeps.
      std::optional<bastrel::ThreadSecurity> security;
      if (check.get_ThreadSecured4132()) {
        security.emplace(2, 0);
        security->Logon(check.get_ThreadUserName4134().c_str(), check.get_ThreadUserDomain4133().c_str(),
                        check.get_ThreadUserPassword4135().c_str(),
                        static_cast<bastrel::Security::LogonTypes>(check.get_ThreadSecurityType4530()));
      }
      check.SetLastCheckTime(static_cast<int64_t>(std::time(nullptr)));
      check.RunCheck();
    } catch (const std_error::TerminateEvent&) {
      return stopped();
    } catch (const std_error::Error& error) {
      failure = std::make_unique<std_error::Error>(error.Message(), error.Code(), error.Severity());
    } catch (const std::exception& exception) {
      // A library's own exception is a failure like any other, with its text.
      failure = std::make_unique<std_error::Error>(exception);
    } catch (...) {
      failure = std::make_unique<std_error::Error>("Unknown error", 0, std_error::SEVERITY_ERROR);
    }
    // A stop asked for while the test ran ends the check quietly: whatever
    // the test made of it is no result.
    if (!ShouldContinue()) return stopped();
    if (!failure) return Outcome::kSucceeded;
    if (!run.abandoned.load()) {
      check.put_LastError4125(failure->Message());
      // Logged once per episode: on the last attempt, when not yet in Error.
      if (saved != osError && attemptsLeft <= 0 && !check.IsDestroying()) check.LogError(*failure, id);
    }
    if (attemptsLeft > 0) {
      const int64_t between = static_cast<int64_t>(std::max(0, check.get_IntervalBetweenAttempts4292())) * 1000;
      if (!SleepOnRun(run, static_cast<uint32_t>(std::min<int64_t>(between, UINT32_MAX)))) return stopped();
    }
  }
  return Outcome::kFailed;
}

void SafeThread::PublishResult(Run& run, ObjectStatus saved, ObjectStatus status) {
  IProtoItem& check = check_;
  // "Last Error" first: whoever sees the new status sees its text.
  if (status == osOk && !run.abandoned.load()) check.put_LastError4125("Success");
  check.SetStatus(status);
  if (status == osOk && !run.abandoned.load()) check.statOnRestore();
  if (!check.IsDestroying() && !run.abandoned.load()) {
    if (status == osOk && saved == osError) check.OnRestored();
    if (status == osError) {
      check.OnFailed(check.GetFirstFailure());
      check.SetFirstFailure(false);
    }
    if (status == osOk) check.SetFirstFailure(true);
  }
  UpdateStat(run);
}

bool SafeThread::WaitInterval(Run& run, ObjectStatus status) {
  const int64_t wait = static_cast<int64_t>(check_.PassWaitSeconds(status == osOk)) * 1000;
  return SleepOnRun(run, static_cast<uint32_t>(std::min<int64_t>(wait, UINT32_MAX)));
}
