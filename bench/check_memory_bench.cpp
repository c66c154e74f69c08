// What a check costs in memory.
//
// BM_CheckHeap: a check's own data in the heap, N checks of one type made in
// a passive container, counted by a global operator new of this program
// (bytes asked for, blocks, and what glibc hands out for them) and by
// mallinfo2. No worker threads.
//
// BM_SleepingWorker: what a started check's worker adds once it passed and
// sleeps until its next pass (half pings of 127.0.0.1, half port checks of
// a local listener, as the scale bench runs them), in KB a worker: the
// resident memory, of which the thread stacks, the allocator's arenas (in
// use and free) and the C++ blocks still held. Run as root (for the raw ICMP
// sockets of the pings), pinned:
//
//   taskset -c 2,3 build/release/bench/check_memory_bench
#include <benchmark/benchmark.h>
#include <malloc.h>

#include <algorithm>
#include <atomic>
#include <cstdio>
#include <cstdlib>
#include <memory>
#include <new>
#include <vector>

#include "bench/loopback_listeners.h"
#include "bench/resident_bytes.h"
#include "core/engine/engine.h"
#include "core/engine/safe_thread.h"
#include "core/model/check_types.h"
#include "core/model/global_manager.h"
#include "tests/support/wait_for.h"

namespace {

std::atomic<long long> g_bytes{0};   // as asked for
std::atomic<long long> g_usable{0};  // as the allocator gave them
std::atomic<long long> g_blocks{0};

void* Counted(size_t size) {
  void* block = std::malloc(size == 0 ? 1 : size);
  if (block == nullptr) throw std::bad_alloc();
  g_bytes.fetch_add(static_cast<long long>(size), std::memory_order_relaxed);
  g_usable.fetch_add(static_cast<long long>(malloc_usable_size(block)), std::memory_order_relaxed);
  g_blocks.fetch_add(1, std::memory_order_relaxed);
  return block;
}

void Uncounted(void* block) {
  if (block == nullptr) return;
  g_usable.fetch_sub(static_cast<long long>(malloc_usable_size(block)), std::memory_order_relaxed);
  g_blocks.fetch_sub(1, std::memory_order_relaxed);
  std::free(block);
}

}  // namespace

void* operator new(size_t size) { return Counted(size); }
void* operator new[](size_t size) { return Counted(size); }
void operator delete(void* block) noexcept { Uncounted(block); }
void operator delete[](void* block) noexcept { Uncounted(block); }
void operator delete(void* block, size_t) noexcept { Uncounted(block); }
void operator delete[](void* block, size_t) noexcept { Uncounted(block); }

