// The glibc tunables of the service's unit (packaging/systemd/wardel.conf),
// for the benches that measure what the service's process costs. The C
// library reads them only when a program starts, so the bench starts itself
// again under them; tunables already set come first.
#pragma once

#include <stdio.h>
#include <stdlib.h>
#include <unistd.h>

#include <string>

namespace bench {

// Returns only in the program that runs under the tunables (false when it
// could not start itself again).
inline bool RunUnderServiceTunables(char** argv) {
  if (getenv("CORVANE_BENCH_TUNED") != nullptr) return true;
  setenv("CORVANE_BENCH_TUNED", "1", 1);
  const char* before = getenv("GLIBC_TUNABLES");
  const std::string tunables =
      std::string(before != nullptr ? before : "") + (before != nullptr ? ":" : "") + CORVANE_SERVICE_TUNABLES;
  setenv("GLIBC_TUNABLES", tunables.c_str(), 1);
  execv("/proc/self/exe", argv);
  perror("execv");
  return false;
}

}  // namespace bench
