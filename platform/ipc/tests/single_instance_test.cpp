#include "platform/ipc/single_instance.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>
#include <poll.h>
#include <signal.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <memory>
#include <string>
#include <vector>

#include "platform/ipc/instance_record.h"
#include "platform/ipc/mailslot.h"
#include "platform/ipc/runtime_folder.h"
#include "system/process_launcher.h"
#include "tests/support/peers/process_peer.h"

namespace {

using ::testing::ElementsAre;
using ::testing::IsEmpty;

constexpr int64_t kBoundMs = 60000;  // generous: sanitizer builds on a shared machine

// One run of the instance program (see instance_main.cpp) in a runtime folder.
class Instance {
 public:
  Instance(const std::string& runtime, const std::vector<std::string>& args) {
    std::vector<std::string> env;
    for (char** e = environ; *e != nullptr; ++e)
      if (!std::string(*e).starts_with("XDG_RUNTIME_DIR=")) env.emplace_back(*e);
    env.push_back("XDG_RUNTIME_DIR=" + runtime);
    std::vector<std::string> argv{IPC_TEST_INSTANCE};
    argv.insert(argv.end(), args.begin(), args.end());
    bastrel::StartupInfo streams;
    streams.stdInput = bastrel::StdStream::Pipe;
    streams.stdOutput = bastrel::StdStream::Pipe;
    bastrel::ProcessInformation info;
    bastrel::CreateProcess(argv, 0, &env, nullptr, streams, info);
    process_ = info.process;
  }
  ~Instance() {
    process_->Terminate(1);
    process_->Wait(kBoundMs);
  }

  uint32_t Pid() const { return process_->ProcessId(); }

  // The next line it writes; empty when it ends first.
  std::string Line() {
    for (;;) {
      const size_t end = out_.find('\n');
      if (end != std::string::npos) {
        std::string line = out_.substr(0, end);
        out_.erase(0, end + 1);
        return line;
      }
      pollfd p{process_->Stdout(), POLLIN, 0};
      if (::poll(&p, 1, kBoundMs) <= 0) return "(no line in time)";
      char buffer[256];
      const ssize_t n = ::read(process_->Stdout(), buffer, sizeof buffer);
      if (n <= 0) return std::string();
      out_.append(buffer, static_cast<size_t>(n));
    }
  }

  void Order(const std::string& order) {
    const std::string line = order + "\n";
    ASSERT_EQ(::write(process_->Stdin(), line.data(), line.size()), static_cast<ssize_t>(line.size()));
  }

  // What it wrote until it has carried out every order given so far.
  std::vector<std::string> LinesUntilPong() {
    Order("ping");
    std::vector<std::string> lines;
    for (std::string line = Line(); line != "pong" && !line.empty(); line = Line()) lines.push_back(line);
    return lines;
  }

  // Its exit code once it has ended (128 + the signal when killed).
  uint32_t ExitCode() {
    EXPECT_EQ(process_->Wait(kBoundMs), bastrel::ChildProcess::Exited);
    uint32_t code = 0;
    process_->GetExitCode(code);
    return code;
  }

  void Kill() { process_->Terminate(1); }

 private:
  std::shared_ptr<bastrel::ChildProcess> process_;
  std::string out_;
};

class SingleInstanceTest : public ::testing::Test {
 protected:
  std::string Folder() const { return runtime_.Path() + "/corvane"; }

