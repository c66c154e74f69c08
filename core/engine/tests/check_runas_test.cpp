// A secured check: its test runs as the configured user, and its worker is
// itself again afterwards. Needs root (the test makes the account); skipped
// otherwise.
#include <sys/syscall.h>
#include <unistd.h>

#include <atomic>

#include "core/engine/tests/engine_test_support.h"
#include "system/system_error.h"
#include "tests/support/test_account.h"

using engine_test::ElapseWait;
using engine_test::EngineFixture;
using engine_test::ScriptedCheck;

namespace {

using RunAs = support_test::WithTestAccount<EngineFixture>;

TEST_F(RunAs, TheTestRunsAsTheUserAndTheWorkerReturnsToItself) {
  // No user has the id -1, so a value left at -1 shows that the body or the hook was never
  // reached. Both are atomic because the worker writes them and the test's thread reads them.
  std::atomic<long> inside{-1};
  std::atomic<long> after{-1};
  ScriptedCheck* check = NewCheck([&](ScriptedCheck&) {
    // Linux keeps credentials per thread, so this must be asked on the worker itself.
    inside = syscall(SYS_geteuid);
    // Failing on purpose makes the pass call a hook, which records the id after the attempt, and
    // leaves "seen" as proof that the body ran.
    throw std_error::Error("seen", 0, std_error::SEVERITY_ERROR);
  });
  check->onHook = [&] { after = syscall(SYS_geteuid); };  // after the attempt
  check->put_ThreadSecured4132(true);
  check->put_ThreadUserName4134(account_->Name());
  check->put_ThreadUserDomain4133("");
  check->put_ThreadUserPassword4135(kPassword);
  check->put_ThreadSecurityType4530(0);
  check->Start();
  EXPECT_EQ(ElapseWait(clock), 123);
  // The worker's next wait means that the pass is over and its results can be read.
  ASSERT_TRUE(clock.WaitForWaiters(1));
  EXPECT_EQ(check->get_LastError4125(), "seen");
  EXPECT_EQ(inside.load(), account_->Uid());
  EXPECT_EQ(after.load(), 0);
  check->Stop();

  // A wrong password fails the attempt with the logon's text; the test
  // itself does not run.
  check->put_ThreadUserPassword4135("wrong");
  check->Start();
  EXPECT_EQ(ElapseWait(clock), 123);
  ASSERT_TRUE(clock.WaitForWaiters(1));
  // Still the one run from the first start: the logon failed before the body was called.
  EXPECT_EQ(check->runs.load(), 1);
  EXPECT_EQ(check->status(), osError);
  EXPECT_EQ(check->get_LastError4125(), bastrel::SystemError(1326).Message());
}

TEST_F(RunAs, ANetworkLogonChecksTheAccountAndTheTestRunsAsTheWorker) {
  std::atomic<long> inside{-1};
  ScriptedCheck* check = NewCheck([&](ScriptedCheck&) { inside = syscall(SYS_geteuid); });
  check->put_ThreadSecured4132(true);
  check->put_ThreadUserName4134(account_->Name());
  check->put_ThreadUserDomain4133("");
  check->put_ThreadUserPassword4135(kPassword);
  // With 1 in place of the 0 used above, the account is checked but the worker keeps its own user,
  // hence the id 0 (root) expected inside the body.
  check->put_ThreadSecurityType4530(1);
  check->Start();
  EXPECT_EQ(ElapseWait(clock), 123);
  ASSERT_TRUE(clock.WaitForWaiters(1));
  EXPECT_EQ(check->status(), osOk) << check->get_LastError4125();
  EXPECT_EQ(inside.load(), 0);
  check->Stop();

  // Since the body runs as root either way, only a wrong password can show that the logon is
  // really tried: the run count stays at 1.
  check->put_ThreadUserPassword4135("wrong");
  check->Start();
  EXPECT_EQ(ElapseWait(clock), 123);
  ASSERT_TRUE(clock.WaitForWaiters(1));
  EXPECT_EQ(check->runs.load(), 1);
  EXPECT_EQ(check->status(), osError);
  EXPECT_EQ(check->get_LastError4125(), bastrel::SystemError(1326).Message());
}

}  // namespace
