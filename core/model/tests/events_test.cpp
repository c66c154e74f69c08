// Item events: the road from any thread to the host's listener, the drop
// rules, autosave, passive mode, the runner and the three-stage termination.
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <chrono>
#include <thread>

#include "core/model/check_runner.h"
#include "core/model/filter_item.h"
#include "core/model/global_manager.h"
#include "core/model/proto_item.h"
#include "core/model/tests/item_test_support.h"
#include "tests/support/wait_for.h"

using item_test::DispatchAll;
using item_test::FakeEngine;
using item_test::RecordingListener;
using item_test::Without;

namespace {

// A filter that notes which changes it was told of, and on which thread.
class NotedFilter : public FilterItem {
 public:
  explicit NotedFilter(GlobalManager& manager) : FilterItem(manager) {}
  // Called by the manager for each changed item. The lock lets a call from a worker thread and a
  // read from the test thread overlap, and the calling thread is kept so that the test can check
  // where the filter was told.
  void OnPropChanged(uint32_t id) override {
    std::lock_guard<std::mutex> guard(lock_);
    told.push_back(id);
    thread = std::this_thread::get_id();
  }
  // Hands over the noted ids and leaves the list empty, so each expectation sees only what was
  // told since the previous call.
  std::vector<uint32_t> Told() {
    std::lock_guard<std::mutex> guard(lock_);
    return std::exchange(told, {});
  }
  std::mutex lock_;
  std::vector<uint32_t> told;
  std::thread::id thread;
};

// Plugged in through ItemClassOverride, so that NewItem with otFilter builds a NotedFilter and the
// test's dynamic_cast succeeds.
ICommonItem* MakeNotedFilter(GlobalManager& manager) { return new NotedFilter(manager); }

class Events : public ::testing::Test {
 protected:
  Events() {
    manager.listener = &listener;
    manager.SetPassiveMode(true);
  }

  IProtoItem* NewCheck() { return manager.GetProto(manager.NewItem(kRootGroupId, otPing)); }
  // Dispatches what is queued before taking the record. Tests also call it just to discard the
  // events of their own setup, such as the "new" event of a fresh check.
  std::vector<std::string> Heard() {
    DispatchAll(manager);
    return listener.Take();
  }

