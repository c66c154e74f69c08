/*
 * Tests logging on to accounts, running a thread or a program as another user, and returning the
 * thread to its own identity. The first two tests work without root; those of the RunAs fixture
 * are skipped without it, and share one account that is made for the suite and removed at its end.
 * PAM is pointed at a copy of the service file in a temporary directory, which one test edits for
 * a while. Credentials belong to a thread, so the tests that impersonate do it on worker threads
 * and compare what the kernel, file owners and started programs report.
 */
#include "system/security.h"

#include <fcntl.h>
#include <gtest/gtest.h>
#include <pwd.h>
#include <sys/stat.h>
#include <sys/syscall.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <latch>
#include <memory>
#include <sstream>
#include <thread>

#include "system/last_error.h"
#include "system/system_error.h"
#include "tests/support/test_account.h"

using bastrel::ProcessInformation;
using bastrel::Security;
using bastrel::StartupInfo;
using bastrel::StdStream;
using bastrel::SystemError;
using bastrel::ThreadSecurity;

namespace {

namespace fs = std::filesystem;

// The calling thread's credentials as the kernel reports them.
struct ThreadIds {
  std::string uid, gid, groups;  // "real effective saved fs", and the group list
};

ThreadIds CurrentThreadIds() {
  // Linux keeps credentials per thread. /proc/self would show those of the main thread, whichever
  // thread asks.
  std::ifstream status("/proc/thread-self/status");
  ThreadIds ids;
  std::string line;
  // Drops the label and joins the fields with single spaces, so a line "Uid:", 0, 1001, 0, 1001
  // with tabs between becomes "0 1001 0 1001".
  auto rest = [](const std::string& l) {
    std::istringstream in(l.substr(l.find(':') + 1));
    std::string word, all;
    while (in >> word) all += (all.empty() ? "" : " ") + word;
    return all;
  };
  while (std::getline(status, line)) {
    if (line.rfind("Uid:", 0) == 0) ids.uid = rest(line);
    if (line.rfind("Gid:", 0) == 0) ids.gid = rest(line);
    if (line.rfind("Groups:", 0) == 0) ids.groups = rest(line);
  }
  return ids;
}

// Reads until the end of the stream, which a pipe reaches once its write ends are closed, so the
// call blocks while the program still holds its output open. An interrupted read is repeated;
// another error ends the loop and returns what has arrived so far.
std::string ReadAll(int fd) {
  std::string out;
  char buf[4096];
  for (;;) {
    ssize_t n = read(fd, buf, sizeof buf);
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) break;
    out.append(buf, static_cast<size_t>(n));
  }
  return out;
}

// A newline at the end of the text adds no empty last entry, so callers can compare the count with
// the number of lines printed.
std::vector<std::string> Lines(const std::string& text) {
  std::vector<std::string> lines;
  std::istringstream in(text);
  std::string line;
  while (std::getline(in, line)) lines.push_back(line);
  return lines;
}

StartupInfo OutputPiped() {
  StartupInfo si;
  // Output is the one pipe, so a test can drain it to the end without a second pipe filling up
  // unread.
  si.stdInput = StdStream::Null;
  si.stdOutput = StdStream::Pipe;
  si.stdError = StdStream::Null;
  return si;
}

// The code and text of the SystemError that f throws; code 0 when it throws none.
template <typename F>
std::pair<uint32_t, std::string> ErrorOf(F f) {
  try {
    f();
  } catch (const SystemError& e) {
    // The text is copied into a string because the exception is gone once the function returns.
    return {e.Code(), e.Message()};
  }
  return {0, ""};
}

}  // namespace

// ---- without root ----

