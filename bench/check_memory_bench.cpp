// What a check's own data costs in the heap: N checks of one type made in a
// passive container, counted by a global operator new of this program (bytes
// asked for, blocks, and what glibc hands out for them) and by mallinfo2.
// No worker threads: their stacks and arenas are counted elsewhere.
//
//   build/release/bench/check_memory_bench
#include <benchmark/benchmark.h>
#include <malloc.h>

#include <atomic>
#include <cstdlib>
#include <memory>
#include <new>

#include "core/model/global_manager.h"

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

}  // namespace

BENCHMARK_MAIN();
