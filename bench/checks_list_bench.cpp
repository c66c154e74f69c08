// The checks list under its two heavy cases. Run by hand, from a release
// build, without a screen:
//
//   QT_QPA_PLATFORM=offscreen build/release/bench/checks_list_bench
//
// - SortColumn/<column>: a group of 100,000 checks shown in the list,
//   sorted by one column (each iteration flips the direction).
// - StatusFlood: 10,000 checks shown; workers change their status 2,000
//   times a second for 5 s and the events reach the list through the
//   manager's descriptor. p99_ms and max_ms are the main loop's stalls,
//   cpu_cores the GUI thread's CPU time over the span, flushes the list's
//   repaints.
#include <benchmark/benchmark.h>
#include <time.h>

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
#include "monitor/shell/check_list_model.h"
#include "monitor/shell/corvane_doc.h"
#include "monitor/shell/event_forwarder.h"
#include "monitor/shell/host_view.h"
#include "tests/support/large_model.h"
#include "tests/support/temporary_hives.h"

namespace {

using Clock = std::chrono::steady_clock;

// CPU clock of the calling thread alone, so the worker threads of StatusFlood stay out of the
// figure. Only the difference of two readings taken on the same thread means anything.
double ThreadCpuSeconds() {
  timespec now{};
  clock_gettime(CLOCK_THREAD_CPUTIME_ID, &now);
  return static_cast<double>(now.tv_sec) + static_cast<double>(now.tv_nsec) / 1e9;
}

// Blocks the caller for the span while its events are still handled: a nested loop runs until the
// single-shot timer quits it.
void RunLoopFor(std::chrono::milliseconds span) {
  QEventLoop loop;
  QTimer::singleShot(span, &loop, &QEventLoop::quit);
  loop.exec();
}

// Loading the model and filling the list happen once, ahead of the timed loop, so an iteration
// holds nothing but the sort.
void SortColumn(benchmark::State& state) {
  support_test::TemporaryHives hives;
  cfg::GetCfgr("Application").SetConfigRoot(HKEY_CURRENT_USER, "Software\\Halvex\\Corvane", nullptr);
  GlobalManager manager;
  support_test::LoadDataFile(manager, support_test::MakeLargeDataFile(1, 100000));
  monitor::CHostView view(manager, nullptr);
  view.resize(1000, 700);
  view.show();
  const uint32_t group = manager.GetGroup(kRootGroupId)->get_childs().ids().front();
  kv::Send(&view, kv::kMsgGroupSelected, 0, group);
  const int column = static_cast<int>(state.range(0));
  bool ascending = true;
  for (auto _ : state) {
    view.List().SortByColumn(column, ascending);
    ascending = !ascending;
  }
  state.counters["rows"] = view.Model().rowCount();
}
// DenseRange includes both ends, hence the - 1: one run for each column index from 0.
BENCHMARK(SortColumn)->DenseRange(0, monitor::kCheckColumnCount - 1)->Unit(benchmark::kMillisecond);

void StatusFlood(benchmark::State& state) {
  constexpr int kChecks = 10000;
  constexpr int kPerSecond = 2000;
  constexpr int kThreads = 4;
  constexpr auto kSpan = std::chrono::seconds(5);
  support_test::TemporaryHives hives;
  cfg::GetCfgr("Application").SetConfigRoot(HKEY_CURRENT_USER, "Software\\Halvex\\Corvane", nullptr);
  for (auto _ : state) {
    // Locals are destroyed in reverse order, so the view, forwarder and doc go before the manager
    // they were built on.
    GlobalManager manager;
    support_test::LoadDataFile(manager, support_test::MakeLargeDataFile(1, kChecks));
    QObject frame;
    monitor::CCorvaneDoc doc(manager);
    monitor::EventForwarder forwarder(manager, doc);
    forwarder.SetMainFrame(&frame);
    forwarder.SetShowNotify([] { return false; });
    monitor::CHostView view(manager, &doc);
    view.resize(1000, 700);
    view.show();
    const uint32_t group = manager.GetGroup(kRootGroupId)->get_childs().ids().front();
    kv::Send(&view, kv::kMsgGroupSelected, 0, group);
    // A copy, made before the threads start, which they then read without locking.
    const std::vector<uint32_t> ids = manager.GetGroup(group)->get_childs().ids();

    bench_gui::StallMeter meter;
    meter.Start();
    std::atomic<bool> stop{false};
    std::vector<std::thread> threads;
    for (int t = 0; t < kThreads; ++t) {
      threads.emplace_back([&, t] {
        // Each thread's share of the rate: 1e9 ns * 4 / 2000 = 2 ms between changes, so 500 a
        // second from each of 4 threads.
        const auto period = std::chrono::nanoseconds(1000000000LL * kThreads / kPerSecond);
        auto next = Clock::now();
        // Thread t takes every fourth id: thread 1 has 1, 5, 9 and so on. As 10,000 divides by 4,
        // wrapping round keeps these sets apart, and no two threads read and flip the same check.
        // Keep kChecks a multiple of kThreads.
        for (size_t i = static_cast<size_t>(t); !stop; i += kThreads) {
          IProtoItem* check = manager.GetProto(ids[i % ids.size()]);
          check->SetStatus(check->status() == osOk ? osError : osOk);
          next += period;
          // An absolute deadline: time spent in SetStatus does not add up, and a thread that fell
          // behind catches up without sleeping.
          std::this_thread::sleep_until(next);
        }
      });
    }
    const double cpuBefore = ThreadCpuSeconds();
    const auto began = Clock::now();
    RunLoopFor(kSpan);
    const double wall = std::chrono::duration<double>(Clock::now() - began).count();
    const double cpu = ThreadCpuSeconds() - cpuBefore;
    stop = true;
    // The threads hold references to locals of this iteration, and destroying a joinable
    // std::thread ends the program.
    for (auto& thread : threads) thread.join();
    meter.Stop();
    state.counters["p99_ms"] = meter.Quantile(0.99);
    state.counters["max_ms"] = meter.Largest();
    // 1.0 is one core busy throughout: 2.5 s of CPU over a 5 s span gives 0.5.
    state.counters["cpu_cores"] = cpu / wall;
    state.counters["flushes"] = view.Model().Repaints().Flushes();
  }
}
// One iteration already lasts the whole span, and a further one would overwrite the counters.
BENCHMARK(StatusFlood)->Iterations(1)->Unit(benchmark::kMillisecond);

}  // namespace

int main(int argc, char** argv) { return bench::RunQtBenchmarks(argc, argv); }
