// The group tree of a large installation (100,000 checks in 1,000 groups):
// the time to build the tree model and show it in a view the first time,
// and the resident memory the tree adds per check.
//
//   QT_QPA_PLATFORM=offscreen build/release/bench/hierarchy_tree_bench
#include <benchmark/benchmark.h>
#include <unistd.h>

#include <QApplication>
#include <cstdio>
#include <memory>

#include "bench/resident_bytes.h"
#include "core/dialogs/hierarchy/hierarchy_tree_ctrl.h"
#include "tests/support/large_model.h"

namespace {

constexpr int kGroups = 1000;
constexpr int kChecksPerGroup = 100;

GlobalManager& Model() {
  static GlobalManager* model = [] {
    auto* made = new GlobalManager();
    support_test::LoadDataFile(*made, support_test::MakeLargeDataFile(kGroups, kChecksPerGroup));
    return made;
  }();
  return *model;
}

// Built, expanded and painted once, as the picker opens.
void BM_BuildAndShow(benchmark::State& state) {
  GlobalManager& model = Model();
  double perCheck = 0;
  for (auto _ : state) {
    state.PauseTiming();
    const double before = bench::ResidentBytes();
    state.ResumeTiming();
    auto tree = std::make_unique<CHierarchyTreeCtrl>(&model);
    tree->resize(400, 600);
    ItemPtr top = model.TopItem();
    tree->AttachTo({}, top, nullptr);
    tree->ExpandAll();
    tree->show();
    QApplication::processEvents();
    benchmark::DoNotOptimize(tree->grab());
    state.PauseTiming();
    if (perCheck == 0) perCheck = (bench::ResidentBytes() - before) / (kGroups * kChecksPerGroup);
    if (tree->Model().rowCount(tree->Model().index(0, 0)) != kGroups) state.SkipWithError("the tree is not whole");
    tree.reset();
    state.ResumeTiming();
  }
  state.counters["resident_bytes_per_check"] = perCheck;
}
BENCHMARK(BM_BuildAndShow)->Unit(benchmark::kMillisecond)->Iterations(3);

// The model alone, without a view.
void BM_BuildModel(benchmark::State& state) {
  GlobalManager& model = Model();
  for (auto _ : state) {
    tesselui::HierarchyModel tree(&model);
    ItemPtr top = model.TopItem();
    tree.AttachTo({}, top, nullptr);
    benchmark::DoNotOptimize(tree.rowCount());
  }
}
BENCHMARK(BM_BuildModel)->Unit(benchmark::kMillisecond)->Iterations(3);

}  // namespace

int main(int argc, char** argv) {
  QApplication app(argc, argv);
  Model();  // the file is loaded before anything is measured
  benchmark::Initialize(&argc, argv);
  benchmark::RunSpecifiedBenchmarks();
  benchmark::Shutdown();
  return 0;
}
