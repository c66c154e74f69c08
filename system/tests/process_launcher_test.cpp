/*
 * Checks how a command line is split into words and how child processes are started, waited for
 * and ended, by running real programs such as sh and cat. A start either fills a
 * ProcessInformation, whose process member holds the child and its pipe ends, or throws a
 * SystemError. An exit code is final once Wait has returned Exited; until then GetExitCode returns
 * false. Tests that compare the whole output read the pipe to its end before waiting, since a
 * child blocked on a full pipe would never exit. Descriptors, priorities and zombies are observed
 * through /proc.
 */
#include "system/process_launcher.h"

#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/resource.h>
#include <unistd.h>

#include <chrono>
#include <csignal>
#include <fstream>
#include <sstream>
#include <thread>

#include "system/last_error.h"
#include "system/system_error.h"
#include "tests/support/wait_for.h"

using bastrel::ChildProcess;
using bastrel::CreateProcess;
using bastrel::ProcessInformation;
using bastrel::StartupInfo;
using bastrel::StdStream;

namespace {

// Reads a pipe to its end.
std::string ReadAll(int fd) {
  std::string out;
  char buf[4096];
  for (;;) {
    ssize_t n = read(fd, buf, sizeof buf);
    // A signal may interrupt the read before any data came; that is not the end. The end comes
    // only when each holder of the write side has closed it, so a surviving grandchild would keep
    // this loop waiting.
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) break;
    out.append(buf, static_cast<size_t>(n));
  }
  return out;
}

// A failed start throws out of here, so callers use pi.process without checking it.
ProcessInformation Start(const char* commandLine, StartupInfo si = {}, uint32_t flags = 0, const char* app = nullptr,
                         const char* dir = nullptr) {
  ProcessInformation pi;
  CreateProcess(app, commandLine, flags, nullptr, dir, si, pi);
  return pi;
}

StartupInfo OutputPiped() {
  StartupInfo si;
  // With input and errors on the null device, the child can't wait for the tester's terminal, and
  // its diagnostics don't mix with the output being compared.
  si.stdInput = StdStream::Null;
  si.stdOutput = StdStream::Pipe;
  si.stdError = StdStream::Null;
  return si;
}

uint32_t ExitCodeAfterWait(ChildProcess& child) {
  // The wait is bounded, so a hung child fails the test instead of stalling the run.
  EXPECT_EQ(child.Wait(60000), ChildProcess::Exited);
  uint32_t code = 0;
  EXPECT_TRUE(child.GetExitCode(code));
  return code;
}

// A process that is gone or a zombie no longer runs anything.
bool Gone(pid_t pid) {
  std::ifstream stat("/proc/" + std::to_string(pid) + "/stat");
  if (!stat) return true;
  std::string line;
  std::getline(stat, line);
  // The line reads "pid (name) state ...", and the name may itself contain spaces or parentheses,
  // so the last ')' is the one that ends it. In "42 (sleep) Z 1" it is at index 9 and the state at
  // 11.
  size_t close = line.rfind(')');
  return close != std::string::npos && close + 2 < line.size() && line[close + 2] == 'Z';
}

// Stricter than Gone: a zombie keeps its /proc directory until its parent reaps it.
bool Absent(pid_t pid) { return access(("/proc/" + std::to_string(pid)).c_str(), F_OK) != 0; }

}  // namespace

TEST(SplitCommandLine, WordsQuotesAndEscapes) {
  // Outside quotes a backslash makes the next character literal; within double quotes it does so
  // before a quote but stays in front of an "n". Single quotes keep everything, an unclosed quote
  // runs to the end of the line, and adjoining pieces form one word. Variables and wildcards stay
  // as they are, because no shell is involved.
  struct Case {
    const char* line;
    std::vector<std::string> words;
  } cases[] = {
      {"", {}},
      {"   \t ", {}},
      {"prog", {"prog"}},
      {"  prog  a   b ", {"prog", "a", "b"}},
      {"prog 'a b' \"c d\"", {"prog", "a b", "c d"}},
      {"prog 'it\"s' \"say \\\"hi\\\" \\n\"", {"prog", "it\"s", "say \"hi\" \\n"}},
      {"prog a\\ b \\'x", {"prog", "a b", "'x"}},
      {"prog ''", {"prog", ""}},
      {"pre'fix'\"ed\" next", {"prefixed", "next"}},
      {"prog 'unclosed word", {"prog", "unclosed word"}},
      {"prog $HOME %PATH% *", {"prog", "$HOME", "%PATH%", "*"}},
      {"trailing\\", {"trailing\\"}},
  };
  for (const Case& c : cases) EXPECT_EQ(bastrel::SplitCommandLine(c.line), c.words) << c.line;
}

