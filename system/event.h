// Events: a flag that threads wait for, set by another thread, over a mutex
// and a condition variable, so a wait ends the moment the event is set (no
// polling in slices).
//
// A manual-reset event stays set until Reset; an auto-reset event is reset
// by the one wait that takes it. Events that a thread waits for together
// (WaitAny) share one EventGroup: one lock and one condition for all of them.
//
// Waits are measured on an EventClock: the steady clock, or in tests a clock
// the test moves by hand.
#pragma once

#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <initializer_list>
#include <memory>
#include <mutex>

#include "system/handle.h"

namespace bastrel {

// The lock and the condition of one or more events.
struct EventGroup {
  std::mutex mutex;
  std::condition_variable condition;
};

class EventClock {
 public:
  using TimePoint = std::chrono::steady_clock::time_point;

  virtual ~EventClock() = default;
  virtual TimePoint Now() const = 0;
  // Blocks on the group's condition (lock holds the group's mutex) until the
  // condition is notified or deadline has passed on this clock. May return
  // early: callers test their condition again. TimePoint::max() waits
  // without a limit.
  virtual void WaitUntil(std::unique_lock<std::mutex>& lock, const std::shared_ptr<EventGroup>& group,
                         TimePoint deadline) = 0;

  // std::chrono::steady_clock.
  static EventClock& System();
};

class Event : public KernelObject {
 public:
  // A null group gives the event one of its own.
  explicit Event(bool manualReset, bool initiallySet = false, std::shared_ptr<EventGroup> group = nullptr);
  Event(const Event&) = delete;
  Event& operator=(const Event&) = delete;

  void Set();
  void Reset();
  // Whether the event is set; an auto-reset event stays set.
  bool IsSet() const;
  // A wait that does not block: true when the event was set (an auto-reset
  // event is then reset).
  bool TryWait();
  // Waits until the event is set or timeoutMs pass (negative: no limit);
  // true when it was set.
  bool Wait(int64_t timeoutMs, EventClock& clock = EventClock::System());

  // Waits until one of events is set or deadline passes. Events must share
  // one group; they are looked at in the order given, and the first one set
  // is taken (and reset, when it is auto-reset). Returns its index, or -1
  // when the deadline passed first.
  static int WaitAny(std::initializer_list<Event*> events, EventClock::TimePoint deadline,
                     EventClock& clock = EventClock::System());

  const std::shared_ptr<EventGroup>& Group() const { return group_; }

 private:
  // Caller holds the group's mutex.
  bool Take();

  std::shared_ptr<EventGroup> group_;
  const bool manual_;
  bool set_;
};

// Milliseconds from now to deadline on clock, at least 0; max() for a
// deadline of TimePoint::max().
int64_t RemainingMs(const EventClock& clock, EventClock::TimePoint deadline);
// now + ms, saturating at TimePoint::max(); a negative ms is max().
EventClock::TimePoint DeadlineAfter(const EventClock& clock, int64_t ms);

}  // namespace bastrel
