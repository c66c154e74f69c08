// The engine as the service runs it, at scale: N checks started together
// through the container's initial update, then their steady state, an HTML
// export and the stop of all. Run by hand, as root, from a release build,
// pinned to the cores the monitor may use:
//
//   taskset -c 2,3 build-release/bench/engine_scale_bench
//
// With no arguments it runs, each in a process of its own: half pings of
// 127.0.0.1 and half port checks of a local listener every 60 s, for
// 1,000, 10,000 and 30,000 checks; then 1,000 checks of one type every
// second for ping (datagram and raw sockets), port and HTTP (lighttpd) and 50 for FTP (vsftpd, which forks a process
// per session). One configuration: engine_scale_bench MIX|PING|RAWPING|PORT|HTTP|FTP N INTERVAL_S [WINDOW_S]. The local
// servers run on the cores outside the mask. Pings use ICMP datagram sockets, as on a stock system, whose
// net.ipv4.ping_group_range lets every group open them; RAWPING has the
// range refuse them, so that the pinger falls back to raw sockets. A range
// the machine does not have is set in a network namespace of the run's own,
// never on the machine (bench/ping_group_range.h).
//
// Columns: start_s (initial update to every worker running), rss_mb and
// kb_check (resident memory once every check has passed; per check above
// the empty container), us_pass (CPU of the monitor per pass over the
// window, the listener's thread left out), core_pct (that CPU in % of one
// core), passes, late_p50/p99/max_ms (from when a pass was due to when its
// test began), errors and timeouts (failed passes of the window; ping
// passes that timed out), export_s (HTML pages of every check, while they run), stop_s (from
// the stop to every worker ended), set_us (one read of the settings that
// web and FTP tests use, straight from the hive). Each time has its CPU seconds beside it
// (cpu), the figure to read when other work shares the cores.
#include <arpa/inet.h>
#include <netinet/in.h>
#include <pthread.h>
#include <sched.h>
#include <sys/epoll.h>
#include <sys/resource.h>
#include <sys/socket.h>
#include <time.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <memory>
#include <string>
#include <thread>
#include <vector>

#include "bench/loopback_listeners.h"
#include "bench/other_cpus.h"
#include "bench/ping_group_range.h"
#include "bench/resident_bytes.h"
#include "core/engine/engine.h"
#include "core/engine/safe_thread.h"
#include "core/model/check_types.h"
#include "core/model/configurator.h"
#include "core/model/global_manager.h"
#include "core/model/xml_saver.h"
#include "system/text.h"
#include "tests/support/peers/http_peers.h"
#include "tests/support/peers/proto_peers.h"
#include "tests/support/wait_for.h"

namespace {

using Steady = std::chrono::steady_clock;

double Seconds(Steady::duration d) { return std::chrono::duration<double>(d).count(); }

double ProcessCpu() {
  rusage usage{};
  getrusage(RUSAGE_SELF, &usage);
  return usage.ru_utime.tv_sec + usage.ru_stime.tv_sec + (usage.ru_utime.tv_usec + usage.ru_stime.tv_usec) / 1e6;
}

// How late passes began: 0.1 ms buckets up to 2 s, one for later.
struct Lateness {
  static constexpr int kBuckets = 20001;
  std::atomic<bool> record{false};
  std::atomic<uint32_t> buckets[kBuckets] = {};
  std::atomic<int64_t> passes{0}, errors{0}, timedOut{0};

