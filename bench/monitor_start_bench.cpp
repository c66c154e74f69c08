// The real monitor program starting on a large data file, run by hand from a
// release build, as root (pings; see below):
//
//   monitor_start_bench [CHECKS] [GROUPS] [RUNNING] [SECONDS] [ROUNDS]
//
// Makes a data file of CHECKS checks (default 10,000) in GROUPS groups under
// the top one (default 100): half pings of 127.0.0.1, half port checks of
// loopback listeners of the bench's own, every 60 s, started (RUNNING 1, the
// default) or stopped (0). Then starts the program on it ROUNDS times
// (default 1), offscreen unless QT_QPA_PLATFORM says otherwise, with private
// hives, home and runtime folders, and reads the record of its main loop
// (monitor/shell/loop_probe.h) for SECONDS (default 30) after the window
// first appears. Each round prints:
//
//   shown_s   process start to the main window's first paint
//   full_s    process start to the window showing the groups tree and the
//             selected group's list, filled
//   start_s   the checks' start, from the window's first paint to the end
//             of the initial update (RUNNING only)
//   p50/p99/max_ms  the main loop's delay from the first paint on: how late
//             each beat of a 10 ms timer came
//   over100   how many beats came more than 100 ms late
//   cpu_s, rss_mb  the program's CPU time and resident memory at the end
//
// and a line with the five largest delays, each with when it ended (s after
// the first paint).
//
// CORVANE_PROGRAM names another build of the program to measure. Pings use
// ICMP datagram sockets, set up as the other benches do
// (bench/ping_group_range.h): in a network namespace of the bench's own
// when the machine's range refuses them.
#include <signal.h>
#include <stdlib.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "bench/loopback_listeners.h"
#include "bench/ping_group_range.h"
#include "core/engine/engine.h"
#include "core/model/check_types.h"
#include "core/model/configurator.h"
#include "core/model/global_manager.h"
#include "system/process_launcher.h"

