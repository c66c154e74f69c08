// A folder of the run's own for what a target writes (hives, saved files,
// extracted members). In memory when the machine has /dev/shm: the hives
// sync every write, and on a disk that alone would slow a run to a crawl.
#pragma once

#include <stdlib.h>
#include <unistd.h>

#include <filesystem>
#include <string>
#include <system_error>

inline std::string RunFolder() {
  // Never destroyed: the clean-up at exit still needs it.
  static const std::string& folder = *new std::string([] {
    std::string pattern = ::access("/dev/shm", W_OK) == 0 ? "/dev/shm/corvane-fuzz-XXXXXX" : "/tmp/corvane-fuzz-XXXXXX";
    if (::mkdtemp(pattern.data()) == nullptr) ::abort();
    // Runs in fork mode start many processes: each takes its folder along.
    ::atexit([] {
      std::error_code ignored;
      std::filesystem::remove_all(RunFolder(), ignored);
    });
    return pattern;
  }());
  return folder;
}
