// The monitor's windows under load. Run by hand, from a release build,
// without a screen:
//
//   QT_QPA_PLATFORM=offscreen build/release/bench/check_info_bench
//
// - CheckInfoWindows: 100 Check Info windows open, on checks whose status
//   and statistics workers change every second for 10 s. open_ms is the time
//   to open all 100; p99_ms and max_ms are the main loop's stalls meanwhile.
// - OpenLargeFile: the main window opens a data file of 100,000 checks in
//   1,000 groups and shows the groups tree and the first group's list.
//   open_s is the time from the open to the list holding its rows;
//   load_s the items' load alone; gui_cpu_s and load_cpu_s the main
//   thread's CPU time for showing the windows and for the load (the wall
//   times grow on a busy machine); gui_bytes_per_check what the windows add
//   to the resident memory over items already loaded.
#include <benchmark/benchmark.h>
#include <stdlib.h>
#include <time.h>

#include <QApplication>
#include <QElapsedTimer>
#include <QEventLoop>
#include <QTimer>
#include <atomic>
#include <chrono>
#include <filesystem>
#include <thread>
#include <vector>

#include "bench/gui_stall.h"
#include "bench/qt_bench_main.h"
#include "bench/resident_bytes.h"
#include "core/model/configurator.h"
#include "core/model/global_manager.h"
#include "core/model/proto_item.h"
#include "monitor/shell/check_info_windows.h"
#include "monitor/shell/check_list_model.h"
#include "monitor/shell/container_view.h"
#include "monitor/shell/corvane_doc.h"
#include "monitor/shell/event_forwarder.h"
#include "monitor/shell/group_view.h"
#include "monitor/shell/host_view.h"
#include "monitor/shell/main_frame.h"
#include "tests/support/large_model.h"
#include "tests/support/temporary_hives.h"

