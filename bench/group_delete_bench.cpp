// Deleting one group of N checks while a group of N other checks stays
// (each of them depending on a check of its own group): the time should
// grow with N, not with its square.
//
//   build-release/bench/group_delete_bench
#include <benchmark/benchmark.h>

#include <memory>

#include "core/model/global_manager.h"
#include "core/model/proto_item.h"

namespace {

void BM_DeleteGroup(benchmark::State& state) {
  const int count = static_cast<int>(state.range(0));
  for (auto _ : state) {
    state.PauseTiming();
    auto manager = std::make_unique<GlobalManager>();
    manager->SetPassiveMode(true);
    const uint32_t stays = manager->NewItem(kRootGroupId, otGroup);
    uint32_t first = 0;
    for (int i = 0; i < count; ++i) {
      const uint32_t id = manager->NewItem(stays, otPort);
      if (i == 0) first = id;
      id_collection deps;
      deps.Insert(first);
      if (i != 0) manager->GetProto(id)->SetDepsOk(deps);
    }
    const uint32_t goes = manager->NewItem(kRootGroupId, otGroup);
    for (int i = 0; i < count; ++i) manager->NewItem(goes, i % 2 == 0 ? otPing : otPort);
    state.ResumeTiming();
    manager->DeleteItem(goes);
    state.PauseTiming();
    manager.reset();
    state.ResumeTiming();
  }
  state.counters["checks"] = count;
}
BENCHMARK(BM_DeleteGroup)->Arg(1000)->Arg(5000)->Arg(20000)->Unit(benchmark::kMillisecond)->Iterations(1);

}  // namespace

BENCHMARK_MAIN();
