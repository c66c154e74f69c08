// The checks of this machine: free disk space (on a tmpfs of known size in
// a mount namespace of the test's own, and on the test's folder) and an
// external program's exit code, time-out, stop, streams, folder, expansion
// and account. Programs that must keep running wait on a FIFO that the test
// opens when it is ready.
#include <fcntl.h>
#include <sched.h>
#include <signal.h>
#include <sys/mount.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <thread>

#include "core/engine/tests/engine_test_support.h"
#include "core/engine/tests/program_test_support.h"
#include "system/last_error.h"
#include "system/system_error.h"
#include "system/text.h"
#include "tests/support/peers/proto_peers.h"
#include "tests/support/test_account.h"
#include "tests/support/wait_for.h"

using engine_test::ActiveEngine;
using engine_test::ElapseWait;
using engine_test::Gate;
using engine_test::OpenFolder;
using engine_test::Trimmed;
using item_test::LogCollector;
using support_test::WaitFor;
using ::testing::HasSubstr;

namespace {

namespace fs = std::filesystem;

constexpr const char* kPasses = "passes";

// The text a test fails with, or kPasses.
std::string Verdict(IProtoItem* check) {
  try {
    check->RunCheck();
  } catch (const std_error::Error& error) {
    return error.Message();
  }
  return kPasses;
}

// Gone, or a zombie nobody has reaped yet: either way it runs no more.
bool Gone(pid_t pid) {
  if (kill(pid, 0) != 0) return errno == ESRCH;
  std::string stat;
  if (!peers_test::ReadFile("/proc/" + std::to_string(pid) + "/stat", &stat)) return true;
  const size_t close = stat.rfind(')');
  return close != std::string::npos && close + 2 < stat.size() && stat[close + 2] == 'Z';
}

pid_t PidIn(const std::string& path) {
  const std::string text = Trimmed(path);
  return text.empty() || text == "<no file>" ? 0 : static_cast<pid_t>(std::stol(text));
}

// A path with backslashes, as a Windows user writes it.
std::string Backslashed(const std::string& path) { return bastrel::ReplaceAll(path, "/", "\\"); }

class MachineChecks : public ActiveEngine {
 protected:
  DiskSpaceProto* Disk(const std::string& resource, const std::string& address = "localhost") {
    auto* check = New<DiskSpaceProto>(otDiskSpace);
    check->put_Address4120(address);
    check->put_ResourceName4164(resource);
    return check;
  }
  // The verdict with a threshold in a unit and a fail condition.
  static std::string Judge(DiskSpaceProto* check, int32_t sizeType, double low, int32_t condition) {
    check->put_SizeType4316(sizeType);
    check->put_SizeLow4165(low);
    check->put_FailCondition4167(condition);
    return Verdict(check);
  }

  ExternalProto* External(const std::string& command, int timeoutSeconds = 60) {
    auto* check = New<ExternalProto>(otExternal);
    check->put_Address4120("db1");
    check->put_Command4206(command);
    check->put_Timeout4123(timeoutSeconds);
    check->put_Priority4204(1);
    return check;
  }

  // One pass through the check's worker; its status and "Last Error".
  std::pair<ObjectStatus, std::string> RunOnce(IProtoItem* check) {
    check->Start();
    EXPECT_EQ(ElapseWait(clock), 123);
    EXPECT_TRUE(WaitFor([&] { return check->status() == osOk || check->status() == osError; }));
    std::pair<ObjectStatus, std::string> result{check->status(), check->get_LastError4125()};
    check->Stop();
    return result;
  }

  std::string In(const std::string& name) const { return dir_ / name; }

