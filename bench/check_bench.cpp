// Many TCP port checks in one process against loopback listeners: what ten
// thousand workers cost. Run by hand, from a release build, as root or with
// a file limit of at least 40000:
//
//   build-release/bench/check_bench
//
// Figures:
// - Idle/10000: 10,000 started checks at a 60 s interval. start_s: from the
//   first Start to every worker running; idle_cpu_pct: CPU of the whole
//   process in % of one core over 10 s once the first passes are done;
//   rss_mb: resident memory then; stop_s: stopping every check one by one,
//   as the container does at shutdown (stop_signalled_s: the same after
//   SafeThread::SignalTerminate, which ends all workers together).
// - Rate/10000: 10,000 checks at a 1 s interval for 20 s. passes_per_s;
//   cores: CPU of the monitor in cores (peer_cores: the listeners' thread);
//   late_p50_ms / late_p99_ms / late_max_ms: from when a pass was due (its
//   wait ran out) to when its test began; errors: failed passes.
#include <arpa/inet.h>
#include <netinet/in.h>
#include <pthread.h>
#include <sys/epoll.h>
#include <sys/resource.h>
#include <sys/socket.h>
#include <time.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstdlib>
#include <fstream>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include <benchmark/benchmark.h>

#include "bench/loopback_listeners.h"
#include "core/engine/engine.h"
#include "core/engine/safe_thread.h"
#include "core/model/check_types.h"
#include "core/model/global_manager.h"
#include "tests/support/wait_for.h"

namespace {

using Steady = std::chrono::steady_clock;

double Seconds(Steady::duration d) { return std::chrono::duration<double>(d).count(); }

double CpuSeconds() {
  rusage usage{};
  getrusage(RUSAGE_SELF, &usage);
  return usage.ru_utime.tv_sec + usage.ru_stime.tv_sec + (usage.ru_utime.tv_usec + usage.ru_stime.tv_usec) / 1e6;
}

double RssMb() {
  std::ifstream status("/proc/self/status");
  std::string line;
  while (std::getline(status, line)) {
    if (line.rfind("VmRSS:", 0) == 0) return std::atof(line.c_str() + 6) / 1024.0;
  }
  return 0;
}

// A port check that notes how late each test began.
class TimedPort : public PortProto {
 public:
  using PortProto::PortProto;
  void RunCheck() override {
    if (record.load()) {
      const auto late = Steady::now() - SafeThread::PlannedStart();
      std::lock_guard<std::mutex> guard(lock);
      lateness.push_back(static_cast<float>(std::chrono::duration<double, std::milli>(late).count()));
    }
    passes.fetch_add(1, std::memory_order_relaxed);
    try {
      PortProto::RunCheck();
    } catch (...) {
      errors.fetch_add(1, std::memory_order_relaxed);
      throw;
    }
  }

  static inline std::atomic<bool> record{false};
  static inline std::atomic<int64_t> passes{0};
  static inline std::atomic<int64_t> errors{0};
  std::mutex lock;
  std::vector<float> lateness;
};

ICommonItem* MakeTimedPort(GlobalManager& manager) { return new TimedPort(manager); }

// A container in active mode with the engine, on hives of its own.
class Host {
 public:
  Host() {
    char pattern[] = "/tmp/corvane-bench-XXXXXX";
    dir_ = mkdtemp(pattern);
    setenv("CORVANE_USER_HIVE", (dir_ + "/user.db").c_str(), 1);
    setenv("CORVANE_MACHINE_HIVE", (dir_ + "/machine.db").c_str(), 1);
    bench_support::RaiseFileLimit();
    InitEngine();
    previous_ = GlobalManager::RegisterItemClass(otPort, &MakeTimedPort);
    manager_ = std::make_unique<GlobalManager>();
    manager_->SetPassiveMode(false);
  }
  ~Host() {
    SafeThread::SignalTerminate();
    manager_->Terminate();
    SafeThread::WaitForWorkers(std::chrono::seconds(60));
    manager_.reset();
    GlobalManager::RegisterItemClass(otPort, previous_);
    std::string command = "rm -rf " + dir_;
    if (std::system(command.c_str()) != 0) fprintf(stderr, "could not remove %s\n", dir_.c_str());
  }

  std::vector<TimedPort*> MakeChecks(int count, int interval, const bench_support::LoopbackListeners& listeners) {
    std::vector<TimedPort*> checks;
    checks.reserve(count);
    for (int i = 0; i < count; ++i) {
      auto* check = dynamic_cast<TimedPort*>(manager_->GetProto(manager_->NewItem(kRootGroupId, otPort)));
      const auto& [address, port] = listeners.Target(i);
      check->put_Address4120(address);
      check->put_Port4141(port);
      check->put_Timeout4123(10);
      check->put_Interval4122(interval);
      check->put_IntervalOnErrorAsOk4291(true);
      check->put_LogEnabled4101(false);
      checks.push_back(check);
    }
    return checks;
  }

