// Accounts that tests make for running things as another user. Making them
// needs root; tests skip without it. PAM reads our own service file from a
// folder of the test's, so no file of the machine's PAM set-up is touched.
#pragma once

#include <pwd.h>
#include <stdlib.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <string>
#include <system_error>

#include "tests/support/wait_for.h"

namespace support_test {

// Runs a shell command quietly; its exit status, -1 when it did not exit.
inline int Shell(const std::string& command) {
  int rc = std::system((command + " >/dev/null 2>&1").c_str());
  return WIFEXITED(rc) ? WEXITSTATUS(rc) : -1;
}

// The account tools lock the account files, which another test program may
// hold for a moment: a failure is tried again for a while.
inline bool ShellUntilDone(const std::string& command) {
  return WaitFor([&] { return Shell(command) == 0; }, std::chrono::seconds(30));
}

// Our PAM service file in the source tree.
inline std::filesystem::path PamServiceFile() {
  return std::filesystem::path(CORVANE_SOURCE_DIR) / "packaging/pam/corvane";
}

// Points PAM at a copy of our service file in a folder of the test's, for as
// long as it lives.
class PrivatePam {
 public:
  PrivatePam() {
    char pattern[] = "/tmp/corvane-pam-XXXXXX";
    if (mkdtemp(pattern) == nullptr) return;
    dir_ = pattern;
    chmod(dir_.c_str(), 0755);
    std::error_code error;
    std::filesystem::create_directories(dir_ + "/pam.d", error);
    const std::filesystem::path source = PamServiceFile();
    ready_ = !error && std::filesystem::copy_file(source, dir_ + "/pam.d/corvane", error) && !error;
    if (ready_) setenv("CORVANE_PAM_CONFDIR", (dir_ + "/pam.d").c_str(), 1);
  }
  ~PrivatePam() {
    if (ready_) unsetenv("CORVANE_PAM_CONFDIR");
    std::error_code ignored;
    if (!dir_.empty()) std::filesystem::remove_all(dir_, ignored);
  }
  PrivatePam(const PrivatePam&) = delete;
  PrivatePam& operator=(const PrivatePam&) = delete;

  bool Ready() const { return ready_; }

 private:
  std::string dir_;
  bool ready_ = false;
};

// A plain account with a password, "<prefix><pid>", without a home folder,
// removed again when the object goes. Made only when running as root.
class TestAccount {
 public:
  TestAccount(const std::string& prefix, const std::string& password) {
    if (geteuid() != 0) return;
    name_ = prefix + std::to_string(getpid());
    ready_ = pam_.Ready() && ShellUntilDone("useradd -M -d /nonexistent -s /bin/sh " + name_) &&
             ShellUntilDone("echo '" + name_ + ":" + password + "' | chpasswd");
    if (passwd* pw = ready_ ? getpwnam(name_.c_str()) : nullptr) {
      uid_ = static_cast<long>(pw->pw_uid);
    } else {
      ready_ = false;
    }
  }
  ~TestAccount() {
    if (!name_.empty()) ShellUntilDone("userdel " + name_ + " || ! id " + name_);
  }
  TestAccount(const TestAccount&) = delete;
  TestAccount& operator=(const TestAccount&) = delete;

  bool Ready() const { return ready_; }
  const std::string& Name() const { return name_; }
  long Uid() const { return uid_; }

 private:
  PrivatePam pam_;
  std::string name_;
  bool ready_ = false;
  long uid_ = -1;
};

// A test suite whose tests share one account: Fixture is the suite's own
// fixture. Its tests skip without root.
template <class Fixture>
class WithTestAccount : public Fixture {
 protected:
  static constexpr const char* kPassword = "Tt5-pass-word";

  static void SetUpTestSuite() { account_ = new TestAccount("cvt", kPassword); }
  static void TearDownTestSuite() {
    delete account_;
    account_ = nullptr;
  }
  void SetUp() override {
    Fixture::SetUp();
    if (geteuid() != 0) GTEST_SKIP() << "needs root: the test makes a user account and runs as it";
    ASSERT_TRUE(account_->Ready()) << "could not make the test account " << account_->Name();
  }

  static inline TestAccount* account_ = nullptr;
};

}  // namespace support_test
