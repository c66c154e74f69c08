// Registry hives in a temporary folder for the duration of a test.
#pragma once

#include <gtest/gtest.h>
#include <stdlib.h>

#include <filesystem>
#include <string>

class TempHives {
 public:
  TempHives() {
    char pattern[] = "/tmp/corvane-com-XXXXXX";
    const char* made = mkdtemp(pattern);
    EXPECT_NE(made, nullptr);
    dir_ = made ? made : "/tmp";
    Save("CORVANE_USER_HIVE", user_);
    Save("CORVANE_MACHINE_HIVE", machine_);
    setenv("CORVANE_USER_HIVE", (dir_ + "/user.db").c_str(), 1);
    setenv("CORVANE_MACHINE_HIVE", (dir_ + "/machine.db").c_str(), 1);
  }
  ~TempHives() {
    Restore("CORVANE_USER_HIVE", user_);
    Restore("CORVANE_MACHINE_HIVE", machine_);
    std::error_code ignored;
    std::filesystem::remove_all(dir_, ignored);
  }
  TempHives(const TempHives&) = delete;
  TempHives& operator=(const TempHives&) = delete;

 private:
  struct Saved {
    bool set = false;
    std::string value;
  };
  static void Save(const char* name, Saved& saved) {
    const char* value = getenv(name);
    saved.set = value != nullptr;
    if (value) saved.value = value;
  }
  static void Restore(const char* name, const Saved& saved) {
    if (saved.set)
      setenv(name, saved.value.c_str(), 1);
    else
      unsetenv(name);
  }

  std::string dir_;
  Saved user_;
  Saved machine_;
};