TEST(Security, RemoteNamesHaveTwoBackslashesAndFailedLogonsChangeNothing) {
  const ThreadIds before = CurrentThreadIds();
  // The same name with no, one and two leading backslashes must come out with exactly two.
  for (const char* domain : {"host", "\\host", "\\\\host"})
    EXPECT_EQ(Security::RemoteName(domain), "\\\\host") << domain;
  {
    // Nobody of that name: a network logon (any kind but 0) fails and leaves
    // no token and no impersonation.
    ThreadSecurity thread;
    EXPECT_THROW(thread.Logon("cvt-no-such-user", "host", "secret", static_cast<Security::LogonTypes>(7)), SystemError);
    EXPECT_FALSE(bastrel::IsImpersonating());
    EXPECT_EQ(thread.GetHandle(), nullptr);
    ThreadSecurity unused;  // never logged on: its end changes nothing
  }
  // Taken after the block, so the destructors of both objects have run and a change made by either
  // would show.
  const ThreadIds after = CurrentThreadIds();
  EXPECT_EQ(after.uid, before.uid);
  EXPECT_EQ(after.groups, before.groups);
}

TEST(Security, LogonAndRunAsNeedRoot) {
  std::pair<uint32_t, std::string> logon, launch;
  // Stores its results in the outer variables, so the same checks serve whether it ran on this
  // thread or on the one without root.
  auto attempt = [&] {
    logon = ErrorOf([] {
      Security security;
      security.Logon("root", ".", "anything", Security::LOGON_LOCAL);
    });
    launch = ErrorOf([] {
      // The token stays empty: the refusal expected here is about the caller's privilege and not
      // about the token.
      bastrel::LogonToken token;
      ProcessInformation pi;
      bastrel::CreateProcessAsUser(&token, nullptr, "true", 0, nullptr, nullptr, {}, pi);
    });
  };
  if (geteuid() == 0) {
    // A thread of our own that gives root up for good, and ends.
    std::thread unprivileged([&] {
      // The raw system calls change this thread alone, whereas the C library's functions would
      // take root from the whole process. Groups go first and the user id last, because a thread
      // that has given up root may no longer change its groups. Setting the real, effective and
      // saved ids together leaves no way back, hence a thread that ends afterwards.
      ASSERT_EQ(syscall(SYS_setgroups, 0, nullptr), 0);
      ASSERT_EQ(syscall(SYS_setresgid, 65534, 65534, 65534), 0);
      ASSERT_EQ(syscall(SYS_setresuid, 65534, 65534, 65534), 0);
      attempt();
    });
    unprivileged.join();
  } else {
    attempt();
  }
  EXPECT_EQ(logon.first, bastrel::ERR_PRIVILEGE_NOT_HELD);
  // The message must carry both the particular reason and the general sentence for the code.
  EXPECT_NE(logon.second.find("needs root privileges"), std::string::npos) << logon.second;
  EXPECT_NE(logon.second.find("A required privilege is not held by the client."), std::string::npos);
  EXPECT_EQ(launch.first, bastrel::ERR_PRIVILEGE_NOT_HELD);
  EXPECT_NE(launch.second.find("needs root privileges"), std::string::npos) << launch.second;
}

// ---- as root, with an account the tests make ----

class RunAs : public ::testing::Test {
 protected:
  // Runs once for the suite, so the tests share the account and have to leave it as they found it.
  // Without root it returns before user_ is set, and the empty name later tells the teardown that
  // there is nothing to undo.
  static void SetUpTestSuite() {
    if (geteuid() != 0) return;
    // The process id in the names keeps two runs at the same time from using the same account.
    const std::string id = std::to_string(getpid());
    user_ = "cvtu" + id;
    primary_ = "cvtp" + id;
    extra_ = "cvts" + id;
    char tmpl[] = "/tmp/corvane-runas-XXXXXX";
    ASSERT_NE(mkdtemp(tmpl), nullptr);
    dir_ = tmpl;
    // mkdtemp makes the directory with mode 0700; the test user has to pass through it to reach
    // its home.
    chmod(dir_.c_str(), 0755);
    home_ = dir_ + "/home";
    fs::create_directories(home_);
    fs::create_directories(dir_ + "/private");
    // A directory that root may enter and the user may not, for the launch that must fail on its
    // working directory.
    chmod((dir_ + "/private").c_str(), 0700);
    std::ofstream(dir_ + "/secret") << "root only\n";
    chmod((dir_ + "/secret").c_str(), 0600);

    // PAM reads our own service file from a directory of the test's.
    fs::create_directories(dir_ + "/pam.d");
    // It is a copy because the network logon test adds a line to it.
    fs::copy_file(support_test::PamServiceFile(), dir_ + "/pam.d/corvane");
    setenv("CORVANE_PAM_CONFDIR", (dir_ + "/pam.d").c_str(), 1);

    // The groups come first because useradd refers to both. The chain stops at the first failure,
    // and SetUp then fails each test. The home was made by root and -M leaves it alone, so the
    // chown is what lets the user write there.
    ready_ = support_test::ShellUntilDone("groupadd " + primary_) &&
             support_test::ShellUntilDone("groupadd " + extra_) &&
             support_test::ShellUntilDone("useradd -M -d " + home_ + " -g " + primary_ + " -G " + extra_ +
                                          " -s /bin/sh " + user_) &&
             support_test::ShellUntilDone("echo '" + user_ + ":" + kPassword + "' | chpasswd") &&
             support_test::Shell("chown " + user_ + ":" + primary_ + " " + home_) == 0;
    passwd* pw = getpwnam(user_.c_str());
    if (ready_ && pw) {
      uid_ = pw->pw_uid;
      gid_ = pw->pw_gid;
    }
  }