  OpenFolder dir_;
};

// ---- disk space ---------------------------------------------------------------------------------

// Runs body on a thread of its own that sees a 1 MiB tmpfs on folder; an
// empty text, else why that could not be made.
std::string WithSmallVolume(const std::string& folder, const std::function<void()>& body) {
  std::string why;
  std::thread worker([&] {
    if (unshare(CLONE_NEWNS) != 0) {
      why = std::string("unshare(CLONE_NEWNS): ") + strerror(errno);
    } else if (mount(nullptr, "/", nullptr, MS_REC | MS_PRIVATE, nullptr) != 0 ||
               mount("tmpfs", folder.c_str(), "tmpfs", MS_NOSUID | MS_NODEV, "size=1m,mode=0755") != 0) {
      why = std::string("mount: ") + strerror(errno);
    } else {
      body();
    }
  });
  worker.join();
  return why;
}

// Fills the folder's volume with a file of that many bytes.
void Fill(const std::string& path, size_t bytes) {
  std::ofstream out(path, std::ios::binary);
  const std::string block(bytes, 'x');
  out.write(block.data(), static_cast<std::streamsize>(block.size()));
  out.close();
  ASSERT_TRUE(out.good()) << "could not write " << bytes << " bytes to " << path;
}

TEST_F(MachineChecks, DiskSpaceThresholdsInEveryUnitOnAVolumeOfKnownSize) {
  if (geteuid() != 0) GTEST_SKIP() << "needs root to mount a tmpfs";
  const std::string volume = In("volume");
  fs::create_directory(volume);
  DiskSpaceProto* check = Disk(volume);

  const std::string why = WithSmallVolume(volume, [&] {
    // 1 MiB with 768 KiB used: 256 KiB (262144 bytes, 25%) free.
    Fill(volume + "/used", 768 * 1024);
    struct Case {
      int32_t sizeType;
      double low;
      int32_t condition;
      std::string verdict;
    };
    const std::string less = "Amount of free disk space is less then ";
    const std::string more = "Amount of free disk space is more then ";
    const Case cases[] = {
        {0, 262144, 0, kPasses},  // exactly the threshold is not less
        {0, 262145, 0, less + "262145Bytes"},
        {0, 262144, 1, more + "262144Bytes"},  // nor is it below it
        {0, 262145, 1, kPasses},
        {1, 256, 0, kPasses},
        {1, 256.5, 0, less + "256.5KB"},
        {1, 256, 1, more + "256KB"},
        {2, 0.25, 1, more + "0.25MB"},
        {2, 0.5, 0, less + "0.5MB"},
        {2, 0.5, 1, kPasses},
        {3, 1, 0, less + "1GB"},
        {3, 1, 1, kPasses},
        {4, 25, 0, kPasses},
        {4, 25, 1, more + "25%"},
        {4, 30, 0, less + "30%"},
        {4, 10, 0, kPasses},
        // Any other condition never fails.
        {4, 30, 2, kPasses},
        {0, 0, -1, kPasses},
    };
    for (const Case& c : cases) {
      EXPECT_EQ(Judge(check, c.sizeType, c.low, c.condition), c.verdict)
          << "Size Type " << c.sizeType << ", Size Low " << c.low << ", Fail Condition " << c.condition;
    }

    // Under a tenth free: 64 KiB of 1 MiB.
    Fill(volume + "/more", 192 * 1024);
    EXPECT_EQ(Judge(check, 4, 10, 0), "Amount of free disk space is less then 10%");

    // The drive form and this machine's drive share name the same volume;
    // the drive form never looks at "Address".
    DiskSpaceProto* drive = Disk("C:" + Backslashed(volume), "no-such-host.invalid");
    DiskSpaceProto* share = Disk("C$" + Backslashed(volume), "\\\\localhost\\");
    for (DiskSpaceProto* same : {drive, share}) {
      SCOPED_TRACE(same->BuildDiskPath());
      EXPECT_EQ(Judge(same, 0, 65536, 1), more + "65536Bytes");
      EXPECT_EQ(Judge(same, 0, 65537, 1), kPasses);
    }
  });
  if (!why.empty()) GTEST_SKIP() << "cannot mount a tmpfs of the test's own: " << why;
}

TEST_F(MachineChecks, DiskSpaceOfTheTestsFolderAndPathsThatCannotBeMeasured) {
  // Whatever the folder's volume holds, it holds 0 bytes or more, and no
  // more than all of it.
  setenv("CORVANE_DISK_TEST_DIR", dir_.Path().c_str(), 1);
  DiskSpaceProto* folder = Disk("%CORVANE_DISK_TEST_DIR%");
  EXPECT_EQ(Judge(folder, 0, 0, 1), "Amount of free disk space is more then 0Bytes");
  EXPECT_EQ(Judge(folder, 4, 100.5, 0), "Amount of free disk space is less then 100.5%");
  unsetenv("CORVANE_DISK_TEST_DIR");

  // A file system without blocks has nothing free rather than no answer.
  EXPECT_EQ(Judge(Disk("/proc"), 4, 1, 0), "Amount of free disk space is less then 1%");

  struct Case {
    std::string resource;
    std::string address;
    uint32_t code;
  };
  const Case cases[] = {
      {dir_ / "missing", "", bastrel::ERR_PATH_NOT_FOUND},
      {"C:" + Backslashed(dir_ / "missing"), "", bastrel::ERR_PATH_NOT_FOUND},
      {"C$", "no-such-host.invalid", bastrel::ERR_BAD_NETPATH},
      {"data", "localhost", bastrel::ERR_BAD_NETPATH},
      {"C$", "", bastrel::ERR_BAD_NETPATH},
  };
  for (const Case& c : cases) {
    DiskSpaceProto* check = Disk(c.resource, c.address);
    SCOPED_TRACE(check->BuildDiskPath());
    try {
      check->RunCheck();
      ADD_FAILURE() << "measured";
    } catch (const bastrel::SystemError& error) {
      EXPECT_EQ(error.Code(), c.code);
      EXPECT_THAT(error.Message(), HasSubstr(bastrel::SystemError(static_cast<int>(c.code)).Message()));
    }
  }
}

// ---- external program ---------------------------------------------------------------------------

TEST_F(MachineChecks, ExitCodesAreJudgedByCheckType) {
  struct Case {
    const char* program;
    int32_t checkType;
    int32_t level;
    std::string verdict;
  };
  const Case cases[] = {
      {"exit 3", 3, 0, "Returned error level (3) is not equal to specified (0)."},
      {"exit 0", 3, 0, kPasses},
      {"exit 1", 0, 2, "Returned error level (1) is less then specified (2)."},
      {"exit 2", 0, 2, kPasses},
      {"exit 3", 1, 2, "Returned error level (3) is more then specified (2)."},
      {"exit 2", 1, 2, kPasses},
      {"exit 2", 2, 2, "Returned error level (2) is equal to specified (2)."},
      {"exit 1", 2, 2, kPasses},
      {"exit 5", 4, 0, kPasses},
      // Ended by a signal: 128 and the signal's number.
      {"kill -KILL $$", 3, 0, "Returned error level (137) is not equal to specified (0)."},
  };
  for (const Case& c : cases) {
    ExternalProto* check = External(std::string("sh -c '") + c.program + "'");
    check->put_CheckType4210(c.checkType);
    check->put_ErrorLevel4209(c.level);
    EXPECT_EQ(Verdict(check), c.verdict) << c.program << ", Check Type " << c.checkType << ", Error Level " << c.level;
  }

  // Through the worker the text becomes "Last Error".
  ExternalProto* failing = External("sh -c 'exit 3'");
  failing->put_CheckType4210(3);
  EXPECT_EQ(RunOnce(failing),
            std::make_pair(osError, std::string("Returned error level (3) is not equal to specified (0).")));

  // A program that cannot start is the system's error.
  try {
    External("corvane-no-such-program --now")->RunCheck();
    ADD_FAILURE() << "a missing program started";
  } catch (const bastrel::SystemError& error) {
    EXPECT_EQ(error.Code(), bastrel::ERR_FILE_NOT_FOUND);
  }
}

TEST_F(MachineChecks, ATimeOutEndsTheProgramAndWhatItStarted) {
  // "Timeout" 0 still lets the program run for the first look; then it and
  // its own child go.
  ExternalProto* check = External("sh -c 'sleep 600 & echo $! > \"" + In("child") + "\"; wait'", 0);
  EXPECT_EQ(Verdict(check), "Command was terminated due to timeout expiration");
  if (const pid_t child = PidIn(In("child")); child != 0) {
    EXPECT_TRUE(WaitFor([&] { return Gone(child); })) << "the program's child runs on";
  }

  // A program that ends in time is judged by its exit code.
  EXPECT_EQ(Verdict(External("sh -c 'exit 0'", 1)), kPasses);
}

TEST_F(MachineChecks, AStopEndsTheProgramOnlyWhenTerminateOnStoppageIsSet) {
  {
    // Set: the program goes at once, and the worker with it.
    ExternalProto* check = External("sh -c 'echo $$ > \"" + In("pid") + "\"; exec sleep 600'", 600);
    check->put_TerminateOnStoppage4208(true);
    check->Start();
    EXPECT_EQ(ElapseWait(clock), 123);
    ASSERT_TRUE(WaitFor([&] { return PidIn(In("pid")) != 0; }));
    check->Stop();
    EXPECT_TRUE(WaitFor([&] { return Gone(PidIn(In("pid"))); })) << "the program runs on";
    EXPECT_TRUE(SafeThread::WaitForWorkers(std::chrono::seconds(30)));
    EXPECT_EQ(check->state(), stStopped);
    // A stop is no failure.
    EXPECT_EQ(check->status(), osNotChecked);
    EXPECT_EQ(check->get_statFailCount4327(), 0);
  }
  {
    // Clear: the program is left to end by itself, the worker waits for it
    // past the stopper's bound, and what it finds then counts for nothing.
    Gate gate(In("gate"));
    ExternalProto* check = External(
        "sh -c 'echo $$ > \"" + In("pid2") + "\"; cat \"" + gate.Path() + "\" > \"" + In("out") + "\"; exit 9'", 600);
    check->put_CheckType4210(3);
    check->put_TerminateOnStoppage4208(false);
    check->Start();
    EXPECT_EQ(ElapseWait(clock), 123);
    ASSERT_TRUE(WaitFor([&] { return PidIn(In("pid2")) != 0; }));
    check->Stop();
    EXPECT_EQ(check->state(), stStopped);
    EXPECT_FALSE(Gone(PidIn(In("pid2")))) << "the program was ended";
    EXPECT_EQ(SafeThread::LiveWorkers(), 1u) << "the worker stopped waiting for the program";

    ASSERT_TRUE(gate.Release());
    EXPECT_TRUE(WaitFor([&] { return Trimmed(In("out")) == "go"; }));
    EXPECT_TRUE(SafeThread::WaitForWorkers(std::chrono::seconds(30)));
    EXPECT_EQ(check->status(), osNotChecked);
    EXPECT_EQ(check->get_statFailCount4327(), 0);
  }
}

TEST_F(MachineChecks, HiddenConsoleTakesTheProgramsOutputAway) {
  // The shell's own descriptors, read before any redirection of its own.
  ExternalProto* check = External(
      "sh -c 'fds=$(readlink /proc/$$/fd/0 /proc/$$/fd/1 /proc/$$/fd/2); echo \"$fds\" > \"" + In("fds") + "\"'");
  check->put_HideConsole4211(1);
  EXPECT_EQ(Verdict(check), kPasses);
  EXPECT_EQ(Trimmed(In("fds")), "/dev/null\n/dev/null\n/dev/null");

  // Shown: output where ours goes, but never our input.
  check->put_HideConsole4211(0);
  EXPECT_EQ(Verdict(check), kPasses);
  const std::string fds = Trimmed(In("fds"));
  EXPECT_EQ(fds.substr(0, fds.find('\n')), "/dev/null");
  char ours[256] = {};
  if (readlink("/proc/self/fd/1", ours, sizeof ours - 1) > 0 && std::string(ours) != "/dev/null") {
    EXPECT_THAT(fds, HasSubstr(std::string("\n") + ours + "\n"));
  }
}

TEST_F(MachineChecks, StartFolderPriorityAndExpansion) {
  const std::string here = fs::current_path().string();
  struct Folder {
    bool use;
    std::string directory;
    std::string expected;
  };
  const Folder folders[] = {
      {true, dir_.Path(), dir_.Path()},
      {true, "C:" + Backslashed(dir_.Path()), dir_.Path()},
      {true, "", here},
      {false, dir_.Path(), here},
  };
  for (const Folder& f : folders) {
    ExternalProto* check = External("sh -c 'pwd -P > \"" + In("pwd") + "\"'");
    check->put_UseStartupDir4205(f.use);
    check->put_Directory4207(f.directory);
    EXPECT_EQ(Verdict(check), kPasses);
    EXPECT_EQ(Trimmed(In("pwd")), fs::canonical(f.expected).string()) << f.use << " " << f.directory;
  }

  errno = 0;
  const int ours = getpriority(PRIO_PROCESS, 0);
  const std::pair<int, int> priorities[] = {{0, geteuid() == 0 ? -10 : ours}, {1, ours}, {2, 19}};
  for (const auto& [priority, nice] : priorities) {
    ExternalProto* check = External("sh -c 'nice > \"" + In("nice") + "\"'");
    check->put_Priority4204(static_cast<uint8_t>(priority));
    EXPECT_EQ(Verdict(check), kPasses);
    EXPECT_EQ(Trimmed(In("nice")), std::to_string(nice)) << "Priority " << priority;
  }

  // Environment variables first, then the check's named items and
  // placeholders, in the command; only the environment in the folder.
  setenv("CORVANE_EXT_TEST_DIR", dir_.Path().c_str(), 1);
  fs::create_directory(In("sub"));
  ExternalProto* check = External("sh -c 'echo %Address% %h $PWD > %CORVANE_EXT_TEST_DIR%/out'");
  check->put_Directory4207("%CORVANE_EXT_TEST_DIR%/sub");
  check->put_UseStartupDir4205(true);
  EXPECT_EQ(Verdict(check), kPasses);
  EXPECT_EQ(Trimmed(In("out")), "db1 db1 " + In("sub"));
  unsetenv("CORVANE_EXT_TEST_DIR");
}

TEST_F(MachineChecks, ValuesPutIntoTheCommandStayInsideTheirArgument) {
  // The program writes each argument it got on a line of its own.
  const std::string lister = "sh -c 'for a; do echo \"[$a]\"; done > \"" + In("args") + "\"' - ";
  setenv("CORVANE_EXT_TEST_VALUE", "env value", 1);
  struct Case {
    const char* lastError;
    const char* arguments;
    const char* expected;
  } cases[] = {
      {"Connection refused by peer", "\"%Last Error%\"", "[Connection refused by peer]"},
      {"x\" --evil \"y", "\"%Last Error%\" end", "[x\" --evil \"y]\n[end]"},
      {"it's 'quoted'", "'%e'", "[it's 'quoted']"},
      {"a b", "%Last Error% %e", "[a b]\n[a b]"},
      {"back\\ slash $HOME *", "pre-%e-post", "[pre-back\\ slash $HOME *-post]"},
      {"", "\"%e\" %Last Error% %CORVANE_EXT_TEST_VALUE% 50% %h", "[]\n[env value]\n[50%]\n[db1]"},
  };
  for (const Case& c : cases) {
    ExternalProto* check = External(lister + c.arguments);
    check->put_LastError4125(c.lastError);
    EXPECT_EQ(Verdict(check), kPasses) << c.arguments;
    EXPECT_EQ(Trimmed(In("args")), c.expected) << c.arguments << " with " << c.lastError;
  }
  unsetenv("CORVANE_EXT_TEST_VALUE");
}

// ---- as another user ----------------------------------------------------------------------------

using MachineChecksRunAs = support_test::WithTestAccount<MachineChecks>;

TEST_F(MachineChecksRunAs, ASecuredCheckRunsTheProgramAsItsAccount) {
  ExternalProto* check = External("sh -c 'id -un > \"" + In("who") + "\"'");
  // A folder the account may enter.
  check->put_Directory4207(dir_.Path());
  check->put_UseStartupDir4205(true);
  check->put_ThreadSecured4132(true);
  check->put_ThreadUserName4134(account_->Name());
  check->put_ThreadUserDomain4133("");
  check->put_ThreadUserPassword4135(kPassword);
  check->put_ThreadSecurityType4530(0);
  EXPECT_EQ(RunOnce(check), std::make_pair(osOk, std::string("Success")));
  EXPECT_EQ(Trimmed(In("who")), account_->Name());
}

}  // namespace
