// The data file of a large installation: 100,000 checks in 1,000 groups.
// Save (to memory, and to disk through the atomic replace) and load times,
// the resident memory a loaded check costs, and the time to build a model
// item by item.
//
//   build-release/bench/datafile_bench
#include <benchmark/benchmark.h>
#include <stdlib.h>
#include <unistd.h>

#include <cstdio>
#include <filesystem>
#include <memory>
#include <string>

#include "bench/resident_bytes.h"
#include "core/model/archive.h"
#include "core/model/global_manager.h"
#include "core/model/proto_item.h"
#include "tests/support/large_model.h"

namespace {

constexpr int kGroups = 1000;
constexpr int kChecksPerGroup = 100;

// The file of the installation.
const std::vector<uint8_t>& SavedModel() {
  static const std::vector<uint8_t> bytes = support_test::MakeLargeDataFile(kGroups, kChecksPerGroup);
  return bytes;
}

GlobalManager& Model() {
  static GlobalManager* model = [] {
    auto* made = new GlobalManager();
    made->SetPassiveMode(true);
    _data::Archive archive(SavedModel());
    made->Load(archive);
    return made;
  }();
  return *model;
}

void BM_SaveToMemory(benchmark::State& state) {
  GlobalManager& model = Model();
  size_t size = 0;
  for (auto _ : state) {
    _data::Archive archive;
    model.Save(archive);
    size = archive.Bytes().size();
  }
  state.counters["file_MB"] = static_cast<double>(size) / 1e6;
}
BENCHMARK(BM_SaveToMemory)->Unit(benchmark::kMillisecond)->Iterations(5);

void BM_SaveFile(benchmark::State& state) {
  GlobalManager& model = Model();
  char pattern[] = "/tmp/corvane-bench-XXXXXX";
  const std::string dir = ::mkdtemp(pattern);
  const std::string path = dir + "/large.kvd";
  for (auto _ : state) model.SaveDataFile(path, "bench");
  std::filesystem::remove_all(dir);
}
BENCHMARK(BM_SaveFile)->Unit(benchmark::kMillisecond)->Iterations(5);

void BM_Load(benchmark::State& state) {
  const std::vector<uint8_t>& bytes = SavedModel();
  double perCheck = 0;
  for (auto _ : state) {
    state.PauseTiming();
    auto manager = std::make_unique<GlobalManager>();
    manager->SetPassiveMode(true);
    const double before = bench::ResidentBytes();
    _data::Archive archive(bytes);
    state.ResumeTiming();
    manager->Load(archive);
    state.PauseTiming();
    // The first load shows what the heap had to grow by; later ones reuse
    // what the one before gave back.
    if (perCheck == 0) perCheck = (bench::ResidentBytes() - before) / (kGroups * kChecksPerGroup);
    if (manager->GetCount() != static_cast<unsigned>(kGroups * (kChecksPerGroup + 1) + 2)) {
      state.SkipWithError("the model did not load whole");
    }
    manager.reset();
    state.ResumeTiming();
  }
  state.counters["resident_bytes_per_check"] = perCheck;
}
BENCHMARK(BM_Load)->Unit(benchmark::kMillisecond)->Iterations(3);

// Building a model item by item, as the bulk wizards do: N new checks in
// groups of 100 through NewItem, each taking the lowest free id.
void BM_NewItems(benchmark::State& state) {
  const auto count = static_cast<int>(state.range(0));
  for (auto _ : state) {
    state.PauseTiming();
    auto manager = std::make_unique<GlobalManager>();
    manager->SetPassiveMode(true);
    state.ResumeTiming();
    uint32_t group = kRootGroupId;
    for (int i = 0; i < count; ++i) {
      if (i % 100 == 0) group = manager->NewItem(kRootGroupId, otGroup);
      manager->NewItem(group, otPing);
    }
    state.PauseTiming();
    manager.reset();
    state.ResumeTiming();
  }
  state.counters["us_per_item"] = benchmark::Counter(
      static_cast<double>(count), benchmark::Counter::kIsIterationInvariantRate | benchmark::Counter::kInvert);
}
BENCHMARK(BM_NewItems)->Arg(10000)->Arg(40000)->Unit(benchmark::kMillisecond)->Iterations(1);

}  // namespace

BENCHMARK_MAIN();
