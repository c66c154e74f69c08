// The wizards on many items, each with the main loop's stalls beside it:
// - Add New Checks: 10,000 machines of a text file, from Finish to every
//   check created in the document (the wait window shows the progress);
// - Change Properties: one property changed on 100,000 checks (Finish), and
//   the last step's gathering of what they have in common.
// Run: build/release/bench/wizards_bench (offscreen).
#include <benchmark/benchmark.h>

#include <QApplication>
#include <QElapsedTimer>

#include "bench/gui_stall.h"
#include "bench/qt_bench_main.h"
#include "core/model/configurator.h"
#include "core/model/global_manager.h"
#include "core/model/proto_item.h"
#include "tests/support/temporary_hives.h"
#include "wizards/fennick_module.h"
#include "wizards/host_wiz_page2.h"
#include "wizards/import_table.h"
#include "wizards/property_change.h"

namespace {

// The number under which the change benchmark fetches the timeout from the common bag. It has to
// name the same property as put_Timeout4123 and get_Timeout4123, which fill the checks and read
// the result back.
constexpr uint32_t kTimeout = 4123;

void InitConfig() {
  cfg::GetCfgr("Application").SetConfigRoot(HKEY_CURRENT_USER, "Software\\Halvex\\Corvane", nullptr);
}

// A file of n machines: address and description, with a blank line now and
// then as people leave them.
QString MachineFile(int n) {
  QString text;
  for (int i = 0; i < n; ++i) {
    // Machine 85 gets rack 2, slot 5 (85 / 40 and 85 % 40). The description holds a comma, the
    // separator itself, so only its quotes keep it in one column.
    text += QStringLiteral("host-%1.example.org,\"rack %2, slot %3\"\n").arg(i).arg(i / 40).arg(i % 40);
    // A blank line follows each 500th machine, 20 of them in a file of 10,000. They must not come
    // out as machines, or the count the benchmark compares no longer matches.
    if (i % 500 == 499) text += QLatin1Char('\n');
  }
  return text;
}

void BM_AddChecksFromTextFile(benchmark::State& state) {
  const int machines = static_cast<int>(state.range(0));
  support_test::TemporaryHives hives;
  InitConfig();
  fennick::ImportTable table;
  table.path = QStringLiteral("machines.csv");
  table.text = MachineFile(machines);
  const fennick::ParsedImport parsed = fennick::ParseImport(table.text, QLatin1Char(','));
  for (const fennick::ImportRow& row : parsed.rows) table.chosenLines.push_back(row.line);
  table.descriptionColumn = 1;
  const std::vector<fennick::MachineEntry> chosen = fennick::ChosenMachines(table, parsed);
  // An error set before the loop makes it run no iteration, so a wrong parse reports an error and
  // no time.
  if (static_cast<int>(chosen.size()) != machines) state.SkipWithError("the file's machines");
  double largestStall = 0;
  for (auto _ : state) {
    state.PauseTiming();
    GlobalManager document;
    document.SetPassiveMode(true);
    fennick::Module& module = fennick::Module::Get();
    // Declared after the document, so the scope ends before the document is destroyed.
    fennick::Module::CurrentScope scope(&document);
    module.machineGroups = {{"imported", chosen}};
    GlobalManager& scratch = module.Scratch();
    module.templateId = scratch.NewItem(scratch.TopItem()->id(), otPing);
    CHostWizPage2 page;
    bench_gui::StallMeter stalls;
    stalls.Start();
    state.ResumeTiming();

    const bool finished = page.OnWizardFinish();

    state.PauseTiming();
    stalls.Stop();
    // The worst stall over all iterations, not an average.
    largestStall = std::max(largestStall, stalls.Largest());
    if (!finished || page.Result().created != machines) state.SkipWithError("not every check was made");
    module.machineGroups.clear();
    state.ResumeTiming();
  }
  state.counters["largest_stall_ms"] = largestStall;
  fennick::Module::Get().Shutdown();
}
// The iterations are fixed because each one fills a new document with 10,000 checks. Wall time is
// reported, so waiting counts as well as this thread's CPU.
BENCHMARK(BM_AddChecksFromTextFile)->Arg(10000)->Unit(benchmark::kMillisecond)->UseRealTime()->Iterations(3);

void BM_ChangePropertyOnChecks(benchmark::State& state) {
  const int checks = static_cast<int>(state.range(0));
  support_test::TemporaryHives hives;
  InitConfig();
  GlobalManager document;
  document.SetPassiveMode(true);
  std::vector<uint64_t> keys;
  keys.reserve(static_cast<size_t>(checks));
  const uint32_t root = document.TopItem()->id();
  for (int i = 0; i < checks; ++i) {
    const uint32_t id = document.NewItem(root, otPing);
    // The timeouts run from 1000 to 1006, so the selected checks do not agree on the value that is
    // gathered.
    document.GetProto(id)->put_Timeout4123(1000 + i % 7);
    keys.push_back(fennick::SelectionKey(root, id));
  }
  double gatherMs = 0;
  int timeout = 5000;
  for (auto _ : state) {
    state.PauseTiming();
    QElapsedTimer gather;
    gather.start();
    fennick::CommonProperties common;
    common.Build(document, fennick::ChangeMode::kChecks, keys);
    gatherMs = std::max(gatherMs, static_cast<double>(gather.nsecsElapsed()) / 1e6);
    _data::NumberProperty value = common.Bag().GetNumberProp(kTimeout);
    // The iterations write 5001, 5002 and 5003, each a value that no check holds yet, so the
    // read-back cannot pass on what an earlier iteration wrote.
    value.value.Set(++timeout);
    common.Change(value);
    state.ResumeTiming();

    const int written = common.Apply(document, fennick::ChangeMode::kChecks, keys);

    state.PauseTiming();
    // The count stands for all the checks; the value itself is read back from the last one only.
    if (written != checks || document.GetProto(fennick::KeyLeaf(keys.back()))->get_Timeout4123() != timeout) {
      state.SkipWithError("not every check was changed");
    }
    state.ResumeTiming();
  }
  state.counters["gather_ms"] = gatherMs;
}
BENCHMARK(BM_ChangePropertyOnChecks)->Arg(100000)->Unit(benchmark::kMillisecond)->UseRealTime()->Iterations(3);

}  // namespace

int main(int argc, char** argv) { return bench::RunQtBenchmarks(argc, argv); }
