// The runner that the item container owns, and the map of sampled counter
// values.
#pragma once

#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <map>
#include <mutex>
#include <thread>
#include <vector>

class IProtoItem;

// Keeps a registry of checks and, once its timer runs, a pool of idle
// threads sized to it: every tick the pool grows towards one thread per
// three registered checks, at most ten. The pool's threads wait for the
// runner's end and do no work of their own.
//
// Timers run on the thread that created the container: the container's
// event dispatch calls RunDueTimers.
class CCheckRunner {
 public:
  static constexpr int kThreadLimit = 10;
  // The pool's timer, started with a period of 1000 ms when the checks start.
  static constexpr uint32_t kPoolTimer = 1;

  CCheckRunner() = default;
  ~CCheckRunner();
  CCheckRunner(const CCheckRunner&) = delete;
  CCheckRunner& operator=(const CCheckRunner&) = delete;

  // Starts (or restarts) timer id with a period; KillTimer stops it.
  void SetTimer(uint32_t id, uint32_t periodMs);
  void KillTimer(uint32_t id);
  bool IsTimerSet(uint32_t id) const;
  // Runs OnTimer for every timer that is due at now and schedules its next
  // tick. Returns the milliseconds until the next tick, -1 when no timer runs.
  int RunDueTimers(std::chrono::steady_clock::time_point now);
  // One tick of timer id; ids other than kPoolTimer are ignored.
  void OnTimer(uint32_t id);

  // Adds id (replacing an older record of it) or removes it.
  void Register(uint32_t id, IProtoItem* item);
  void Unregister(uint32_t id);
  int GetRegisteredCount() const;
  int GetThreadCount() const;

 private:
  struct Record {
    IProtoItem* item = nullptr;
    uint32_t word1 = 0;
    uint32_t word2 = 0;
  };
  struct Timer {
    std::chrono::milliseconds period;
    std::chrono::steady_clock::time_point due;
  };

  mutable std::mutex lock_;
  std::map<uint32_t, Record> items_;
  std::map<uint32_t, Timer> timers_;
  std::vector<std::thread> threads_;
  std::condition_variable quit_;
  bool quitting_ = false;
};

// One sampled counter.
class CPerformanceCounter {
 public:
  CPerformanceCounter(int32_t id, int32_t value) : id_(id), value_(value) {}
  int32_t GetId() const { return id_; }
  int32_t GetValue() const { return value_; }

 private:
  int32_t id_;
  int32_t value_;
};

// The last value of each counter, by the counter's identifier.
class CPerformanceData {
 public:
  CPerformanceData() = default;
  virtual ~CPerformanceData() = default;

  // Keeps the counter's value, replacing an older one of the same id.
  void Add(const CPerformanceCounter& counter) { data_[counter.GetId()] = counter.GetValue(); }
  const std::map<int32_t, int32_t>& GetData() const { return data_; }
  void Reset() { data_.clear(); }

 private:
  std::map<int32_t, int32_t> data_;
};