  void Note() {
    passes.fetch_add(1, std::memory_order_relaxed);
    if (!record.load(std::memory_order_relaxed)) return;
    const double ms = std::chrono::duration<double, std::milli>(Steady::now() - SafeThread::PlannedStart()).count();
    const int bucket = std::clamp(static_cast<int>(ms * 10), 0, kBuckets - 1);
    buckets[bucket].fetch_add(1, std::memory_order_relaxed);
  }
  double Quantile(double q) const {
    uint64_t total = 0;
    for (const auto& b : buckets) total += b.load();
    if (total == 0) return 0;
    const uint64_t wanted = std::max<uint64_t>(1, static_cast<uint64_t>(q * static_cast<double>(total)));
    uint64_t seen = 0;
    for (int i = 0; i < kBuckets; ++i) {
      seen += buckets[i].load();
      if (seen >= wanted) return (i + 1) / 10.0;
    }
    return kBuckets / 10.0;
  }
};
Lateness g_late;

// Each type's class with the pass counted and its lateness noted.
template <class Base>
class Timed : public Base {
 public:
  using Base::Base;
  void RunCheck() override {
    g_late.Note();
    try {
      Base::RunCheck();
    } catch (const std_error::Error& error) {
      // The first few failures say what failed, on the error stream.
      if (g_late.errors.fetch_add(1, std::memory_order_relaxed) < 5 && g_late.record.load())
        fprintf(stderr, "failed pass: %d %s\n", error.Code(), error.Message());
      if (std::strcmp(error.Message(), "Request timed out") == 0) g_late.timedOut.fetch_add(1);
      throw;
    }
  }
  static ICommonItem* Make(GlobalManager& manager) { return new Timed<Base>(manager); }
};

enum class Mix { kMixed, kPing, kPort, kHttp, kFtp, kRawPing };

struct Config {
  Mix mix = Mix::kMixed;
  int count = 1000;
  int interval = 60;
  int window = 20;
};

struct Peers {
  std::unique_ptr<bench_support::LoopbackListeners> listeners;
  std::unique_ptr<peers_test::Lighttpd> web;
  std::unique_ptr<peers_test::TempDir> ftpDir;
  std::unique_ptr<peers_test::PeerProcess> ftp;
};

int RunOne(const Config& config) {
  bench_support::PingGroupRange range(config.mix != Mix::kRawPing);
  bench_support::SplitCpus();
  bench_support::RaiseFileLimit();
  const std::string dir = std::filesystem::temp_directory_path() / bastrel::Format("corvane-scale-%d", getpid());
  std::filesystem::create_directories(dir);
  setenv("CORVANE_USER_HIVE", (dir + "/user.db").c_str(), 1);
  setenv("CORVANE_MACHINE_HIVE", (dir + "/machine.db").c_str(), 1);
  setenv("CORVANE_DATA_DIR", (std::string(CORVANE_SOURCE_DIR) + "/share").c_str(), 1);

  // The service's settings live in a hive that exists; what one read of
  // the settings a web or FTP test looks at costs.
  cfg::Configurator& settings = cfg::GetCfgr("Application");
  settings.SetHTTPTrace(false);
  settings.WriteStr("HTTP(S)", "User Agent Info", "");
  const auto readStart = Steady::now();
  constexpr int kReads = 200;
  for (int i = 0; i < kReads; ++i) {
    std::string agent;
    settings.ReadStr("HTTP(S)", "User Agent Info", "", agent);
    if (settings.GetHTTPTrace() || settings.GetFTPTrace() || settings.GetSMTPTrace()) break;
  }
  const double settingsReadUs = Seconds(Steady::now() - readStart) / kReads * 1e6;

  Peers peers;
  const bool mixed = config.mix == Mix::kMixed;
  if (mixed || config.mix == Mix::kPort) {
    bench_support::OnOtherCpus elsewhere;
    peers.listeners = std::make_unique<bench_support::LoopbackListeners>(4, 8);
  }
  if (config.mix == Mix::kHttp) {
    bench_support::OnOtherCpus elsewhere;
    peers.web = std::make_unique<peers_test::Lighttpd>();
    const std::string why = peers.web->Start();
    if (!why.empty()) {
      fprintf(stderr, "no web server: %s\n", why.c_str());
      return 1;
    }
  }
  if (config.mix == Mix::kFtp) {
    bench_support::OnOtherCpus elsewhere;
    peers.ftpDir = std::make_unique<peers_test::TempDir>();
    std::filesystem::create_directories(*peers.ftpDir / "anon");
    FILE* file = fopen((*peers.ftpDir / "anon/readme.txt").c_str(), "w");
    if (file != nullptr) fclose(file);
    peers.ftp = std::make_unique<peers_test::PeerProcess>(std::vector<std::string>{
        peers_test::kPython, peers_test::PeerDir() + "/vsftpd_peer.py", peers.ftpDir->Path(), *peers.ftpDir / "anon"});
    if (!peers.ftp->Running()) {
      fprintf(stderr, "no FTP server: %s%s\n", peers.ftp->Skip().c_str(), peers.ftp->Error().c_str());
      return 1;
    }
  }

  InitEngine();
  GlobalManager::RegisterItemClass(otPing, &Timed<PingProto>::Make);
  GlobalManager::RegisterItemClass(otPort, &Timed<PortProto>::Make);
  GlobalManager::RegisterItemClass(otHttp, &Timed<HttpProto>::Make);
  GlobalManager::RegisterItemClass(otFtp, &Timed<FtpProto>::Make);
  auto manager = std::make_unique<GlobalManager>();
  manager->SetPassiveMode(false);
  const double baseRss = bench::ResidentBytes();

  std::vector<IProtoItem*> checks;
  checks.reserve(config.count);
  uint32_t group = 0;
  for (int i = 0; i < config.count; ++i) {
    if (i % 100 == 0) {
      group = manager->NewItem(kRootGroupId, otGroup);
      manager->GetGroup(group)->put_name(bastrel::Format("Site %d", i / 100));
    }
    Mix type = config.mix;
    if (mixed) type = i % 2 == 0 ? Mix::kPing : Mix::kPort;
    IProtoItem* check = nullptr;
    switch (type) {
      case Mix::kPing:
      case Mix::kRawPing:
        check = manager->GetProto(manager->NewItem(group, otPing));
        check->put_Address4120("127.0.0.1");
        break;
      case Mix::kPort: {
        check = manager->GetProto(manager->NewItem(group, otPort));
        const auto& [address, port] = peers.listeners->Target(i);
        check->put_Address4120(address);
        dynamic_cast<PortProto*>(check)->put_Port4141(port);
        break;
      }
      case Mix::kHttp: {
        auto* http = dynamic_cast<HttpProto*>(manager->GetProto(manager->NewItem(group, otHttp)));
        http->put_Address4120("127.0.0.1");
        http->put_URL4151("/index.html");
        http->put_HTTPPort4152(peers.web->PlainPort());
        check = http;
        break;
      }
      case Mix::kFtp: {
        auto* ftp = dynamic_cast<FtpProto*>(manager->GetProto(manager->NewItem(group, otFtp)));
        ftp->put_Address4120("127.0.0.1");
        ftp->put_FTPPort4147(peers.ftp->Port());
        ftp->put_FTPFilePath4146("/readme.txt");
        check = ftp;
        break;
      }
      case Mix::kMixed:
        break;
    }
    check->put_Timeout4123(10);
    check->put_Interval4122(config.interval);
    check->put_IntervalOnErrorAsOk4291(true);
    check->put_State4541(stStarted);
    checks.push_back(check);
  }

  // As a load does: the initial update starts every check marked started.
  const auto start = Steady::now();
  const double startCpu = ProcessCpu();
  manager->FireInitialUpdate();
  const bool started = support_test::WaitFor(
      [&] {
        return SafeThread::LiveWorkers() == checks.size() &&
               std::all_of(checks.begin(), checks.end(), [](IProtoItem* c) { return c->state() == stStarted; });
      },
      std::chrono::seconds(300));
  const double startSeconds = Seconds(Steady::now() - start);
  const double startCpuSeconds = ProcessCpu() - startCpu;
  const bool passed = support_test::WaitFor(
      [&] {
        return std::all_of(checks.begin(), checks.end(),
                           [](IProtoItem* c) { return c->status() == osOk || c->status() == osError; });
      },
      std::chrono::seconds(300));
  if (!started || !passed) {
    fprintf(stderr, "the checks did not all %s\n", started ? "pass" : "start");
    return 1;
  }

  // The steady state.
  g_late.errors = 0;
  g_late.timedOut = 0;
  const int64_t passes = g_late.passes.load();
  const double cpu = ProcessCpu() - (peers.listeners ? peers.listeners->CpuSeconds() : 0);
  const auto begin = Steady::now();
  g_late.record = true;
  std::this_thread::sleep_for(std::chrono::seconds(config.window));
  g_late.record = false;
  // Failures of the window only: a pass that the stop of all cuts short
  // ends with TerminateEvent, which is no failed pass.
  const int64_t errors = g_late.errors.load();
  const int64_t timedOut = g_late.timedOut.load();
  const double wall = Seconds(Steady::now() - begin);
  const double spent = ProcessCpu() - (peers.listeners ? peers.listeners->CpuSeconds() : 0) - cpu;
  const int64_t windowPasses = g_late.passes.load() - passes;
  const double rss = bench::ResidentBytes();

  double exportSeconds = 0;
  double exportCpuSeconds = 0;
  if (mixed) {
    const std::string folder = dir + "/export";
    _data::XmlSaverData options;
    options.put_SaveGroupPropsPROP_XML_SAVE_GROUP_PROPS(false);
    const auto exportStart = Steady::now();
    const double exportCpu = ProcessCpu();
    manager->AsHTML(folder, 0, options);
    exportSeconds = Seconds(Steady::now() - exportStart);
    exportCpuSeconds = ProcessCpu() - exportCpu;
  }

  // As the service stops.
  const auto stop = Steady::now();
  const double stopCpu = ProcessCpu();
  manager->BeginTerminate();
  manager->ContinueTerminate();
  SafeThread::WaitForWorkers(std::chrono::seconds(120));
  const double stopSeconds = Seconds(Steady::now() - stop);
  const double stopCpuSeconds = ProcessCpu() - stopCpu;
  manager->EndTerminate();

  static const char* kNames[] = {"mix", "ping", "port", "http", "ftp", "rawping"};
  printf(
      "%-7s %6d %4d %7.2f %5.2f %7.1f %8.2f %8.1f %8.2f %7lld %6.2f %6.2f %7.1f %6lld %6lld %8.2f %5.2f %6.2f %5.2f "
      "%6.0f\n",
      kNames[static_cast<int>(config.mix)], config.count, config.interval, startSeconds, startCpuSeconds,
      rss / 1048576.0, (rss - baseRss) / 1024.0 / config.count, windowPasses > 0 ? spent / windowPasses * 1e6 : 0.0,
      spent / wall * 100, static_cast<long long>(windowPasses), g_late.Quantile(0.5), g_late.Quantile(0.99),
      g_late.Quantile(1.0), static_cast<long long>(errors), static_cast<long long>(timedOut), exportSeconds,
      exportCpuSeconds, stopSeconds, stopCpuSeconds, settingsReadUs);
  fflush(stdout);
  manager.reset();
  std::filesystem::remove_all(dir);
  return 0;
}

const char* kHeader =
    "type         N  int start_s  cpu  rss_mb kb_check  us_pass core_pct  passes late50 late99 latemax errors t/outs "
    "export_s   cpu stop_s   cpu set_us\n";

bool ParseMix(const char* word, Mix& mix) {
  static const char* kNames[] = {"MIX", "PING", "PORT", "HTTP", "FTP", "RAWPING"};
  for (int i = 0; i < 6; ++i) {
    if (strcasecmp(word, kNames[i]) == 0) {
      mix = static_cast<Mix>(i);
      return true;
    }
  }
  return false;
}

}  // namespace