namespace {

std::int64_t Now() {
  return std::chrono::duration_cast<std::chrono::nanoseconds>(std::chrono::steady_clock::now().time_since_epoch())
      .count();
}

void MakeDataFile(const std::string& path, int checks, int groups, bool running,
                  const bench_support::LoopbackListeners& listeners) {
  GlobalManager manager;
  manager.SetPassiveMode(true);
  std::vector<uint32_t> ids;
  for (int g = 0; g < groups; ++g) {
    ids.push_back(manager.NewItem(kRootGroupId, otGroup));
    manager.GetGroup(ids.back())->put_name("Site " + std::to_string(g));
  }
  for (int i = 0; i < checks; ++i) {
    const uint32_t group = groups > 0 ? ids[static_cast<size_t>(i / ((checks + groups - 1) / groups))] : kRootGroupId;
    const bool ping = i % 2 == 0;
    IProtoItem* check = manager.GetProto(manager.NewItem(group, ping ? otPing : otPort));
    check->put_Interval4122(60);
    check->put_Timeout4123(10);
    if (ping) {
      check->put_Address4120("127.0.0.1");
    } else {
      const auto& [address, port] = listeners.Target(static_cast<size_t>(i));
      check->put_Address4120(address);
      dynamic_cast<_data::PortData*>(check)->put_Port4141(static_cast<uint32_t>(port));
    }
    if (running) check->put_State4541(stStarted);
  }
  manager.SaveDataFile(path);
  manager.Terminate();
}

struct Record {
  std::int64_t shown = 0, full = 0, start = 0, started = 0;
  std::vector<std::int64_t> beats;
};

bool ReadRecord(const std::string& path, Record& record) {
  std::ifstream in(path);
  if (!in) return false;
  std::string word;
  while (in >> word) {
    std::string name;
    if (word == "mark") in >> name;
    std::int64_t at = 0;
    in >> at;
    if (word == "shown") record.shown = at;
    if (word == "full") record.full = at;
    if (word == "beat") record.beats.push_back(at);
    if (name == "start") record.start = at;
    if (name == "started") record.started = at;
  }
  return record.shown != 0;
}

long StatusKb(uint32_t pid, const char* field) {
  std::ifstream in("/proc/" + std::to_string(pid) + "/status");
  std::string line;
  while (std::getline(in, line))
    if (line.rfind(field, 0) == 0) return atol(line.c_str() + strlen(field));
  return -1;
}

double CpuSeconds(uint32_t pid) {
  std::ifstream in("/proc/" + std::to_string(pid) + "/stat");
  std::string text((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
  const size_t close = text.rfind(')');
  if (close == std::string::npos) return -1;
  std::istringstream fields(text.substr(close + 2));
  std::string field;
  double ticks = 0;
  // From the state on, utime is the 12th field and stime the 13th.
  for (int i = 1; i <= 13 && fields >> field; ++i)
    if (i >= 12) ticks += atof(field.c_str());
  return ticks / static_cast<double>(sysconf(_SC_CLK_TCK));
}

double Quantile(std::vector<double> values, double q) {
  if (values.empty()) return 0;
  std::sort(values.begin(), values.end());
  return values[static_cast<size_t>(q * static_cast<double>(values.size() - 1))];
}

}  // namespace

int main(int argc, char** argv) {
  const int checks = argc > 1 ? atoi(argv[1]) : 10000;
  const int groups = argc > 2 ? atoi(argv[2]) : 100;
  const bool running = argc > 3 ? atoi(argv[3]) != 0 : true;
  const int seconds = argc > 4 ? std::max(1, atoi(argv[4])) : 30;
  const int rounds = argc > 5 ? std::max(1, atoi(argv[5])) : 1;
  const char* other = getenv("CORVANE_PROGRAM");
  const std::string program = other != nullptr && *other != '\0' ? other : CORVANE_PROGRAM;

  bench_support::PingGroupRange range(true);
  bench_support::RaiseFileLimit();
  bench_support::LoopbackListeners listeners(4, 8);

  char name[] = "/tmp/monitor-start-bench-XXXXXX";
  if (mkdtemp(name) == nullptr) return 1;
  const std::string dir = name;
  const std::string file = dir + "/bench.kvd";
  InitEngine();
  MakeDataFile(file, checks, groups, running, listeners);

  std::printf("checks %d in %d groups, %s, program %s\n", checks, groups, running ? "running" : "stopped",
              program.c_str());
  std::printf("round shown_s full_s start_s p50_ms p99_ms max_ms over100 cpu_s rss_mb\n");
  int failed = 0;
  for (int round = 0; round < rounds; ++round) {
    // A fresh user each round: hives, settings, runtime and state folders.
    const std::string home = dir + "/home" + std::to_string(round);
    std::filesystem::create_directories(home + "/run");
    chmod((home + "/run").c_str(), 0700);
    setenv("HOME", home.c_str(), 1);
    setenv("XDG_CONFIG_HOME", (home + "/config").c_str(), 1);
    setenv("XDG_STATE_HOME", (home + "/state").c_str(), 1);
    setenv("XDG_RUNTIME_DIR", (home + "/run").c_str(), 1);
    setenv("CORVANE_USER_HIVE", (home + "/user.db").c_str(), 1);
    setenv("CORVANE_MACHINE_HIVE", (home + "/machine.db").c_str(), 1);
    setenv("QT_QPA_PLATFORM", getenv("QT_QPA_PLATFORM") != nullptr ? getenv("QT_QPA_PLATFORM") : "offscreen", 1);
    const std::string probe = home + "/loop.txt";
    setenv("CORVANE_LOOP_PROBE", probe.c_str(), 1);
    setenv("CORVANE_LOOP_PROBE_SECONDS", std::to_string(seconds).c_str(), 1);
    {
      cfg::Configurator config;
      config.SetConfigRoot(HKEY_CURRENT_USER, "Software\\Halvex\\Corvane", nullptr);
      config.WriteInt("Program", "Show Tip Of The Day", 0);
    }

    bastrel::ProcessInformation started;
    bastrel::StartupInfo quiet;
    quiet.stdInput = bastrel::StdStream::Null;
    const std::int64_t spawned = Now();
    bastrel::CreateProcess({program, file}, bastrel::NORMAL_PRIORITY_CLASS, nullptr, nullptr, quiet, started);
    const uint32_t pid = started.process->ProcessId();
    Record record;
    uint32_t code = 0;
    while (!ReadRecord(probe, record) && !started.process->GetExitCode(code))
      std::this_thread::sleep_for(std::chrono::milliseconds(100));
    const double cpu = CpuSeconds(pid);
    const long rss = StatusKb(pid, "VmRSS:");
    started.process->Terminate(0);
    started.process->Wait(-1);
    if (record.shown == 0) {
      std::printf("%5d the program ended (code %u) without a record\n", round, code);
      ++failed;
      continue;
    }

    std::vector<double> delays;
    std::vector<std::pair<double, double>> worst;
    int over100 = 0;
    for (size_t i = 1; i < record.beats.size(); ++i) {
      if (record.beats[i] < record.shown) continue;
      const double late = std::max(0.0, static_cast<double>(record.beats[i] - record.beats[i - 1]) / 1e6 - 10.0);
      delays.push_back(late);
      worst.emplace_back(late, static_cast<double>(record.beats[i] - record.shown) / 1e9);
      if (late > 100) ++over100;
    }
    auto sinceSpawn = [&](std::int64_t at) { return at != 0 ? static_cast<double>(at - spawned) / 1e9 : -1.0; };
    const double startS =
        record.started != 0 ? static_cast<double>(record.started - std::max(record.start, record.shown)) / 1e9 : -1;
    std::printf("%5d %7.3f %6.3f %7.3f %6.2f %6.2f %6.1f %7d %5.2f %6.1f\n", round, sinceSpawn(record.shown),
                sinceSpawn(record.full), startS, Quantile(delays, 0.5), Quantile(delays, 0.99), Quantile(delays, 1.0),
                over100, cpu, static_cast<double>(rss) / 1024.0);
    std::sort(worst.rbegin(), worst.rend());
    std::printf("      largest:");
    for (size_t i = 0; i < worst.size() && i < 5; ++i)
      std::printf(" %.0f ms at %.2f s", worst[i].first, worst[i].second);
    std::printf("\n");
    std::fflush(stdout);
  }
  std::error_code ignored;
  std::filesystem::remove_all(dir, ignored);
  return failed == 0 ? 0 : 1;
}