namespace {

// Arg: the check type (1 ping, 2 port, 4 HTTP).
void BM_CheckHeap(benchmark::State& state) {
  constexpr int kChecks = 10000;
  const auto type = static_cast<ObjectType>(state.range(0));
  double usable = 0, blocks = 0, arena = 0;
  for (auto _ : state) {
    auto manager = std::make_unique<GlobalManager>();
    manager->SetPassiveMode(true);
    const uint32_t group = manager->NewItem(kRootGroupId, otGroup);
    const uint32_t first = manager->NewItem(group, type);  // the type's shared parts exist before counting
    if (manager->GetItem(first)->type_id() != type) state.SkipWithError("the check was not made");
    const long long usableBefore = g_usable.load();
    const long long blocksBefore = g_blocks.load();
    const size_t arenaBefore = mallinfo2().uordblks;
    for (int i = 0; i < kChecks; ++i) manager->NewItem(group, type);
    usable = static_cast<double>(g_usable.load() - usableBefore) / kChecks;
    blocks = static_cast<double>(g_blocks.load() - blocksBefore) / kChecks;
    arena = static_cast<double>(mallinfo2().uordblks - arenaBefore) / kChecks;
    manager.reset();
  }
  state.counters["heap_bytes_per_check"] = usable;
  state.counters["blocks_per_check"] = blocks;
  state.counters["mallinfo_bytes_per_check"] = arena;
}
BENCHMARK(BM_CheckHeap)->Arg(otPing)->Arg(otPort)->Arg(otHttp)->Unit(benchmark::kMillisecond)->Iterations(1);

// Resident KB of the mappings of the size of a worker's stack (the pool of
// pass stacks, a few, has the same size).
double StackResidentKb() {
  double kb = 0;
  FILE* smaps = std::fopen("/proc/self/smaps", "r");
  if (smaps == nullptr) return 0;
  char line[512];
  bool stack = false;
  while (std::fgets(line, sizeof line, smaps) != nullptr) {
    unsigned long low = 0, high = 0;
    char perms[8] = {};
    if (std::sscanf(line, "%lx-%lx %7s", &low, &high, perms) == 3) {
      stack = high - low == SafeThread::kStackSize && perms[0] == 'r' && perms[1] == 'w';
      continue;
    }
    long value = 0;
    if (stack && std::sscanf(line, "Rss: %ld kB", &value) == 1) kb += static_cast<double>(value);
  }
  std::fclose(smaps);
  return kb;
}

// Arg: the number of checks.
void BM_SleepingWorker(benchmark::State& state) {
  const auto count = static_cast<int>(state.range(0));
  bench_support::RaiseFileLimit();
  InitEngine();
  bench_support::LoopbackListeners listeners(4, 8);
  for (auto _ : state) {
    auto manager = std::make_unique<GlobalManager>();
    manager->SetPassiveMode(false);
    std::vector<IProtoItem*> checks;
    for (int i = 0; i < count; ++i) {
      IProtoItem* check = nullptr;
      if (i % 2 == 0) {
        check = manager->GetProto(manager->NewItem(kRootGroupId, otPing));
        check->put_Address4120("127.0.0.1");
      } else {
        check = manager->GetProto(manager->NewItem(kRootGroupId, otPort));
        const auto& [address, port] = listeners.Target(i);
        check->put_Address4120(address);
        dynamic_cast<PortProto*>(check)->put_Port4141(port);
      }
      check->put_Interval4122(3600);
      check->put_State4541(stStarted);
      checks.push_back(check);
    }
    const double rss = bench::ResidentBytes() / 1024;
    const double stacks = StackResidentKb();
    const struct mallinfo2 heap = mallinfo2();
    const long long usable = g_usable.load();
    manager->FireInitialUpdate();
    const bool passed = support_test::WaitFor(
        [&] {
          return SafeThread::LiveWorkers() == checks.size() &&
                 std::all_of(checks.begin(), checks.end(),
                             [](IProtoItem* c) { return c->status() == osOk || c->status() == osError; });
        },
        std::chrono::seconds(300));
    if (!passed) state.SkipWithError("the checks did not all pass");
    const struct mallinfo2 after = mallinfo2();
    const double n = count;
    state.counters["kb_rss"] = (bench::ResidentBytes() / 1024 - rss) / n;
    state.counters["kb_stacks"] = (StackResidentKb() - stacks) / n;
    state.counters["kb_arenas"] = static_cast<double>(after.arena - heap.arena) / 1024 / n;
    state.counters["kb_in_use"] = static_cast<double>(after.uordblks - heap.uordblks) / 1024 / n;
    state.counters["kb_free"] = static_cast<double>(after.fordblks - heap.fordblks) / 1024 / n;
    state.counters["kb_new"] = static_cast<double>(g_usable.load() - usable) / 1024 / n;
    size_t failed = 0;
    for (IProtoItem* check : checks) failed += check->status() != osOk;
    state.counters["failed"] = static_cast<double>(failed);
    manager->BeginTerminate();
    manager->ContinueTerminate();
    SafeThread::WaitForWorkers(std::chrono::seconds(120));
    manager->EndTerminate();
  }
}
BENCHMARK(BM_SleepingWorker)->Arg(2000)->Unit(benchmark::kMillisecond)->Iterations(1);

}  // namespace

int main(int argc, char** argv) {
  benchmark::Initialize(&argc, argv);
  if (benchmark::ReportUnrecognizedArguments(argc, argv)) return 1;
  benchmark::RunSpecifiedBenchmarks();
  benchmark::Shutdown();
  return 0;
}
