// A clock for event waits that only the test moves. Threads that wait on it
// register their deadlines, so the test can wait until a thread is waiting,
// read how long it wants to wait and move time forward to the next deadline.
#pragma once

#include <algorithm>
#include <atomic>
#include <chrono>
#include <condition_variable>
#include <list>
#include <memory>
#include <mutex>
#include <optional>

#include "system/event.h"

namespace support_test {

class ManualClock : public bastrel::EventClock {
 public:
  using Ms = std::chrono::milliseconds;

  TimePoint Now() const override { return TimePoint(std::chrono::nanoseconds(now_.load())); }

  void WaitUntil(std::unique_lock<std::mutex>& lock, const std::shared_ptr<bastrel::EventGroup>& group,
                 TimePoint deadline) override {
    std::list<Waiter>::iterator me;
    {
      std::lock_guard<std::mutex> guard(lock_);
      // Time may have moved between the caller's look at Now and here.
      if (deadline != TimePoint::max() && Now() >= deadline) return;
      me = waiters_.insert(waiters_.end(), Waiter{group, deadline});
      changed_.notify_all();
    }
    group->condition.wait(lock);
    std::lock_guard<std::mutex> guard(lock_);
    waiters_.erase(me);
    changed_.notify_all();
  }

  // Moves time forward, wakes every waiter to look at it and waits (in real
  // time) until those whose deadline has come have stopped waiting, so the
  // next look at the waiters sees only new waits.
  void Advance(Ms step) {
    now_.fetch_add(std::chrono::duration_cast<std::chrono::nanoseconds>(step).count());
    std::vector<std::shared_ptr<bastrel::EventGroup>> groups;
    {
      std::lock_guard<std::mutex> guard(lock_);
      for (const Waiter& waiter : waiters_) groups.push_back(waiter.group);
    }
    for (const auto& group : groups) {
      { std::lock_guard<std::mutex> wake(group->mutex); }
      group->condition.notify_all();
    }
    std::unique_lock<std::mutex> guard(lock_);
    changed_.wait_for(guard, std::chrono::seconds(30), [&] {
      return std::none_of(waiters_.begin(), waiters_.end(), [&](const Waiter& w) { return w.deadline <= Now(); });
    });
  }

  size_t Waiters() const {
    std::lock_guard<std::mutex> guard(lock_);
    return waiters_.size();
  }

  // Waits (in real time, up to bound) until at least n threads wait on a
  // deadline (waits without one do not count).
  bool WaitForWaiters(size_t n, std::chrono::seconds bound = std::chrono::seconds(30)) {
    std::unique_lock<std::mutex> guard(lock_);
    return changed_.wait_for(guard, bound, [&] { return TimedWaiters() >= n; });
  }

  // Waits until nobody waits on a deadline any more.
  bool WaitForNoWaiters(std::chrono::seconds bound = std::chrono::seconds(30)) {
    std::unique_lock<std::mutex> guard(lock_);
    return changed_.wait_for(guard, bound, [&] { return TimedWaiters() == 0; });
  }

  // How long the earliest waiter still has to wait; empty when none waits.
  std::optional<Ms> NextWait() const {
    std::lock_guard<std::mutex> guard(lock_);
    std::optional<Ms> next;
    for (const Waiter& waiter : waiters_) {
      if (waiter.deadline == TimePoint::max()) continue;
      Ms left = std::chrono::duration_cast<Ms>(waiter.deadline - Now());
      if (left < Ms(0)) left = Ms(0);
      if (!next || left < *next) next = left;
    }
    return next;
  }

  // Waits for a waiter, moves time to the earliest deadline and returns
  // how far that was; -1 ms when no thread came to wait within the bound.
  Ms AdvanceToNext(std::chrono::seconds bound = std::chrono::seconds(30)) {
    if (!WaitForWaiters(1, bound)) return Ms(-1);
    std::optional<Ms> next = NextWait();
    if (!next) return Ms(-1);
    Advance(*next);
    return *next;
  }

 private:
  struct Waiter {
    std::shared_ptr<bastrel::EventGroup> group;
    TimePoint deadline;
  };

  size_t TimedWaiters() const {
    return static_cast<size_t>(std::count_if(waiters_.begin(), waiters_.end(),
                                             [](const Waiter& w) { return w.deadline != TimePoint::max(); }));
  }

  // Far from the clock's epoch, so deadlines before "now" stay representable.
  std::atomic<int64_t> now_{std::chrono::duration_cast<std::chrono::nanoseconds>(std::chrono::hours(1)).count()};
  mutable std::mutex lock_;
  std::condition_variable changed_;
  std::list<Waiter> waiters_;
};

}  // namespace support_test
