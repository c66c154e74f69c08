// One reading of this computer's processes, processors and memory from /proc.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

namespace perfdata {

// Times are in 100 ns units, sizes in bytes.
struct ProcessSample {
  int32_t pid = 0;
  int32_t parentPid = 0;
  // The image name: the kernel's command name, or the full program name
  // when the kernel cut it (see ImageName).
  std::string name;
  uint64_t userTime = 0;
  uint64_t kernelTime = 0;
  uint32_t threads = 0;
  int32_t priority = 0;
  uint64_t workingSet = 0;
  uint64_t virtualBytes = 0;
};

struct CpuSample {
  uint64_t userTime = 0;
  uint64_t kernelTime = 0;
  uint64_t idleTime = 0;
};

struct Snapshot {
  std::vector<ProcessSample> processes;  // by process id
  std::vector<CpuSample> cpus;           // processor 0 upwards
  CpuSample allCpus;                     // the sum over every processor
  uint64_t availableBytes = 0;
  uint64_t committedBytes = 0;
  uint64_t commitLimit = 0;
  int64_t time100ns = 0;  // the monotonic clock
};

// Reads the /proc tree at root. A process that ends during the walk is left
// out; an unreadable system file leaves its figures at zero.
Snapshot TakeSnapshot(const std::string& root = "/proc");

// The processes alone (and the time), as TakeSnapshot finds them but with
// their times left at zero: each is read from the record of its main
// thread, not the process's own, whose times the kernel sums over all its
// threads on every read (a service of ten thousand checks has as many).
Snapshot ListProcesses(const std::string& root = "/proc");

// The instance name of a process: the kernel keeps at most 15 bytes of the
// command name, so a name of that length is completed from the base name of
// the program (argv[0]) when that begins with it.
std::string ImageName(const std::string& commandName, const std::string& commandLine);

}  // namespace perfdata
