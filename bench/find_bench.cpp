// Find Checks over 100,000 checks (10 groups of 10,000), run by hand from a
// release build, without a screen:
//
//   QT_QPA_PLATFORM=offscreen build/release/bench/find_bench
//
// Each iteration clicks Search in a real find window and runs the main loop
// until the search ends. first_ms: from the click to the first hit shown;
// all_ms: to the last; p99_ms and max_ms: the main loop's stalls meanwhile;
// rows: the hits. Arg 0: every check (no condition); arg 1: a contains
// condition that every tenth check meets.
#include <benchmark/benchmark.h>

#include <QApplication>
#include <QElapsedTimer>
#include <QPushButton>

#include "bench/gui_stall.h"
#include "bench/qt_bench_main.h"
#include "core/model/configurator.h"
#include "core/model/filter_item.h"
#include "core/model/global_manager.h"
#include "monitor/dialogs/find/find_conditions_panel.h"
#include "monitor/dialogs/find/find_item_dialog.h"
#include "monitor/dialogs/find/find_result_model.h"
#include "tests/support/large_model.h"
#include "tests/support/temporary_hives.h"

namespace {

void FindChecks(benchmark::State& state) {
  support_test::TemporaryHives hives;
  cfg::GetCfgr("Application").SetConfigRoot(HKEY_CURRENT_USER, "Software\\Halvex\\Corvane", nullptr);
  GlobalManager manager;
  support_test::LoadDataFile(manager, support_test::MakeLargeDataFile(10, 10000));
  monitor::CFindItemDialog dialog(manager, nullptr);
  dialog.resize(700, 700);
  dialog.show();
  dialog.SetGroup(kRootGroupId);
  if (state.range(0) == 1) {
    // "check 7 of", "check 17 of", ...: one in ten.
    IFilterCondition condition;
    condition.put_Name4503("Description");
    condition.put_Type4501(fcContains);
    condition.put_Value4505("7 of");
    condition.put_PositiveIDP_FILTERCOND_POSITIVE(true);
    dialog.Panel().SetConditions({condition});
  }
  QApplication::processEvents();
  bench_gui::StallMeter stalls;
  double first = 0;
  double all = 0;
  double worst = 0;
  double p99 = 0;
  for (auto _ : state) {
    QElapsedTimer clock;
    bool seen = false;
    auto connection = QObject::connect(&dialog.Results(), &QAbstractItemModel::rowsInserted, [&] {
      if (!seen) first = static_cast<double>(clock.nsecsElapsed()) / 1e6;
      seen = true;
    });
    stalls.Start();
    clock.start();
    dialog.Search();
    while (dialog.IsSearching()) QApplication::processEvents(QEventLoop::WaitForMoreEvents, 5);
    all = static_cast<double>(clock.nsecsElapsed()) / 1e6;
    stalls.Stop();
    QObject::disconnect(connection);
    worst = std::max(worst, stalls.Largest());
    p99 = std::max(p99, stalls.Quantile(0.99));
  }
  state.counters["first_ms"] = first;
  state.counters["all_ms"] = all;
  state.counters["p99_ms"] = p99;
  state.counters["max_ms"] = worst;
  state.counters["rows"] = dialog.Results().rowCount();
}
BENCHMARK(FindChecks)->Arg(0)->Arg(1)->Iterations(5)->Unit(benchmark::kMillisecond);

}  // namespace

int main(int argc, char** argv) { return bench::RunQtBenchmarks(argc, argv); }
