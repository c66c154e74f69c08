// The service on a large data file, run by hand:
//   wardel_bench [CHECKS] [IDLE-SECONDS] [SITE] [SHAPE]
// Makes a data file of CHECKS port checks (60 s interval) of loopback
// listeners of its own, all in the top group (SHAPE "flat", the default),
// or (SHAPE "mixed") checks of several types in 100 groups: of each
// hundred, 45 pings of 127.0.0.1, 45 port checks, 4 web pages of the
// listeners (which close at once: they fail, with an error line each) and
// 6 disk-space checks of this machine. (No process checks: each reads
// every thread of the machine, ten thousand of them the service's own.)
// It starts wardel on it
// with a notify socket and private
// hives, and prints the time to READY (the data file's load included), the
// resident memory and its peak, the CPU used over the window (and per pass
// of a check) and the time from SIGTERM to the process's exit. SITE 1 runs
// the service as ./run configures it: the HTML site exported every minute
// (the first export at once, the periodic ones during the window, the last
// one in the stop); the window is then at least 65 s, so that it holds a
// periodic export, and starts after the first periodic export, which finds
// every check with its first result (a page each to make again). Without
// SITE (or 0) the export is off. Figures, with the load they were taken
// at: docs/engine_scale.md.
#include <arpa/inet.h>
#include <netinet/in.h>
#include <poll.h>
#include <signal.h>
#include <spawn.h>
#include <sys/resource.h>
#include <sys/socket.h>
#include <sys/un.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <string>
#include <thread>
#include <vector>

#include "core/engine/engine.h"
#include "core/model/check_types.h"
#include "core/model/configurator.h"
#include "core/model/global_manager.h"
#include "service/service_paths.h"