  peers_test::TempDir runtime_;
};

TEST_F(SingleInstanceTest, SecondStartsHandTheirFilesToTheInstanceOnce) {
  Instance first(runtime_.Path(), {});
  ASSERT_EQ(first.Line(), "first");

  Instance second(runtime_.Path(), {"/data/a b.kvd"});
  EXPECT_EQ(second.Line(), "other-runs");
  EXPECT_EQ(second.ExitCode(), 0u);
  Instance third(runtime_.Path(), {});  // no file: only brings the window forward
  EXPECT_EQ(third.Line(), "other-runs");
  EXPECT_EQ(third.ExitCode(), 0u);

  EXPECT_THAT(first.LinesUntilPong(), ElementsAre("open /data/a b.kvd", "activate"));
}

TEST_F(SingleInstanceTest, FilesOfAKilledInstanceDoNotBlockTheNextStart) {
  {
    Instance dead(runtime_.Path(), {});
    ASSERT_EQ(dead.Line(), "first");
    dead.Kill();
    dead.ExitCode();
  }
  struct stat st {};
  ASSERT_EQ(::stat((Folder() + "/" + ipc::kInstancePipeName).c_str(), &st), 0) << "the dead one's socket stays";

  Instance next(runtime_.Path(), {"/data/one.kvd"});
  ASSERT_EQ(next.Line(), "first");
  Instance second(runtime_.Path(), {"/data/two.kvd"});
  EXPECT_EQ(second.Line(), "other-runs");
  EXPECT_THAT(next.LinesUntilPong(), ElementsAre("open /data/one.kvd", "open /data/two.kvd"));
}

TEST_F(SingleInstanceTest, AStaleRecordIsClearedWhenTheLockIsFree) {
  ipc::EnsurePrivateFolder(Folder());
  bastrel::ProcessInformation stranger;
  bastrel::CreateProcess(std::vector<std::string>{"sleep", "600"}, 0, nullptr, nullptr, {}, stranger);
  {
    ipc::InstanceRecord stale(Folder());
    stale.SetMainWindow(7);
    stale.SetProcessId(stranger.processId);
    stale.SetClosing(true);
  }

  ipc::SingleInstance instance(Folder());
  ASSERT_EQ(instance.CheckSingleInstance(""), ipc::SingleInstance::First);
  EXPECT_EQ(instance.Record().MainWindow(), 0u);
  EXPECT_EQ(instance.Record().ProcessId(), 0u);
  EXPECT_FALSE(instance.Record().Closing());
  uint32_t code = 0;
  EXPECT_FALSE(stranger.process->GetExitCode(code)) << "the process the stale record named was killed";
  stranger.process->Terminate(1);
}

TEST_F(SingleInstanceTest, TheNextStartEndsAnInstanceThatHangsInItsShutdown) {
  Instance closing(runtime_.Path(), {});
  ASSERT_EQ(closing.Line(), "first");
  closing.Order("close");
  ASSERT_THAT(closing.LinesUntilPong(), IsEmpty());

  Instance next(runtime_.Path(), {"/data/c.kvd"});
  EXPECT_EQ(next.Line(), "first");
  EXPECT_EQ(next.Line(), "open /data/c.kvd");
  EXPECT_EQ(closing.ExitCode(), 128u + SIGKILL);
}

TEST_F(SingleInstanceTest, AClosingRecordNamingAnotherProgramKillsNothing) {
  Instance first(runtime_.Path(), {});
  ASSERT_EQ(first.Line(), "first");
  bastrel::ProcessInformation stranger;
  bastrel::CreateProcess(std::vector<std::string>{"sleep", "600"}, 0, nullptr, nullptr, {}, stranger);
  ipc::InstanceRecord record(Folder());
  record.SetProcessId(stranger.processId);
  record.SetClosing(true);

  Instance second(runtime_.Path(), {"/data/d.kvd"});
  EXPECT_EQ(second.Line(), "other-runs");
  EXPECT_THAT(first.LinesUntilPong(), ElementsAre("open /data/d.kvd"));
  uint32_t code = 0;
  EXPECT_FALSE(stranger.process->GetExitCode(code));
  stranger.process->Terminate(1);
}

// Anybody of our user can write the record: one that says "closing" with the
// id of a healthy instance makes the next start ask it, and it takes the
// file and runs on.
TEST_F(SingleInstanceTest, AClosingRecordNamingAHealthyInstanceKillsNothing) {
  Instance first(runtime_.Path(), {});
  ASSERT_EQ(first.Line(), "first");
  {
    ipc::InstanceRecord record(Folder());
    record.SetProcessId(first.Pid());
    record.SetClosing(true);
  }
  Instance second(runtime_.Path(), {"/data/f.kvd"});
  EXPECT_EQ(second.Line(), "other-runs");
  EXPECT_EQ(second.ExitCode(), 0u);
  EXPECT_THAT(first.LinesUntilPong(), ElementsAre("open /data/f.kvd")) << "the instance was killed";
}

// A stopped instance answers nobody, yet it has not entered its shutdown: a
// record that says "closing" with its id is not its own word. The next start
// tells that nothing was handed over, and the instance runs on.
TEST_F(SingleInstanceTest, AClosingRecordNamingAStoppedInstanceKillsNothing) {
  Instance first(runtime_.Path(), {});
  ASSERT_EQ(first.Line(), "first");
  {
    ipc::InstanceRecord record(Folder());
    record.SetProcessId(first.Pid());
    record.SetClosing(true);
  }
  ASSERT_EQ(::kill(static_cast<pid_t>(first.Pid()), SIGSTOP), 0);
  Instance second(runtime_.Path(), {"/data/g.kvd", "500"});
  EXPECT_EQ(second.Line(), "no-answer");
  EXPECT_EQ(second.ExitCode(), 3u);
  ASSERT_EQ(::kill(static_cast<pid_t>(first.Pid()), SIGCONT), 0);
  first.Order("ping");
  EXPECT_EQ(first.Line(), "pong") << "the instance was killed";
}

// A record cut short by somebody reads as zeros and is written whole again;
// it never faults the processes that share it.
TEST_F(SingleInstanceTest, ARecordCutShortReadsAsNoInstance) {
  ipc::EnsurePrivateFolder(Folder());
  const std::string path = Folder() + "/instance.record";
  ipc::InstanceRecord record(Folder());
  for (const off_t size : {off_t{0}, off_t{5}}) {
    record.SetMainWindow(1);
    record.SetProcessId(1234);
    record.SetClosing(true);
    ASSERT_EQ(::truncate(path.c_str(), size), 0);
    EXPECT_EQ(record.MainWindow(), size == 0 ? 0u : 1u) << size;
    EXPECT_EQ(record.ProcessId(), 0u) << size;
    EXPECT_FALSE(record.Closing()) << size;
    ipc::InstanceRecord another(Folder());
    EXPECT_EQ(another.ProcessId(), 0u) << size;
    record.SetProcessId(99);
    record.SetClosing(true);
    EXPECT_EQ(another.ProcessId(), 99u) << size;
    EXPECT_TRUE(another.Closing()) << size;
  }
}

// Who EndClosingInstance may end: only another live process of our program
// and our user.
TEST(EndClosingInstanceTest, KillsOnlyALiveProcessOfOursAndOurUser) {
  auto forkChild = [](uid_t uid) {
    const pid_t pid = ::fork();
    if (pid == 0) {
      if (uid != ::geteuid() && ::setresuid(uid, uid, uid) != 0) ::_exit(1);
      for (;;) ::pause();
    }
    return pid;
  };
  // Whether the child was still running; it is ended and reaped either way.
  auto stillRan = [](pid_t pid) {
    int status = 0;
    const bool running = ::waitpid(pid, &status, WNOHANG) == 0;
    ::kill(pid, SIGKILL);
    ::waitpid(pid, &status, 0);
    return running;
  };

  const pid_t ours = forkChild(::geteuid());
  ASSERT_GT(ours, 0);
  EXPECT_TRUE(ipc::EndClosingInstance(static_cast<uint32_t>(ours)));
  int status = 0;
  ASSERT_EQ(::waitpid(ours, &status, 0), ours);
  EXPECT_TRUE(WIFSIGNALED(status) && WTERMSIG(status) == SIGKILL);

  // The id of a process that has ended and been reaped.
  EXPECT_FALSE(ipc::EndClosingInstance(static_cast<uint32_t>(ours)));
  EXPECT_FALSE(ipc::EndClosingInstance(static_cast<uint32_t>(::getpid())));
  EXPECT_FALSE(ipc::EndClosingInstance(0));

  bastrel::ProcessInformation other;
  bastrel::CreateProcess(std::vector<std::string>{"sleep", "600"}, 0, nullptr, nullptr, {}, other);
  EXPECT_FALSE(ipc::EndClosingInstance(other.processId)) << "another program";
  uint32_t code = 0;
  EXPECT_FALSE(other.process->GetExitCode(code));
  other.process->Terminate(1);

  if (::geteuid() == 0) {
    const pid_t stranger = forkChild(65534);
    ASSERT_GT(stranger, 0);
    // Wait until the child runs as the other user before asking.
    ASSERT_TRUE(support_test::WaitFor([&] {
      struct stat st {};
      return ::stat(("/proc/" + std::to_string(stranger)).c_str(), &st) == 0 && st.st_uid == 65534;
    }));
    EXPECT_FALSE(ipc::EndClosingInstance(static_cast<uint32_t>(stranger))) << "our program as another user";
    EXPECT_TRUE(stillRan(stranger));
  }
}

TEST_F(SingleInstanceTest, AHandOverThatIsNotAnsweredStaysWithTheSecondStart) {
  Instance first(runtime_.Path(), {});
  ASSERT_EQ(first.Line(), "first");
  first.Order("hang");

  Instance second(runtime_.Path(), {"/data/late.kvd", "300"});
  EXPECT_EQ(second.Line(), "no-answer");
  EXPECT_EQ(second.ExitCode(), 3u);

  // When the instance gets to it, the withdrawn request is dropped, not opened
  // a second time; the next one is served.
  first.Order("serve");
  Instance third(runtime_.Path(), {"/data/next.kvd"});
  EXPECT_EQ(third.Line(), "other-runs");
  EXPECT_THAT(first.LinesUntilPong(), ElementsAre("open /data/next.kvd"));
}

TEST_F(SingleInstanceTest, ASecondStartOutlivesAnInstanceThatDiesDuringTheHandOver) {
  Instance first(runtime_.Path(), {});
  ASSERT_EQ(first.Line(), "first");
  first.Order("hang");

  Instance second(runtime_.Path(), {"/data/e.kvd", std::to_string(kBoundMs)});
  ASSERT_TRUE(support_test::WaitFor([&] {
    first.Order("pending");
    return first.Line() == "pending yes";
  }));
  first.Kill();

  EXPECT_EQ(second.Line(), "first");
  EXPECT_EQ(second.Line(), "open /data/e.kvd");
}

TEST_F(SingleInstanceTest, RebootInTheMailslotClosesTheInstance) {
  Instance first(runtime_.Path(), {});
  ASSERT_EQ(first.Line(), "first");
  for (const std::string_view other : {std::string_view("reboot"), std::string_view("Reboot\0", 7),
                                       std::string_view("restart\0", 8), std::string_view("")})
    ipc::WriteMailslot(Folder(), other);
  EXPECT_THAT(first.LinesUntilPong(), IsEmpty());

  // Longer than a read: the rest is cut off, the request stands.
  ipc::WriteMailslot(Folder(), std::string("reboot\0", 7) + std::string(200, 'x'));
  EXPECT_EQ(first.Line(), "reboot");
  EXPECT_EQ(first.ExitCode(), 0u);
  ipc::InstanceRecord record(Folder());
  EXPECT_TRUE(record.Closing());
  EXPECT_EQ(record.ProcessId(), first.Pid());
  EXPECT_EQ(record.MainWindow(), 0u);
}

}  // namespace
