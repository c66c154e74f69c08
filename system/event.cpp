/*
 * Implements waiting for flags on top of a shared mutex and condition variable. Set changes the
 * flag under the group's mutex and wakes the waiters; Wait turns its timeout into a deadline and
 * goes through WaitAny, which tests the flags under the same mutex before it blocks. Because test
 * and change share that lock, a Set cannot slip unnoticed between a waiter's test and its sleep.
 */
#include "system/event.h"

#include <limits>

#include "system/error.h"

namespace bastrel {

namespace {

class SystemClock final : public EventClock {
 public:
  TimePoint Now() const override { return std::chrono::steady_clock::now(); }
  void WaitUntil(std::unique_lock<std::mutex>& lock, const std::shared_ptr<EventGroup>& group,
                 TimePoint deadline) override {
    if (deadline == TimePoint::max()) {
      group->condition.wait(lock);
    } else {
      group->condition.wait_until(lock, deadline);
    }
  }
};

}  // namespace

EventClock& EventClock::System() {
  static SystemClock clock;
  return clock;
}

int64_t RemainingMs(const EventClock& clock, EventClock::TimePoint deadline) {
  if (deadline == EventClock::TimePoint::max()) return std::numeric_limits<int64_t>::max();
  // Rounded up, so 0.3 ms left counts as 1 and a caller that waits for the result does not wake
  // just before the deadline.
  const auto left = std::chrono::ceil<std::chrono::milliseconds>(deadline - clock.Now()).count();
  return left < 0 ? 0 : left;
}

EventClock::TimePoint DeadlineAfter(const EventClock& clock, int64_t ms) {
  const EventClock::TimePoint now = clock.Now();
  if (ms < 0) return EventClock::TimePoint::max();
  // Adding a huge ms to now would overflow the time point, so ms is first compared with the
  // milliseconds that still fit; from there on the wait has no limit.
  const auto room = std::chrono::duration_cast<std::chrono::milliseconds>(EventClock::TimePoint::max() - now).count();
  if (ms >= room) return EventClock::TimePoint::max();
  return now + std::chrono::milliseconds(ms);
}

Event::Event(bool manualReset, bool initiallySet, std::shared_ptr<EventGroup> group)
    : group_(group ? std::move(group) : std::make_shared<EventGroup>()), manual_(manualReset), set_(initiallySet) {}

void Event::Set() {
  std::lock_guard<std::mutex> lock(group_->mutex);
  set_ = true;
  // Every waiter of the group wakes: they may wait for different events.
  group_->condition.notify_all();
}

void Event::Reset() {
  std::lock_guard<std::mutex> lock(group_->mutex);
  set_ = false;
}

bool Event::IsSet() const {
  std::lock_guard<std::mutex> lock(group_->mutex);
  return set_;
}

bool Event::Take() {
  if (!set_) return false;
  if (!manual_) set_ = false;
  return true;
}

bool Event::TryWait() {
  std::lock_guard<std::mutex> lock(group_->mutex);
  return Take();
}

bool Event::Wait(int64_t timeoutMs, EventClock& clock) {
  return WaitAny({this}, DeadlineAfter(clock, timeoutMs), clock) == 0;
}

int Event::WaitAny(std::initializer_list<Event*> events, EventClock::TimePoint deadline, EventClock& clock) {
  if (events.size() == 0) throw std_error::InternalError("Event::WaitAny - no events");
  // Held by reference, so the events must outlive the call. Events built without a group each own
  // a separate one and cannot be waited for together.
  const std::shared_ptr<EventGroup>& group = (*events.begin())->group_;
  for (Event* event : events) {
    if (event->group_ != group) throw std_error::InternalError("Event::WaitAny - the events share no group");
  }
  std::unique_lock<std::mutex> lock(group->mutex);
  // Each wake-up tests all flags again: Set wakes every waiter, but an auto-reset event goes to
  // the first that gets the lock, and the others sleep on. Flags come before the deadline, so a
  // timeout of 0 still takes an event that is already set.
  for (;;) {
    int index = 0;
    for (Event* event : events) {
      if (event->Take()) return index;
      ++index;
    }
    if (deadline != EventClock::TimePoint::max() && clock.Now() >= deadline) return -1;
    clock.WaitUntil(lock, group, deadline);
  }
}

}  // namespace bastrel
