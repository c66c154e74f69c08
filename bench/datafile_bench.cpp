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

#include "core/model/archive.h"
#include "core/model/global_manager.h"
#include "core/model/proto_item.h"

namespace {

constexpr int kGroups = 1000;
constexpr int kChecksPerGroup = 100;

// Resident bytes of this process.
double ResidentBytes() {
  long pages = 0, resident = 0;
  if (FILE* statm = std::fopen("/proc/self/statm", "r")) {
    if (std::fscanf(statm, "%ld %ld", &pages, &resident) != 2) resident = 0;
    std::fclose(statm);
  }
  return static_cast<double>(resident) * static_cast<double>(sysconf(_SC_PAGESIZE));
}

// The file of the installation, written record by record from items that
// are made with their ids (building it through NewItem would spend minutes
// looking for free ids).
const std::vector<uint8_t>& SavedModel() {
  static const std::vector<uint8_t> bytes = [] {
    GlobalManager scratch;
    scratch.SetPassiveMode(true);
    _data::Archive archive;
    archive << static_cast<uint32_t>(0);
    scratch.SaveProperties(archive);
    archive << static_cast<uint32_t>(kGroups * (kChecksPerGroup + 1) + 2);
    ItemPtr root = scratch.TopItem();
    const ObjectType types[] = {otPing, otPort, otHttp, otFtp};
    for (int g = 0; g < kGroups; ++g) root->as_group()->OnNewChild(2 + g * (kChecksPerGroup + 1));
    archive << static_cast<uint32_t>(otGroup);
    root->Save(archive);
    for (int g = 0; g < kGroups; ++g) {
      const uint32_t id = 2 + g * (kChecksPerGroup + 1);
      ItemPtr group = scratch.CreateItem(otGroup);
      group->set_id(id);
      group->set_parent_id(kRootGroupId);
      group->as_group()->put_name("Group " + std::to_string(g));
      for (int c = 0; c < kChecksPerGroup; ++c) group->as_group()->OnNewChild(id + 1 + c);
      archive << static_cast<uint32_t>(otGroup);
      group->Save(archive);
      for (int c = 0; c < kChecksPerGroup; ++c) {
        ItemPtr item = scratch.CreateItem(types[c % 4]);
        item->set_id(id + 1 + c);
        item->set_parent_id(id);
        IProtoItem* check = item->as_proto();
        check->put_Address4120("host-" + std::to_string(g) + "-" + std::to_string(c) + ".example.org");
        check->put_Description4121("check " + std::to_string(c) + " of group " + std::to_string(g));
        check->put_Interval4122(60 + c);
        archive << static_cast<uint32_t>(types[c % 4]);
        item->Save(archive);
      }
    }
    archive << static_cast<uint32_t>(otFilter);
    scratch.TopFilterItem()->Save(archive);
    return archive.Bytes();
  }();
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
    const double before = ResidentBytes();
    _data::Archive archive(bytes);
    state.ResumeTiming();
    manager->Load(archive);
    state.PauseTiming();
    // The first load shows what the heap had to grow by; later ones reuse
    // what the one before gave back.
    if (perCheck == 0) perCheck = (ResidentBytes() - before) / (kGroups * kChecksPerGroup);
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
