// The monitor's File > Export > To XML over a large file. Run by hand, from
// a release build, without a screen:
//
//   QT_QPA_PLATFORM=offscreen build/release/bench/monitor_export_bench
//
// ExportXml100k: the main window over 100,000 checks in 1,000 groups runs
// the XML export command (its settings dialog answered at once). export_s
// is the command's time from start to end, xml_mb the file written, and
// p99_ms and max_ms the main loop's stalls meanwhile: the export runs on a
// worker behind the wait window, so the windows keep painting.
#include <benchmark/benchmark.h>

#include <QApplication>
#include <QDialog>
#include <QElapsedTimer>
#include <QTimer>
#include <filesystem>

#include "bench/gui_stall.h"
#include "bench/qt_bench_main.h"
#include "core/model/configurator.h"
#include "core/model/global_manager.h"
#include "monitor/dialogs/export/export_dialog.h"
#include "monitor/shell/corvane_doc.h"
#include "monitor/shell/export_commands.h"
#include "monitor/shell/main_frame.h"
#include "tests/support/large_model.h"
#include "tests/support/temporary_hives.h"

namespace {

void ExportXml100k(benchmark::State& state) {
  support_test::TemporaryHives hives;
  cfg::GetCfgr("Application").SetConfigRoot(HKEY_CURRENT_USER, "Software\\Halvex\\Corvane", nullptr);
  const std::string path = hives.Dir() + "/large.kvd";
  const std::string xml = hives.Dir() + "/state.xml";
  {
    GlobalManager scratch;
    support_test::LoadDataFile(scratch, support_test::MakeLargeDataFile(1000, 100));
    scratch.SaveDataFile(path);
  }
  monitor::SetExportTargetChooser([&](int) { return QString::fromStdString(xml); });
  for (auto _ : state) {
    GlobalManager manager;
    manager.SetPassiveMode(true);
    monitor::CMainFrame frame(manager);
    frame.resize(1280, 800);
    frame.show();
    frame.OpenDocument(path);
    QApplication::processEvents();

    // The settings dialog is answered as soon as it is up.
    QTimer answer;
    QObject::connect(&answer, &QTimer::timeout, [] {
      if (auto* dialog = qobject_cast<monitor::CExportDialog*>(QApplication::activeModalWidget())) dialog->accept();
    });
    answer.start(1);
    bench_gui::StallMeter meter;
    meter.Start();
    QElapsedTimer clock;
    clock.start();
    frame.OnCommand(monitor::kCmdExportXml);
    const double seconds = static_cast<double>(clock.nsecsElapsed()) / 1e9;
    meter.Stop();
    answer.stop();
    state.counters["export_s"] = seconds;
    state.counters["xml_mb"] = static_cast<double>(std::filesystem::file_size(xml)) / 1e6;
    state.counters["p99_ms"] = meter.Quantile(0.99);
    state.counters["max_ms"] = meter.Largest();
    frame.Doc().SetModifiedFlag(false);
  }
  monitor::SetExportTargetChooser({});
}
BENCHMARK(ExportXml100k)->Iterations(1)->Unit(benchmark::kMillisecond);

}  // namespace

int main(int argc, char** argv) { return bench::RunQtBenchmarks(argc, argv); }
