/*
 * Keeps a table of registered checks and a table of timers, and grows a pool of waiting threads
 * according to the size of the first. RunDueTimers drives the growth: it picks the due timers,
 * sets their next tick and hands each one to OnTimer, which adds the threads. One mutex, lock_,
 * guards all of this state and is not recursive, so a method must release it before it calls
 * another that locks.
 */
#include "core/model/check_runner.h"

#include <algorithm>

CCheckRunner::~CCheckRunner() {
  {
    std::lock_guard<std::mutex> guard(lock_);
    quitting_ = true;
    timers_.clear();
  }
  quit_.notify_all();
  // Joined after lock_ is released: each thread has to take it again to leave its wait.
  for (std::thread& thread : threads_) thread.join();
}

void CCheckRunner::SetTimer(uint32_t id, uint32_t periodMs) {
  std::lock_guard<std::mutex> guard(lock_);
  const std::chrono::milliseconds period(periodMs);
  timers_[id] = Timer{period, std::chrono::steady_clock::now() + period};
}

void CCheckRunner::KillTimer(uint32_t id) {
  std::lock_guard<std::mutex> guard(lock_);
  timers_.erase(id);
}

bool CCheckRunner::IsTimerSet(uint32_t id) const {
  std::lock_guard<std::mutex> guard(lock_);
  return timers_.count(id) != 0;
}

int CCheckRunner::RunDueTimers(std::chrono::steady_clock::time_point now) {
  std::vector<uint32_t> due;
  {
    std::lock_guard<std::mutex> guard(lock_);
    for (auto& [id, timer] : timers_) {
      if (timer.due > now) continue;
      due.push_back(id);
      // A late tick is not repeated for every period it missed.
      timer.due = now + timer.period;
    }
  }
  for (uint32_t id : due) OnTimer(id);

  std::lock_guard<std::mutex> guard(lock_);
  if (timers_.empty()) return -1;
  auto next = timers_.begin()->second.due;
  for (const auto& [id, timer] : timers_) next = std::min(next, timer.due);
  // Rounded up, so 0.4 ms left gives 1 and a caller that waits this long does not wake before the
  // tick.
  return static_cast<int>(std::max<int64_t>(0, std::chrono::ceil<std::chrono::milliseconds>(next - now).count()));
}

void CCheckRunner::OnTimer(uint32_t id) {
  if (id != kPoolTimer) return;
  std::lock_guard<std::mutex> guard(lock_);
  // 11 checks give 3 threads, 30 or more give 10, fewer than 3 give none. The pool does not shrink
  // when checks are removed.
  const size_t wanted = std::min<size_t>(kThreadLimit, items_.size() / 3);
  while (!quitting_ && threads_.size() < wanted) {
    threads_.emplace_back([this] {
      std::unique_lock<std::mutex> wait(lock_);
      quit_.wait(wait, [this] { return quitting_; });
    });
  }
}

void CCheckRunner::Register(uint32_t id, IProtoItem* item) {
  std::lock_guard<std::mutex> guard(lock_);
  items_[id] = Record{item, 0, 0};
}

void CCheckRunner::Unregister(uint32_t id) {
  std::lock_guard<std::mutex> guard(lock_);
  items_.erase(id);
}

int CCheckRunner::GetRegisteredCount() const {
  std::lock_guard<std::mutex> guard(lock_);
  return static_cast<int>(items_.size());
}

int CCheckRunner::GetThreadCount() const {
  std::lock_guard<std::mutex> guard(lock_);
  return static_cast<int>(threads_.size());
}
