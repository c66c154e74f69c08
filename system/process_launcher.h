// The one way the system starts programs.
//
// Programs are started with posix_spawn (the monitor never forks: copying a
// large threaded process is slow and unsafe), each in a process group of its
// own so that ending it ends what it started too. A program gets only the
// standard streams its caller asks for; no other descriptor of ours leaks
// into it. The command line is split into words as a shell would (blanks
// separate, quotes group, a backslash takes the next character literally)
// but nothing is expanded and no shell runs.
#pragma once

#include <sys/types.h>

#include <cstdint>
#include <functional>
#include <memory>
#include <mutex>
#include <string>
#include <string_view>
#include <vector>

namespace bastrel {

// Priority classes of the creation flags (any other bit is ignored): high is
// nice -10 (kept at the usual priority without the privilege to raise it),
// idle nice 19.
enum : uint32_t {
  NORMAL_PRIORITY_CLASS = 0x20,
  IDLE_PRIORITY_CLASS = 0x40,
  HIGH_PRIORITY_CLASS = 0x80,
};

// What the exit code reads while the program runs.
constexpr uint32_t STILL_ACTIVE = 259;

enum class StdStream {
  Inherit,  // the monitor's own stream
  Null,     // /dev/null
  Pipe,     // a pipe whose other end the ChildProcess holds
};

// How a new program's standard streams are set up.
struct StartupInfo {
  StdStream stdInput = StdStream::Inherit;
  StdStream stdOutput = StdStream::Inherit;
  StdStream stdError = StdStream::Inherit;
};

// Lets another thread end a wait early. Set stays set until Reset.
class WaitInterrupt {
 public:
  WaitInterrupt();
  ~WaitInterrupt();
  WaitInterrupt(const WaitInterrupt&) = delete;
  WaitInterrupt& operator=(const WaitInterrupt&) = delete;

  void Set();
  void Reset();
  bool IsSet() const;
  int Descriptor() const { return fd_; }

 private:
  int fd_;
};

// A started program. Letting go of it does not end the program; it is reaped
// once it ends.
class ChildProcess {
 public:
  enum WaitResult { Exited, TimedOut, Interrupted };

  ~ChildProcess();
  ChildProcess(const ChildProcess&) = delete;
  ChildProcess& operator=(const ChildProcess&) = delete;

  uint32_t ProcessId() const { return static_cast<uint32_t>(pid_); }
  // Polls readable once the program has ended, for a caller that waits for
  // that together with other descriptors. It stays ours.
  int EndDescriptor() const { return pidfd_; }

  // Waits until the program ends, timeoutMs pass (negative: no limit) or the
  // interrupt is set. Any thread may wait.
  WaitResult Wait(int64_t timeoutMs, const WaitInterrupt* interrupt = nullptr) const;

  // False while the program runs (code is then STILL_ACTIVE). A program ended
  // by a signal reads 128 + the signal's number, one ended by Terminate the
  // code given there.
  bool GetExitCode(uint32_t& code);

  // Kills the program and everything in its process group. A program that has
  // already ended keeps its own exit code. Throws SystemError.
  void Terminate(uint32_t exitCode);

  // Sends signal to the program alone (not its group), to ask it to end in
  // its own way; nothing once it has ended. Throws SystemError.
  void Signal(int signal);

  // The monitor's ends of the pipes asked for, -1 otherwise. They stay ours
  // and are closed with this object; CloseStdin ends the program's input.
  int Stdin() const { return stdin_; }
  int Stdout() const { return stdout_; }
  int Stderr() const { return stderr_; }
  void CloseStdin();
  // Hands the monitor's end of a pipe (0 input, 1 output, 2 errors) over to
  // the caller, who closes it; -1 when there is none.
  int TakePipe(int stream);

 private:
  friend class ProcessSpawner;
  ChildProcess(pid_t pid, int pidfd, int in, int out, int err);
  // Reads the exit status without reaping; caller holds lock_.
  bool Poll();

  pid_t pid_;
  int pidfd_;
  int stdin_, stdout_, stderr_;
  std::mutex lock_;
  bool ended_ = false;
  uint32_t exitCode_ = STILL_ACTIVE;
  bool terminated_ = false;
  uint32_t terminateCode_ = 0;
};

struct ProcessInformation {
  std::shared_ptr<ChildProcess> process;
  uint32_t processId = 0;
};

// Starts a program as the calling thread's account: a thread that
// impersonates starts it as the impersonated user, wholly (no program runs
// with the monitor's privileges kept in reserve).
//
// applicationName, when given, is the program's path (no search); otherwise
// the first word of the command line is the program, looked up in PATH when
// it holds no slash. environment holds "NAME=value" entries; null passes ours
// on. currentDirectory null or empty keeps ours. Throws SystemError.
void CreateProcess(const char* applicationName, const char* commandLine, uint32_t creationFlags,
                   const std::vector<std::string>* environment, const char* currentDirectory,
                   const StartupInfo& startupInfo, ProcessInformation& processInformation);

// The same as the account of a logon token (LogonUser, Security::GetHandle).
// Without an environment of its own the program gets ours with HOME, USER,
// LOGNAME and SHELL of the account. The program's directory must be one the
// account may enter. Needs root. Throws SystemError.
void CreateProcessAsUser(void* token, const char* applicationName, const char* commandLine, uint32_t creationFlags,
                         const std::vector<std::string>* environment, const char* currentDirectory,
                         const StartupInfo& startupInfo, ProcessInformation& processInformation);

// The same with the program's words given one by one: the first is the
// program, looked up in PATH when it holds no slash, and every word reaches
// it as it stands (nothing is split, unquoted or expanded again).
void CreateProcess(const std::vector<std::string>& arguments, uint32_t creationFlags,
                   const std::vector<std::string>* environment, const char* currentDirectory,
                   const StartupInfo& startupInfo, ProcessInformation& processInformation);
void CreateProcessAsUser(void* token, const std::vector<std::string>& arguments, uint32_t creationFlags,
                         const std::vector<std::string>* environment, const char* currentDirectory,
                         const StartupInfo& startupInfo, ProcessInformation& processInformation);

// The words of a command line.
std::vector<std::string> SplitCommandLine(std::string_view commandLine);

// Asked at each "%" of a command line being split, with the text from that
// sign on: the length of the reference that starts there, its value put in
// value; 0 when none does (the sign is then an ordinary character).
using ReferenceExpander = std::function<size_t(std::string_view text, std::string& value)>;

// The words of a command line with its references replaced inside the word
// they stand in, in and out of quotes. A value is never split or unquoted:
// its blanks, quotes and backslashes stay its own characters, so whatever it
// holds it adds no word and closes no quote. A word that is nothing but a
// reference with an empty value, unquoted, is no word.
std::vector<std::string> SplitCommandLine(std::string_view commandLine, const ReferenceExpander& expand);

// Where the program that starts others as another user or at another
// priority lives: beside this library.
std::string RunAsLauncherPath();

}  // namespace bastrel
