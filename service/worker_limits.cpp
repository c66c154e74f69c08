/*
 * Works out how many worker threads the checks may have and words the log line for when that is
 * too few. ReadWorkerLimit offers every bound it can read to Tighten, which keeps the smallest; a
 * source without a usable number is skipped, so with none the limit stays at -1. WorkerShortfall
 * then compares a limit read before the workers were made with what was wanted and what failed.
 * The numbers are a snapshot, since other processes take threads too.
 */
#include "service/worker_limits.h"

#include <algorithm>
#include <fstream>
#include <sstream>
#include <string>

#include "system/text.h"

namespace {

constexpr const char* kDropIn =
    "the drop-in 60-corvane-checks.conf in /usr/lib/sysctl.d raises it (\"sysctl --system\" applies it at once)";

// The first number of a file; -1 when it has none ("max" included).
long long ReadNumber(const std::string& path) {
  std::ifstream in(path);
  long long value = -1;
  // A failed extraction stores 0 in value, so -1 has to be returned explicitly.
  if (!(in >> value)) return -1;
  return value;
}

size_t CountLines(const char* path) {
  std::ifstream in(path);
  size_t lines = 0;
  for (std::string line; std::getline(in, line);) ++lines;
  return lines;
}

// Threads of the whole machine: /proc/loadavg's "running/total".
long long MachineThreads() {
  std::ifstream in("/proc/loadavg");
  std::string a, b, c, tasks;
  // The fourth field holds the counts: "0.10 0.20 0.30 2/512 9000" gives "2/512", and so 512.
  if (!(in >> a >> b >> c >> tasks)) return -1;
  const size_t slash = tasks.find('/');
  return slash == std::string::npos ? -1 : std::atoll(tasks.c_str() + slash + 1);
}

// The folder of this process's control group that holds pids.max, in the
// unified hierarchy or in the pids controller's own; empty when none.
std::string PidsGroup() {
  std::ifstream in("/proc/self/cgroup");
  for (std::string line; std::getline(in, line);) {
    // Only the first two colons split the line, as the path may hold more. "0::/a" has no
    // controllers and gives /sys/fs/cgroup/a; "4:pids:/a" gives /sys/fs/cgroup/pids/a. Without a
    // first colon, first + 1 wraps to 0, and the next line skips the entry.
    const size_t first = line.find(':'), second = line.find(':', first + 1);
    if (first == std::string::npos || second == std::string::npos) continue;
    const std::string controllers = line.substr(first + 1, second - first - 1);
    const std::string path = line.substr(second + 1);
    std::string folder;
    if (controllers == "pids") folder = "/sys/fs/cgroup/pids" + path;
    if (controllers.empty()) folder = "/sys/fs/cgroup" + path;
    if (!folder.empty() && std::ifstream(folder + "/pids.max").good()) return folder;
  }
  return {};
}

// room: workers that can be made; kept: how many of them the service
// keeps for itself.
void Tighten(WorkerLimit& limit, long long room, long long kept, std::string setting) {
  room = std::max(0LL, room);
  const long long workers = std::max(0LL, room - kept);
  // Bounds are compared by workers, not room, because the kept part differs between them. On a tie
  // the earlier setting stays.
  if (limit.workers >= 0 && limit.workers <= workers) return;
  limit.room = room;
  limit.workers = workers;
  limit.setting = std::move(setting);
}

}  // namespace

WorkerLimit ReadWorkerLimit() {
  WorkerLimit limit;
  if (const long long maps = ReadNumber("/proc/sys/vm/max_map_count"); maps > 0) {
    // A worker takes two map entries, so both numbers are halved: 65530 allowed with 530 in use
    // leave room for 32500, and 32500 - 2048 = 30452 workers. The cast keeps the difference
    // signed, so overuse becomes negative and Tighten makes it 0.
    Tighten(limit, (maps - static_cast<long long>(CountLines("/proc/self/maps"))) / 2, kKeptMaps / 2,
            bastrel::Format("vm.max_map_count is %lld (two a check); %s", maps, kDropIn));
  }
  const long long threads = MachineThreads();
  if (const long long pids = ReadNumber("/proc/sys/kernel/pid_max"); pids > 0 && threads >= 0) {
    Tighten(limit, pids - threads, kKeptTasks,
            bastrel::Format("kernel.pid_max is %lld and %lld are taken; %s", pids, threads, kDropIn));
  }
  if (const long long most = ReadNumber("/proc/sys/kernel/threads-max"); most > 0 && threads >= 0) {
    Tighten(limit, most - threads, kKeptTasks,
            bastrel::Format("kernel.threads-max is %lld and %lld are taken; a drop-in in /etc/sysctl.d that sets "
                            "it higher raises it",
                            most, threads));
  }
  if (const std::string group = PidsGroup(); !group.empty()) {
    const long long most = ReadNumber(group + "/pids.max");
    const long long taken = ReadNumber(group + "/pids.current");
    if (most > 0 && taken >= 0) {
      Tighten(limit, most - taken, kKeptTasks,
              bastrel::Format("the service's control group allows %lld tasks (pids.max) and %lld are taken; "
                              "TasksMax= in the service unit's drop-in raises it",
                              most, taken));
    }
  }
  return limit;
}

std::string WorkerShortfall(size_t wanted, size_t failed, const WorkerLimit& before) {
  // The test for -1 must come first, since the cast would turn it into a huge number.
  const bool tight = before.workers >= 0 && static_cast<unsigned long long>(before.workers) < wanted;
  if (failed == 0 && !tight) return {};
  std::string text = bastrel::Format("%zu checks were to run; ", wanted);
  if (failed > 0) {
    text += bastrel::Format("%zu of them could not start, for want of a worker thread", failed);
  } else {
    text += bastrel::Format("the system let about %lld more threads be made", before.room);
  }
  if (tight) {
    text += bastrel::Format(" (%lld workers, the rest kept for the service's own threads): %s", before.workers,
                            before.setting.c_str());
  }
  return text + ".";
}
