// The command alert: how its settings start a program (priority, folder,
// standard streams, another user), when it waits for the program, and what
// a stop of the check does to that wait. The programs write what they see
// into files of the test's folder; the ones that must stay running wait on
// a FIFO that the test opens when it is ready.
#include <fcntl.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <thread>

#include "core/engine/tests/engine_test_support.h"
#include "core/engine/tests/program_test_support.h"
#include "core/model/alert_types.h"
#include "system/system_error.h"
#include "tests/support/peers/proto_peers.h"
#include "tests/support/temporary_hives.h"
#include "tests/support/test_account.h"
#include "tests/support/wait_for.h"

using engine_test::ElapseWait;
using engine_test::EngineFixture;
using engine_test::Gate;
using engine_test::OpenFolder;
using engine_test::ScriptedCheck;
using engine_test::Trimmed;
using ::testing::HasSubstr;

namespace {

namespace fs = std::filesystem;

class CommandAlert : public ::testing::Test {
 protected:
  CommandAlert() {
    manager_.SetPassiveMode(true);
    check_ = manager_.GetProto(manager_.NewItem(kRootGroupId, otPing));
    check_->put_Address4120("db1");
  }

  stdl::aptr<IAlertItem> NewAlert(AlertManager& list, const std::string& command) {
    stdl::aptr<IAlertItem> alert = list.Add(atExecuteCommand);
    alert->SetString(_data::IDP_CMD_COMMAND, command);
    return alert;
  }
  stdl::aptr<IAlertItem> NewAlert(const std::string& command) { return NewAlert(check_->GetAlerts(), command); }
  std::string In(const std::string& name) const { return dir_ / name; }

