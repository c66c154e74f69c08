#include "tests/support/fifo_tripwire.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <system_error>

namespace support_test {

FifoTripwire::FifoTripwire() {
  char pattern[] = "/tmp/corvane-fifo-XXXXXX";
  const char* made = mkdtemp(pattern);
  if (made == nullptr) abort();
  dir_ = made;
  path_ = dir_ + "/image.png";
  if (mkfifo(path_.c_str(), 0600) != 0) abort();
  watcher_ = std::thread([this] { Watch(); });
}

FifoTripwire::~FifoTripwire() {
  stop_ = true;
  watcher_.join();
  std::error_code ignored;
  std::filesystem::remove_all(dir_, ignored);
}

std::string FifoTripwire::Markup() const { return "<b>x</b><img src=\"" + path_ + "\">"; }

void FifoTripwire::Watch() {
  while (!stop_) {
    // Fails with ENXIO while no reader has the FIFO open.
    const int fd = open(path_.c_str(), O_WRONLY | O_NONBLOCK | O_CLOEXEC);
    if (fd >= 0) {
      ++opened_;
      close(fd);
      // The reader sees the end of the file; give it time to close its end
      // before looking again, so one read counts about once.
      std::this_thread::sleep_for(std::chrono::milliseconds(20));
    } else {
      std::this_thread::sleep_for(std::chrono::milliseconds(1));
    }
  }
}

}  // namespace support_test
