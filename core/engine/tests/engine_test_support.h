// Helpers of the worker tests: a check whose test the test writes, and a
// container running in active mode on a clock the test moves by hand.
#pragma once

#include <gtest/gtest.h>

#include <atomic>
#include <functional>
#include <mutex>
#include <string>
#include <vector>

#include "core/engine/engine.h"
#include "core/engine/safe_thread.h"
#include "core/model/check_types.h"
#include "core/model/global_manager.h"
#include "core/model/tests/item_test_support.h"
#include "tests/support/manual_clock.h"
#include "tests/support/temporary_hives.h"
#include "tests/support/wait_for.h"

namespace engine_test {

// A check whose test is a function the test sets. It counts its tests and
// its failure and restoration hooks (with the first-failure flags).
class ScriptedCheck : public CheckProto<_data::PingData, otPing> {
 public:
  using Body = std::function<void(ScriptedCheck&)>;

  explicit ScriptedCheck(GlobalManager& manager) : CheckProto(manager) { ++alive; }
  ~ScriptedCheck() override { --alive; }

  std::string GetTypeName() const override { return "TEST"; }

  void SetBody(Body body) {
    std::lock_guard<std::mutex> guard(lock_);
    body_ = std::move(body);
  }
  void RunCheck() override {
    Body body;
    {
      std::lock_guard<std::mutex> guard(lock_);
      body = body_;
    }
    runs.fetch_add(1);
    if (body) body(*this);
  }
  void OnFailed(bool first) override {
    {
      std::lock_guard<std::mutex> guard(lock_);
      failed_.push_back(first);
    }
    if (onHook) onHook();
    IProtoItem::OnFailed(first);
  }
  void OnRestored() override {
    restored.fetch_add(1);
    if (onHook) onHook();
    IProtoItem::OnRestored();
  }
  std::vector<bool> Failed() const {
    std::lock_guard<std::mutex> guard(lock_);
    return failed_;
  }

  std::atomic<int> runs{0};
  std::atomic<int> restored{0};
  // Run on the worker inside the hooks (set before the check starts).
  std::function<void()> onHook;
  static inline std::atomic<int> alive{0};

 private:
  mutable std::mutex lock_;
  Body body_;
  std::vector<bool> failed_;
};

inline ICommonItem* MakeScripted(GlobalManager& manager) { return new ScriptedCheck(manager); }

// A test body that fails with text.
inline ScriptedCheck::Body Fails(const char* text) {
  return [text](ScriptedCheck&) { throw std_error::Error(text, 0, std_error::SEVERITY_ERROR); };
}

// Active mode with the engine installed, the worker's waits on a manual
// clock and a first pause of kFirstPause ms.
class ActiveEngine : public ::testing::Test {
 protected:
  static constexpr std::chrono::milliseconds kFirstPause{123};

  ActiveEngine() {
    previousFactory_ = GetCheckThreadFactory();
    InitEngine();
    previousClock_ = SafeThread::SetClock(&clock);
    previousPause_ = SafeThread::SetFirstPauseSource([] { return static_cast<uint32_t>(kFirstPause.count()); });
    manager.SetPassiveMode(false);
  }
  ~ActiveEngine() override {
    // Every worker ends before the container (and the clock) it uses goes.
    SafeThread::SignalTerminate();
    EXPECT_TRUE(SafeThread::WaitForWorkers(std::chrono::seconds(30))) << "a worker did not end";
    manager.Terminate();
    SafeThread::SetClock(previousClock_);
    SafeThread::SetFirstPauseSource(previousPause_);
    SetCheckThreadFactory(previousFactory_);
  }

  template <class T>
  T* New(ObjectType type) {
    return dynamic_cast<T*>(manager.GetProto(manager.NewItem(kRootGroupId, type)));
  }

  // One pass of a check through its worker (its first pause let run out;
  // the test itself waits in real time), then stopped again: the status
  // and "Last Error" of that pass.
  std::pair<ObjectStatus, std::string> RunOnce(IProtoItem* check) {
    check->Start();
    EXPECT_EQ(clock.AdvanceToNext(), kFirstPause);
    EXPECT_TRUE(support_test::WaitFor([&] { return check->status() == osOk || check->status() == osError; }));
    std::pair<ObjectStatus, std::string> result{check->status(), check->get_LastError4125()};
    check->Stop();
    return result;
  }

  support_test::ManualClock clock;
  support_test::TemporaryHives hives;
  GlobalManager manager;

 private:
  CheckThreadFactory previousFactory_;
  bastrel::EventClock* previousClock_;
  SafeThread::PauseSource previousPause_;
};

// The scripted check as the type made for "ping".
class EngineFixture : public ActiveEngine {
 protected:
  EngineFixture() : scripted_(otPing, &MakeScripted) {}

  ScriptedCheck* NewCheck(ScriptedCheck::Body body = nullptr) {
    auto* check = New<ScriptedCheck>(otPing);
    check->put_Address4120("host");
    check->put_Interval4122(60);
    check->put_IntervalOnError4290(120);
    check->put_IntervalOnErrorAsOk4291(false);
    check->SetBody(std::move(body));
    return check;
  }

 private:
  item_test::ItemClassOverride scripted_;
};

// Lets the wait a worker is in (or is about to begin) run out; returns its
// length in ms, -1 when no worker came to wait.
inline int64_t ElapseWait(support_test::ManualClock& clock) { return clock.AdvanceToNext().count(); }

}  // namespace engine_test