 private:
  std::string dir_;
  ItemCreator previous_;
  std::unique_ptr<GlobalManager> manager_;
};

bool AllStarted(const std::vector<TimedPort*>& checks) {
  return std::all_of(checks.begin(), checks.end(), [](TimedPort* c) { return c->state() == stStarted; });
}

bool AllChecked(const std::vector<TimedPort*>& checks) {
  return std::all_of(checks.begin(), checks.end(),
                     [](TimedPort* c) { return c->status() == osOk || c->status() == osError; });
}

void Idle(benchmark::State& state) {
  const int count = static_cast<int>(state.range(0));
  const bool signalled = state.range(1) != 0;
  for (auto _ : state) {
    bench_support::LoopbackListeners listeners(4, 16);
    Host host;
    std::vector<TimedPort*> checks = host.MakeChecks(count, 60, listeners);

    const auto start = Steady::now();
    for (TimedPort* check : checks) check->Start();
    if (!support_test::WaitFor([&] { return AllStarted(checks) && SafeThread::LiveWorkers() == checks.size(); },
                               std::chrono::seconds(120))) {
      state.SkipWithError("the workers did not all start");
      return;
    }
    const double startSeconds = Seconds(Steady::now() - start);
    if (!support_test::WaitFor([&] { return AllChecked(checks); }, std::chrono::seconds(120))) {
      state.SkipWithError("the first passes did not all end");
      return;
    }

    const double cpu = CpuSeconds();
    const auto idleStart = Steady::now();
    std::this_thread::sleep_for(std::chrono::seconds(10));
    const double idle = (CpuSeconds() - cpu) / Seconds(Steady::now() - idleStart) * 100;
    const double rss = RssMb();

    const auto stop = Steady::now();
    if (signalled) SafeThread::SignalTerminate();
    for (TimedPort* check : checks) check->Stop();
    const double stopSeconds = Seconds(Steady::now() - stop);

    state.counters["start_s"] = startSeconds;
    state.counters["idle_cpu_pct"] = idle;
    state.counters["rss_mb"] = rss;
    state.counters[signalled ? "stop_signalled_s" : "stop_s"] = stopSeconds;
    state.counters["errors"] = static_cast<double>(TimedPort::errors.exchange(0));
  }
}
BENCHMARK(Idle)->Args({10000, 0})->Args({10000, 1})->Iterations(1)->Unit(benchmark::kSecond)->UseRealTime();

void Rate(benchmark::State& state) {
  const int count = static_cast<int>(state.range(0));
  for (auto _ : state) {
    bench_support::LoopbackListeners listeners(4, 16);
    Host host;
    std::vector<TimedPort*> checks = host.MakeChecks(count, 1, listeners);
    for (TimedPort* check : checks) check->Start();
    std::this_thread::sleep_for(std::chrono::seconds(3));  // every check has run a few passes

    TimedPort::errors = 0;
    const int64_t passes = TimedPort::passes.load();
    const double cpu = CpuSeconds();
    const double peer = listeners.CpuSeconds();
    const auto begin = Steady::now();
    TimedPort::record = true;
    std::this_thread::sleep_for(std::chrono::seconds(20));
    TimedPort::record = false;
    const double wall = Seconds(Steady::now() - begin);
    const double peerCores = (listeners.CpuSeconds() - peer) / wall;
    const double cores = (CpuSeconds() - cpu) / wall - peerCores;
    const double rate = (TimedPort::passes.load() - passes) / wall;

    std::vector<float> all;
    for (TimedPort* check : checks) {
      std::lock_guard<std::mutex> guard(check->lock);
      all.insert(all.end(), check->lateness.begin(), check->lateness.end());
    }
    std::sort(all.begin(), all.end());
    auto at = [&](double q) { return all.empty() ? 0.0 : all[std::min(all.size() - 1, size_t(q * all.size()))]; };
    state.counters["passes_per_s"] = rate;
    state.counters["cores"] = cores;
    state.counters["peer_cores"] = peerCores;
    state.counters["late_p50_ms"] = at(0.50);
    state.counters["late_p99_ms"] = at(0.99);
    state.counters["late_max_ms"] = all.empty() ? 0.0 : all.back();
    state.counters["errors"] = static_cast<double>(TimedPort::errors.exchange(0));
  }
}
BENCHMARK(Rate)->Arg(10000)->Iterations(1)->Unit(benchmark::kSecond)->UseRealTime();

}  // namespace

BENCHMARK_MAIN();
