// Ping checks against 127.0.0.1 in a network namespace of the benchmark's
// own. Run by hand, as root, from a release build:
//
//   build-release/bench/ping_check_bench
//
// Rows: /0 over raw ICMP sockets (ICMP datagram sockets refused),
// /1 over an ICMP datagram socket per check. Figures: passes_per_s (each
// pass sends four echoes), cores (CPU), timed_out (passes that failed with
// "Request timed out": none is right), errors (all failed passes).
#include <sched.h>
#include <sys/resource.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <thread>
#include <vector>

#include <benchmark/benchmark.h>

#include "bench/ping_group_range.h"
#include "core/engine/engine.h"
#include "core/engine/safe_thread.h"
#include "core/model/check_types.h"
#include "core/model/global_manager.h"

namespace {

using Steady = std::chrono::steady_clock;

double CpuSeconds() {
  rusage usage{};
  getrusage(RUSAGE_SELF, &usage);
  return usage.ru_utime.tv_sec + usage.ru_stime.tv_sec + (usage.ru_utime.tv_usec + usage.ru_stime.tv_usec) / 1e6;
}

// Stands in for PingProto to count its passes. The counters are static, so all 5,000 checks share
// them and they carry over from one row to the next; relaxed order is enough because they are only
// totals and guard no other data.
class CountedPing : public PingProto {
 public:
  using PingProto::PingProto;
  void RunCheck() override {
    passes.fetch_add(1, std::memory_order_relaxed);
    try {
      PingProto::RunCheck();
    } catch (const std_error::Error& error) {
      errors.fetch_add(1, std::memory_order_relaxed);
      // A timed-out pass counts in both errors and timedOut. The rethrow leaves the failure
      // visible to RunCheck's caller, as with a plain PingProto.
      if (std::strcmp(error.Message(), "Request timed out") == 0) timedOut.fetch_add(1, std::memory_order_relaxed);
      throw;
    }
  }
  static inline std::atomic<int64_t> passes{0}, errors{0}, timedOut{0};
};

ICommonItem* MakeCountedPing(GlobalManager& manager) { return new CountedPing(manager); }

void Ping(benchmark::State& state) {
  const int count = 5000;
  const bool datagram = state.range(0) != 0;
  bench_support::PingGroupRange range(datagram);
  for (auto _ : state) {
    char pattern[] = "/tmp/corvane-bench-XXXXXX";
    const std::string dir = mkdtemp(pattern);
    setenv("CORVANE_USER_HIVE", (dir + "/user.db").c_str(), 1);
    setenv("CORVANE_MACHINE_HIVE", (dir + "/machine.db").c_str(), 1);
    InitEngine();
    // Must come before the first NewItem, so that the otPing items are made as CountedPing. The
    // creator it replaces is put back once the manager is gone.
    ItemCreator previous = GlobalManager::RegisterItemClass(otPing, &MakeCountedPing);
    {
      GlobalManager manager;
      manager.SetPassiveMode(false);
      std::vector<IProtoItem*> checks;
      for (int i = 0; i < count; ++i) {
        IProtoItem* check = manager.GetProto(manager.NewItem(kRootGroupId, otPing));
        check->put_Address4120("127.0.0.1");
        check->put_Timeout4123(4);
        // At one pass a second, 5,000 checks ask for about 5,000 passes, or 20,000 echoes, a
        // second.
        check->put_Interval4122(1);
        check->put_IntervalOnErrorAsOk4291(true);
        check->put_LogEnabled4101(false);
        checks.push_back(check);
      }
      for (IProtoItem* check : checks) check->Start();
      std::this_thread::sleep_for(std::chrono::seconds(3));

      // The three seconds of start-up stay out of the figures: the failure counters restart at
      // zero, while passes keeps running and its value here is subtracted later. A pass counts
      // when it begins, a failure when it ends, so a pass under way here can add an error without
      // adding a pass.
      CountedPing::errors = 0;
      CountedPing::timedOut = 0;
      const int64_t passes = CountedPing::passes.load();
      const double cpu = CpuSeconds();
      const auto begin = Steady::now();
      std::this_thread::sleep_for(std::chrono::seconds(20));
      const double wall = std::chrono::duration<double>(Steady::now() - begin).count();
      state.counters["passes_per_s"] = (CountedPing::passes.load() - passes) / wall;
      state.counters["cores"] = (CpuSeconds() - cpu) / wall;
      state.counters["timed_out"] = static_cast<double>(CountedPing::timedOut.load());
      state.counters["errors"] = static_cast<double>(CountedPing::errors.load());

      // The wait stands inside the manager's scope, giving workers up to 60 seconds to finish
      // before the manager is destroyed.
      SafeThread::SignalTerminate();
      manager.Terminate();
      SafeThread::WaitForWorkers(std::chrono::seconds(60));
    }
    GlobalManager::RegisterItemClass(otPing, previous);
    std::string command = "rm -rf " + dir;
    if (std::system(command.c_str()) != 0) fprintf(stderr, "could not remove %s\n", dir.c_str());
  }
}
BENCHMARK(Ping)->Arg(0)->Arg(1)->Iterations(1)->Unit(benchmark::kSecond)->UseRealTime();

}  // namespace

int main(int argc, char** argv) {
  // Before any thread: every thread made later lives in the namespace too.
  if (unshare(CLONE_NEWNET) != 0) {
    fprintf(stderr, "ping_check_bench: cannot make a network namespace (needs root): %s\n", strerror(errno));
    return 1;
  }
  if (std::system("/usr/sbin/ip link set lo up") != 0) {
    fprintf(stderr, "ping_check_bench: cannot bring the loopback interface up\n");
    return 1;
  }
  rlimit limit{};
  getrlimit(RLIMIT_NOFILE, &limit);
  // The datagram row keeps a socket per check, so 5,000 checks need more descriptors than the
  // common soft limit of 1,024.
  limit.rlim_cur = limit.rlim_max;
  setrlimit(RLIMIT_NOFILE, &limit);
  benchmark::Initialize(&argc, argv);
  benchmark::RunSpecifiedBenchmarks();
  benchmark::Shutdown();
  return 0;
}
