// Helpers shared by the item, container and event tests: a listener that
// records what reaches the host, a stand-in for the engine's worker thread
// and a log collector.
#pragma once

#include <gtest/gtest.h>
#include <stdlib.h>
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <filesystem>
#include <functional>
#include <memory>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "core/model/check_thread.h"
#include "core/model/global_manager.h"
#include "core/model/proto_item.h"
#include "platform/logger/logger.h"
#include "system/error.h"
#include "system/text.h"

namespace item_test {

// Writes every event as one line, in the order the host sees them.
class RecordingListener : public IGlobalManagerEvents {
 public:
  void OnStatusChanged(uint32_t id, uint32_t o, uint32_t n, uint32_t p) override {
    Add(bastrel::Format("status %u %u->%u p%u", id, o, n, p));
  }
  void OnStateChanged(uint32_t id, uint32_t o, uint32_t n, uint32_t p) override {
    Add(bastrel::Format("state %u %u->%u p%u", id, o, n, p));
  }
  void OnPropChanged(uint32_t id) override { Add(bastrel::Format("prop %u", id)); }
  void OnNewItem(uint32_t id) override { Add(bastrel::Format("new %u", id)); }
  void OnDeleteItem(uint32_t id, uint32_t parent) override { Add(bastrel::Format("delete %u from %u", id, parent)); }
  void OnGroupRenamed(uint32_t id) override { Add(bastrel::Format("renamed %u", id)); }
  void OnFilterItemAppeared(uint32_t f, uint32_t i) override { Add(bastrel::Format("appeared %u in %u", i, f)); }
  void OnFilterItemGone(uint32_t f, uint32_t i) override { Add(bastrel::Format("gone %u from %u", i, f)); }
  void OnFilterGone(uint32_t f) override { Add(bastrel::Format("filter gone %u", f)); }
  void OnFilterRefresh(uint32_t f) override { Add(bastrel::Format("refresh %u", f)); }
  int OnCommand(uint32_t command, uint32_t argument) override {
    Add(bastrel::Format("command %u %u", command, argument));
    return 0;
  }

  std::vector<std::string> Take() {
    std::lock_guard<std::mutex> guard(lock_);
    return std::exchange(events_, {});
  }
  std::thread::id LastThread() const {
    std::lock_guard<std::mutex> guard(lock_);
    return thread_;
  }

 private:
  void Add(std::string event) {
    std::lock_guard<std::mutex> guard(lock_);
    thread_ = std::this_thread::get_id();
    events_.push_back(std::move(event));
  }

  mutable std::mutex lock_;
  std::vector<std::string> events_;
  std::thread::id thread_;
};

// Hands every queued event to the listener.
inline void DispatchAll(GlobalManager& manager) {
  while (manager.DispatchEvents() > 0) {
  }
}

// The events of a check, in order, without the command lines.
inline std::vector<std::string> Without(std::vector<std::string> events, const std::string& prefix) {
  std::erase_if(events, [&](const std::string& e) { return e.rfind(prefix, 0) == 0; });
  return events;
}

// The engine's worker thread, played by a thread that reports "started",
// counts the Check Now signals and waits to be stopped. Its report can be
// held back (HoldStarts) to show what a worker that has not yet begun does.
class FakeThread : public ICheckThread {
 public:
  FakeThread(IProtoItem& check, bool holdStarts) : check_(check), holdStarts_(holdStarts) {}
  ~FakeThread() override {
    std::lock_guard<std::mutex> guard(joinLock_);
    if (!worker_.joinable()) return;
    if (worker_.get_id() == std::this_thread::get_id()) {
      worker_.detach();
    } else {
      worker_.join();
    }
  }

