#include "core/net/net_operation.h"

#include <sys/eventfd.h>
#include <sys/syscall.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <chrono>
#include <map>
#include <mutex>
#include <vector>

#include "core/net/net_error.h"
#include "system/error.h"
#include "system/info.h"

struct NetOperation::State {
  uint32_t threadId = 0;
  std::atomic<bool> aborted{false};
  std::atomic<int> timeout{0};
  // Opened on the first wait, under the table lock; readable once aborted.
  int wakeFd = -1;

  ~State() {
    if (wakeFd >= 0) close(wakeFd);
  }
};

namespace {

using StatePtr = std::shared_ptr<NetOperation::State>;
using Clock = std::chrono::steady_clock;

// The calling thread's own record. It keeps the record's state alive after
// a stopper released the record while the thread still runs, so the stop is
// not forgotten; it also means a thread never takes the record of an ended
// thread whose id it was given again.
thread_local StatePtr t_current;

// Never destroyed: a worker that outlives its stopper may still look here
// while the process ends.
std::mutex& TableLock() {
  static auto* lock = new std::mutex;
  return *lock;
}

std::map<uint32_t, StatePtr>& Table() {
  static auto* table = new std::map<uint32_t, StatePtr>;
  return *table;
}

StatePtr Find(uint32_t threadId) {
  if (threadId == 0 || threadId == CurrentThreadId()) return t_current;
  std::lock_guard<std::mutex> lock(TableLock());
  auto it = Table().find(threadId);
  return it == Table().end() ? nullptr : it->second;
}

// Wake-up descriptors that records gave back unsignalled, for the next
// record's waits: a pass then neither opens nor closes one. As many are kept
// as waits usually run at once. Under the table lock.
std::vector<int>& SpareWakeFds() {
  static auto* spare = new std::vector<int>;
  return *spare;
}

size_t SpareWakeFdLimit() {
  static const size_t limit = 2 * static_cast<size_t>(bastrel::UsableCores());
  return limit;
}

// The calling thread's record with its wake-up descriptor open. Without a
// descriptor (the process ran out of them) waits still end within a slice.
StatePtr FindForWait() {
  StatePtr state = t_current;
  if (state && state->wakeFd < 0) {
    std::lock_guard<std::mutex> lock(TableLock());
    std::vector<int>& spare = SpareWakeFds();
    if (!state->aborted && !spare.empty()) {
      state->wakeFd = spare.back();
      spare.pop_back();
    } else {
      state->wakeFd = eventfd(state->aborted ? 1 : 0, EFD_CLOEXEC | EFD_NONBLOCK);
    }
  }
  return state;
}

void Signal(NetOperation::State& state) {
  // Called under the table lock, which also guards the opening of wakeFd.
  state.aborted = true;
  if (state.wakeFd >= 0) {
    uint64_t one = 1;
    ssize_t written = write(state.wakeFd, &one, sizeof one);
    (void)written;  // a full counter is readable already
  }
}

int RemainingMs(Clock::time_point deadline) {
  auto left = std::chrono::ceil<std::chrono::milliseconds>(deadline - Clock::now()).count();
  return left < 0 ? 0 : static_cast<int>(left);
}

short PlainWait(int fd, short events, int totalMs) {
  const auto deadline = Clock::now() + std::chrono::milliseconds(totalMs);
  int wait = totalMs;
  for (;;) {
    pollfd p{fd, events, 0};
    int n = poll(&p, 1, wait);
    if (n >= 0) {
      if (p.revents & POLLNVAL) throw ESocket(10038);
      return p.revents;
    }
    if (errno != EINTR) throw ESocket::FromErrno(errno);
    wait = RemainingMs(deadline);
  }
}

}  // namespace

uint32_t CurrentThreadId() {
  thread_local uint32_t id = static_cast<uint32_t>(syscall(SYS_gettid));
  return id;
}

NetOperation::NetOperation(int timeoutMs) : state_(std::make_shared<State>()) {
  state_->threadId = CurrentThreadId();
  state_->timeout = timeoutMs;
  t_current = state_;
  std::lock_guard<std::mutex> lock(TableLock());
  Table()[state_->threadId] = state_;
}

NetOperation::~NetOperation() {
  // Released by another thread, the state stays with its thread (t_current).
  if (t_current == state_) t_current.reset();
  std::lock_guard<std::mutex> lock(TableLock());
  auto it = Table().find(state_->threadId);
  // A newer record of a thread with the same id must stay registered.
  if (it != Table().end() && it->second == state_) Table().erase(it);
}

uint32_t NetOperation::ThreadId() const { return state_->threadId; }

int NetOperation::Timeout() const { return state_->timeout; }

void NetOperation::SetTimeout(int timeoutMs) { state_->timeout = timeoutMs; }

void NetOperation::Abort() {
  std::lock_guard<std::mutex> lock(TableLock());
  Signal(*state_);
}

void NetOperation::ReleaseWakeDescriptor() {
  int closing = -1;
  {
    std::lock_guard<std::mutex> lock(TableLock());
    if (state_->wakeFd < 0) return;
    // Only a descriptor that was never signalled (Signal writes under this
    // lock) is clean enough for another record.
    std::vector<int>& spare = SpareWakeFds();
    if (!state_->aborted && spare.size() < SpareWakeFdLimit())
      spare.push_back(state_->wakeFd);
    else
      closing = state_->wakeFd;
    state_->wakeFd = -1;
  }
  if (closing >= 0) close(closing);
}

bool IsNetOperationAborted(uint32_t threadId) {
  StatePtr state = Find(threadId);
  return state && state->aborted;
}

int GetNetOperationTimeout(uint32_t threadId) {
  StatePtr state = Find(threadId);
  return state ? state->timeout.load() : -1;
}

bool AbortNetOperation(uint32_t threadId) {
  if (threadId == 0) threadId = CurrentThreadId();
  std::lock_guard<std::mutex> lock(TableLock());
  auto it = Table().find(threadId);
  if (it == Table().end()) return false;
  Signal(*it->second);
  return true;
}

void ThrowIfNetOperationAborted() {
  if (IsNetOperationAborted()) throw std_error::TerminateEvent();
}

short WaitForDescriptor(int fd, short events, int totalMs) {
  if (totalMs < 0) totalMs = 0;
  StatePtr state = FindForWait();
  if (!state) return PlainWait(fd, events, totalMs);

  const auto deadline = Clock::now() + std::chrono::milliseconds(totalMs);
  for (;;) {
    if (state->aborted) throw std_error::TerminateEvent();
    const int remaining = RemainingMs(deadline);
    const int slice = state->timeout;
    const int wait = (slice > 0 && slice < remaining) ? slice : remaining;
    pollfd p[2] = {{fd, events, 0}, {state->wakeFd, POLLIN, 0}};
    int n = poll(p, state->wakeFd >= 0 ? 2 : 1, wait);
    if (n < 0) {
      if (errno == EINTR) continue;
      throw ESocket::FromErrno(errno);
    }
    if (state->aborted) throw std_error::TerminateEvent();
    if (p[0].revents & POLLNVAL) throw ESocket(10038);
    if (p[0].revents != 0) return p[0].revents;
    if (remaining == 0 || Clock::now() >= deadline) return 0;
  }
}
