// What reading this computer's process list costs. Run by hand, from a
// release build:
//
//   build-release/bench/process_bench
//
// - Snapshot: the /proc walk alone; processes: how many it found.
// - Refresh: one ProcessManager::Refresh (the walk, the block and the copy
//   through the registry), as the process check does on every test.
// - Check: a whole process check's work: manager, name table, refresh, look-up.
#include <benchmark/benchmark.h>
#include <stdlib.h>
#include <unistd.h>

#include <filesystem>
#include <string>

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

void Snapshot(benchmark::State& state) {
  size_t processes = 0;
  for (auto _ : state) processes = perfdata::TakeSnapshot().processes.size();
  state.counters["processes"] = static_cast<double>(processes);
}
BENCHMARK(Snapshot)->Unit(benchmark::kMillisecond);

void Refresh(benchmark::State& state) {
  Hives hives;
  kestrin::ProcessManager manager;
  for (auto _ : state) manager.Refresh();
}
BENCHMARK(Refresh)->Unit(benchmark::kMillisecond);

void Check(benchmark::State& state) {
  Hives hives;
  for (auto _ : state) {
    kestrin::ProcessManager manager;
    manager.Refresh();
    benchmark::DoNotOptimize(manager.CheckProcessExists(static_cast<unsigned long>(getpid())));
  }
}
BENCHMARK(Check)->Unit(benchmark::kMillisecond);

}  // namespace

BENCHMARK_MAIN();
