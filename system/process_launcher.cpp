/*
 * Turns a request to run a program into a Plan (program, words, environment, priority) and spawns
 * it, either directly or, when an account or a priority has to be set, through a separate launcher
 * that reports its failures over a pipe. The calling thread's impersonation is suspended before
 * anything is spawned. The running program comes back as a ChildProcess holding its pid, a pidfd
 * and our ends of its pipes. Its exit status is read without reaping, so the pid stays reserved
 * while the object lives. A program that outlives its object goes onto a shared list of orphans,
 * which later launches and releases sweep.
 */
#include "process_launcher.h"

#include <dlfcn.h>
#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <spawn.h>
#include <sys/eventfd.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <climits>
#include <cstring>

#include "last_error.h"
#include "module_path.h"
#include "security.h"
#include "system_error.h"

// Debian 12's header declares these without C linkage.
extern "C" {
#include <sys/pidfd.h>
}

extern char** environ;

namespace bastrel {

namespace {

// Leaves -1 behind, so closing twice does nothing: after CloseStdin the destructor must not close
// the same number again, which may by then belong to another file.
void CloseFd(int& fd) {
  if (fd >= 0) ::close(fd);
  fd = -1;
}

[[noreturn]] void ThrowErrno(int err) { throw SystemError::FromErrno(err); }

// ---- children nobody waits for ----

// A ChildProcess let go of while its program runs leaves the pid here; the
// next launch or release reaps those that have ended, so none stays a zombie
// for long. Only our own pids are waited for: other layers' children are
// theirs to reap.
std::mutex g_orphanLock;
// A pid enters once, from the destructor of its ChildProcess, and has not been reaped yet, so the
// kernel cannot give it to another process while it is listed.
std::vector<pid_t> g_orphans;

void SweepOrphans() {
  std::lock_guard<std::mutex> lock(g_orphanLock);
  for (size_t i = 0; i < g_orphans.size();) {
    // 0 means still running. The pid itself means it has just been reaped, and -1 that there is
    // nothing left to wait for; both drop the entry.
    pid_t r = waitpid(g_orphans[i], nullptr, WNOHANG);
    if (r == 0) {
      ++i;
    } else {
      // The last entry fills the gap, and i stays put so that the moved pid is looked at too. With
      // {10, 11, 12} and 10 ended, 12 moves to the front and is checked next.
      g_orphans[i] = g_orphans.back();
      g_orphans.pop_back();
    }
  }
}

void AddOrphan(pid_t pid) {
  std::lock_guard<std::mutex> lock(g_orphanLock);
  g_orphans.push_back(pid);
}

// ---- what to start ----

struct Plan {
  std::string program;  // what is executed
  bool search = false;  // looked up in PATH when it has no slash
  // The first word is what the program sees as its own name; it may differ from program.
  std::vector<std::string> argv;
  std::vector<std::string> env;
  // Also decides the route in Start: a priority to set means going through the launcher even
  // without a change of account.
  bool setNice = false;
  int nice = 0;
};

// With both arguments given, the application is what runs and the command line supplies all its
// words, the first included: "/bin/ls" with "list -l" executes /bin/ls, which sees "list" as its
// name. A command line of blanks alone splits into no words and counts as none.
void Resolve(const char* applicationName, const char* commandLine, Plan& plan) {
  if (commandLine && *commandLine) plan.argv = SplitCommandLine(commandLine);
  if (applicationName && *applicationName) {
    plan.program = applicationName;
    if (plan.argv.empty()) plan.argv.push_back(applicationName);
  } else {
    if (plan.argv.empty()) {
      SystemError error(ERR_INVALID_PARAMETER);
      error.Clarify("No program to start");
      throw error;
    }
    plan.program = plan.argv[0];
    plan.search = true;
  }
}

void PlanPriority(uint32_t flags, Plan& plan) {
  // High wins when both bits are set: 0xC0 gives -10. With neither, as for NORMAL_PRIORITY_CLASS,
  // the plan is left alone and the program inherits our priority.
  if (flags & HIGH_PRIORITY_CLASS) {
    plan.setNice = true;
    plan.nice = -10;
  } else if (flags & IDLE_PRIORITY_CLASS) {
    plan.setNice = true;
    plan.nice = 19;
  }
}

std::vector<std::string> OurEnvironment() {
  std::vector<std::string> env;
  for (char** e = environ; e && *e; ++e) env.emplace_back(*e);
  return env;
}

void SetVariable(std::vector<std::string>& env, const std::string& name, const std::string& value) {
  // The "=" belongs to what is compared, so that setting HOME does not overwrite an entry such as
  // "HOMEPAGE=x".
  std::string prefix = name + "=";
  for (std::string& e : env)
    if (e.compare(0, prefix.size(), prefix) == 0) {
      e = prefix + value;
      return;
    }
  env.push_back(prefix + value);
}

// A missing directory reads as an invalid directory name, as users know it.
void CheckDirectory(const char* directory) {
  if (directory == nullptr || *directory == '\0') return;
  // stat follows links, so a link to a directory passes. This runs with our own rights; whether
  // the account may enter the directory shows later, when the launcher tries.
  struct stat st {};
  if (stat(directory, &st) != 0 || !S_ISDIR(st.st_mode)) throw SystemError(ERR_DIRECTORY);
}

// The pointers lead into the strings of texts, which must stay alive and unchanged until the spawn
// call returns. The closing null is what the exec family takes as the end of the list.
std::vector<char*> Pointers(std::vector<std::string>& texts) {
  std::vector<char*> p;
  p.reserve(texts.size() + 1);
  for (std::string& t : texts) p.push_back(t.data());
  p.push_back(nullptr);
  return p;
}

// A descriptor at or above floor, so that the child's dup2 onto its standard
// streams (and the launcher's status descriptor) cannot overwrite it first.
int Above(int fd, int floor) {
  if (fd >= floor) return fd;
  // Takes the lowest free number from floor up. With floor 4, a pipe end that came out as 1
  // because our standard output was closed moves to 4 or higher, out of reach of the dup2 calls
  // onto 0 to 3.
  int moved = fcntl(fd, F_DUPFD_CLOEXEC, floor);
  // Saved before close, which may change errno. The old descriptor is closed whether or not the
  // copy succeeded, so the caller owns just the returned one.
  int err = errno;
  ::close(fd);
  if (moved < 0) ThrowErrno(err);
  return moved;
}

// The spawn's file actions and attributes, and the pipes they use.
class SpawnSetup {
 public:
  SpawnSetup() {
    posix_spawn_file_actions_init(&actions_);
    posix_spawnattr_init(&attr_);
  }
  // Closes whatever was not handed over, so an exception at any point between Prepare and
  // TakeParentEnd leaks no pipe.
  ~SpawnSetup() {
    posix_spawn_file_actions_destroy(&actions_);
    posix_spawnattr_destroy(&attr_);
    for (int& fd : parent_) CloseFd(fd);
    for (int& fd : child_) CloseFd(fd);
    CloseFd(status_);
    CloseFd(statusRead_);
  }
  SpawnSetup(const SpawnSetup&) = delete;
  SpawnSetup& operator=(const SpawnSetup&) = delete;

