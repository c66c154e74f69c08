// Helpers of the tests that start programs: the text a program left in a
// file, a folder every account may write into, and a FIFO that holds a
// program until the test lets it go on.
#pragma once

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <filesystem>
#include <string>

#include "core/model/tests/item_test_support.h"
#include "tests/support/peers/proto_peers.h"
#include "tests/support/wait_for.h"

namespace engine_test {

// A file's text without its trailing line feeds and blanks; "<no file>"
// when it cannot be read.
inline std::string Trimmed(const std::string& path) {
  std::string text;
  if (!peers_test::ReadFile(path, &text)) return "<no file>";
  while (!text.empty() && (text.back() == '\n' || text.back() == ' ')) text.pop_back();
  return text;
}

// A folder every account may write into.
class OpenFolder : public peers_test::TempDir {
 public:
  OpenFolder() {
    std::filesystem::permissions(Path(), std::filesystem::perms::all | std::filesystem::perms::sticky_bit);
  }
};

// A FIFO the program blocks on until Release writes a line into it.
class Gate {
 public:
  explicit Gate(std::string path) : path_(std::move(path)) { EXPECT_EQ(mkfifo(path_.c_str(), 0666), 0); }
  const std::string& Path() const { return path_; }
  // Waits (with a bound) until the program has opened its end, then writes
  // "go" and closes: the program reads it and the end of its input.
  bool Release() {
    int fd = -1;
    const bool opened = support_test::WaitFor([&] {
      fd = open(path_.c_str(), O_WRONLY | O_NONBLOCK | O_CLOEXEC);
      return fd >= 0;
    });
    if (!opened) return false;
    const bool written = write(fd, "go\n", 3) == 3;
    close(fd);
    return written;
  }

 private:
  std::string path_;
};

}  // namespace engine_test