  // Declared before the manager, so it is destroyed after it: the manager keeps a plain pointer to
  // the listener.
  RecordingListener listener;
  GlobalManager manager;
};

TEST_F(Events, StatusAndStateChangesArePackedAsTheHostExpects) {
  IProtoItem* check = NewCheck();
  listener.Take();
  Heard();
  check->SetStatus(osOk);
  check->SetStatus(osError);
  check->SetState(stStarted);
  const uint32_t id = check->id();
  // In the status events p equals the old status. In the state event it is the status the check
  // has by then, 3 after osError.
  EXPECT_EQ(Without(Heard(), "command"), (std::vector<std::string>{bastrel::Format("status %u 0->2 p0", id),
                                                                   bastrel::Format("status %u 2->3 p2", id),
                                                                   bastrel::Format("state %u 0->1 p3", id)}));
}

TEST_F(Events, TheLParamOfAChangeFromOkToErrorIs0x02030002) {
  // Seen from a host that reads the raw numbers.
  class RawListener : public RecordingListener {
   public:
    // Packs the old value into the low word, the new one from bit 16 and p from bit 24. For 2->3
    // with p 2 that is 0x2 | 0x30000 | 0x2000000 = 0x02030002.
    void OnStatusChanged(uint32_t, uint32_t o, uint32_t n, uint32_t p) override { raw = o | n << 16 | p << 24; }
    uint32_t raw = 0;
  } raw;
  manager.listener = &raw;
  IProtoItem* check = NewCheck();
  check->SetStatus(osOk);
  // Delivers the 0->2 change by itself. The next dispatch then overwrites raw, so the value
  // compared is that of the change from ok to error.
  DispatchAll(manager);
  check->SetStatus(osError);
  DispatchAll(manager);
  EXPECT_EQ(raw.raw, 0x02030002u);
}

TEST_F(Events, ItemsArriveOnTheCreatingThreadInPostingOrder) {
  IProtoItem* check = NewCheck();
  // Drains the event of the new check, or the exact count of 400 below would be off.
  Heard();
  const uint32_t id = check->id();
  // Two threads post; each one's events keep their order.
  std::thread worker([&] {
    for (int i = 0; i < 200; ++i) manager.CmdUpdateStat(id);
  });
  std::thread other([&] {
    for (int i = 0; i < 200; ++i) manager.Fire_OnGroupRenamed(i);
  });
  worker.join();
  other.join();
  std::vector<std::string> heard = Heard();
  EXPECT_EQ(listener.LastThread(), std::this_thread::get_id());
  ASSERT_EQ(heard.size(), 400u);
  int renamed = 0;
  for (const std::string& event : heard) {
    // Only the renames carry a running number, so only their order can be checked. Update commands
    // from the other thread may fall anywhere between them, and the counter doubles as the next
    // expected number.
    if (event.rfind("renamed", 0) == 0) {
      EXPECT_EQ(event, "renamed " + std::to_string(renamed++));
    }
  }
  EXPECT_EQ(renamed, 200);

  std::string error;
  // The error has to be caught inside the thread: an exception that leaves a thread function ends
  // the whole process.
  std::thread stranger([&] {
    try {
      manager.DispatchEvents();
    } catch (const std_error::Error& e) {
      error = e.Message();
    }
  });
  stranger.join();
  EXPECT_THAT(error, ::testing::HasSubstr("GlobalManager::DispatchEvents - not the thread that created the manager"));
}

TEST_F(Events, TheWakeUpDescriptorTellsTheHostWhenEventsWait) {
  EXPECT_GE(manager.GetEventFd(), 0);
  Heard();
  EXPECT_FALSE(manager.WaitForEvents(0));
  std::thread poster([&] { manager.Fire_OnNewItem(7); });
  // True whether the event is posted before the wait begins or during it. The long limit only
  // matters if no event comes.
  EXPECT_TRUE(manager.WaitForEvents(30000));
  poster.join();
  EXPECT_EQ(Heard(), std::vector<std::string>{"new 7"});
  // Dispatching the event has also cleared the wake-up, so a wait without a delay finds nothing
  // again.
  EXPECT_FALSE(manager.WaitForEvents(0));
}

TEST_F(Events, TreeOperationsAreReported) {
  const uint32_t a = manager.NewItem(kRootGroupId, otGroup);
  const uint32_t b = manager.NewItem(kRootGroupId, otGroup);
  const uint32_t x = manager.NewItem(a, otPing);
  manager.Move(b, x);
  manager.DeleteItem(b);
  // A move is heard as a delete from the old parent followed by a "new" for the same id. Deleting
  // a group reports the group first and then its contents, here b from the root group 1 and then x
  // from b.
  EXPECT_EQ(Without(Heard(), "command"),
            (std::vector<std::string>{bastrel::Format("new %u", a), bastrel::Format("new %u", b),
                                      bastrel::Format("new %u", x), bastrel::Format("delete %u from %u", x, a),
                                      bastrel::Format("new %u", x), bastrel::Format("delete %u from 1", b),
                                      bastrel::Format("delete %u from %u", x, b)}));
}

TEST_F(Events, WithoutAListenerNothingIsQueued) {
  manager.listener = nullptr;
  IProtoItem* check = NewCheck();
  // The values alternate, so every pass is a real change that would be posted if there were a
  // listener.
  for (int i = 0; i < 100; ++i) check->SetStatus(i % 2 ? osOk : osError);
  manager.CmdUpdateStat(check->id());
  EXPECT_EQ(manager.GetPendingEventCount(), 0u);
}

TEST_F(Events, FiltersHearOfChangesOnTheHostThreadEvenWhenNothingIsPosted) {
  item_test::ItemClassOverride noted(otFilter, &MakeNotedFilter);
  auto* filter = dynamic_cast<NotedFilter*>(manager.GetItem(manager.NewItem(kRootFilterId, otFilter)).get());
  ASSERT_NE(filter, nullptr);
  IProtoItem* check = NewCheck();
  const uint32_t id = check->id();
  // Sets the error status beforehand, so that the worker's call below is a 3 -> 3 change: nothing
  // for the listener, yet still news for filters.
  check->SetStatus(osError);
  Heard();
  filter->Told();

  std::thread worker([&] { check->SetStatus(osError); });
  worker.join();
  EXPECT_TRUE(filter->Told().empty());               // not on the worker
  EXPECT_TRUE(Without(Heard(), "command").empty());  // 3 -> 3 posts nothing
  EXPECT_EQ(filter->Told(), std::vector<uint32_t>{id});
  EXPECT_EQ(filter->thread, std::this_thread::get_id());

  {
    // While this object lives, fired events are dropped rather than held back: neither the
    // listener nor the filter gets them.
    CIncrementer locked = manager.LockFires();
    manager.Fire_OnNewItem(id);
    manager.Fire_OnPropChanged(id);
    EXPECT_TRUE(Heard().empty());
    EXPECT_TRUE(filter->Told().empty());
    // A change made by the check itself reaches the filter even under the lock, unlike the
    // Fire_OnPropChanged call above.
    check->SetStatus(osOk);
    Heard();
    EXPECT_EQ(filter->Told(), std::vector<uint32_t>{id});
  }
  manager.Fire_OnPropChanged(id);
  EXPECT_EQ(Heard(), std::vector<std::string>{bastrel::Format("prop %u", id)});
  EXPECT_EQ(filter->Told(), std::vector<uint32_t>{id});

  // Many changes of one item before the host looks are one update.
  for (int i = 0; i < 50; ++i) check->SetStatus(i % 2 ? osOk : osError);
  Heard();
  EXPECT_EQ(filter->Told(), std::vector<uint32_t>{id});
}

TEST_F(Events, OneAutosaveRequestIsPendingAtATime) {
  IProtoItem* check = NewCheck();
  Heard();
  check->SetState(stStarted, true);
  check->SetState(stScheduled, true);
  std::vector<std::string> heard = Heard();
  EXPECT_EQ(std::count(heard.begin(), heard.end(), "command 1 0"), 1);
  // Delivery of the request is not enough to allow another. Further ones are refused with 0 until
  // BlockAutoSave(false) is called.
  EXPECT_EQ(manager.CmdAutosave(), 0);
  manager.BlockAutoSave(false);
  check->SetState(stStarted, true);
  heard = Heard();
  EXPECT_EQ(std::count(heard.begin(), heard.end(), "command 1 0"), 1);

  // A request nobody hears does not hold back the next one.
  manager.BlockAutoSave(false);
  {
    CIncrementer locked = manager.LockFires();
    // Returns 0 because the lock drops the request. It must not count as pending, or the call
    // after this block would be refused as well.
    EXPECT_EQ(manager.CmdAutosave(), 0);
  }
  EXPECT_EQ(manager.CmdAutosave(), 1);
  EXPECT_EQ(manager.CmdUpdateStat(9), 1);
  EXPECT_EQ(Heard(), (std::vector<std::string>{"command 1 0", "command 2 9"}));
}

TEST_F(Events, FreedIdsWaitUntilTheirEventsWereDelivered) {
  for (int i = 0; i < 4; ++i) manager.NewItem(kRootGroupId, otPing);
  ASSERT_TRUE(manager.DeleteItem(3));
  // GenNewId reserves nothing: it answers 6 and NewItem then gets the same 6. Id 3 is free but
  // held back while events about the deleted item are queued, since the host would take them for
  // news of a new item 3.
  EXPECT_EQ(manager.GenNewId(), 6u);
  EXPECT_EQ(manager.NewItem(kRootGroupId, otPing), 6u);
  DispatchAll(manager);
  EXPECT_EQ(manager.GenNewId(), 3u);
}

TEST_F(Events, BeginTerminateDropsEverythingFromThenOn) {
  IProtoItem* check = NewCheck();  // its "new" event still waits
  ASSERT_GT(manager.GetPendingEventCount(), 0u);
  manager.BeginTerminate();
  EXPECT_NE(manager.IsTerminating(), 0);
  EXPECT_EQ(manager.GetEventFd(), -1);
  check->SetStatus(osError);
  manager.Fire_OnNewItem(1);
  // Both the event that was waiting and the two changes made after BeginTerminate are gone.
  EXPECT_EQ(manager.GetPendingEventCount(), 0u);
  EXPECT_EQ(manager.DispatchEvents(), 0);
  EXPECT_TRUE(listener.Take().empty());
}

TEST_F(Events, ResetDropsItsOwnEventsAndEndsTerminating) {
  IProtoItem* check = NewCheck();
  check->Start();
  Heard();
  manager.Reset();
  EXPECT_EQ(manager.IsTerminating(), 0);
  EXPECT_TRUE(Without(Heard(), "command").empty());
  // The manager is usable again after Reset: a new event is queued and delivered as usual.
  manager.Fire_OnNewItem(5);
  EXPECT_EQ(Heard(), std::vector<std::string>{"new 5"});
}

TEST_F(Events, PassiveModeAndTheRunnersTimer) {
  GlobalManager active;
  active.SetPassiveMode(false);
  active.FireInitialUpdate();
  EXPECT_TRUE(active.GetRunner().IsTimerSet(CCheckRunner::kPoolTimer));
  active.SetPassiveMode(false);  // already active: the timer stays
  EXPECT_TRUE(active.GetRunner().IsTimerSet(CCheckRunner::kPoolTimer));
  // Entering passive mode leaves the timer running; only the change back to active mode stops it.
  active.SetPassiveMode(true);
  EXPECT_TRUE(active.GetRunner().IsTimerSet(CCheckRunner::kPoolTimer));
  active.SetPassiveMode(false);  // leaving passive mode stops it
  EXPECT_FALSE(active.GetRunner().IsTimerSet(CCheckRunner::kPoolTimer));
}

TEST_F(Events, TheInitialUpdateShowsStatesInPassiveModeAndStartsChecksInActiveMode) {
  IProtoItem* started = NewCheck();
  IProtoItem* held = NewCheck();
  started->put_State4541(stStarted);
  held->put_State4541(stHold);
  Heard();
  // In passive mode the update only sends events. The host hears the started check go 1->0, while
  // its stored state stays stStarted.
  manager.FireInitialUpdate();
  EXPECT_EQ(started->state(), stStarted);
  EXPECT_EQ(held->state(), stHold);
  std::vector<std::string> heard = Without(Heard(), "command");
  EXPECT_NE(std::find(heard.begin(), heard.end(), bastrel::Format("state %u 1->0 p0", started->id())), heard.end());
  // The held check was created last, and its event comes last.
  EXPECT_EQ(heard.back(), bastrel::Format("state %u 0->3 p0", held->id()));

  // Active without an engine: the failure to start is logged and the walk
  // goes on.
  item_test::LogCollector log;
  manager.SetPassiveMode(false);
  manager.FireInitialUpdate();
  EXPECT_TRUE(log.Contains("G|Global|The check engine is not available"));
  EXPECT_EQ(started->state(), stStopped);

  FakeEngine engine;
  // The failed start above left the check stopped, so its stored state is set again for the update
  // to have something to start.
  started->put_State4541(stStarted);
  manager.FireInitialUpdate();
  // The start completes on another thread, hence the wait. The held check is passed over and keeps
  // its state.
  EXPECT_TRUE(support_test::WaitFor([&] { return started->state() == stStarted && engine.ThreadOf(*started); }));
  EXPECT_EQ(held->state(), stHold);
  // The engine is a local and is destroyed before the fixture's manager, so the manager is
  // terminated while the engine still exists.
  manager.Terminate();
}

TEST_F(Events, TheInitialUpdateInStepsStartsEachCheckOnceAndPassesOverChecksGone) {
  FakeEngine engine;
  std::vector<IProtoItem*> checks;
  for (int i = 0; i < 6; ++i) {
    checks.push_back(NewCheck());
    checks.back()->put_State4541(stStarted);
  }
  manager.SetPassiveMode(false);
  GlobalManager::InitialUpdate update(manager);
  EXPECT_TRUE(manager.GetRunner().IsTimerSet(CCheckRunner::kPoolTimer));
  const size_t items = update.Remaining();
  // A step whose time is up still updates one item, so every call moves on.
  const auto past = std::chrono::steady_clock::now() - std::chrono::seconds(1);
  EXPECT_FALSE(update.Step(past));
  EXPECT_EQ(update.Remaining(), items - 1);
  // Deletes a check that the update still has on its list; the steps below must get past it
  // without failing.
  const uint32_t gone = checks.back()->id();
  checks.pop_back();
  ASSERT_TRUE(manager.DeleteItem(gone));
  // Counts the calls that returned false, beginning with the one above. The last call returns true
  // and is not counted.
  int steps = 1;
  while (!update.Step(past)) ++steps;
  EXPECT_GE(steps, 5);
  EXPECT_EQ(update.Remaining(), 0u);
  for (IProtoItem* check : checks) {
    ASSERT_TRUE(support_test::WaitFor([&] { return check->state() == stStarted; }));
    // Exactly one start per check shows that spreading the update over steps repeats none of them.
    EXPECT_EQ(engine.ThreadOf(*check)->starts_.load(), 1);
  }
  manager.Terminate();
}

TEST_F(Events, ADispatchWithATimeLimitLeavesTheRestQueued) {
  IProtoItem* check = NewCheck();
  Heard();
  for (int i = 0; i < 10; ++i) check->SetStatus(i % 2 ? osOk : osError);
  const size_t queued = manager.GetPendingEventCount();
  ASSERT_GE(queued, 10u);
  // The limit is already past, yet one event is delivered, so a host with little time still gets
  // ahead. The result is the number delivered: of 10 queued, 1 here and 9 in the call without a
  // limit.
  EXPECT_EQ(manager.DispatchEvents(std::chrono::steady_clock::now() - std::chrono::seconds(1)), 1);
  EXPECT_EQ(manager.GetPendingEventCount(), queued - 1);
  EXPECT_EQ(manager.DispatchEvents(), static_cast<int>(queued - 1));
}

TEST_F(Events, TerminationStopsEveryWorkerThenDropsTheItems) {
  FakeEngine engine;
  manager.SetPassiveMode(false);
  const uint32_t group = manager.NewItem(kRootGroupId, otGroup);
  // Holding the items by ItemPtr keeps them alive after the manager has dropped them, so they can
  // still be asked at the end.
  std::vector<ItemPtr> checks;
  for (int i = 0; i < 5; ++i) {
    checks.push_back(manager.GetItem(manager.NewItem(i % 2 ? group : kRootGroupId, otPing)));
    checks.back()->Start();
  }
  for (const ItemPtr& check : checks) {
    ASSERT_TRUE(support_test::WaitFor([&] { return check->as_proto()->state() == stStarted; }));
  }

  manager.BeginTerminate();
  EXPECT_EQ(manager.GetPendingEventCount(), 0u);
  // This stage stops the workers and leaves the checks stopped, but the items stay in the tree
  // until EndTerminate.
  manager.ContinueTerminate();
  for (const ItemPtr& check : checks) {
    auto thread = engine.ThreadOf(*check->as_proto());
    ASSERT_TRUE(thread);
    EXPECT_FALSE(thread->IsRunning());
    EXPECT_EQ(check->as_proto()->state(), stStopped);
  }
  // The two roots, plus one group and five checks. EndTerminate then removes the roots too, which
  // is why the count falls to 0.
  EXPECT_EQ(manager.GetCount(), 2u + 6u);
  manager.EndTerminate();
  EXPECT_EQ(manager.GetCount(), 0u);
  for (const ItemPtr& check : checks) EXPECT_FALSE(check->IsAttached());
}

TEST(Runner, ThePoolGrowsToAThirdOfTheRegisteredChecksAtMostTen) {
  // Pairs of registered checks and expected threads, the division rounding down: 2 / 3 gives 0, 7
  // / 3 gives 2, and 40 / 3 = 13 is cut to 10.
  const std::pair<int, int> cases[] = {{0, 0}, {2, 0}, {7, 2}, {30, 10}, {40, 10}};
  for (const auto& [registered, threads] : cases) {
    SCOPED_TRACE(registered);
    CCheckRunner runner;
    for (int i = 0; i < registered; ++i) runner.Register(i, nullptr);
    if (registered > 0) runner.Register(0, nullptr);  // again: replaces
    runner.OnTimer(2);                                // not the pool's timer
    EXPECT_EQ(runner.GetThreadCount(), 0);
    runner.OnTimer(CCheckRunner::kPoolTimer);
    // A second tick with the same number of checks adds no more threads.
    runner.OnTimer(CCheckRunner::kPoolTimer);
    EXPECT_EQ(runner.GetThreadCount(), threads);
    EXPECT_EQ(runner.GetRegisteredCount(), registered);
  }
  CCheckRunner runner;
  for (int i = 0; i < 6; ++i) runner.Register(i, nullptr);
  // Leaves five checks, so the pool gets 5 / 3 = 1 thread; with the sixth still counted it would
  // be 2.
  runner.Unregister(5);
  runner.SetTimer(CCheckRunner::kPoolTimer, 1000);
  const auto now = std::chrono::steady_clock::now();
  // The timer is not due yet, so nothing runs and the result is above zero. Passing the time in
  // lets the test jump two seconds ahead without sleeping.
  EXPECT_GT(runner.RunDueTimers(now), 0);
  EXPECT_EQ(runner.GetThreadCount(), 0);
  EXPECT_GE(runner.RunDueTimers(now + std::chrono::seconds(2)), 0);
  EXPECT_EQ(runner.GetThreadCount(), 1);
  runner.KillTimer(CCheckRunner::kPoolTimer);
  // With no timer left the result is -1, which sets it apart from the values of zero or more
  // returned while one is set.
  EXPECT_EQ(runner.RunDueTimers(now), -1);
}

TEST(PerformanceData, KeepsTheLastValuePerCounter) {
  CPerformanceData data;
  data.Add(CPerformanceCounter(4, 10));
  // Same counter as the line above, so 12 replaces 10 instead of being added to it.
  data.Add(CPerformanceCounter(4, 12));
  data.Add(CPerformanceCounter(5, 1));
  EXPECT_EQ(data.GetData(), (std::map<int32_t, int32_t>{{4, 12}, {5, 1}}));
  data.Reset();
  EXPECT_TRUE(data.GetData().empty());
}

}  // namespace