  // Closes every descriptor from firstClosed up in the child.
  void Prepare(const StartupInfo& si, int firstClosed) {
    // The child carries out file actions in the order they are added, so the order here matters:
    // the streams and the status descriptor are put in place first, and the rest is closed after
    // that.
    const StdStream streams[3] = {si.stdInput, si.stdOutput, si.stdError};
    for (int i = 0; i < 3; ++i) {
      switch (streams[i]) {
        case StdStream::Inherit:
          break;
        case StdStream::Null:
          Check(posix_spawn_file_actions_addopen(&actions_, i, "/dev/null", O_RDWR, 0));
          break;
        case StdStream::Pipe: {
          int p[2];
          // Close-on-exec keeps both ends out of programs that other threads start meanwhile. The
          // copy dup2 makes in the child does not carry the flag, so the stream survives the exec.
          if (pipe2(p, O_CLOEXEC) != 0) ThrowErrno(errno);
          // The program reads its input and writes its output.
          parent_[i] = i == 0 ? p[1] : p[0];
          child_[i] = Above(i == 0 ? p[0] : p[1], 4);
          Check(posix_spawn_file_actions_adddup2(&actions_, child_[i], i));
          break;
        }
      }
    }
    if (status_ >= 0) Check(posix_spawn_file_actions_adddup2(&actions_, status_, 3));
    // Has to follow the dup2 actions, whose sources are numbered 4 or higher and would otherwise
    // be closed before they are copied. Direct passes 3; ViaLauncher passes 4 to keep the status
    // descriptor.
    Check(posix_spawn_file_actions_addclosefrom_np(&actions_, firstClosed));

    // A process group of its own; no blocked or ignored signals of ours.
    sigset_t none, all;
    sigemptyset(&none);
    sigfillset(&all);
    // Group 0 means a new group whose number is the child's own pid. Terminate relies on that when
    // it signals -pid_.
    Check(posix_spawnattr_setpgroup(&attr_, 0));
    Check(posix_spawnattr_setsigmask(&attr_, &none));
    Check(posix_spawnattr_setsigdefault(&attr_, &all));
    // The attributes set above take effect only for the flags named here; a new attribute needs
    // its flag as well.
    Check(posix_spawnattr_setflags(&attr_, POSIX_SPAWN_SETPGROUP | POSIX_SPAWN_SETSIGMASK | POSIX_SPAWN_SETSIGDEF));
  }

