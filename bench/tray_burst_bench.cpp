// A burst of failures against the notification area and the popup. Run by
// hand, from a release build, without a screen:
//
//   QT_QPA_PLATFORM=offscreen build/release/bench/tray_burst_bench
//
// FailureBurst: the main window in the tray (minimised), 1,000 checks fail
// within one second on workers, through the manager's events. popups is the
// number of popup windows made, rows the events they list, blinking whether
// the tray icon blinks at the end, tips the tray's tip changes, balloons the
// balloon calls made, p99_ms and max_ms the main loop's stalls.
#include <benchmark/benchmark.h>

#include <QApplication>
#include <QEventLoop>
#include <QTimer>
#include <atomic>
#include <chrono>
#include <thread>
#include <vector>

#include "bench/gui_stall.h"
#include "bench/qt_bench_main.h"
#include "core/model/configurator.h"
#include "core/model/global_manager.h"
#include "core/model/proto_item.h"
#include "monitor/shell/main_frame.h"
#include "monitor/shell/popup_dialog.h"
#include "monitor/shell/tray_balloon.h"
#include "monitor/shell/tray_icon.h"
#include "tests/support/large_model.h"
#include "tests/support/temporary_hives.h"

namespace {

using Clock = std::chrono::steady_clock;

void RunLoopFor(std::chrono::milliseconds span) {
  QEventLoop loop;
  QTimer::singleShot(span, &loop, &QEventLoop::quit);
  loop.exec();
}

void FailureBurst(benchmark::State& state) {
  constexpr int kChecks = 1000;
  constexpr int kThreads = 4;
  support_test::TemporaryHives hives;
  cfg::Configurator& config = cfg::GetCfgr("Application");
  config.SetConfigRoot(HKEY_CURRENT_USER, "Software\\Halvex\\Corvane", nullptr);
  config.SetShowNotifyDialog(cfg::EVENT_BOTH);
  config.SetNotifyToTray(cfg::EVENT_BOTH);
  for (auto _ : state) {
    GlobalManager manager;
    manager.SetPassiveMode(true);
    support_test::LoadDataFile(manager, support_test::MakeLargeDataFile(1, kChecks));
    monitor::CMainFrame frame(manager);
    frame.resize(1000, 700);
    frame.showMinimized();
    const uint32_t group = manager.GetGroup(kRootGroupId)->get_childs().ids().front();
    const std::vector<uint32_t> ids = manager.GetGroup(group)->get_childs().ids();
    int tips = 0;
    RunLoopFor(std::chrono::milliseconds(200));

    bench_gui::StallMeter meter;
    meter.Start();
    std::vector<std::thread> threads;
    const auto began = Clock::now();
    for (int t = 0; t < kThreads; ++t) {
      threads.emplace_back([&, t] {
        const auto period = std::chrono::nanoseconds(1000000000LL * kThreads / kChecks);
        auto next = began;
        for (size_t i = static_cast<size_t>(t); i < ids.size(); i += kThreads) {
          manager.GetProto(ids[i])->SetStatus(osError);
          next += period;
          std::this_thread::sleep_until(next);
        }
      });
    }
    QString lastTip;
    QTimer watch;
    QObject::connect(&watch, &QTimer::timeout, [&] {
      if (frame.Tray()->Tip() != lastTip) {
        lastTip = frame.Tray()->Tip();
        ++tips;
      }
    });
    watch.start(10);
    RunLoopFor(std::chrono::milliseconds(1500));
    for (auto& thread : threads) thread.join();
    RunLoopFor(std::chrono::milliseconds(200));
    meter.Stop();
    int popups = 0;
    for (QWidget* window : QApplication::topLevelWidgets())
      popups += qobject_cast<monitor::CCheckNotifyDialog*>(window) != nullptr ? 1 : 0;
    state.counters["popups"] = popups;
    state.counters["rows"] = frame.Popup() != nullptr ? frame.Popup()->RowCount() : 0;
    state.counters["blinking"] = frame.Tray()->IsBlinking() ? 1 : 0;
    state.counters["tips"] = tips;
    state.counters["balloons"] = frame.Balloon()->Sent();
    state.counters["p99_ms"] = meter.Quantile(0.99);
    state.counters["max_ms"] = meter.Largest();
  }
}
BENCHMARK(FailureBurst)->Iterations(1)->Unit(benchmark::kMillisecond);

}  // namespace

int main(int argc, char** argv) { return bench::RunQtBenchmarks(argc, argv); }