  support_test::TemporaryHives hives_;
  OpenFolder dir_;
  GlobalManager manager_;
  IProtoItem* check_ = nullptr;
};

TEST_F(CommandAlert, PriorityPicksTheProgramsNiceValue) {
  errno = 0;
  const int ours = getpriority(PRIO_PROCESS, 0);
  struct Case {
    int priority;
    int nice;
  };
  // High needs the privilege to raise a priority; without it the program
  // keeps ours.
  const Case cases[] = {{0, geteuid() == 0 ? -10 : ours}, {1, ours}, {2, 19}, {7, 19}};
  for (const Case& c : cases) {
    stdl::aptr<IAlertItem> alert = NewAlert("sh -c 'nice > \"" + In("nice") + "\"'");
    alert->SetByte(_data::IDP_CMD_PRIORITY, static_cast<uint8_t>(c.priority));
    alert->SetBool(_data::IDP_CMD_BLOCKED, true);
    alert->Run();
    EXPECT_EQ(Trimmed(In("nice")), std::to_string(c.nice)) << "Priority " << c.priority;
  }
}

TEST_F(CommandAlert, StartsInTheFolderOnlyWhenAskedAndGivenOne) {
  const std::string here = fs::current_path().string();
  struct Case {
    bool useDir;
    std::string directory;
    std::string expected;
  };
  const Case cases[] = {
      {true, dir_.Path(), dir_.Path()},
      {true, "", here},
      {false, dir_.Path(), here},
  };
  for (const Case& c : cases) {
    stdl::aptr<IAlertItem> alert = NewAlert("sh -c 'pwd -P > \"" + In("pwd") + "\"'");
    alert->SetBool(_data::IDP_CMD_USE_STARTUP_DIR, c.useDir);
    alert->SetString(_data::IDP_CMD_DIRECTORY, c.directory);
    alert->SetBool(_data::IDP_CMD_BLOCKED, true);
    alert->Run();
    EXPECT_EQ(Trimmed(In("pwd")), fs::canonical(c.expected).string()) << c.useDir << " " << c.directory;
  }
}

TEST_F(CommandAlert, CommandAndFolderAreExpandedAndTheInfoOnlyKnowsTheEnvironment) {
  setenv("CORVANE_ALERT_TEST_DIR", dir_.Path().c_str(), 1);
  fs::create_directory(In("db1"));
  stdl::aptr<IAlertItem> alert = NewAlert("sh -c 'echo %Address% $PWD > %CORVANE_ALERT_TEST_DIR%/out'");
  alert->SetString(_data::IDP_CMD_DIRECTORY, "%CORVANE_ALERT_TEST_DIR%/%Address%");
  alert->SetBool(_data::IDP_CMD_USE_STARTUP_DIR, true);
  alert->SetBool(_data::IDP_CMD_BLOCKED, true);

  alert->Run();

  EXPECT_EQ(Trimmed(In("out")), "db1 " + In("db1"));
  EXPECT_EQ(alert->GetInfo(), "sh -c 'echo %Address% $PWD > " + dir_.Path() + "/out'");
  unsetenv("CORVANE_ALERT_TEST_DIR");
}

TEST_F(CommandAlert, NamedItemValuesStayInsideTheirArgument) {
  // The program writes each argument it got on a line of its own.
  const std::string lister = "sh -c 'for a; do echo \"[$a]\"; done > \"" + In("args") + "\"' - ";
  struct Case {
    const char* lastError;
    const char* arguments;
    const char* expected;
  } cases[] = {
      {"Connection refused by peer", "\"%Last Error%\"", "[Connection refused by peer]"},
      {"x\" --evil \"y", "\"%Last Error%\" end", "[x\" --evil \"y]\n[end]"},
      {"it's 'quoted'", "'%Last Error%'", "[it's 'quoted']"},
      {"a b", "%Last Error%", "[a b]"},
      {"back\\ slash $HOME *", "pre-%Last Error%-post %Address%", "[pre-back\\ slash $HOME *-post]\n[db1]"},
      {"", "\"%Last Error%\" %Last Error% 50% end", "[]\n[50%]\n[end]"},
  };
  for (const Case& c : cases) {
    check_->put_LastError4125(c.lastError);
    stdl::aptr<IAlertItem> alert = NewAlert(lister + c.arguments);
    alert->SetBool(_data::IDP_CMD_BLOCKED, true);
    alert->Run();
    EXPECT_EQ(Trimmed(In("args")), c.expected) << c.arguments << " with " << c.lastError;
  }
}

TEST_F(CommandAlert, StandardStreamsAreTheNullDeviceWhenHidden) {
  // The shell's own descriptors, read from a subshell before any redirection.
  const std::string command =
      "sh -c 'fds=$(readlink /proc/$$/fd/0 /proc/$$/fd/1 /proc/$$/fd/2); echo \"$fds\" > \"" + In("fds") + "\"'";
  stdl::aptr<IAlertItem> alert = NewAlert(command);
  alert->SetBool(_data::IDP_CMD_BLOCKED, true);
  alert->SetLong(_data::IDP_CMD_HIDE_CONSOLE, 1);
  alert->Run();
  EXPECT_EQ(Trimmed(In("fds")), "/dev/null\n/dev/null\n/dev/null");

  // Shown: output where ours goes, but never our input.
  alert->SetLong(_data::IDP_CMD_HIDE_CONSOLE, 0);
  alert->Run();
  std::string fds = Trimmed(In("fds"));
  EXPECT_EQ(fds.substr(0, fds.find('\n')), "/dev/null");
  char ours[256] = {};
  if (readlink("/proc/self/fd/1", ours, sizeof ours - 1) > 0 && std::string(ours) != "/dev/null") {
    EXPECT_THAT(fds, HasSubstr(std::string("\n") + ours + "\n"));
  }
}

TEST_F(CommandAlert, WaitsOnlyWhenBlockedAndOwnedByACheck) {
  AlertManager repository;
  struct Case {
    const char* name;
    AlertManager* list;
    bool blocked;
    bool waits;
  };
  const Case cases[] = {
      {"not blocked", &check_->GetAlerts(), false, false},
      {"blocked in the repository", &repository, true, false},
      {"blocked on a check", &check_->GetAlerts(), true, true},
  };
  int n = 0;
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    Gate gate(In("gate" + std::to_string(++n)));
    const std::string out = In("out" + std::to_string(n));
    stdl::aptr<IAlertItem> alert = NewAlert(*c.list, "sh -c 'cat \"" + gate.Path() + "\" > \"" + out + "\"'");
    alert->SetBool(_data::IDP_CMD_BLOCKED, c.blocked);

    // The gate opens once the run has returned, or after a bound when the
    // run waits for the program.
    std::atomic<bool> returned{false};
    std::atomic<bool> openedAfterReturn{false};
    std::atomic<bool> released{false};
    std::thread opener([&] {
      if (!c.waits)
        openedAfterReturn = support_test::WaitFor([&] { return returned.load(); }, std::chrono::seconds(60));
      released = gate.Release();
    });
    alert->Run();
    returned = true;
    // A run that waited has seen the program end.
    if (c.waits) {
      EXPECT_EQ(Trimmed(out), "go");
    }
    opener.join();
    EXPECT_TRUE(released.load());
    if (!c.waits) {
      EXPECT_TRUE(openedAfterReturn.load()) << "the run waited for the program";
    }
  }
}