  static void TearDownTestSuite() {
    if (user_.empty()) return;
    // The part after || turns an account that is already gone into a success. The user goes before
    // the groups, because groupdel refuses the primary group of an existing user.
    support_test::ShellUntilDone("userdel " + user_ + " || ! id " + user_);
    support_test::ShellUntilDone("groupdel " + extra_ + " || ! getent group " + extra_);
    support_test::ShellUntilDone("groupdel " + primary_ + " || ! getent group " + primary_);
    std::error_code ignored;
    // The form with an error code does not throw, so the environment variable below is still
    // removed when the deletion fails.
    fs::remove_all(dir_, ignored);
    unsetenv("CORVANE_PAM_CONFDIR");
  }

  void SetUp() override {
    if (geteuid() != 0) GTEST_SKIP() << "needs root: the test makes a user account and runs as it";
    ASSERT_TRUE(ready_) << "could not make the test account " << user_;
  }

  static std::string Ids(unsigned id) {
    std::string s = std::to_string(id);
    return s + " " + s + " " + s + " " + s;
  }

  // Takes the third field of the group's line: "cvts12:x:1002:cvtu12" gives 1002. Returns 0 when
  // there is no number to read.
  static gid_t ExtraGid() {
    FILE* f = popen(("getent group " + extra_ + " | cut -d: -f3").c_str(), "r");
    unsigned g = 0;
    if (f) {
      if (fscanf(f, "%u", &g) != 1) g = 0;
      pclose(f);
    }
    return g;
  }

  static constexpr const char* kPassword = "Kx7-pass-word";
  // Static because SetUpTestSuite fills them before the first test object exists, and gtest makes
  // a new object for each test.
  static inline std::string user_, primary_, extra_, dir_, home_;
  static inline bool ready_ = false;
  static inline uid_t uid_ = 0;
  static inline gid_t gid_ = 0;
};

