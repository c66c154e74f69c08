// A secured check: its test runs as the configured user, and its worker is
// itself again afterwards. Needs root (the test makes the account); skipped
// otherwise.
#include <sys/syscall.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdlib>
#include <filesystem>
#include <thread>

#include "core/engine/tests/engine_test_support.h"
#include "system/system_error.h"

using engine_test::ElapseWait;
using engine_test::EngineFixture;
using engine_test::ScriptedCheck;

namespace {

namespace fs = std::filesystem;

int Shell(const std::string& command) {
  int rc = std::system((command + " >/dev/null 2>&1").c_str());
  return WIFEXITED(rc) ? WEXITSTATUS(rc) : -1;
}

// The account tools lock the account files, which another test program may
// hold for a moment: a failure is tried again for a while.
bool ShellUntilDone(const std::string& command) {
  const auto end = std::chrono::steady_clock::now() + std::chrono::seconds(30);
  while (Shell(command) != 0) {
    if (std::chrono::steady_clock::now() > end) return false;
    std::this_thread::sleep_for(std::chrono::milliseconds(50));
  }
  return true;
}

class RunAs : public EngineFixture {
 protected:
  static void SetUpTestSuite() {
    if (geteuid() != 0) return;
    user_ = "cvwu" + std::to_string(getpid());
    char pattern[] = "/tmp/corvane-worker-runas-XXXXXX";
    dir_ = mkdtemp(pattern);
    // PAM reads our own service file from a folder of the test's.
    fs::create_directories(dir_ + "/pam.d");
    fs::copy_file(fs::path(__FILE__).parent_path() / "../../../packaging/pam/corvane", dir_ + "/pam.d/corvane");
    setenv("CORVANE_PAM_CONFDIR", (dir_ + "/pam.d").c_str(), 1);
    ready_ = ShellUntilDone("useradd -M -d /nonexistent -s /bin/sh " + user_) &&
             ShellUntilDone("echo '" + user_ + ":" + kPassword + "' | chpasswd");
    uid_ = ready_ ? static_cast<long>(std::stol(Output("id -u " + user_))) : -1;
  }
  static void TearDownTestSuite() {
    if (user_.empty()) return;
    ShellUntilDone("userdel " + user_ + " || ! id " + user_);
    std::error_code ignored;
    fs::remove_all(dir_, ignored);
    unsetenv("CORVANE_PAM_CONFDIR");
  }
  void SetUp() override {
    if (geteuid() != 0) GTEST_SKIP() << "needs root: the test makes a user account and runs a check as it";
    ASSERT_TRUE(ready_) << "could not make the test account " << user_;
  }

  static std::string Output(const std::string& command) {
    std::string out;
    if (FILE* f = popen(command.c_str(), "r")) {
      char buffer[128];
      while (fgets(buffer, sizeof buffer, f) != nullptr) out += buffer;
      pclose(f);
    }
    return out;
  }

  static constexpr const char* kPassword = "Wk9-pass-word";
  static inline std::string user_, dir_;
  static inline bool ready_ = false;
  static inline long uid_ = -1;
};

TEST_F(RunAs, TheTestRunsAsTheUserAndTheWorkerReturnsToItself) {
  std::atomic<long> inside{-1};
  std::atomic<long> after{-1};
  ScriptedCheck* check = NewCheck([&](ScriptedCheck&) {
    inside = syscall(SYS_geteuid);
    throw std_error::Error("seen", 0, std_error::SEVERITY_ERROR);
  });
  check->onHook = [&] { after = syscall(SYS_geteuid); };  // after the attempt
  check->put_ThreadSecured4132(true);
  check->put_ThreadUserName4134(user_);
  check->put_ThreadUserDomain4133("");
  check->put_ThreadUserPassword4135(kPassword);
  check->put_ThreadSecurityType4530(0);
  check->Start();
  EXPECT_EQ(ElapseWait(clock), 123);
  ASSERT_TRUE(clock.WaitForWaiters(1));
  EXPECT_EQ(check->get_LastError4125(), "seen");
  EXPECT_EQ(inside.load(), uid_);
  EXPECT_EQ(after.load(), 0);
  check->Stop();

  // A wrong password fails the attempt with the logon's text; the test
  // itself does not run.
  check->put_ThreadUserPassword4135("wrong");
  check->Start();
  EXPECT_EQ(ElapseWait(clock), 123);
  ASSERT_TRUE(clock.WaitForWaiters(1));
  EXPECT_EQ(check->runs.load(), 1);
  EXPECT_EQ(check->status(), osError);
  EXPECT_EQ(check->get_LastError4125(), bastrel::SystemError(1326).Message());
}

}  // namespace