TEST_F(CommandAlert, AProgramThatCannotStartIsTheSystemsError) {
  stdl::aptr<IAlertItem> alert = NewAlert("corvane-no-such-program --now");
  try {
    alert->Run();
    ADD_FAILURE() << "a missing program started";
  } catch (const bastrel::SystemError& error) {
    EXPECT_EQ(error.Code(), 2u);
  }
}

// ---- on the check's worker ----

class CommandAlertOnWorker : public EngineFixture {
 protected:
  OpenFolder dir_;
};

TEST_F(CommandAlertOnWorker, AStopEndsABlockedWaitQuietlyAndLeavesTheProgramRunning) {
  Gate gate(dir_ / "gate");
  ScriptedCheck* check = NewCheck(engine_test::Fails("down"));
  check->put_RetryCount4124(1);
  stdl::aptr<IAlertItem> alert = check->GetAlerts().Add(atExecuteCommand);
  alert->SetString(_data::IDP_CMD_COMMAND, "sh -c 'echo started > \"" + (dir_ / "started") + "\"; cat \"" +
                                               gate.Path() + "\" > \"" + (dir_ / "out") + "\"'");
  alert->SetBool(_data::IDP_CMD_BLOCKED, true);
  alert->put_ActivateOnFailIDP_ALERT_ONFAIL(true);
  item_test::LogCollector log;

  check->Start();
  EXPECT_EQ(ElapseWait(clock), 123);
  ASSERT_TRUE(support_test::WaitFor([&] { return Trimmed(dir_ / "started") == "started"; }));
  // The wait holds the check in its alerts until the stop.
  EXPECT_EQ(check->status(), osAlertingOnFail);
  check->Stop();

  // The worker ended at the stop: it was not given up on, and the alert's
  // wait was no failure.
  EXPECT_EQ(check->state(), stStopped);
  EXPECT_TRUE(SafeThread::WaitForWorkers(std::chrono::seconds(30)));
  for (const std::string& line : log.Messages()) {
    EXPECT_THAT(line, ::testing::Not(HasSubstr("Execute command")));
    EXPECT_THAT(line, ::testing::Not(HasSubstr("did not end")));
  }
  // The program was left alone: it still takes its input.
  EXPECT_TRUE(gate.Release());
  EXPECT_TRUE(support_test::WaitFor([&] { return Trimmed(dir_ / "out") == "go"; }));
}

// ---- as another user ----

using CommandAlertRunAs = support_test::WithTestAccount<CommandAlert>;

TEST_F(CommandAlertRunAs, ACommandWithArgumentsRunsAsTheUser) {
  stdl::aptr<IAlertItem> alert = NewAlert("sh -c 'id -un > \"" + In("who") + "\"'");
  alert->SetBool(_data::IDP_CMD_BLOCKED, true);
  alert->SetBool(_data::IDP_THREAD_SECURED, true);
  alert->SetString(_data::IDP_THREAD_USER_NAME, account_->Name());
  alert->SetString(_data::IDP_THREAD_USER_DOMAIN, "");
  alert->SetString(_data::IDP_THREAD_USER_PASSWORD, kPassword);
  alert->put_ActivateOnFailIDP_ALERT_ONFAIL(true);
  item_test::LogCollector log;

  check_->GetAlerts().Fire_Failed(true);
  EXPECT_EQ(Trimmed(In("who")), account_->Name());

  // A logon that fails is the alert's failure, logged with the logon's text.
  fs::remove(In("who"));
  alert->SetString(_data::IDP_THREAD_USER_PASSWORD, "wrong");
  check_->GetAlerts().Fire_Failed(true);
  EXPECT_EQ(Trimmed(In("who")), "<no file>");
  EXPECT_TRUE(log.Contains(std::string("A|Execute command [sh -c 'id -un > \"") + In("who") + "\"']|" +
                           bastrel::SystemError(1326).Message()));
}

}  // namespace