  // The pipe on which the launcher reports; its write end becomes the child's
  // descriptor 3. Call before Prepare.
  int OpenStatusPipe() {
    int p[2];
    if (pipe2(p, O_CLOEXEC) != 0) ThrowErrno(errno);
    statusRead_ = p[0];
    status_ = Above(p[1], 4);
    return statusRead_;
  }

  void AddChdir(const char* directory) {
    if (directory && *directory) Check(posix_spawn_file_actions_addchdir_np(&actions_, directory));
  }

  // The child's ends are closed once it runs; the parent's are handed over.
  void AfterSpawn() {
    // Our copies of the write ends must go: as long as we hold one, reading the program's output,
    // or the launcher's status pipe, would not come to an end of file and ViaLauncher would hang.
    for (int& fd : child_) CloseFd(fd);
    CloseFd(status_);
  }
  // The slot is emptied so that the destructor leaves the descriptor to its new owner; -1 comes
  // back for a stream without a pipe.
  int TakeParentEnd(int i) {
    int fd = parent_[i];
    parent_[i] = -1;
    return fd;
  }

  posix_spawn_file_actions_t* Actions() { return &actions_; }
  posix_spawnattr_t* Attributes() { return &attr_; }

 private:
  // The posix_spawn family returns the error number and does not report through errno, so rc
  // itself is thrown.
  static void Check(int rc) {
    if (rc != 0) ThrowErrno(rc);
  }