TEST(SplitCommandLine, ReferencesStayInsideTheirWord) {
  // "%V%" stands for the value of the case; "%E%" is empty; "%x" and any
  // other "%" are no reference.
  struct Case {
    // Quoting is settled on the line before the value goes in, so quotes, blanks and backslashes
    // in the value are plain text. An empty value outside quotes leaves no word at all, while
    // inside quotes it leaves an empty one. An escaped "%" starts no reference.
    const char* line;
    const char* value;
    std::vector<std::string> words;
  } cases[] = {
      {"prog %V%", "a b", {"prog", "a b"}},
      {"prog \"%V%\"", "x\" --evil \"y", {"prog", "x\" --evil \"y"}},
      {"prog '%V%'", "it's", {"prog", "it's"}},
      {"prog pre%V%post", "1 2", {"prog", "pre1 2post"}},
      {"prog \"say %V%!\" next", "\\\"'$`", {"prog", "say \\\"'$`!", "next"}},
      {"prog %V%", "\\", {"prog", "\\"}},
      {"prog %V% %E% end", "", {"prog", "end"}},
      {"prog \"%E%\" '%E%'", "", {"prog", "", ""}},
      {"prog %V%%V%", "a b", {"prog", "a ba b"}},
      {"prog 50% %x %V%", "v", {"prog", "50%", "%x", "v"}},
      {"prog \\%V%", "v", {"prog", "%V%"}},
      {"%V% arg", "/bin/my prog", {"/bin/my prog", "arg"}},
  };
  for (const Case& c : cases) {
    // The callback sees the text from a possible reference onwards. It returns how many characters
    // the reference takes, here 3 for "%V%", or 0 when there is none and the character stands for
    // itself.
    auto expand = [&](std::string_view text, std::string& value) -> size_t {
      for (auto [name, v] : {std::pair{"%V%", c.value}, std::pair{"%E%", ""}}) {
        if (text.substr(0, 3) == name) {
          value = v;
          return 3;
        }
      }
      return 0;
    };
    EXPECT_EQ(bastrel::SplitCommandLine(c.line, expand), c.words) << c.line << " with " << c.value;
  }
}

TEST(CreateProcess, ArgumentsReachTheProgramAsGiven) {
  // After "-c" and the script, sh takes "zero" as $0, which "for a" skips. That leaves four
  // arguments to print, among them an empty one that must not get lost.
  const std::vector<std::string> arguments = {
      "sh", "-c", "for a; do printf '[%s]\\n' \"$a\"; done", "zero", "a b", "\"q\" 'r'", "", "\\n $HOME *"};
  ProcessInformation pi;
  bastrel::CreateProcess(arguments, 0, nullptr, nullptr, OutputPiped(), pi);
  ASSERT_TRUE(pi.process);
  EXPECT_EQ(ReadAll(pi.process->Stdout()), "[a b]\n[\"q\" 'r']\n[]\n[\\n $HOME *]\n");
  EXPECT_EQ(ExitCodeAfterWait(*pi.process), 0u);
  // An empty list names no program to run.
  EXPECT_THROW(bastrel::CreateProcess(std::vector<std::string>{}, 0, nullptr, nullptr, OutputPiped(), pi),
               bastrel::SystemError);
}

TEST(CreateProcess, PipesCarryInputAndOutput) {
  StartupInfo si;
  si.stdInput = StdStream::Pipe;
  si.stdOutput = StdStream::Pipe;
  si.stdError = StdStream::Pipe;
  ProcessInformation pi = Start("sh -c 'cat; echo oops >&2'", si);
  ASSERT_TRUE(pi.process);
  EXPECT_EQ(pi.processId, pi.process->ProcessId());
  const std::string text = "hello\nworld\n";
  ASSERT_EQ(write(pi.process->Stdin(), text.data(), text.size()), static_cast<ssize_t>(text.size()));
  // cat ends only when its input does. Without this close the ReadAll below would wait forever.
  pi.process->CloseStdin();
  EXPECT_EQ(pi.process->Stdin(), -1);
  EXPECT_EQ(ReadAll(pi.process->Stdout()), text);
  EXPECT_EQ(ReadAll(pi.process->Stderr()), "oops\n");
  EXPECT_EQ(ExitCodeAfterWait(*pi.process), 0u);
}

