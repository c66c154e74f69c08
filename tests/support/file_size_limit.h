// A full disk for one test, without a volume of its own: while the object
// lives, no file of this process may grow past bytes (RLIMIT_FSIZE); a write
// beyond fails with EFBIG instead of raising SIGXFSZ, which is ignored
// meanwhile. Both are put back when it goes. The limit holds for every
// thread of the process: keep the object's life to the write under test.
#pragma once

#include <signal.h>
#include <sys/resource.h>

#include <cstddef>

namespace support_test {

class FileSizeLimit {
 public:
  explicit FileSizeLimit(std::size_t bytes) {
    ::getrlimit(RLIMIT_FSIZE, &old_);
    struct sigaction ignore {};
    ignore.sa_handler = SIG_IGN;
    ::sigaction(SIGXFSZ, &ignore, &oldAction_);
    rlimit limit = old_;
    limit.rlim_cur = static_cast<rlim_t>(bytes);
    ::setrlimit(RLIMIT_FSIZE, &limit);
  }
  ~FileSizeLimit() {
    ::setrlimit(RLIMIT_FSIZE, &old_);
    ::sigaction(SIGXFSZ, &oldAction_, nullptr);
  }
  FileSizeLimit(const FileSizeLimit&) = delete;
  FileSizeLimit& operator=(const FileSizeLimit&) = delete;

 private:
  rlimit old_{};
  struct sigaction oldAction_ {};
};

}  // namespace support_test