TEST_F(RunAs, LogonOutcomes) {
  char host[256] = {};
  gethostname(host, sizeof host - 1);
  struct Case {
    std::string user, domain, password;
    uint32_t code;
  } cases[] = {
      {user_, ".", kPassword, 0},
      {user_, "", kPassword, 0},
      {user_, host, kPassword, 0},
      {user_, ".", "wrong", bastrel::ERR_LOGON_FAILURE},
      {user_, ".", "", bastrel::ERR_LOGON_FAILURE},
      {"cvt-no-such-user", ".", kPassword, bastrel::ERR_LOGON_FAILURE},
      {"", ".", kPassword, bastrel::ERR_LOGON_FAILURE},
      {user_, "ELSEWHERE", kPassword, bastrel::ERR_LOGON_FAILURE},  // user@ELSEWHERE is nobody here
  };
  // The object is new for each case, so a null handle after a failure cannot come from an earlier
  // one. A wrong password and an unknown user must give the same code and text, so a caller cannot
  // tell which it was.
  for (const Case& c : cases) {
    Security security;
    auto [code, text] =
        ErrorOf([&] { security.Logon(c.user.c_str(), c.domain.c_str(), c.password.c_str(), Security::LOGON_LOCAL); });
    EXPECT_EQ(code, c.code) << c.user << "@" << c.domain << ": " << text;
    if (c.code == bastrel::ERR_LOGON_FAILURE) {
      EXPECT_EQ(text, "Logon failure: unknown user name or bad password.");
      EXPECT_EQ(security.GetHandle(), nullptr);
    }
    if (c.code != 0) continue;
    const bastrel::LogonToken* token = bastrel::TokenFromHandle(security.GetHandle());
    ASSERT_NE(token, nullptr);
    EXPECT_EQ(token->user, user_);
    EXPECT_EQ(token->uid, uid_);
    EXPECT_EQ(token->gid, gid_);
    EXPECT_EQ(token->home, home_);
    EXPECT_EQ(token->shell, "/bin/sh");
    // The list must hold the primary group as well as the extra one.
    EXPECT_NE(std::find(token->groups.begin(), token->groups.end(), gid_), token->groups.end());
    EXPECT_NE(std::find(token->groups.begin(), token->groups.end(), ExtraGid()), token->groups.end());
  }

  // States of the account that PAM refuses for reasons other than the password.
  struct State {
    std::string set, reset;
    uint32_t code;
  } states[] = {
      {"chage -E 0 ", "chage -E -1 ", bastrel::ERR_ACCOUNT_EXPIRED},
      {"chage -d 0 ", "chage -d $(date +%F) ", bastrel::ERR_PASSWORD_MUST_CHANGE},
  };
  // The password is right in both states, so the state alone can cause the refusal. chage -E 0
  // puts the expiry at day 0, in 1970, and -E -1 removes it; -d 0 demands a new password at the
  // next logon, and today's date ends that. The reset has to succeed before the next round, or the
  // first state would still be in force during the second.
  for (const State& s : states) {
    ASSERT_TRUE(support_test::ShellUntilDone(s.set + user_));
    auto [code, text] = ErrorOf([&] {
      Security security;
      security.Logon(user_.c_str(), ".", kPassword, Security::LOGON_LOCAL);
    });
    EXPECT_EQ(code, s.code) << s.set << ": " << text;
    EXPECT_FALSE(text.empty());
    ASSERT_TRUE(support_test::ShellUntilDone(s.reset + user_));
  }
}

