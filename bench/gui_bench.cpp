// How the desktop side's main loop holds up under its two busy cases. Run by
// hand, from a release build, without a screen:
//
//   QT_QPA_PLATFORM=offscreen build/release/bench/gui_bench
//
// - LogListFlood: 8 threads log 10,000 events a second in all into a shown
//   log list for 3 s; p99_ms and max_ms are the main loop's stalls, rows the
//   list's rows at the end, batches_per_s how often the list took events;
//   CPU is the GUI thread's.
// - WaitWindowWork: a worker computes for 1 s behind a wait window; max_ms
//   and p99_ms are the main loop's stalls meanwhile, ticks the routine's.
#include <benchmark/benchmark.h>

#include <QApplication>
#include <QEventLoop>
#include <QTimer>
#include <atomic>
#include <chrono>
#include <cmath>
#include <string>
#include <thread>
#include <vector>

#include "bench/gui_stall.h"
#include "bench/qt_bench_main.h"
#include "core/dialogs/logger_list/logger_list.h"
#include "core/dialogs/wait_wnd/wait_wnd.h"
#include "platform/logger/logger_manager.h"

namespace {

using Clock = std::chrono::steady_clock;

// Runs the GUI thread's event loop, idle between events, for span.
void RunLoopFor(std::chrono::milliseconds span) {
  QEventLoop loop;
  QTimer::singleShot(span, &loop, &QEventLoop::quit);
  loop.exec();
}

void LogListFlood(benchmark::State& state) {
  constexpr int kThreads = 8;
  constexpr int kPerSecond = 10000;
  constexpr auto kSpan = std::chrono::seconds(3);
  for (auto _ : state) {
    tesselui::LoggerList list;
    list.InitControl();
    list.SetMaxDepth(5000);
    list.resize(900, 600);
    list.show();
    Logger::LoggerManager::GetInstance()->RegisterLogger(&list);
    bench_gui::StallMeter meter;
    meter.Start();
    std::atomic<bool> stop{false};
    std::vector<std::thread> threads;
    for (int t = 0; t < kThreads; ++t) {
      threads.emplace_back([t, &stop] {
        // Each thread's share, spread evenly over the second.
        const auto period = std::chrono::nanoseconds(1000000000LL * kThreads / kPerSecond);
        auto next = Clock::now();
        for (int i = 0; !stop; ++i) {
          Logger::LogEvent('G', "T" + std::to_string(t), std_error::SEVERITY_WARNING, i,
                           "check \"disk space on /var\" failed: 91% used", 0, 0);
          next += period;
          std::this_thread::sleep_until(next);
        }
      });
    }
    RunLoopFor(kSpan);
    stop = true;
    for (auto& thread : threads) thread.join();
    meter.Stop();
    Logger::LoggerManager::GetInstance()->RemoveLogger(&list);
    state.counters["p99_ms"] = meter.Quantile(0.99);
    state.counters["max_ms"] = meter.Largest();
    state.counters["rows"] = list.Model()->rowCount();
    state.counters["batches_per_s"] = list.FlushCount() / 3.0;
  }
}
BENCHMARK(LogListFlood)->Iterations(1)->Unit(benchmark::kMillisecond);

void WaitWindowWork(benchmark::State& state) {
  for (auto _ : state) {
    std::atomic<std::uint32_t> done{0};
    std::atomic<int> ticks{0};
    tesselui::CWaitState wait(
        "shutting down, please wait ...",
        [&](std::uint32_t call, void*) -> std::uint32_t {
          if (call == 1) ++ticks;
          return call == 0 ? 100 : done.load();
        },
        nullptr);
    bench_gui::StallMeter meter;
    meter.Start();
    wait.Run([&] {
      // A second of real computing, not sleeping, reporting its progress.
      const auto end = Clock::now() + std::chrono::seconds(1);
      double sink = 0;
      for (std::uint32_t step = 0; Clock::now() < end; ++step) {
        for (int i = 1; i < 20000; ++i) sink += std::sqrt(static_cast<double>(i));
        done = std::min<std::uint32_t>(100, step / 50);
      }
      benchmark::DoNotOptimize(sink);
    });
    meter.Stop();
    state.counters["p99_ms"] = meter.Quantile(0.99);
    state.counters["max_ms"] = meter.Largest();
    state.counters["ticks"] = ticks.load();
  }
}
BENCHMARK(WaitWindowWork)->Iterations(1)->Unit(benchmark::kMillisecond);

}  // namespace

int main(int argc, char** argv) { return bench::RunQtBenchmarks(argc, argv); }