  posix_spawn_file_actions_t actions_;
  posix_spawnattr_t attr_;
  int parent_[3] = {-1, -1, -1};
  int child_[3] = {-1, -1, -1};
  int status_ = -1;
  int statusRead_ = -1;
};

// Steps the launcher reports (see system/runas/runas.cpp).
enum LauncherStep { kGroups = 1, kGid = 2, kUid = 3, kDirectory = 4, kExec = 5, kArguments = 6 };

// Groups 27 and 100 become "27,100". An empty list becomes "-", the same mark ViaLauncher uses
// where there is nothing to set.
std::string GroupList(const std::vector<gid_t>& groups) {
  if (groups.empty()) return "-";
  std::string list;
  for (gid_t g : groups) {
    if (!list.empty()) list += ',';
    list += std::to_string(g);
  }
  return list;
}

}  // namespace

// ---- WaitInterrupt ----

WaitInterrupt::WaitInterrupt() : fd_(eventfd(0, EFD_CLOEXEC | EFD_NONBLOCK)) {
  // The destructor does not run when a constructor throws, and here there is no descriptor to
  // close.
  if (fd_ < 0) ThrowErrno(errno);
}

WaitInterrupt::~WaitInterrupt() { ::close(fd_); }

void WaitInterrupt::Set() {
  // Adds to the eventfd's counter, which polls readable while it is not zero. Setting it twice
  // makes it 2, which still counts as set once.
  uint64_t one = 1;
  ssize_t ignored = write(fd_, &one, sizeof one);
  (void)ignored;
}

void WaitInterrupt::Reset() {
  uint64_t value;
  // One read takes the whole counter back to 0, however often Set was called. On an interrupt that
  // is not set the read fails at once, since the descriptor does not block.
  ssize_t ignored = read(fd_, &value, sizeof value);
  (void)ignored;
}

bool WaitInterrupt::IsSet() const {
  // Looks without reading, so the interrupt stays set for the other threads waiting on it.
  pollfd p{fd_, POLLIN, 0};
  return poll(&p, 1, 0) == 1;
}

// ---- ChildProcess ----

ChildProcess::ChildProcess(pid_t pid, int pidfd, int in, int out, int err)
    : pid_(pid), pidfd_(pidfd), stdin_(in), stdout_(out), stderr_(err) {}

// Poll leaves an ended program unreaped, so its zombie is collected here; one still running passes
// to the orphan list. The order of locks is lock_, then g_orphanLock. SweepOrphans takes the
// latter itself, so it runs outside the block, and AddOrphan must not be called with it held.
ChildProcess::~ChildProcess() {
  CloseFd(stdin_);
  CloseFd(stdout_);
  CloseFd(stderr_);
  {
    std::lock_guard<std::mutex> lock(lock_);
    if (!ended_) Poll();
    if (ended_)
      waitpid(pid_, nullptr, WNOHANG);
    else
      AddOrphan(pid_);
  }
  CloseFd(pidfd_);
  SweepOrphans();
}

bool ChildProcess::Poll() {
  siginfo_t info{};
  // WNOWAIT leaves the zombie in place and with it the pid, so that kill(-pid_) and the final
  // waitpid still mean this program.
  if (waitid(P_PID, static_cast<id_t>(pid_), &info, WEXITED | WNOHANG | WNOWAIT) != 0) {
    // Reaped behind our back: ended, with nothing known of how.
    ended_ = true;
    exitCode_ = 0xFFFFFFFF;
    return true;
  }
  // With WNOHANG a call that finds nothing to report succeeds too; the zero pid tells it apart
  // from an exit.
  if (info.si_pid == 0) return false;
  ended_ = true;
  // Tested before terminated_, so a program that exited by itself just before Terminate's signal
  // arrived keeps its own code. A death by SIGTERM (15) reads 143; SIGKILL reads 137 unless it
  // came through Terminate.
  if (info.si_code == CLD_EXITED)
    exitCode_ = static_cast<uint32_t>(info.si_status);
  else if (terminated_ && info.si_status == SIGKILL)
    exitCode_ = terminateCode_;
  else
    exitCode_ = 128 + static_cast<uint32_t>(info.si_status);
  return true;
}

// Takes no lock: pidfd_ does not change while the object lives, so several threads can wait while
// others ask for the exit code or terminate. The status is not read here; GetExitCode does that.
ChildProcess::WaitResult ChildProcess::Wait(int64_t timeoutMs, const WaitInterrupt* interrupt) const {
  using Clock = std::chrono::steady_clock;
  const Clock::time_point deadline =
      timeoutMs >= 0 ? Clock::now() + std::chrono::milliseconds(timeoutMs) : Clock::time_point::max();
  for (;;) {
    int wait = -1;
    if (timeoutMs >= 0) {
      // Computed anew each round, so interrupted polls do not stretch the time limit. Rounding up
      // turns 0.3 ms left into 1; rounding down would give 0 and end the wait too early.
      auto left = std::chrono::ceil<std::chrono::milliseconds>(deadline - Clock::now()).count();
      wait = left <= 0 ? 0 : static_cast<int>(std::min<int64_t>(left, INT_MAX));
    }
    // poll skips an entry with a negative descriptor and leaves its revents 0, so a missing
    // interrupt needs no case of its own.
    pollfd fds[2] = {{pidfd_, POLLIN, 0}, {interrupt ? interrupt->Descriptor() : -1, POLLIN, 0}};
    int n = poll(fds, 2, wait);
    if (n < 0) {
      if (errno == EINTR) continue;
      ThrowErrno(errno);
    }
    // The exit is tested first: when the program ends and the interrupt is set together, the
    // caller learns of the end.
    if (fds[0].revents != 0) return Exited;
    if (fds[1].revents != 0) return Interrupted;
    // A poll that ran out after a positive wait goes round again, and just a poll of 0 ms ends in
    // TimedOut. That gives one last look at both descriptors and also covers limits longer than
    // INT_MAX milliseconds.
    if (n == 0 && wait == 0) return TimedOut;
  }
}

bool ChildProcess::GetExitCode(uint32_t& code) {
  std::lock_guard<std::mutex> lock(lock_);
  if (!ended_) Poll();
  // The return value, not the code, says whether the program has ended: Terminate accepts any
  // code, 259 included.
  code = ended_ ? exitCode_ : STILL_ACTIVE;
  return ended_;
}

void ChildProcess::Terminate(uint32_t exitCode) {
  std::lock_guard<std::mutex> lock(lock_);
  if (ended_ || Poll()) return;
  // A thread that impersonates may not signal a program started as root.
  SuspendImpersonation self;
  // The group goes first, then the program itself in case it left the group.
  // Its pid stays ours until it is reaped, so neither can reach a stranger.
  int groupErr = kill(-pid_, SIGKILL) == 0 ? 0 : errno;
  // The pidfd names this very process, whatever group it has moved to.
  int ownErr = pidfd_send_signal(pidfd_, SIGKILL, nullptr, 0) == 0 ? 0 : errno;
  // One success is enough: a program that left its group may make the group signal fail, yet is
  // reached by its pidfd.
  if (groupErr != 0 && ownErr != 0) ThrowErrno(ownErr);
  // Set under the same lock as the signal, so no GetExitCode can see the death by SIGKILL before
  // it knows the code to report.
  terminated_ = true;
  terminateCode_ = exitCode;
}

void ChildProcess::Signal(int signal) {
  std::lock_guard<std::mutex> lock(lock_);
  if (ended_ || Poll()) return;
  SuspendImpersonation self;
  if (pidfd_send_signal(pidfd_, signal, nullptr, 0) != 0) ThrowErrno(errno);
}

void ChildProcess::CloseStdin() { CloseFd(stdin_); }

int ChildProcess::TakePipe(int stream) {
  // The index matches the descriptor number in the program: 1 takes the end from which its output
  // is read. The member becomes -1, so the destructor no longer closes it.
  int* ends[3] = {&stdin_, &stdout_, &stderr_};
  if (stream < 0 || stream > 2) return -1;
  const int fd = *ends[stream];
  *ends[stream] = -1;
  return fd;
}

// ---- starting ----

class ProcessSpawner {
 public:
  // Takes over the pid and the pipe ends at once, on failure too: without a pidfd the program
  // could not be waited for, so it is killed, reaped and its pipes closed before the error is
  // thrown. The caller must not close them again.
  static std::shared_ptr<ChildProcess> Adopt(pid_t pid, int in, int out, int err) {
    int pidfd = pidfd_open(pid, 0);
    if (pidfd < 0) {
      int e = errno;
      kill(-pid, SIGKILL);
      kill(pid, SIGKILL);
      waitpid(pid, nullptr, 0);
      for (int fd : {in, out, err})
        if (fd >= 0) ::close(fd);
      ThrowErrno(e);
    }
    return std::shared_ptr<ChildProcess>(new ChildProcess(pid, pidfd, in, out, err));
  }