TEST_F(RunAs, NetworkLogonChecksTheAccountWithoutTokenSessionOrImpersonation) {
  // A session opened through PAM would fail: the logon opens none.
  const std::string pamFile = dir_ + "/pam.d/corvane";
  // The original text is kept so that the file can be put back at the end: later tests make local
  // logons, which need it without the added line.
  std::string service;
  {
    std::ifstream in(pamFile);
    service.assign(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
  }
  std::ofstream(pamFile, std::ios::app) << "session required pam_deny.so\n";
  char host[256] = {};
  gethostname(host, sizeof host - 1);
  const std::string name = host;
  struct Case {
    std::string domain, password;
    uint32_t code;
  } cases[] = {
      {".", kPassword, 0},
      {"", kPassword, 0},
      {name, kPassword, 0},
      {"\\\\" + name, kPassword, 0},
      {"\\" + name, kPassword, 0},
      {".", "wrong", bastrel::ERR_LOGON_FAILURE},
      {".", "", bastrel::ERR_LOGON_FAILURE},
      {"\\\\ELSEWHERE", kPassword, bastrel::ERR_LOGON_FAILURE},  // user@ELSEWHERE is nobody here
  };
  const ThreadIds before = CurrentThreadIds();
  for (const Case& c : cases) {
    // The object is still alive during the checks below, so they see the thread while the logon is
    // held and not after a destructor has put things back.
    ThreadSecurity security;
    auto [code, text] =
        ErrorOf([&] { security.Logon(user_.c_str(), c.domain.c_str(), c.password.c_str(), Security::LOGON_NETWORK); });
    EXPECT_EQ(code, c.code) << c.domain << " / " << c.password << ": " << text;
    EXPECT_EQ(security.GetHandle(), nullptr);
    EXPECT_FALSE(bastrel::IsImpersonating());
    EXPECT_EQ(CurrentThreadIds().uid, before.uid);
  }

  // The account check runs too: an expired account is refused.
  ASSERT_TRUE(support_test::ShellUntilDone("chage -E 0 " + user_));
  auto [code, text] = ErrorOf([&] {
    Security security;
    security.Logon(user_.c_str(), ".", kPassword, Security::LOGON_NETWORK);
  });
  EXPECT_EQ(code, bastrel::ERR_ACCOUNT_EXPIRED) << text;
  ASSERT_TRUE(support_test::ShellUntilDone("chage -E -1 " + user_));
  std::ofstream(pamFile, std::ios::trunc) << service;
}

TEST_F(RunAs, CopiesShareTheTokenAndAnotherLogonReplacesIt) {
  Security security;
  security.Logon(user_.c_str(), ".", kPassword, Security::LOGON_LOCAL);
  void* first = security.GetHandle();
  ASSERT_NE(first, nullptr);
  // The copy returns the same pointer and shares its ownership. The next logon changes the token
  // of the object it is called on and leaves the copy with the first.
  Security copy(security);
  EXPECT_EQ(copy.GetHandle(), first);
  security.Logon(user_.c_str(), ".", kPassword, Security::LOGON_LOCAL);
  EXPECT_NE(security.GetHandle(), nullptr);
  EXPECT_EQ(copy.GetHandle(), first);  // still alive through the copy
  // A failed logon leaves what the object held.
  void* second = security.GetHandle();
  // Uses a wrong password, and the handle must still be the one from the second logon.
  EXPECT_THROW(security.Logon(user_.c_str(), ".", "wrong", Security::LOGON_LOCAL), SystemError);
  EXPECT_EQ(security.GetHandle(), second);
}

TEST_F(RunAs, ThreadRunsAsTheUserUntilItsScopeEnds) {
  const std::string secret = dir_ + "/secret";
  // The first latch tells the main thread that the worker now runs as the user; the second keeps
  // the worker in that state until the main thread has looked. Without them the main thread's
  // checks could run before the logon or after the return.
  std::latch impersonating(1), checked(1);
  // The worker writes these and the main thread reads them after join, so they need no lock.
  ThreadIds before, inside, after;
  int insideOpen = 0, afterOpen = 0;
  uid_t createdOwner = 0;
  bool stillAfterCopy = false;
  std::thread worker([&] {
    before = CurrentThreadIds();
    {
      ThreadSecurity security;
      security.Logon(user_.c_str(), ".", kPassword, Security::LOGON_LOCAL);
      inside = CurrentThreadIds();
      int fd = open(secret.c_str(), O_RDONLY);
      // Keeps the errno of the failed open, or 0 when it succeeded. The file has mode 0600 and
      // belongs to root, so a thread that truly runs as the user gets EACCES.
      insideOpen = fd >= 0 ? 0 : errno;
      if (fd >= 0) close(fd);
      const std::string made = home_ + "/made";
      // The unnamed stream closes at the end of the statement, so the file is there for stat. Its
      // owner shows which id the kernel used to create it.
      std::ofstream(made) << "x";
      struct stat st {};
      if (stat(made.c_str(), &st) == 0) createdOwner = st.st_uid;
      { ThreadSecurity copy(security); }  // a copy's end is not the impersonation's end
      stillAfterCopy = bastrel::IsImpersonating() && geteuid() == uid_;
      impersonating.count_down();
      checked.wait();
    }
    // The block has ended and the impersonation with it. Opening the secret again shows that
    // root's access is back and not just its numbers.
    after = CurrentThreadIds();
    int fd = open(secret.c_str(), O_RDONLY);
    afterOpen = fd >= 0 ? 0 : errno;
    if (fd >= 0) close(fd);
  });
  impersonating.wait();
  // Meanwhile the rest of the process is still root.
  EXPECT_EQ(geteuid(), 0u);
  EXPECT_EQ(CurrentThreadIds().uid, "0 0 0 0");
  int fd = open(secret.c_str(), O_RDONLY);
  // These are EXPECT checks, which go on after a failure. Leaving the test here would keep the
  // worker waiting at its latch and destroy a thread that was never joined, which ends the
  // process.
  EXPECT_GE(fd, 0);
  if (fd >= 0) close(fd);
  checked.count_down();
  worker.join();

  // The order is real, effective, saved, file system: uid 1001 gives "0 1001 0 1001". Root stays
  // in the real and saved ids, which is what lets the thread return, and the file system id
  // follows the effective one.
  EXPECT_EQ(inside.uid, "0 " + std::to_string(uid_) + " 0 " + std::to_string(uid_));
  EXPECT_EQ(inside.gid, "0 " + std::to_string(gid_) + " 0 " + std::to_string(gid_));
  // The spaces at both ends make whole numbers match, so group 100 is not found inside 1001.
  EXPECT_NE((" " + inside.groups + " ").find(" " + std::to_string(ExtraGid()) + " "), std::string::npos)
      << inside.groups;
  EXPECT_EQ(insideOpen, EACCES);
  EXPECT_EQ(createdOwner, uid_);
  EXPECT_TRUE(stillAfterCopy);
  EXPECT_EQ(after.uid, before.uid);
  EXPECT_EQ(after.gid, before.gid);
  EXPECT_EQ(after.groups, before.groups);
  EXPECT_EQ(afterOpen, 0);
}

TEST_F(RunAs, ProgramStartedWhileImpersonatingRunsWhollyAsTheUser) {
  std::string output;
  bool stillImpersonating = false;
  std::thread worker([&] {
    ThreadSecurity security;
    security.Logon(user_.c_str(), ".", kPassword, Security::LOGON_LOCAL);
    ProcessInformation pi;
    // /proc/self is grep's own entry here. Its four ids must be the user's, unlike those of the
    // thread that starts it, which keeps root in two of them; otherwise the program could become
    // root again.
    bastrel::CreateProcess(nullptr, "grep -E '^(Uid|Gid):' /proc/self/status", 0, nullptr, nullptr, OutputPiped(), pi);
    // The pipe is read to its end before the wait, so the program cannot block on a full pipe
    // while the test waits for it.
    output = ReadAll(pi.process->Stdout());
    pi.process->Wait(60000);
    // Starting a program must not end the impersonation of the thread that started it.
    stillImpersonating = bastrel::IsImpersonating() && geteuid() == uid_;
  });
  worker.join();
  EXPECT_EQ(output, "Uid:\t" + std::to_string(uid_) + "\t" + std::to_string(uid_) + "\t" + std::to_string(uid_) + "\t" +
                        std::to_string(uid_) + "\nGid:\t" + std::to_string(gid_) + "\t" + std::to_string(gid_) + "\t" +
                        std::to_string(gid_) + "\t" + std::to_string(gid_) + "\n");
  EXPECT_TRUE(stillImpersonating);
}

TEST_F(RunAs, AThreadMadeWhileImpersonatingStartsNoProgram) {
  // It has the user's effective ids and root's real ones, and does not know
  // it runs as the user.
  std::pair<uint32_t, std::string> result;
  std::thread worker([&] {
    ThreadSecurity security;
    security.Logon(user_.c_str(), ".", kPassword, Security::LOGON_LOCAL);
    std::thread inner([&] {
      result = ErrorOf([] {
        ProcessInformation pi;
        bastrel::CreateProcess(nullptr, "true", 0, nullptr, nullptr, {}, pi);
      });
    });
    inner.join();
  });
  worker.join();
  EXPECT_EQ(result.first, bastrel::ERR_ACCESS_DENIED) << result.second;
  // The code alone would also fit a program file the user may not run; the text shows that the
  // launch was refused because of the thread.
  EXPECT_NE(result.second.find("cannot start programs"), std::string::npos) << result.second;
}

TEST_F(RunAs, CreateProccessStartsTheProgramAsTheUser) {
  bastrel::ProcessSecurity security;
  ProcessInformation pi;
  // The shell prints six lines, and the checks below go by their order. In the last, $$ is the
  // shell's process id, and fields 5 and 19 of its stat line are the process group and the nice
  // value; cutting at spaces works because the name "(sh)" holds none.
  security.CreateProccess(user_.c_str(), ".", kPassword, nullptr,
                          "sh -c 'id -u; id -g; id -G; echo $HOME $USER; pwd; cut -d\" \" -f5,19 /proc/$$/stat'",
                          bastrel::HIGH_PRIORITY_CLASS, nullptr, home_.c_str(), OutputPiped(), pi);
  std::vector<std::string> lines = Lines(ReadAll(pi.process->Stdout()));
  ASSERT_EQ(lines.size(), 6u);
  EXPECT_EQ(lines[0], std::to_string(uid_));
  EXPECT_EQ(lines[1], std::to_string(gid_));
  EXPECT_NE((" " + lines[2] + " ").find(" " + std::to_string(ExtraGid()) + " "), std::string::npos) << lines[2];
  EXPECT_EQ(lines[3], home_ + " " + user_);
  EXPECT_EQ(lines[4], home_);
  EXPECT_EQ(lines[5], std::to_string(pi.processId) + " -10");  // its own group, raised priority
  EXPECT_EQ(pi.process->Wait(60000), bastrel::ChildProcess::Exited);
  // Starts at 1 so that the 0 expected below has to come from the call.
  uint32_t code = 1;
  EXPECT_TRUE(pi.process->GetExitCode(code));
  EXPECT_EQ(code, 0u);

  // A program of the user's is ended from the monitor.
  security.CreateProccess(user_.c_str(), ".", kPassword, nullptr, "sleep 1000", 0, nullptr, nullptr, {}, pi);
  pi.process->Terminate(7);
  EXPECT_EQ(pi.process->Wait(60000), bastrel::ChildProcess::Exited);
  EXPECT_TRUE(pi.process->GetExitCode(code));
  EXPECT_EQ(code, 7u);
}

TEST_F(RunAs, CreateProccessFailures) {
  const std::string privateDir = dir_ + "/private";
  struct Case {
    const char* password;
    std::string command;
    std::string directory;
    uint32_t code;
  } cases[] = {
      {"wrong", "true", "", bastrel::ERR_LOGON_FAILURE},
      {kPassword, "true", privateDir, bastrel::ERR_ACCESS_DENIED},  // root may enter it, the user may not
      {kPassword, "true", dir_ + "/missing", bastrel::ERR_DIRECTORY},
      {kPassword, "/usr/bin/no-such-program-here", "", bastrel::ERR_FILE_NOT_FOUND},
      {kPassword, dir_ + "/secret", "", bastrel::ERR_ACCESS_DENIED},
  };
  // An empty directory in a case is passed as null, so that no working directory is asked for.
  for (const Case& c : cases) {
    bastrel::ProcessSecurity security;
    ProcessInformation pi;
    auto [code, text] = ErrorOf([&] {
      security.CreateProccess(user_.c_str(), ".", c.password, nullptr, c.command.c_str(), 0, nullptr,
                              c.directory.empty() ? nullptr : c.directory.c_str(), {}, pi);
    });
    EXPECT_EQ(code, c.code) << c.command << " in " << c.directory << ": " << text;
    // A program that cannot be started must be reported by the exception, not as a child that
    // starts and then exits at once.
    EXPECT_FALSE(pi.process);
  }
}

// EXPECT_DEATH runs its block in a child process and matches the text against the child's error
// output, so the test program itself lives on.
TEST_F(RunAs, FailedRevertEndsTheProcess) {
  // Something on the thread took the user's ids for good: the thread can no
  // longer be returned, and must not go on.
  EXPECT_DEATH(
      {
        std::thread worker([] {
          ThreadSecurity security;
          security.Logon(user_.c_str(), ".", kPassword, Security::LOGON_LOCAL);
          // The raw call sets the real, effective and saved ids of this thread to the user's. The
          // saved root id is then gone, and the return attempted when security goes out of scope
          // has to fail.
          syscall(SYS_setresuid, uid_, uid_, uid_);
        });
        worker.join();
      },
      "could not return to the thread's own account");

  // Ending an impersonation from another thread cannot return the thread
  // that runs as the user.
  EXPECT_DEATH(
      {
        std::unique_ptr<ThreadSecurity> security;
        std::thread worker([&] {
          // Held by a pointer outside the worker, so the object outlives the thread that logged on
          // and is destroyed by the reset on the thread that made the worker.
          security = std::make_unique<ThreadSecurity>();
          security->Logon(user_.c_str(), ".", kPassword, Security::LOGON_LOCAL);
        });
        worker.join();
        security.reset();
      },
      "ended on another thread");
}
