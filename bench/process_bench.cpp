// What reading this computer's process list costs. Run by hand, from a
// release build:
//
//   build-release/bench/process_bench
//
// - Snapshot: the /proc walk alone; processes: how many it found.
// - List: the walk of the process list alone (each main thread's record).
// - Refresh: one ProcessManager::Refresh (the walk, the block and the copy
//   through the registry).
// - RefreshProcessList: the same of the process list alone.
// - Check: a whole process check's work: manager, name table, process list,
//   look-up; CheckWhole: the same with the whole data, as the check read it
//   before.
//
// Each runs with this process alone and with 10,000 more threads of its
// own asleep, as a service of 10,000 checks has them. Figures:
// docs/engine_scale.md.
#include <benchmark/benchmark.h>
#include <pthread.h>
#include <stdlib.h>
#include <unistd.h>

#include <condition_variable>
#include <filesystem>
#include <mutex>
#include <string>
#include <vector>

#include "platform/perfdata/proc_snapshot.h"
#include "processes/process_manager.h"

namespace {

// Private hives, so that the benchmark never touches the machine's own.
struct Hives {
  Hives() {
    char pattern[] = "/tmp/corvane-bench-XXXXXX";
    dir = mkdtemp(pattern);
    setenv("CORVANE_USER_HIVE", (dir + "/user.db").c_str(), 1);
    setenv("CORVANE_MACHINE_HIVE", (dir + "/machine.db").c_str(), 1);
  }
  ~Hives() { std::filesystem::remove_all(dir); }
  std::string dir;
};

// Threads of this process that sleep until it goes.
class Sleepers {
 public:
  explicit Sleepers(int count) {
    pthread_attr_t attr;
    pthread_attr_init(&attr);
    pthread_attr_setstacksize(&attr, 64 * 1024);
    for (int i = 0; i < count; ++i) {
      pthread_t thread;
      if (pthread_create(&thread, &attr, &Sleep, this) != 0) break;
      threads_.push_back(thread);
    }
    pthread_attr_destroy(&attr);
  }
  ~Sleepers() {
    {
      std::lock_guard<std::mutex> guard(lock_);
      done_ = true;
    }
    wake_.notify_all();
    for (pthread_t thread : threads_) pthread_join(thread, nullptr);
  }

 private:
  static void* Sleep(void* self) {
    auto* sleepers = static_cast<Sleepers*>(self);
    std::unique_lock<std::mutex> guard(sleepers->lock_);
    sleepers->wake_.wait(guard, [&] { return sleepers->done_; });
    return nullptr;
  }
  std::mutex lock_;
  std::condition_variable wake_;
  bool done_ = false;
  std::vector<pthread_t> threads_;
};

void Snapshot(benchmark::State& state) {
  Sleepers sleepers(static_cast<int>(state.range(0)));
  size_t processes = 0;
  for (auto _ : state) processes = perfdata::TakeSnapshot().processes.size();
  state.counters["processes"] = static_cast<double>(processes);
}
BENCHMARK(Snapshot)->Arg(0)->Arg(10000)->Unit(benchmark::kMillisecond);

void List(benchmark::State& state) {
  Sleepers sleepers(static_cast<int>(state.range(0)));
  size_t processes = 0;
  for (auto _ : state) processes = perfdata::ListProcesses().processes.size();
  state.counters["processes"] = static_cast<double>(processes);
}
BENCHMARK(List)->Arg(0)->Arg(10000)->Unit(benchmark::kMillisecond);

void Refresh(benchmark::State& state) {
  Sleepers sleepers(static_cast<int>(state.range(0)));
  Hives hives;
  kestrin::ProcessManager manager;
  for (auto _ : state) manager.Refresh();
}
BENCHMARK(Refresh)->Arg(0)->Arg(10000)->Unit(benchmark::kMillisecond);

void RefreshProcessList(benchmark::State& state) {
  Sleepers sleepers(static_cast<int>(state.range(0)));
  Hives hives;
  kestrin::ProcessManager manager;
  for (auto _ : state) manager.RefreshProcessList();
}
BENCHMARK(RefreshProcessList)->Arg(0)->Arg(10000)->Unit(benchmark::kMillisecond);

void Checks(benchmark::State& state, void (kestrin::ProcessManager::*refresh)()) {
  Sleepers sleepers(static_cast<int>(state.range(0)));
  Hives hives;
  for (auto _ : state) {
    kestrin::ProcessManager manager;
    (manager.*refresh)();
    benchmark::DoNotOptimize(manager.CheckProcessExists(static_cast<unsigned long>(getpid())));
  }
}
void Check(benchmark::State& state) { Checks(state, &kestrin::ProcessManager::RefreshProcessList); }
void CheckWhole(benchmark::State& state) { Checks(state, &kestrin::ProcessManager::Refresh); }
BENCHMARK(Check)->Arg(0)->Arg(10000)->Unit(benchmark::kMillisecond);
BENCHMARK(CheckWhole)->Arg(0)->Arg(10000)->Unit(benchmark::kMillisecond);

}  // namespace

BENCHMARK_MAIN();
