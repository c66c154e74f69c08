// Registry hives in a folder of the test's own for as long as the object
// lives: nothing a test does reaches the real settings. The previous hive
// locations come back when it goes, so such objects may nest.
#pragma once

#include <stdlib.h>
#include <unistd.h>

#include <filesystem>
#include <string>
#include <system_error>

namespace support_test {

class TemporaryHives {
 public:
  TemporaryHives() {
    char pattern[] = "/tmp/corvane-hives-XXXXXX";
    const char* made = mkdtemp(pattern);
    if (made == nullptr) abort();
    dir_ = made;
    Save("CORVANE_USER_HIVE", user_);
    Save("CORVANE_MACHINE_HIVE", machine_);
    setenv("CORVANE_USER_HIVE", (dir_ + "/user.db").c_str(), 1);
    setenv("CORVANE_MACHINE_HIVE", (dir_ + "/machine.db").c_str(), 1);
  }
  ~TemporaryHives() {
    Restore("CORVANE_USER_HIVE", user_);
    Restore("CORVANE_MACHINE_HIVE", machine_);
    std::error_code ignored;
    std::filesystem::remove_all(dir_, ignored);
  }
  TemporaryHives(const TemporaryHives&) = delete;
  TemporaryHives& operator=(const TemporaryHives&) = delete;

  const std::string& Dir() const { return dir_; }

 private:
  struct Saved {
    bool set = false;
    std::string value;
  };
  static void Save(const char* name, Saved& saved) {
    const char* value = getenv(name);
    saved.set = value != nullptr;
    if (value != nullptr) saved.value = value;
  }
  static void Restore(const char* name, const Saved& saved) {
    if (saved.set) {
      setenv(name, saved.value.c_str(), 1);
    } else {
      unsetenv(name);
    }
  }

  std::string dir_;
  Saved user_;
  Saved machine_;
};

}  // namespace support_test