namespace {

using Clock = std::chrono::steady_clock;

double Seconds(Clock::duration d) { return std::chrono::duration<double>(d).count(); }

long StatusField(pid_t pid, const char* field) {
  std::ifstream in("/proc/" + std::to_string(pid) + "/status");
  std::string line;
  while (std::getline(in, line))
    if (line.rfind(field, 0) == 0) return atol(line.c_str() + strlen(field));
  return -1;
}

// User plus system time of the process, in seconds.
double CpuSeconds(pid_t pid) {
  std::ifstream in("/proc/" + std::to_string(pid) + "/stat");
  std::string text((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
  const size_t close = text.rfind(')');
  if (close == std::string::npos) return -1;
  std::vector<std::string> fields;
  size_t at = close + 2;
  while (at < text.size()) {
    size_t end = text.find(' ', at);
    if (end == std::string::npos) end = text.size();
    fields.push_back(text.substr(at, end - at));
    at = end + 1;
  }
  // Fields from the state on: utime is the 12th, stime the 13th.
  return (atof(fields[11].c_str()) + atof(fields[12].c_str())) / static_cast<double>(sysconf(_SC_CLK_TCK));
}

struct Listeners {
  std::vector<int> fds;
  std::vector<uint16_t> ports;
  std::atomic<bool> stop{false};
  std::vector<std::thread> threads;

  explicit Listeners(int count) {
    for (int i = 0; i < count; ++i) {
      const int fd = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
      sockaddr_in a{};
      a.sin_family = AF_INET;
      a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
      bind(fd, reinterpret_cast<sockaddr*>(&a), sizeof a);
      listen(fd, 4096);
      socklen_t length = sizeof a;
      getsockname(fd, reinterpret_cast<sockaddr*>(&a), &length);
      fds.push_back(fd);
      ports.push_back(ntohs(a.sin_port));
    }
    threads.emplace_back([this] {
      std::vector<pollfd> polls;
      for (int fd : fds) polls.push_back({fd, POLLIN, 0});
      while (!stop.load()) {
        if (poll(polls.data(), polls.size(), 100) <= 0) continue;
        for (auto& p : polls)
          if (p.revents & POLLIN) {
            const int c = accept4(p.fd, nullptr, nullptr, SOCK_CLOEXEC);
            if (c >= 0) ::close(c);
          }
      }
    });
  }
  ~Listeners() {
    stop.store(true);
    for (auto& t : threads) t.join();
    for (int fd : fds) ::close(fd);
  }
};

}  // namespace

int main(int argc, char** argv) {
  const int checks = argc > 1 ? atoi(argv[1]) : 10000;
  const bool site = argc > 3 && atoi(argv[3]) != 0;
  const bool mixed = argc > 4 && strcmp(argv[4], "mixed") == 0;
  const int idleSeconds = std::max(argc > 2 ? atoi(argv[2]) : 20, site ? 65 : 0);
  // Another build of the service to compare, when WARDEL_PROGRAM names one.
  const char* other = getenv("WARDEL_PROGRAM");
  const std::string program = other != nullptr && *other != '\0' ? other : WARDEL_PROGRAM;

  char name[] = "/tmp/wardel-bench-XXXXXX";
  if (mkdtemp(name) == nullptr) return 1;
  const std::string dir = name;
  setenv("CORVANE_MACHINE_HIVE", (dir + "/machine.db").c_str(), 1);
  setenv("CORVANE_USER_HIVE", (dir + "/user.db").c_str(), 1);
  setenv("CORVANE_DATA_DIR", CORVANE_SHARE_DIR, 1);

  rlimit files{65536, 65536};
  setrlimit(RLIMIT_NOFILE, &files);

  Listeners listeners(16);
  const std::string file = dir + "/bench.kvd";
  {
    InitEngine();
    GlobalManager manager;
    manager.SetPassiveMode(true);
    const uint32_t root = manager.TopItem()->id();
    std::vector<uint32_t> groups;
    for (int g = 0; mixed && g < 100; ++g) {
      groups.push_back(manager.NewItem(root, otGroup));
      manager.GetGroup(groups.back())->put_name("Site " + std::to_string(g));
    }
    for (int i = 0; i < checks; ++i) {
      const uint16_t port = listeners.ports[i % listeners.ports.size()];
      const int kind = mixed ? i % 100 : 50;
      const ObjectType type = kind < 45 ? otPing : kind < 90 ? otPort : kind < 94 ? otHttp : otDiskSpace;
      IProtoItem* check = manager.GetProto(manager.NewItem(mixed ? groups[i % groups.size()] : root, type));
      check->put_Address4120("127.0.0.1");
      check->put_Interval4122(60);
      check->put_Timeout4123(10);
      if (auto* data = dynamic_cast<_data::PortData*>(check)) data->put_Port4141(port);
      if (auto* data = dynamic_cast<_data::HttpData*>(check)) {
        data->put_URL4151("/status");
        data->put_HTTPPort4152(port);
      }
      if (auto* data = dynamic_cast<_data::DiskSpaceData*>(check)) {
        data->put_ResourceName4164("/");
        data->put_SizeType4316(2);
        data->put_SizeLow4165(1);
      }
      check->put_State4541(stStarted);
    }
    manager.SaveDataFile(file);
    manager.Terminate();
  }
  cfg::Configurator config;
  config.SetConfigRoot(HKEY_LOCAL_MACHINE, kParametersKey, nullptr);
  config.WriteStr("Program", "Startup File Name", file.c_str());
  config.WriteStr("Log", "File log directory", (dir + "/log").c_str());
  config.WriteInt("Export", "HTML Enabled", site ? 1 : 0);
  config.WriteStr("Export", "HTML Directory", (dir + "/site").c_str());
  config.WriteInt("Export", "HTML Period Type", 0);
  config.WriteInt("Export", "HTML Period", 1);

  const std::string notify = dir + "/notify";
  const int sock = ::socket(AF_UNIX, SOCK_DGRAM | SOCK_CLOEXEC, 0);
  sockaddr_un address{};
  address.sun_family = AF_UNIX;
  strncpy(address.sun_path, notify.c_str(), sizeof address.sun_path - 1);
  bind(sock, reinterpret_cast<sockaddr*>(&address), sizeof address);
  setenv("NOTIFY_SOCKET", notify.c_str(), 1);

  auto waitFor = [&](const char* text, int seconds) {
    const auto end = Clock::now() + std::chrono::seconds(seconds);
    char buffer[4096];
    while (Clock::now() < end) {
      pollfd p{sock, POLLIN, 0};
      if (poll(&p, 1, 100) <= 0) continue;
      const ssize_t got = recv(sock, buffer, sizeof buffer - 1, 0);
      if (got <= 0) continue;
      buffer[got] = '\0';
      if (strstr(buffer, text) != nullptr) return true;
    }
    return false;
  };

  const auto start = Clock::now();
  pid_t pid = -1;
  char* args[] = {const_cast<char*>(program.c_str()), nullptr};
  if (posix_spawn(&pid, program.c_str(), nullptr, nullptr, args, environ) != 0) return 1;
  if (!waitFor("READY=1", 600)) {
    fprintf(stderr, "no READY\n");
    kill(pid, SIGKILL);
    return 1;
  }
  const double ready = Seconds(Clock::now() - start);
  // The service reports its status all along (ten times a second while it
  // waits for the export in a stop): a socket nobody reads fills up and
  // blocks it, as systemd never does.
  std::atomic<bool> ended{false};
  std::thread drain([&] {
    char buffer[4096];
    while (!ended.load()) {
      pollfd p{sock, POLLIN, 0};
      if (poll(&p, 1, 100) > 0) recv(sock, buffer, sizeof buffer, 0);
    }
  });
  // Let the first round of checks pass (and with the site, the first
  // periodic export after it), then measure a quiet stretch.
  std::this_thread::sleep_for(std::chrono::seconds(site ? 70 : 15));
  const long rss = StatusField(pid, "VmRSS:");
  const long threads = StatusField(pid, "Threads:");
  const double cpu0 = CpuSeconds(pid);
  std::this_thread::sleep_for(std::chrono::seconds(idleSeconds));
  const double idleCpu = CpuSeconds(pid) - cpu0;

  const long peak = StatusField(pid, "VmHWM:");
  const double cpuBeforeStop = CpuSeconds(pid);
  const auto stopAt = Clock::now();
  kill(pid, SIGTERM);
  int status = 0;
  rusage usage{};
  wait4(pid, &status, 0, &usage);
  const double stop = Seconds(Clock::now() - stopAt);
  const double cpuAll = static_cast<double>(usage.ru_utime.tv_sec + usage.ru_stime.tv_sec) +
                        1e-6 * static_cast<double>(usage.ru_utime.tv_usec + usage.ru_stime.tv_usec);
  ended.store(true);
  drain.join();

  printf("checks                 %d (%s)\n", checks,
         mixed ? "mixed types in 100 groups" : "port, all in the top group");
  printf("time to READY          %.3f s\n", ready);
  printf("site                   %s\n", site ? "exported every minute" : "off");
  printf("resident memory        %ld kB (%ld threads), peak %ld kB before the stop\n", rss, threads, peak);
  printf("CPU over the window    %.3f s over %d s (%.2f %%), %.1f us a pass\n", idleCpu, idleSeconds,
         100.0 * idleCpu / idleSeconds, 1e6 * idleCpu / (checks * idleSeconds / 60.0));
  printf("SIGTERM to exit        %.3f s, %.3f s of CPU (exit status %d)\n", stop, cpuAll - cpuBeforeStop,
         WIFEXITED(status) ? WEXITSTATUS(status) : -1);
  std::error_code ignored;
  std::filesystem::remove_all(dir, ignored);
  return 0;
}