  // Without an account or a priority to set, the program itself is spawned.
  static void Direct(Plan& plan, const char* currentDirectory, const StartupInfo& si, ProcessInformation& pi) {
    SpawnSetup setup;
    setup.Prepare(si, 3);
    // Added after Prepare, and carried out before the exec, so a relative program path counts from
    // the new directory: "./tool" with "/srv" runs /srv/tool.
    setup.AddChdir(currentDirectory);
    std::vector<char*> argv = Pointers(plan.argv);
    std::vector<char*> envp = Pointers(plan.env);
    pid_t pid = 0;
    // The PATH searched is ours, not one in plan.env.
    int rc =
        plan.search
            ? posix_spawnp(&pid, plan.program.c_str(), setup.Actions(), setup.Attributes(), argv.data(), envp.data())
            : posix_spawn(&pid, plan.program.c_str(), setup.Actions(), setup.Attributes(), argv.data(), envp.data());
    if (rc != 0) ThrowErrno(rc);
    setup.AfterSpawn();
    Finish(pid, setup, pi);
  }

  // Otherwise the launcher is spawned; it takes the account (token non-null)
  // and the priority before it executes the program, so that nothing the
  // program starts escapes either.
  static void ViaLauncher(Plan& plan, const LogonToken* token, const char* currentDirectory, const StartupInfo& si,
                          ProcessInformation& pi) {
    const std::string launcher = RunAsLauncherPath();
    if (access(launcher.c_str(), X_OK) != 0) {
      SystemError error(ERR_FILE_NOT_FOUND);
      error.Clarify("The program that starts others, %s, is missing", launcher.c_str());
      throw error;
    }
    // The places are fixed: account, group, further groups, priority, directory, search flag,
    // program, then the program's own words. "ls -l" for user and group 1000, also in 27, reads:
    // 1000 1000 27 - "" 1 ls ls -l. The directory goes along as a word instead of through
    // AddChdir, so a failure to enter it comes back as kDirectory.
    std::vector<std::string> args = {launcher,
                                     token ? std::to_string(token->uid) : "-",
                                     token ? std::to_string(token->gid) : "-",
                                     token ? GroupList(token->groups) : "-",
                                     plan.setNice ? std::to_string(plan.nice) : "-",
                                     currentDirectory ? currentDirectory : "",
                                     plan.search ? "1" : "0",
                                     plan.program};
    args.insert(args.end(), plan.argv.begin(), plan.argv.end());

    SpawnSetup setup;
    // Opened before Prepare, which adds the copy onto descriptor 3 just when this pipe exists.
    int statusRead = setup.OpenStatusPipe();
    setup.Prepare(si, 4);
    std::vector<char*> argv = Pointers(args);
    std::vector<char*> envp = Pointers(plan.env);
    pid_t pid = 0;
    int rc = posix_spawn(&pid, launcher.c_str(), setup.Actions(), setup.Attributes(), argv.data(), envp.data());
    if (rc != 0) ThrowErrno(rc);
    setup.AfterSpawn();

    // Nothing before end of file means the program was executed.
    int record[2] = {0, 0};
    size_t got = 0;
    while (got < sizeof record) {
      ssize_t n = read(statusRead, reinterpret_cast<char*>(record) + got, sizeof record - got);
      if (n < 0 && errno == EINTR) continue;
      if (n <= 0) break;
      got += static_cast<size_t>(n);
    }
    if (got == 0) {
      Finish(pid, setup, pi);
      return;
    }
    // No ChildProcess exists yet for this pid, so the launcher is reaped here before the error is
    // thrown.
    waitpid(pid, nullptr, 0);
    // A cut-off record tells nothing reliable and becomes kArguments, which Fail reports as an
    // internal error. A whole one such as {kUid, EPERM} becomes ERR_PRIVILEGE_NOT_HELD with the
    // user's name.
    Fail(got == sizeof record ? record[0] : kArguments, got == sizeof record ? record[1] : EIO, token);
  }