TEST(CreateProcess, NullStreamsAndNoLeakedDescriptors) {
  // A descriptor without close-on-exec must still not reach the program.
  int leaky = open("/dev/null", O_RDONLY);
  ASSERT_GE(leaky, 0);
  // $$ is the shell's own pid, so readlink, which runs as its child, still looks at the shell's
  // descriptors. The leaky number is written into the command, and the descriptor is closed only
  // after the start, so it is open while the child is created.
  std::string cmd = "sh -c 'readlink /proc/$$/fd/0 /proc/$$/fd/2; test -e /proc/$$/fd/" + std::to_string(leaky) +
                    " && echo leaked; echo done'";
  ProcessInformation pi = Start(cmd.c_str(), OutputPiped());
  close(leaky);
  EXPECT_EQ(ReadAll(pi.process->Stdout()), "/dev/null\n/dev/null\ndone\n");
  EXPECT_EQ(ExitCodeAfterWait(*pi.process), 0u);
}

TEST(CreateProcess, ExitCodesAndProgramNames) {
  // A program killed by a signal reports 128 plus the signal number, so SIGTERM gives 143. With
  // the path given apart, the first word "anything" only fills argv[0], and the command line may
  // be null.
  struct Case {
    const char* app;
    const char* cmd;
    uint32_t code;
  } cases[] = {
      {nullptr, "sh -c 'exit 3'", 3},
      {nullptr, "/bin/sh -c 'exit 0'", 0},
      {nullptr, "sh -c 'kill -TERM $$'", 128 + 15},
      // The program's path given apart: no search, and the command line is its arguments.
      {"/bin/sh", "anything -c 'exit 4'", 4},
      {"/bin/true", nullptr, 0},
  };
  for (const Case& c : cases) {
    ProcessInformation pi = Start(c.cmd, {}, 0, c.app);
    EXPECT_EQ(ExitCodeAfterWait(*pi.process), c.code) << (c.cmd ? c.cmd : c.app);
  }
}

TEST(CreateProcess, StartFailuresThrowSystemErrors) {
  // A bad directory has its own code, also when the path exists but is a file, as /etc/hostname
  // is. The row with the priority class checks that a missing program is still reported when a
  // priority has to be set as well.
  struct Case {
    const char* app;
    const char* cmd;
    const char* dir;
    uint32_t flags;
    uint32_t code;
  } cases[] = {
      {nullptr, "./no-such-program-here", nullptr, 0, bastrel::ERR_FILE_NOT_FOUND},
      {"/no/such/program", "x", nullptr, 0, bastrel::ERR_FILE_NOT_FOUND},
      {nullptr, "/no/such/program", nullptr, bastrel::IDLE_PRIORITY_CLASS, bastrel::ERR_FILE_NOT_FOUND},
      {nullptr, "true", "/no/such/directory", 0, bastrel::ERR_DIRECTORY},
      {nullptr, "true", "/etc/hostname", 0, bastrel::ERR_DIRECTORY},
      {nullptr, "", nullptr, 0, bastrel::ERR_INVALID_PARAMETER},
      {nullptr, "   ", nullptr, 0, bastrel::ERR_INVALID_PARAMETER},
  };
  for (const Case& c : cases) {
    ProcessInformation pi;
    try {
      CreateProcess(c.app, c.cmd, c.flags, nullptr, c.dir, {}, pi);
      ADD_FAILURE() << "started: " << c.cmd;
    } catch (const bastrel::SystemError& e) {
      EXPECT_EQ(e.Code(), c.code) << c.cmd << ": " << e.Message();
      EXPECT_STRNE(e.Message(), "") << c.cmd;
    }
    // After a failed start there must be no process object left to wait for.
    EXPECT_FALSE(pi.process);
  }
}

