#include "system/event.h"

#include <gtest/gtest.h>

#include <future>
#include <thread>

#include "system/error.h"
#include "tests/support/manual_clock.h"
#include "tests/support/wait_for.h"

using bastrel::Event;
using support_test::ManualClock;
using Ms = std::chrono::milliseconds;

TEST(Event, ManualStaysSetAutoIsTakenOnce) {
  Event manual(true);
  Event automatic(false, true);
  EXPECT_FALSE(manual.TryWait());
  manual.Set();
  EXPECT_TRUE(manual.TryWait());
  EXPECT_TRUE(manual.Wait(0));
  EXPECT_TRUE(manual.IsSet());
  manual.Reset();
  EXPECT_FALSE(manual.Wait(0));

  EXPECT_TRUE(automatic.IsSet());
  EXPECT_TRUE(automatic.Wait(0));
  EXPECT_FALSE(automatic.IsSet());
  EXPECT_FALSE(automatic.Wait(0));
}

TEST(Event, WaitAnyTakesTheFirstSetInOrder) {
  auto group = std::make_shared<bastrel::EventGroup>();
  Event stop(true, false, group);
  Event now(false, false, group);
  Event other(false);
  const auto at = bastrel::EventClock::TimePoint::min();  // look once
  EXPECT_EQ(Event::WaitAny({&stop, &now}, at), -1);
  now.Set();
  EXPECT_EQ(Event::WaitAny({&stop, &now}, at), 1);
  EXPECT_EQ(Event::WaitAny({&stop, &now}, at), -1) << "the auto-reset one was taken";
  now.Set();
  stop.Set();
  EXPECT_EQ(Event::WaitAny({&stop, &now}, at), 0);
  EXPECT_EQ(Event::WaitAny({&stop, &now}, at), 0) << "the manual one stays set";
  EXPECT_TRUE(now.IsSet());
  EXPECT_THROW(Event::WaitAny({&stop, &other}, at), std_error::InternalError);
}

TEST(Event, WaitsEndOnTheClockOrAtOnceOnASet) {
  ManualClock clock;
  Event event(false);
  auto timedOut = std::async(std::launch::async, [&] { return event.Wait(5000, clock); });
  ASSERT_TRUE(clock.WaitForWaiters(1));
  EXPECT_EQ(clock.NextWait(), Ms(5000));
  clock.Advance(Ms(4999));
  EXPECT_EQ(timedOut.wait_for(Ms(0)), std::future_status::timeout) << "1 ms is left";
  clock.Advance(Ms(1));
  EXPECT_FALSE(timedOut.get());

  // A set ends a wait without any time passing, even one without a limit.
  auto woken = std::async(std::launch::async, [&] { return event.Wait(-1, clock); });
  ASSERT_TRUE(support_test::WaitFor([&] { return clock.Waiters() != 0; }));
  ASSERT_EQ(clock.Waiters(), 1u);
  event.Set();
  EXPECT_TRUE(woken.get());
  EXPECT_FALSE(event.IsSet());
}