 private:
  static void Finish(pid_t pid, SpawnSetup& setup, ProcessInformation& pi) {
    // The ends leave setup before Adopt is called, because Adopt closes them itself when it fails.
    int in = setup.TakeParentEnd(0), out = setup.TakeParentEnd(1), err = setup.TakeParentEnd(2);
    pi.process = Adopt(pid, in, out, err);
    pi.processId = static_cast<uint32_t>(pid);
  }

  [[noreturn]] static void Fail(int step, int err, const LogonToken* token) {
    switch (step) {
      case kGroups:
      case kGid:
      case kUid: {
        SystemError error = err == EPERM ? SystemError(ERR_PRIVILEGE_NOT_HELD) : SystemError::FromErrno(err);
        error.Clarify("Could not start the program as \"%s\"", token ? token->user.c_str() : "");
        throw error;
      }
      case kDirectory:
        if (err == ENOENT || err == ENOTDIR) throw SystemError(ERR_DIRECTORY);
        // Does not return, so the case does not run on into kExec.
        ThrowErrno(err);
      case kExec:
        ThrowErrno(err);
      default: {
        SystemError error(ERR_INTERNAL_ERROR);
        error.Clarify("The program that starts others failed");
        throw error;
      }
    }
  }
};

namespace {

// The first word is the program, looked up in PATH.
void PlanArguments(const std::vector<std::string>& arguments, Plan& plan) {
  if (arguments.empty()) {
    SystemError error(ERR_INVALID_PARAMETER);
    error.Clarify("No program to start");
    throw error;
  }
  // Nothing is split here: the single word "my tool" stays one program name, blank included.
  plan.argv = arguments;
  plan.program = arguments[0];
  plan.search = true;
}

void StartAsUser(void* token, Plan& plan, uint32_t creationFlags, const std::vector<std::string>* environment,
                 const char* currentDirectory, const StartupInfo& startupInfo, ProcessInformation& processInformation) {
  const LogonToken* account = TokenFromHandle(token);
  if (account == nullptr) throw SystemError(ERR_INVALID_HANDLE);
  const LogonToken copy = *account;  // the handle may be the suspended impersonation's own
  SuspendImpersonation self;
  // Asked after the suspension, so the answer is about our own process and not the account the
  // thread was impersonating.
  if (geteuid() != 0) {
    SystemError error(ERR_PRIVILEGE_NOT_HELD);
    error.Clarify("Starting a program as another user needs root privileges");
    throw error;
  }
  SweepOrphans();
  PlanPriority(creationFlags, plan);
  if (environment) {
    // An environment given by the caller is passed on whole, without the account's HOME, USER,
    // LOGNAME or SHELL added.
    plan.env = *environment;
  } else {
    plan.env = OurEnvironment();
    SetVariable(plan.env, "HOME", copy.home);
    SetVariable(plan.env, "USER", copy.user);
    SetVariable(plan.env, "LOGNAME", copy.user);
    SetVariable(plan.env, "SHELL", copy.shell);
  }
  CheckDirectory(currentDirectory);
  ProcessSpawner::ViaLauncher(plan, &copy, currentDirectory, startupInfo, processInformation);
}

void Start(Plan& plan, uint32_t creationFlags, const std::vector<std::string>* environment,
           const char* currentDirectory, const StartupInfo& startupInfo, ProcessInformation& processInformation) {
  // Started from our own credentials: a child of a thread that impersonates
  // would otherwise keep root in its real and saved ids.
  SuspendImpersonation self;
  // The token of the impersonation just suspended. It sends an ordinary CreateProcess down the
  // same path as CreateProcessAsUser, so the program becomes the impersonated user in all its ids.
  if (self.Token() != nullptr) {
    StartAsUser(self.Token(), plan, creationFlags, environment, currentDirectory, startupInfo, processInformation);
    return;
  }
  // A thread made by one that impersonates has the account's effective ids
  // and root's real ones without impersonating itself: a program it started
  // could take root back. It starts none.
  if (geteuid() != getuid() || getegid() != getgid()) {
    SystemError error(ERR_ACCESS_DENIED);
    error.Clarify("A thread that runs as user id %u with the real user id %u cannot start programs",
                  static_cast<unsigned>(geteuid()), static_cast<unsigned>(getuid()));
    throw error;
  }
  SweepOrphans();
  PlanPriority(creationFlags, plan);
  plan.env = environment ? *environment : OurEnvironment();
  CheckDirectory(currentDirectory);
  // The launcher gets a null token here and sets the priority alone, leaving the account as it is.
  if (plan.setNice)
    ProcessSpawner::ViaLauncher(plan, nullptr, currentDirectory, startupInfo, processInformation);
  else
    ProcessSpawner::Direct(plan, currentDirectory, startupInfo, processInformation);
}

}  // namespace

void CreateProcess(const char* applicationName, const char* commandLine, uint32_t creationFlags,
                   const std::vector<std::string>* environment, const char* currentDirectory,
                   const StartupInfo& startupInfo, ProcessInformation& processInformation) {
  Plan plan;
  Resolve(applicationName, commandLine, plan);
  Start(plan, creationFlags, environment, currentDirectory, startupInfo, processInformation);
}

void CreateProcess(const std::vector<std::string>& arguments, uint32_t creationFlags,
                   const std::vector<std::string>* environment, const char* currentDirectory,
                   const StartupInfo& startupInfo, ProcessInformation& processInformation) {
  Plan plan;
  PlanArguments(arguments, plan);
  Start(plan, creationFlags, environment, currentDirectory, startupInfo, processInformation);
}

void CreateProcessAsUser(void* token, const char* applicationName, const char* commandLine, uint32_t creationFlags,
                         const std::vector<std::string>* environment, const char* currentDirectory,
                         const StartupInfo& startupInfo, ProcessInformation& processInformation) {
  Plan plan;
  Resolve(applicationName, commandLine, plan);
  StartAsUser(token, plan, creationFlags, environment, currentDirectory, startupInfo, processInformation);
}

void CreateProcessAsUser(void* token, const std::vector<std::string>& arguments, uint32_t creationFlags,
                         const std::vector<std::string>* environment, const char* currentDirectory,
                         const StartupInfo& startupInfo, ProcessInformation& processInformation) {
  Plan plan;
  PlanArguments(arguments, plan);
  StartAsUser(token, plan, creationFlags, environment, currentDirectory, startupInfo, processInformation);
}

std::vector<std::string> SplitCommandLine(std::string_view text) { return SplitCommandLine(text, nullptr); }

std::vector<std::string> SplitCommandLine(std::string_view text, const ReferenceExpander& expand) {
  std::vector<std::string> words;
  std::string word;
  bool inWord = false;
  size_t i = 0;
  auto isBlank = [](char c) { return c == ' ' || c == '\t' || c == '\n' || c == '\r'; };
  // A reference at i goes into the word as its value stands.
  std::string value;
  auto reference = [&]() -> bool {
    // Without an expander "%" is an ordinary character, which is how the one-argument overload
    // splits.
    if (!expand || text[i] != '%') return false;
    value.clear();
    // The length is cut to the text that is left, so i cannot run past the end whatever the
    // expander returns.
    const size_t length = std::min(expand(text.substr(i), value), text.size() - i);
    if (length == 0) return false;
    word += value;
    i += length;
    return true;
  };
  while (i < text.size()) {
    if (reference()) {
      // An empty value starts no word, but does not end one either: with %x empty, "a%x b" gives
      // "a" and "b", and "%x b" gives just "b".
      inWord = inWord || !value.empty();
      continue;
    }
    char c = text[i++];
    if (isBlank(c)) {
      if (inWord) words.push_back(std::move(word));
      // Needed after the move, which leaves the string in an unspecified state.
      word.clear();
      inWord = false;
      continue;
    }
    // Set by an opening quote as well, so '' or "" yields an empty word. Quotes do not end a word:
    // a"b c"d is the one word ab cd.
    inWord = true;
    if (c == '\'') {
      // Everything up to the closing quote (or the end) as it stands.
      while (i < text.size() && text[i] != '\'') {
        if (!reference()) word += text[i++];
      }
      if (i < text.size()) ++i;
    } else if (c == '"') {
      while (i < text.size() && text[i] != '"') {
        if (reference()) continue;
        // Inside double quotes a backslash goes only before a quote, backslash, dollar or
        // backtick: "\n" keeps both characters. It does not hold back a reference there, since "%"
        // is not among them.
        if (text[i] == '\\' && i + 1 < text.size() && strchr("\"\\$`", text[i + 1]) != nullptr) ++i;
        word += text[i++];
      }
      if (i < text.size()) ++i;
    } else if (c == '\\' && i < text.size()) {
      // The next character is taken without asking for a reference, so outside quotes \% gives a
      // plain percent sign. A backslash at the very end has nothing to take and stands for itself.
      word += text[i++];
    } else {
      word += c;
    }
  }
  // The last word has no blank after it to close it. A quote left open ends here too, without an
  // error.
  if (inWord) words.push_back(std::move(word));
  return words;
}

std::string RunAsLauncherPath() {
  // The function's own address tells which library it was loaded from: code in
  // /opt/app/lib/libx.so gives /opt/app/lib/corvane-runas. When no folder can be found, the
  // current directory is used.
  std::string dir = FolderOf(ModulePathOf(reinterpret_cast<const void*>(&RunAsLauncherPath)));
  if (dir.empty()) dir = ".";
  return dir + "/corvane-runas";
}

}  // namespace bastrel