TEST(CreateProcess, DirectoryAndEnvironment) {
  std::vector<std::string> env = {"ONLY=this one", "PATH=/usr/bin:/bin"};
  ProcessInformation pi;
  // The given list replaces the whole environment. grep drops the variables that the shell sets by
  // itself, and sort makes the order of the rest predictable.
  CreateProcess(nullptr, "sh -c 'pwd; env | grep -v \"^PWD=\\|^SHLVL=\\|^_=\" | sort'", 0, &env, "/usr", OutputPiped(),
                pi);
  EXPECT_EQ(ReadAll(pi.process->Stdout()), "/usr\nONLY=this one\nPATH=/usr/bin:/bin\n");
  EXPECT_EQ(ExitCodeAfterWait(*pi.process), 0u);
}

TEST(CreateProcess, PriorityIsTakenBeforeTheProgramRuns) {
  // The program's own child reads the value: it must have it from the start.
  ProcessInformation pi = Start("sh -c 'cut -d\" \" -f19 /proc/$$/stat; cut -d\" \" -f19 /proc/self/stat'",
                                OutputPiped(), bastrel::IDLE_PRIORITY_CLASS);
  // Field 19 of the stat line is the nice value, and 19 is the lowest priority. The first cut
  // reads the shell's value; the second reads its own, which it inherited.
  EXPECT_EQ(ReadAll(pi.process->Stdout()), "19\n19\n");
  EXPECT_EQ(ExitCodeAfterWait(*pi.process), 0u);

  // Normal leaves ours.
  pi = Start("sh -c 'cut -d\" \" -f19 /proc/$$/stat'", OutputPiped(), bastrel::NORMAL_PRIORITY_CLASS);
  EXPECT_EQ(ReadAll(pi.process->Stdout()), std::to_string(getpriority(PRIO_PROCESS, 0)) + "\n");
  EXPECT_EQ(ExitCodeAfterWait(*pi.process), 0u);
}

TEST(ChildProcess, WaitTimesOutAndIsInterrupted) {
  StartupInfo si;
  si.stdInput = StdStream::Pipe;  // cat runs until its input ends
  ProcessInformation pi = Start("cat", si);
  ChildProcess& child = *pi.process;

  uint32_t code = 0;
  EXPECT_FALSE(child.GetExitCode(code));
  EXPECT_EQ(code, bastrel::STILL_ACTIVE);
  EXPECT_EQ(child.Wait(0), ChildProcess::TimedOut);
  EXPECT_EQ(child.Wait(30), ChildProcess::TimedOut);

  bastrel::WaitInterrupt interrupt;
  EXPECT_FALSE(interrupt.IsSet());
  // Set may run before or after the wait begins. Both orders give Interrupted, because the
  // interrupt stays set until Reset.
  std::thread setter([&] { interrupt.Set(); });
  EXPECT_EQ(child.Wait(-1, &interrupt), ChildProcess::Interrupted);
  setter.join();
  EXPECT_TRUE(interrupt.IsSet());
  interrupt.Reset();
  EXPECT_FALSE(interrupt.IsSet());
  // TimedOut here shows both that Reset took effect and that the interrupted wait left cat
  // running.
  EXPECT_EQ(child.Wait(0, &interrupt), ChildProcess::TimedOut);

  child.CloseStdin();
  EXPECT_EQ(child.Wait(-1, &interrupt), ChildProcess::Exited);
  EXPECT_TRUE(child.GetExitCode(code));
  EXPECT_EQ(code, 0u);
}

TEST(ChildProcess, TerminateEndsTheWholeGroup) {
  // The shell prints the pid of its background sleep, and "wait" keeps the shell alive while the
  // group ids are compared.
  ProcessInformation pi = Start("sh -c 'sleep 1000 & echo $!; wait'", OutputPiped());
  ChildProcess& child = *pi.process;
  // The first line is the grandchild's pid; the pipe stays open while it lives.
  std::string line;
  char c;
  while (read(child.Stdout(), &c, 1) == 1 && c != '\n') line += c;
  const pid_t grandchild = std::stoi(line);

  // Its own process group, led by the program.
  EXPECT_EQ(getpgid(static_cast<pid_t>(pi.processId)), static_cast<pid_t>(pi.processId));
  EXPECT_EQ(getpgid(grandchild), static_cast<pid_t>(pi.processId));

  // A normal exit status carries only 8 bits, so this code can't come from the system and has to
  // be remembered by the ChildProcess.
  child.Terminate(0xFFFFFFFF);
  EXPECT_EQ(child.Wait(60000), ChildProcess::Exited);
  uint32_t code = 0;
  EXPECT_TRUE(child.GetExitCode(code));
  EXPECT_EQ(code, 0xFFFFFFFFu);
  // The grandchild isn't ours to reap and may take a moment to die, so it is polled for, and a
  // zombie counts as ended.
  EXPECT_TRUE(support_test::WaitFor([&] { return Gone(grandchild); })) << "grandchild " << grandchild << " still runs";

  // Ending an ended program changes nothing.
  child.Terminate(5);
  EXPECT_TRUE(child.GetExitCode(code));
  EXPECT_EQ(code, 0xFFFFFFFFu);

  // One that ended by itself keeps its own code.
  pi = Start("sh -c 'exit 9'");
  EXPECT_EQ(pi.process->Wait(60000), ChildProcess::Exited);
  pi.process->Terminate(1);
  EXPECT_TRUE(pi.process->GetExitCode(code));
  EXPECT_EQ(code, 9u);
}

