#include "platform/perfdata/proc_snapshot.h"

#include <dirent.h>
#include <fcntl.h>
#include <unistd.h>

#include <algorithm>
#include <cstdlib>
#include <cstring>
#include <ctime>
#include <string_view>

namespace perfdata {

namespace {

// The kernel's command name holds at most this many bytes.
constexpr size_t kCommandNameMax = 15;

// Small /proc files are read in one call; a short read is the whole file.
bool ReadFile(const std::string& path, std::string& content, size_t limit = 64 * 1024) {
  int fd = open(path.c_str(), O_RDONLY | O_CLOEXEC);
  if (fd < 0) return false;
  content.clear();
  char buffer[4096];
  for (;;) {
    ssize_t got = read(fd, buffer, sizeof buffer);
    if (got < 0) {
      close(fd);
      return false;
    }
    if (got == 0 || content.size() >= limit) break;
    content.append(buffer, static_cast<size_t>(got));
    // The end is not asked for with one more call (a quarter of the list's
    // system calls): these files are made whole by their first read, so a
    // read short of the buffer got the rest.
    if (static_cast<size_t>(got) < sizeof buffer) break;
  }
  close(fd);
  return true;
}

uint64_t TicksTo100ns(uint64_t ticks) {
  static const uint64_t perTick = [] {
    long hz = sysconf(_SC_CLK_TCK);
    return static_cast<uint64_t>(10000000 / (hz > 0 ? hz : 100));
  }();
  return ticks * perTick;
}

uint64_t PageSize() {
  static const uint64_t size = [] {
    long page = sysconf(_SC_PAGESIZE);
    return static_cast<uint64_t>(page > 0 ? page : 4096);
  }();
  return size;
}

// The fields after the command name of /proc/<pid>/stat (the name may hold
// blanks and parentheses: it ends at the last ')').
bool ParseStat(const std::string& stat, ProcessSample& sample) {
  size_t open = stat.find('(');
  size_t close = stat.rfind(')');
  if (open == std::string::npos || close == std::string::npos || close < open) return false;
  sample.name = stat.substr(open + 1, close - open - 1);
  std::vector<std::string_view> fields;
  std::string_view rest(stat);
  rest.remove_prefix(close + 1);
  while (!rest.empty()) {
    size_t start = rest.find_first_not_of(" \n");
    if (start == std::string_view::npos) break;
    rest.remove_prefix(start);
    size_t end = rest.find_first_of(" \n");
    fields.push_back(rest.substr(0, end));
    if (end == std::string_view::npos) break;
    rest.remove_prefix(end);
  }
  // Field 3 of the file (the state) is fields[0].
  if (fields.size() < 22) return false;
  auto number = [&](size_t field) { return std::strtoull(std::string(fields[field - 3]).c_str(), nullptr, 10); };
  auto signedNumber = [&](size_t field) { return std::strtoll(std::string(fields[field - 3]).c_str(), nullptr, 10); };
  sample.parentPid = static_cast<int32_t>(signedNumber(4));
  sample.userTime = TicksTo100ns(number(14));
  sample.kernelTime = TicksTo100ns(number(15));
  sample.priority = static_cast<int32_t>(signedNumber(18));
  sample.threads = static_cast<uint32_t>(number(20));
  sample.virtualBytes = number(23);
  sample.workingSet = number(24) * PageSize();
  return true;
}

void ReadCpus(const std::string& root, Snapshot& snapshot) {
  std::string stat;
  if (!ReadFile(root + "/stat", stat)) return;
  size_t pos = 0;
  while (pos < stat.size()) {
    size_t end = stat.find('\n', pos);
    if (end == std::string::npos) end = stat.size();
    std::string line = stat.substr(pos, end - pos);
    pos = end + 1;
    if (line.compare(0, 3, "cpu") != 0) continue;
    // user nice system idle iowait irq softirq steal, in clock ticks
    uint64_t v[8] = {};
    char* p = line.data() + 3;
    bool all = *p == ' ';
    if (!all) std::strtoul(p, &p, 10);
    for (auto& value : v) value = std::strtoull(p, &p, 10);
    CpuSample cpu;
    cpu.userTime = TicksTo100ns(v[0] + v[1]);
    cpu.kernelTime = TicksTo100ns(v[2] + v[5] + v[6] + v[7]);
    cpu.idleTime = TicksTo100ns(v[3] + v[4]);
    if (all)
      snapshot.allCpus = cpu;
    else
      snapshot.cpus.push_back(cpu);
  }
}

void ReadMemory(const std::string& root, Snapshot& snapshot) {
  std::string info;
  if (!ReadFile(root + "/meminfo", info)) return;
  auto kilobytes = [&](const char* key) -> uint64_t {
    size_t at = info.find(key);
    if (at == std::string::npos) return 0;
    return std::strtoull(info.c_str() + at + std::strlen(key), nullptr, 10) * 1024;
  };
  snapshot.availableBytes = kilobytes("\nMemAvailable:");
  snapshot.committedBytes = kilobytes("\nCommitted_AS:");
  snapshot.commitLimit = kilobytes("\nCommitLimit:");
}

// Every process of root by id; mainThread reads each one's main thread's
// record instead of its own and leaves the times out.
std::vector<ProcessSample> ReadProcesses(const std::string& root, bool mainThread) {
  std::vector<ProcessSample> processes;
  DIR* dir = opendir(root.c_str());
  if (dir == nullptr) return processes;
  std::string stat, commandLine;
  while (dirent* entry = readdir(dir)) {
    char* end = nullptr;
    long pid = std::strtol(entry->d_name, &end, 10);
    if (*entry->d_name == '\0' || *end != '\0' || pid <= 0) continue;
    std::string base = root + "/" + entry->d_name;
    if (!ReadFile(mainThread ? base + "/task/" + entry->d_name + "/stat" : base + "/stat", stat)) continue;
    ProcessSample sample;
    if (!ParseStat(stat, sample)) continue;
    if (mainThread) sample.userTime = sample.kernelTime = 0;
    sample.pid = static_cast<int32_t>(pid);
    if (sample.name.size() >= kCommandNameMax && ReadFile(base + "/cmdline", commandLine, 4096))
      sample.name = ImageName(sample.name, commandLine);
    processes.push_back(std::move(sample));
  }
  closedir(dir);
  std::sort(processes.begin(), processes.end(),
            [](const ProcessSample& a, const ProcessSample& b) { return a.pid < b.pid; });
  return processes;
}

}  // namespace

std::string ImageName(const std::string& commandName, const std::string& commandLine) {
  if (commandName.size() < kCommandNameMax) return commandName;
  std::string program(commandLine.c_str(), strnlen(commandLine.c_str(), commandLine.size()));
  size_t slash = program.rfind('/');
  if (slash != std::string::npos) program.erase(0, slash + 1);
  if (program.size() > commandName.size() && program.compare(0, commandName.size(), commandName) == 0) return program;
  return commandName;
}

namespace {

Snapshot Taken() {
  Snapshot snapshot;
  timespec now{};
  clock_gettime(CLOCK_MONOTONIC, &now);
  snapshot.time100ns = static_cast<int64_t>(now.tv_sec) * 10000000 + now.tv_nsec / 100;
  return snapshot;
}

}  // namespace

Snapshot TakeSnapshot(const std::string& root) {
  Snapshot snapshot = Taken();
  ReadCpus(root, snapshot);
  ReadMemory(root, snapshot);
  snapshot.processes = ReadProcesses(root, false);
  return snapshot;
}

Snapshot ListProcesses(const std::string& root) {
  Snapshot snapshot = Taken();
  snapshot.processes = ReadProcesses(root, true);
  return snapshot;
}

}  // namespace perfdata
