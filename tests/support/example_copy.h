// The example data file of the source tree, copied once per test program
// into a temporary folder of its own (removed when the program ends), under
// its own name. The monitor saves a named document when a check's state
// changes, and the source tree is not a test's to change.
#pragma once

#include <stdlib.h>

#include <filesystem>
#include <string>
#include <system_error>

namespace support_test {

inline const std::string& ExampleCopy() {
  static const struct Copy {
    Copy() {
      char pattern[] = "/tmp/corvane-example-XXXXXX";
      if (mkdtemp(pattern) == nullptr) return;
      dir = pattern;
      path = dir + "/corvane-example.kvd";
      std::error_code ignored;
      std::filesystem::copy_file(std::string(CORVANE_SOURCE_DIR) + "/examples/corvane-example.kvd", path,
                                 std::filesystem::copy_options::overwrite_existing, ignored);
    }
    ~Copy() {
      std::error_code ignored;
      if (!dir.empty()) std::filesystem::remove_all(dir, ignored);
    }
    std::string dir;
    std::string path;
  } copy;
  return copy.path;
}

}  // namespace support_test