int main(int argc, char** argv) {
  if (argc >= 4) {
    Config config;
    if (!ParseMix(argv[1], config.mix)) {
      fprintf(stderr, "usage: %s [MIX|PING|RAWPING|PORT|HTTP|FTP N INTERVAL_S [WINDOW_S]]\n", argv[0]);
      return 2;
    }
    config.count = std::atoi(argv[2]);
    config.interval = std::atoi(argv[3]);
    // Long enough for every check to pass once more.
    config.window = argc >= 5 ? std::atoi(argv[4]) : std::max(10, config.interval + 2);
    if (getenv("SCALE_BENCH_CHILD") == nullptr) printf("%s", kHeader);
    return RunOne(config);
  }

  // Every configuration in a fresh process of its own.
  setenv("SCALE_BENCH_CHILD", "1", 1);
  printf("%s", kHeader);
  fflush(stdout);
  const char* runs[] = {"MIX 1000 60",    "MIX 10000 60", "MIX 30000 60", "PING 1000 1",
                        "RAWPING 1000 1", "PORT 1000 1",  "HTTP 1000 1",  "FTP 50 1"};
  int failed = 0;
  for (const char* run : runs) {
    const std::string command = "'/proc/" + std::to_string(getpid()) + "/exe' " + run;
    if (std::system(command.c_str()) != 0) {
      fprintf(stderr, "%s failed\n", run);
      ++failed;
    }
  }
  return failed == 0 ? 0 : 1;
}