TEST(ChildProcess, SignalReachesTheProgramAloneAndItsHandler) {
  // The program answers SIGTERM with its own exit code; its child ignores the
  // signal's absence and keeps running until the group is ended.
  ProcessInformation pi = Start("sh -c 'trap \"exit 7\" TERM; sleep 1000 & echo $!; wait'", OutputPiped());
  ChildProcess& child = *pi.process;
  std::string line;
  char c;
  while (read(child.Stdout(), &c, 1) == 1 && c != '\n') line += c;
  const pid_t grandchild = std::stoi(line);

  // The trap was set before the pid was printed, so having read that line means the handler is in
  // place. The shell sits in its built-in "wait", which a trapped signal interrupts; with sleep in
  // the foreground the handler would run only after it ended.
  child.Signal(SIGTERM);
  EXPECT_EQ(ExitCodeAfterWait(child), 7u);
  EXPECT_FALSE(Gone(grandchild)) << "the signal went to the program's group";
  // Nothing else ends this sleep, since the shell that started it is gone.
  kill(grandchild, SIGKILL);

  // An ended program is not signalled again, and keeps its code.
  child.Signal(SIGTERM);
  uint32_t code = 0;
  EXPECT_TRUE(child.GetExitCode(code));
  EXPECT_EQ(code, 7u);
}

TEST(ChildProcess, ReleasedWhileRunningIsReapedLater) {
  StartupInfo si;
  si.stdInput = StdStream::Pipe;
  ProcessInformation pi = Start("cat", si);
  const pid_t pid = static_cast<pid_t>(pi.processId);
  pi.process.reset();  // closes cat's input: it ends, with nobody holding it
  // Each attempt starts and releases another short program, giving the launcher an occasion to
  // reap the one left behind. Absent is asked rather than Gone, because a zombie is just what must
  // not remain.
  EXPECT_TRUE(support_test::WaitFor([&] {
    ProcessInformation next = Start("true");
    next.process->Wait(60000);
    next.process.reset();
    return Absent(pid);
  })) << "pid "
      << pid << " left as a zombie";
}

TEST(CreateProcess, LaunchesFromManyThreadsKeepTheirOwnPipes) {
  std::vector<std::thread> threads;
  // Sized before the threads start, and each thread writes only its own element, so no lock is
  // needed.
  std::vector<int> failures(4, 0);
  for (int t = 0; t < 4; ++t)
    threads.emplace_back([t, &failures] {
      for (int i = 0; i < 8; ++i) {
        // No two launches share a word: thread 2 with i = 5 echoes "205". Output from another
        // launch's pipe would therefore show up as a mismatch.
        const std::string word = std::to_string(t * 100 + i);
        ProcessInformation pi;
        StartupInfo si = OutputPiped();
        // Odd rounds ask for a priority class and even ones don't, so both kinds of start overlap.
        CreateProcess(nullptr, ("echo " + word).c_str(), i % 2 ? uint32_t{bastrel::IDLE_PRIORITY_CLASS} : 0u, nullptr,
                      nullptr, si, pi);
        if (ReadAll(pi.process->Stdout()) != word + "\n") ++failures[t];
        if (pi.process->Wait(60000) != ChildProcess::Exited) ++failures[t];
      }
    });
  for (auto& th : threads) th.join();
  for (int t = 0; t < 4; ++t) EXPECT_EQ(failures[t], 0) << "thread " << t;
}
