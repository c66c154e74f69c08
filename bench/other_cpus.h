// The cores the bench was pinned to (taskset) and the others, so that the
// local servers a bench starts run outside the monitor's cores.
#pragma once

#include <sched.h>
#include <unistd.h>

namespace bench_support {

struct CpuSplit {
  cpu_set_t monitor;
  cpu_set_t others;
};

inline CpuSplit& Cpus() {
  static CpuSplit split;
  return split;
}

// Reads the mask the process runs under; the rest are the others.
inline void SplitCpus() {
  CpuSplit& split = Cpus();
  sched_getaffinity(0, sizeof split.monitor, &split.monitor);
  CPU_ZERO(&split.others);
  const long online = sysconf(_SC_NPROCESSORS_ONLN);
  for (int cpu = 0; cpu < online; ++cpu)
    if (!CPU_ISSET(cpu, &split.monitor)) CPU_SET(cpu, &split.others);
  if (CPU_COUNT(&split.others) == 0) split.others = split.monitor;
}

// Peers started inside this scope (their processes inherit the mask) run
// outside the monitor's cores.
struct OnOtherCpus {
  OnOtherCpus() { sched_setaffinity(0, sizeof Cpus().others, &Cpus().others); }
  ~OnOtherCpus() { sched_setaffinity(0, sizeof Cpus().monitor, &Cpus().monitor); }
};

}  // namespace bench_support