  void StartThread(const ItemPtr& self, bool keepRemainingWait) override {
    std::lock_guard<std::mutex> guard(joinLock_);
    if (running_.load()) return;
    if (worker_.joinable()) worker_.join();
    starts_.fetch_add(1);
    lastKeep_.store(keepRemainingWait);
    {
      std::lock_guard<std::mutex> lock(lock_);
      stop_ = false;
    }
    running_.store(true);
    worker_ = std::thread([this, self = ItemPtr(self)]() mutable {
      {
        std::unique_lock<std::mutex> lock(lock_);
        stopped_.wait(lock, [this] { return !holdStarts_ || stop_; });
      }
      check_.SetState(stStarted, true);
      {
        std::unique_lock<std::mutex> lock(lock_);
        stopped_.wait(lock, [this] { return stop_; });
      }
      check_.SetState(stStopped, false);
      running_.store(false);
      self = nullptr;  // the last step: may destroy the check (and this)
    });
  }
  bool IsRunning() const override { return running_.load(); }
  void RequestStop() override {
    stopRequests_.fetch_add(1);
    std::lock_guard<std::mutex> lock(lock_);
    stop_ = true;
    stopped_.notify_all();
  }
  bool IsStopRequested() const override {
    std::lock_guard<std::mutex> lock(lock_);
    return stop_;
  }
  void WaitForStop() override {
    waits_.fetch_add(1);
    std::lock_guard<std::mutex> guard(joinLock_);
    if (!worker_.joinable() || worker_.get_id() == std::this_thread::get_id()) return;
    worker_.join();
  }
  void SignalCheckNow() override { checkNows_.fetch_add(1); }
  void HoldStarts(bool hold) {
    std::lock_guard<std::mutex> lock(lock_);
    holdStarts_ = hold;
    stopped_.notify_all();
  }

  std::atomic<int> starts_{0};
  std::atomic<int> stopRequests_{0};
  std::atomic<int> waits_{0};
  std::atomic<int> checkNows_{0};
  std::atomic<bool> lastKeep_{false};

 private:
  IProtoItem& check_;
  std::atomic<bool> running_{false};
  mutable std::mutex lock_;
  std::condition_variable stopped_;
  bool stop_ = false;
  bool holdStarts_;
  std::mutex joinLock_;
  std::thread worker_;
};

// Installs the fake engine for a test's lifetime and keeps its threads.
class FakeEngine {
 public:
  FakeEngine() {
    instance_ = this;
    previous_ = SetCheckThreadFactory(&Make);
  }
  ~FakeEngine() {
    SetCheckThreadFactory(previous_);
    instance_ = nullptr;
  }
  FakeEngine(const FakeEngine&) = delete;
  FakeEngine& operator=(const FakeEngine&) = delete;

  // Workers made from now on wait to report "started" until released.
  void HoldStarts(bool hold) { holdStarts_.store(hold); }

  std::shared_ptr<FakeThread> ThreadOf(const IProtoItem& check) {
    std::lock_guard<std::mutex> guard(lock_);
    for (auto& [item, thread] : threads_) {
      if (item == &check) return thread.lock();
    }
    return nullptr;
  }

 private:
  static std::shared_ptr<ICheckThread> Make(IProtoItem& check) {
    auto thread = std::make_shared<FakeThread>(check, instance_->holdStarts_.load());
    std::lock_guard<std::mutex> guard(instance_->lock_);
    instance_->threads_.emplace_back(&check, thread);
    return thread;
  }

  static inline FakeEngine* instance_ = nullptr;
  CheckThreadFactory previous_;
  std::atomic<bool> holdStarts_{false};
  std::mutex lock_;
  std::vector<std::pair<const IProtoItem*, std::weak_ptr<FakeThread>>> threads_;
};

// Collects what is logged while it lives.
class LogCollector : public Logger::CommonLogger {
 public:
  LogCollector() { Logger::LoggerManager::GetInstance()->RegisterLogger(this); }
  ~LogCollector() override { Logger::LoggerManager::GetInstance()->RemoveLogger(this); }
  bool LogEvent(Logger::LogItem* item) override {
    std::lock_guard<std::mutex> guard(lock_);
    messages_.push_back(std::string(1, item->Type()) + "|" + item->Category() + "|" + item->Message());
    return true;
  }
  using Logger::CommonLogger::LogEvent;
  std::vector<std::string> Messages() const {
    std::lock_guard<std::mutex> guard(lock_);
    return messages_;
  }
  bool Contains(const std::string& part) const {
    for (const std::string& message : Messages()) {
      if (message.find(part) != std::string::npos) return true;
    }
    return false;
  }

 private:
  mutable std::mutex lock_;
  std::vector<std::string> messages_;
};

// Puts a class in the container's factory for a test's lifetime.
class ItemClassOverride {
 public:
  ItemClassOverride(ObjectType type, ItemCreator creator)
      : type_(type), previous_(GlobalManager::RegisterItemClass(type, creator)) {}
  ~ItemClassOverride() { GlobalManager::RegisterItemClass(type_, previous_); }
  ItemClassOverride(const ItemClassOverride&) = delete;
  ItemClassOverride& operator=(const ItemClassOverride&) = delete;

 private:
  ObjectType type_;
  ItemCreator previous_;
};

}  // namespace item_test