namespace {

using Clock = std::chrono::steady_clock;

double ThreadCpuSeconds() {
  timespec now{};
  clock_gettime(CLOCK_THREAD_CPUTIME_ID, &now);
  return static_cast<double>(now.tv_sec) + static_cast<double>(now.tv_nsec) / 1e9;
}

void RunLoopFor(std::chrono::milliseconds span) {
  QEventLoop loop;
  QTimer::singleShot(span, &loop, &QEventLoop::quit);
  loop.exec();
}

template <class Condition>
void RunLoopUntil(Condition condition) {
  while (!condition()) QApplication::processEvents(QEventLoop::AllEvents, 10);
}

void CheckInfoWindows(benchmark::State& state) {
  constexpr int kWindows = 100;
  constexpr auto kSpan = std::chrono::seconds(10);
  support_test::TemporaryHives hives;
  cfg::GetCfgr("Application").SetConfigRoot(HKEY_CURRENT_USER, "Software\\Halvex\\Corvane", nullptr);
  for (auto _ : state) {
    GlobalManager manager;
    support_test::LoadDataFile(manager, support_test::MakeLargeDataFile(1, kWindows));
    const uint32_t group = manager.GetGroup(kRootGroupId)->get_childs().ids().front();
    const std::vector<uint32_t> ids = manager.GetGroup(group)->get_childs().ids();
    QObject frame;
    monitor::CCorvaneDoc doc(manager);
    monitor::EventForwarder forwarder(manager, doc);
    forwarder.SetMainFrame(&frame);
    forwarder.SetShowNotify([] { return false; });
    monitor::CCheckInfoWindows windows(manager, &frame);
    doc.AddView(&windows);

    QElapsedTimer opening;
    opening.start();
    for (uint32_t id : ids) windows.Open(id);
    QApplication::processEvents();
    const double openMs = static_cast<double>(opening.nsecsElapsed()) / 1e6;

    // Each check fails or comes back once a second, spread over the second.
    bench_gui::StallMeter meter;
    meter.Start();
    std::atomic<bool> stop{false};
    std::thread worker([&] {
      const auto period = std::chrono::microseconds(1000000 / kWindows);
      auto next = Clock::now();
      for (size_t i = 0; !stop; ++i) {
        IProtoItem* check = manager.GetProto(ids[i % ids.size()]);
        if (check->status() == osError) {
          check->SetStatus(osOk);
          check->statOnRestore();
        } else {
          check->SetStatus(osError);
          check->statOnFailure();
        }
        next += period;
        std::this_thread::sleep_until(next);
      }
    });
    RunLoopFor(std::chrono::duration_cast<std::chrono::milliseconds>(kSpan));
    stop = true;
    worker.join();
    meter.Stop();
    state.counters["windows"] = static_cast<double>(windows.Windows().size());
    state.counters["open_ms"] = openMs;
    state.counters["p99_ms"] = meter.Quantile(0.99);
    state.counters["max_ms"] = meter.Largest();
    windows.CloseAll();
    QApplication::processEvents();
  }
}
BENCHMARK(CheckInfoWindows)->Iterations(1)->Unit(benchmark::kMillisecond);

// Opens path in a new main window and shows the first group's list; the
// seconds it took.
double OpenAndShow(monitor::CMainFrame& frame, const std::string& path, GlobalManager& manager) {
  QElapsedTimer clock;
  clock.start();
  frame.OpenDocument(path);
  const uint32_t first = manager.GetGroup(kRootGroupId)->get_childs().ids().front();
  frame.Container()->GroupView()->Select(first);
  auto* host = qobject_cast<monitor::CHostView*>(frame.Container()->HostView());
  RunLoopUntil([&] { return host->Model().rowCount() > 0; });
  // Painted once.
  QApplication::processEvents();
  return static_cast<double>(clock.nsecsElapsed()) / 1e9;
}

void OpenLargeFile(benchmark::State& state) {
  constexpr int kGroups = 1000;
  constexpr int kChecksPerGroup = 100;
  constexpr double kChecks = kGroups * kChecksPerGroup;
  support_test::TemporaryHives hives;
  cfg::GetCfgr("Application").SetConfigRoot(HKEY_CURRENT_USER, "Software\\Halvex\\Corvane", nullptr);
  const std::string path = hives.Dir() + "/large.kvd";
  {
    GlobalManager scratch;
    support_test::LoadDataFile(scratch, support_test::MakeLargeDataFile(kGroups, kChecksPerGroup));
    scratch.SaveDataFile(path);
  }
  for (auto _ : state) {
    GlobalManager manager;
    manager.SetPassiveMode(true);
    monitor::CMainFrame frame(manager);
    frame.resize(1280, 800);
    frame.show();
    QApplication::processEvents();
    state.counters["open_s"] = OpenAndShow(frame, path, manager);

    // The items alone, then the windows over them.
    GlobalManager items;
    items.SetPassiveMode(true);
    QElapsedTimer loading;
    loading.start();
    const double loadCpu = ThreadCpuSeconds();
    items.LoadDataFile(path);
    state.counters["load_s"] = static_cast<double>(loading.nsecsElapsed()) / 1e9;
    state.counters["load_cpu_s"] = ThreadCpuSeconds() - loadCpu;
    const double loaded = bench::ResidentBytes();
    const double guiCpu = ThreadCpuSeconds();
    monitor::CMainFrame second(items);
    second.resize(1280, 800);
    second.show();
    second.Container()->GroupView()->Fill();
    second.Container()->GroupView()->Select(items.GetGroup(kRootGroupId)->get_childs().ids().front());
    auto* host = qobject_cast<monitor::CHostView*>(second.Container()->HostView());
    RunLoopUntil([&] { return host->Model().rowCount() > 0; });
    QApplication::processEvents();
    state.counters["gui_cpu_s"] = ThreadCpuSeconds() - guiCpu;
    state.counters["gui_bytes_per_check"] = (bench::ResidentBytes() - loaded) / kChecks;
  }
}
BENCHMARK(OpenLargeFile)->Iterations(1)->Unit(benchmark::kMillisecond);

}  // namespace

int main(int argc, char** argv) { return bench::RunQtBenchmarks(argc, argv); }
