// The service as a child process: a notify socket, hives and a unit folder
// of the test's own; start, READY, the site, SIGTERM and the exit status;
// start-up failures; installation and removal against the systemd double.
#include <gtest/gtest.h>
#include <signal.h>
#include <spawn.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <filesystem>
#include <fstream>

#include "core/engine/engine.h"
#include "core/model/archive.h"
#include "core/model/check_types.h"
#include "core/model/configurator.h"
#include "core/model/global_manager.h"
#include "core/model/proto_item.h"
#include "service/service_app.h"
#include "service/service_paths.h"
#include "service/worker_limits.h"
#include "tests/support/peers/dbus_fixture.h"
#include "tests/support/peers/process_peer.h"
#include "tests/support/wait_for.h"

namespace {

// One hive for the whole program: the registry layer reads the variable
// when it first opens the machine hive.
peers_test::TempDir& HiveDir() {
  static peers_test::TempDir dir;
  return dir;
}

class Child {
 public:
  explicit Child(const peers_test::TempDir& dir) : dir_(dir) {
    socket_ = ::socket(AF_UNIX, SOCK_DGRAM | SOCK_CLOEXEC, 0);
    sockaddr_un address{};
    address.sun_family = AF_UNIX;
    const std::string path = dir / "notify";
    strncpy(address.sun_path, path.c_str(), sizeof address.sun_path - 1);
    unlink(path.c_str());
    bind(socket_, reinterpret_cast<sockaddr*>(&address), sizeof address);
    notifyPath_ = path;
  }
  ~Child() {
    if (pid_ > 0) {
      kill(pid_, SIGKILL);
      waitpid(pid_, nullptr, 0);
    }
    close(socket_);
    unlink(notifyPath_.c_str());
  }

  // wrapper, when given, is the program started, with the service's path
  // and args after its own.
  bool Start(const std::vector<std::string>& args = {}, const std::vector<std::string>& wrapper = {}) {
    setenv("NOTIFY_SOCKET", notifyPath_.c_str(), 1);
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    const std::string out = dir_ / "wardel.out";
    posix_spawn_file_actions_addopen(&actions, 1, out.c_str(), O_WRONLY | O_CREAT | O_APPEND, 0600);
    posix_spawn_file_actions_adddup2(&actions, 1, 2);
    std::vector<char*> argv;
    for (const std::string& w : wrapper) argv.push_back(const_cast<char*>(w.c_str()));
    argv.push_back(const_cast<char*>(WARDEL_PROGRAM));
    for (const std::string& a : args) argv.push_back(const_cast<char*>(a.c_str()));
    argv.push_back(nullptr);
    const int rc = posix_spawn(&pid_, argv[0], &actions, nullptr, argv.data(), environ);
    posix_spawn_file_actions_destroy(&actions);
    unsetenv("NOTIFY_SOCKET");
    return rc == 0;
  }

  // Reads messages until one holds text; false after the bound.
  bool WaitForMessage(const std::string& text, int seconds = 60) {
    const auto end = std::chrono::steady_clock::now() + std::chrono::seconds(seconds);
    for (;;) {
      for (const std::string& m : messages_)
        if (m.find(text) != std::string::npos) return true;
      const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(end - std::chrono::steady_clock::now());
      if (left.count() <= 0) return false;
      pollfd p{socket_, POLLIN, 0};
      if (poll(&p, 1, static_cast<int>(left.count())) <= 0) continue;
      char buffer[4096];
      const ssize_t got = recv(socket_, buffer, sizeof buffer, 0);
      if (got > 0) messages_.emplace_back(buffer, static_cast<size_t>(got));
    }
  }

  // The exit status, or -1 when it did not end within the bound.
  int Wait(int seconds = 60) {
    int status = 0;
    if (!support_test::WaitFor([&] { return waitpid(pid_, &status, WNOHANG) != 0; }, std::chrono::seconds(seconds)))
      return -1;
    pid_ = -1;
    char buffer[4096];
    for (ssize_t got; (got = recv(socket_, buffer, sizeof buffer, MSG_DONTWAIT)) > 0;)
      messages_.emplace_back(buffer, static_cast<size_t>(got));
    return WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
  }

  void Signal(int signal) { kill(pid_, signal); }
  const std::vector<std::string>& Messages() const { return messages_; }
  // Index of the first message holding text; -1 when none.
  int IndexOf(const std::string& text) const {
    for (size_t i = 0; i < messages_.size(); ++i)
      if (messages_[i].find(text) != std::string::npos) return static_cast<int>(i);
    return -1;
  }

 private:
  const peers_test::TempDir& dir_;
  int socket_ = -1;
  std::string notifyPath_;
  pid_t pid_ = -1;
  std::vector<std::string> messages_;
};

// A loopback port that nobody listens on (bound, then freed).
int ClosedPort() {
  const int fd = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
  sockaddr_in a{};
  a.sin_family = AF_INET;
  a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  bind(fd, reinterpret_cast<sockaddr*>(&a), sizeof a);
  socklen_t length = sizeof a;
  getsockname(fd, reinterpret_cast<sockaddr*>(&a), &length);
  close(fd);
  return ntohs(a.sin_port);
}

std::string Join(const std::vector<std::string>& lines) {
  std::string all;
  for (const auto& l : lines) all += "[" + l + "] ";
  return all;
}

class ServiceProcess : public ::testing::Test {
 protected:
  static void SetUpTestSuite() {
    setenv("CORVANE_MACHINE_HIVE", (HiveDir() / "machine.db").c_str(), 1);
    setenv("CORVANE_USER_HIVE", (HiveDir() / "user.db").c_str(), 1);
    setenv("CORVANE_DATA_DIR", CORVANE_SOURCE_DIR "/share", 1);
  }
  void SetUp() override {
    setenv("CORVANE_UNIT_DIR", (dir_ / "units").c_str(), 1);
    config_.SetConfigRoot(HKEY_LOCAL_MACHINE, kParametersKey, nullptr);
    config_.DeleteSection("Program");
    config_.DeleteSection("Export");
    config_.WriteStr("Log", "File log directory", (dir_ / "log").c_str());
    config_.WriteStr("Log", "File base", "wardel");
    config_.WriteInt("Log", "Rotate", 0);
  }
  void TearDown() override { unsetenv("CORVANE_UNIT_DIR"); }

  // The start-up file: count started pings of this machine, every ten
  // minutes; the site on.
  void StartWithManyPingsAndTheSite(int count) {
    {
      InitEngine();
      GlobalManager manager;
      manager.SetPassiveMode(true);
      for (int i = 0; i < count; ++i) {
        IProtoItem* check = manager.GetProto(manager.NewItem(kRootGroupId, otPing));
        check->put_Address4120("127.0.0.1");
        check->put_Interval4122(600);
        check->put_State4541(stStarted);
      }
      manager.SaveDataFile(dir_ / "many.kvd", "More checks than threads.");
      manager.Terminate();
    }
    config_.WriteStr("Program", "Startup File Name", (dir_ / "many.kvd").c_str());
    config_.WriteInt("Export", "HTML Enabled", 1);
    config_.WriteStr("Export", "HTML Directory", (dir_ / "site").c_str());
  }

  peers_test::TempDir dir_;
  cfg::Configurator config_;
};

TEST_F(ServiceProcess, RunsExportsAndStopsInOrderOnSigterm) {
  MakeExampleFile(dir_ / "example.kvd", ClosedPort());
  config_.WriteStr("Program", "Startup File Name", (dir_ / "example.kvd").c_str());
  config_.WriteInt("Export", "HTML Enabled", 1);
  config_.WriteStr("Export", "HTML Directory", (dir_ / "site").c_str());
  config_.WriteInt("Export", "HTML Auto Reload Enabled", 1);
  config_.WriteInt("Export", "HTML Auto Reload", 30);

  Child child(dir_);
  ASSERT_TRUE(child.Start());
  ASSERT_TRUE(child.WaitForMessage("READY=1")) << Join(child.Messages()) << peers_test::ReadText(dir_ / "wardel.out");
  const std::string index = dir_ / "site/index.htm";
  ASSERT_TRUE(support_test::WaitFor([&] { return std::filesystem::exists(index); }))
      << "the first export is made at once";
  EXPECT_NE(peers_test::ReadText(index).find("setTimeout("), std::string::npos) << "reloads while it runs";

  // Both checks ran and their pages say so before the stop.
  ASSERT_TRUE(support_test::WaitFor([&] {
    for (const char* page : {"item2.htm", "item3.htm"})
      if (peers_test::ReadText(dir_ / (std::string("site/") + page)).find("st_start.gif\">Running") ==
          std::string::npos)
        return false;
    return true;
  }));

  child.Signal(SIGTERM);
  EXPECT_EQ(child.Wait(), kExitStopped) << peers_test::ReadText(dir_ / "wardel.out");
  // The stop makes no page again: the pages keep the last state seen while
  // the checks ran (and their reload, which finds them as they are), and
  // times.js, written last, has every banner say when the service stopped.
  for (const char* page : {"index.htm", "log.htm", "item2.htm", "item3.htm"}) {
    const std::string text = peers_test::ReadText(dir_ / (std::string("site/") + page));
    EXPECT_NE(text.find("setTimeout("), std::string::npos) << page;
    EXPECT_EQ(text.find("The service stopped at "), std::string::npos) << page;
    if (std::string_view(page).substr(0, 4) == "item") {
      EXPECT_NE(text.find("st_start.gif\">Running"), std::string::npos) << page;
    }
  }
  const std::string times = peers_test::ReadText(dir_ / "site/times.js");
  const size_t stoppedAt = times.find("var x = \"");
  ASSERT_NE(stoppedAt, std::string::npos) << times;
  EXPECT_NE(times.compare(stoppedAt, 10, "var x = \"\""), 0) << "the time of the stop: " << times;
  const auto& messages = child.Messages();
  ASSERT_FALSE(messages.empty());
  EXPECT_EQ(messages.front(), "STATUS=Starting");
  const int ready = child.IndexOf("READY=1");
  const int stopping = child.IndexOf("STOPPING=1");
  EXPECT_LT(ready, stopping) << Join(messages);
  EXPECT_GE(ready, 1);
  EXPECT_EQ(messages.back(), "STATUS=Stopped") << Join(messages);

  const std::string log = peers_test::ReadText(dir_ / "log/wardel.log");
  const size_t started = log.find("\tService started\t");
  const size_t loaded = log.find("\tFile " + (dir_ / "example.kvd") + " loaded.\t");
  const size_t stopped = log.find("\tService stopped.\t");
  EXPECT_NE(started, std::string::npos) << log;
  EXPECT_LT(started, loaded);
  EXPECT_NE(stopped, std::string::npos) << log;
  EXPECT_LT(loaded, stopped);
}

size_t CountOf(const std::string& text, const std::string& what) {
  size_t count = 0;
  for (size_t at = text.find(what); at != std::string::npos; at = text.find(what, at + 1)) ++count;
  return count;
}

constexpr const char* kNoWorker = "The check cannot start: the system lets no more worker threads be made";

// What a service that could not make a worker for every check must show:
// it runs on (the site exported, the stop in order); the summary is said
// once, naming the bound; only the first few checks that got no worker are
// logged one by one, the rest counted; and each of them, and none of the
// others, is in error in the site's statuses, saying why.
void ExpectTheRestRunAndShowWhy(Child& child, const peers_test::TempDir& dir, int checks, const std::string& setting) {
  EXPECT_TRUE(child.WaitForMessage("READY=1")) << Join(child.Messages()) << peers_test::ReadText(dir / "wardel.out");
  EXPECT_TRUE(support_test::WaitFor([&] { return std::filesystem::exists(dir / "site/index.htm"); }))
      << peers_test::ReadText(dir / "log/wardel.log");
  child.Signal(SIGTERM);
  EXPECT_EQ(child.Wait(), kExitStopped) << peers_test::ReadText(dir / "wardel.out");
  EXPECT_EQ(child.Messages().back(), "STATUS=Stopped") << Join(child.Messages());

  const std::string log = peers_test::ReadText(dir / "log/wardel.log");
  const std::string summary = std::to_string(checks) + " checks were to run; ";
  const size_t said = log.find(summary);
  ASSERT_NE(said, std::string::npos) << log;
  EXPECT_EQ(log.find(summary, said + 1), std::string::npos) << "said more than once";
  const std::string line = log.substr(said, log.find('\n', said) - said);
  EXPECT_NE(line.find("could not start, for want of a worker thread"), std::string::npos) << line;
  EXPECT_NE(line.find(setting), std::string::npos) << line;
  const size_t failed = std::strtoul(line.c_str() + summary.size(), nullptr, 10);
  EXPECT_GT(failed, GlobalManager::kStartFailuresLogged) << line;
  EXPECT_LT(failed, static_cast<size_t>(checks)) << "some checks run: " << line;
  EXPECT_EQ(CountOf(log, kNoWorker), GlobalManager::kStartFailuresLogged + 1) << log;
  EXPECT_NE(
      log.find(std::to_string(failed - GlobalManager::kStartFailuresLogged) + " more checks failed to start alike"),
      std::string::npos)
      << log;
  EXPECT_NE(log.find("\tService stopped.\t"), std::string::npos) << log;

  const std::string times = peers_test::ReadText(dir / "site/times.js");
  EXPECT_EQ(CountOf(times, std::string("\"Error\",\"") + kNoWorker), failed) << times;
  EXPECT_EQ(CountOf(times, "\"Error\",\""), failed) << times;
}

// Checks beyond what the system lets be made fail to start, each saying
// why, and the service says once at start how many did not and which
// setting bounds them. The bound is a pids control group of the test's
// own, never the machine's settings. The service's own threads (the
// export's) come first: it runs on with the checks that did start.
TEST_F(ServiceProcess, ChecksBeyondTheThreadsAllowedFailAndTheLimitIsLoggedOnce) {
  const std::filesystem::path hierarchy = "/sys/fs/cgroup/pids";
  const std::filesystem::path group = hierarchy / ("corvane-test-" + std::to_string(getpid()));
  std::error_code made;
  if (!std::filesystem::exists(hierarchy / "cgroup.procs") || !std::filesystem::create_directory(group, made))
    GTEST_SKIP() << "no pids control group may be made here";
  struct RemoveGroup {
    std::filesystem::path path;
    ~RemoveGroup() { ::rmdir(path.c_str()); }
  } remove{group};
  // Room for some checks beside what the service keeps for itself.
  std::ofstream(group / "pids.max") << kKeptTasks + 56;

  const int checks = 200;
  StartWithManyPingsAndTheSite(checks);

  Child child(dir_);
  const std::string enter = "echo $$ > " + (group / "cgroup.procs").string() + " && exec \"$0\" \"$@\"";
  ASSERT_TRUE(child.Start({}, {"/bin/sh", "-c", enter}));
  ExpectTheRestRunAndShowWhy(child, dir_, checks, "pids.max");
  const std::string log = peers_test::ReadText(dir_ / "log/wardel.log");
  EXPECT_NE(log.find("TasksMax="), std::string::npos) << log;
}

// The same when the entries of the process's memory map run short (each
// worker's stack takes two): a library preloaded into the service takes
// all but a few of vm.max_map_count, as a process that holds that many
// would find them; the machine's setting is left alone.
TEST_F(ServiceProcess, ChecksBeyondTheMemoryMapAllowedFailAndTheRestRun) {
  const int checks = 200;
  StartWithManyPingsAndTheSite(checks);

  Child child(dir_);
  // Room for some 60 workers beside what the service keeps.
  const std::string left = std::to_string(kKeptMaps + 120);
  ASSERT_TRUE(
      child.Start({}, {"/usr/bin/env", std::string("LD_PRELOAD=") + MAP_FILLER, "CORVANE_TEST_MAPS_LEFT=" + left,
                       // The sanitizer's runtime then comes after the preloaded library.
                       "ASAN_OPTIONS=detect_leaks=1:abort_on_error=1:verify_asan_link_order=0"}));
  ExpectTheRestRunAndShowWhy(child, dir_, checks, "vm.max_map_count");
}

// Lua's os.exit on a check's thread would end the process under the other
// threads (which wedged it). It ends the script's run only, as the check's
// failure, and the service stops on request as ever.
TEST_F(ServiceProcess, AScriptsOsExitFailsItsCheckAndTheServiceRunsOn) {
  {
    InitEngine();
    GlobalManager manager;
    manager.SetPassiveMode(true);
    const uint32_t id = manager.NewItem(manager.TopItem()->id(), otScript);
    auto* check = dynamic_cast<ScriptProto*>(manager.GetProto(id));
    ASSERT_NE(check, nullptr);
    check->put_Description4121("Ends the process if it can");
    check->put_ScriptLanguage4313("Lua");
    check->put_SourceCode4314("function Run()\n  os.exit(0)\nend");
    check->put_MainFunction4315("Run");
    check->put_Interval4122(1);
    check->put_State4541(stStarted);
    manager.SaveDataFile(dir_ / "exit.kvd", "");
    manager.Terminate();
  }
  config_.WriteStr("Program", "Startup File Name", (dir_ / "exit.kvd").c_str());

  Child child(dir_);
  ASSERT_TRUE(child.Start());
  ASSERT_TRUE(child.WaitForMessage("READY=1")) << Join(child.Messages()) << peers_test::ReadText(dir_ / "wardel.out");
  const std::string logFile = dir_ / "log/wardel.log";
  ASSERT_TRUE(support_test::WaitFor([&] {
    return peers_test::ReadText(logFile).find("os.exit(0) ends only the script's run") != std::string::npos;
  })) << peers_test::ReadText(logFile);

  child.Signal(SIGTERM);
  EXPECT_EQ(child.Wait(), kExitStopped) << peers_test::ReadText(dir_ / "wardel.out");
  EXPECT_EQ(child.Messages().back(), "STATUS=Stopped") << Join(child.Messages());
  EXPECT_NE(peers_test::ReadText(logFile).find("\tService stopped.\t"), std::string::npos)
      << peers_test::ReadText(logFile);
}

TEST_F(ServiceProcess, StartUpFailuresStopWithTheirStatuses) {
  // A version other than 0 after the document comment.
  _data::Archive archive;
  archive.WriteString("comment");
  archive << uint32_t{1};
  peers_test::WriteText(dir_ / "v1.kvd", std::string(archive.Bytes().begin(), archive.Bytes().end()));
  peers_test::WriteText(dir_ / "short.kvd", std::string("\x03", 1));
  peers_test::WriteText(dir_ / "zeros.kvd", std::string(64, '\0'));
  // Nobody writes to it: a reader that waited for a writer would hang.
  ASSERT_EQ(::mkfifo((dir_ / "fifo.kvd").c_str(), 0600), 0);
  // Sparse, larger than memory (20 GB, or twice this computer's memory):
  // refused by its size, not by running out of memory while it is read.
  const uint64_t memory = static_cast<uint64_t>(sysconf(_SC_PHYS_PAGES)) * static_cast<uint64_t>(sysconf(_SC_PAGESIZE));
  const std::string huge = dir_ / "huge.kvd";
  peers_test::WriteText(huge, "");
  ASSERT_EQ(::truncate(huge.c_str(), static_cast<off_t>(std::max<uint64_t>(20'000'000'000, 2 * memory))), 0);

  struct Case {
    std::string file;
    int exit;
    std::string status;
  };
  const Case cases[] = {
      {dir_ / "missing.kvd", kExitFileError, "(Win32 exit code 2, service-specific exit code 0)"},
      {"", kExitFileError, "(Win32 exit code 2, service-specific exit code 0)"},
      {dir_ / "v1.kvd", kExitError, "Invalid file version."},
      {dir_ / "short.kvd", kExitArchiveError, "(Win32 exit code 1066, service-specific exit code 5)"},  // badIndex
      {dir_ / "zeros.kvd", kExitArchiveError,
       "nothing but zero bytes. (Win32 exit code 1066, service-specific exit code 1)"},
      {dir_ / "fifo.kvd", kExitFileError, "is a FIFO"},
      {huge, kExitFileError, "\"" + huge + "\" is too large to be read: it holds "},
  };
  for (const Case& c : cases) {
    config_.WriteStr("Program", "Startup File Name", c.file.c_str());
    Child child(dir_);
    ASSERT_TRUE(child.Start());
    EXPECT_EQ(child.Wait(), c.exit) << c.file << " " << peers_test::ReadText(dir_ / "wardel.out");
    ASSERT_FALSE(child.Messages().empty()) << c.file;
    EXPECT_EQ(child.IndexOf("READY=1"), -1) << c.file;
    EXPECT_EQ(child.Messages().back().rfind("STATUS=Stopped: ", 0), 0u) << Join(child.Messages());
    EXPECT_NE(child.Messages().back().find(c.status), std::string::npos) << Join(child.Messages());
  }
}

TEST_F(ServiceProcess, HelpVersionAndRefusedCommandLinesEndAtOnce) {
  // A start-up file that loads, so that a command line taken for a service
  // start would run on (and be stopped by the bound) instead of ending.
  MakeExampleFile(dir_ / "example.kvd", ClosedPort());
  config_.WriteStr("Program", "Startup File Name", (dir_ / "example.kvd").c_str());
  const std::string made = dir_ / "made.kvd";
  struct Case {
    std::vector<std::string> args;
    int exit;
    const char* output;
  };
  const Case cases[] = {
      {{"--help"}, 0, "--make-example FILE [PORT]"},
      {{"--version"}, 0, "wardel (Corvane) "},
      {{"--bogus"}, kExitUsage, "unknown argument \"--bogus\"\nTry \""},
      {{"-Service:Foo"}, kExitUsage, "unknown service option \"-Service:Foo\""},
      {{"-Service:Install", "extra"}, kExitUsage, "unknown argument \"extra\""},
      {{"--make-example", made, "abc"}, kExitUsage, "the port must be a number from 1 to 65535: \"abc\""},
  };
  for (const Case& c : cases) {
    std::filesystem::remove(dir_ / "wardel.out");
    Child child(dir_);
    ASSERT_TRUE(child.Start(c.args));
    const int status = child.Wait(30);
    const std::string out = peers_test::ReadText(dir_ / "wardel.out");
    EXPECT_EQ(status, c.exit) << c.args[0] << ": " << out;
    EXPECT_NE(out.find(c.output), std::string::npos) << c.args[0] << ": " << out;
    EXPECT_EQ(child.IndexOf("READY=1"), -1) << c.args[0];
  }
  EXPECT_FALSE(std::filesystem::exists(made)) << "a refused port writes no file";
}

TEST_F(ServiceProcess, InstallAndUninstallWriteAndRemoveTheUnit) {
  peers_test::DbusPeer bus;
  const std::string why = bus.Start();
  if (!why.empty()) GTEST_SKIP() << why;
  const std::string unit = bus.UnitDir() + "/Corvane.service";
  const std::string dropIn = bus.UnitDir() + "/Corvane.service.d/wardel.conf";
  const std::string out = dir_ / "install.out";

  ASSERT_TRUE(peers_test::RunToEnd({WARDEL_PROGRAM, "-Service:Install"}, out)) << peers_test::ReadText(out);
  const std::string text = peers_test::ReadText(unit);
  EXPECT_NE(text.find("Type=notify"), std::string::npos) << text;
  EXPECT_NE(text.find(std::string("ExecStart=\"") + std::filesystem::canonical(WARDEL_PROGRAM).string() + "\""),
            std::string::npos)
      << text;
  EXPECT_NE(peers_test::ReadText(dropIn).find("TasksMax=infinity"), std::string::npos);
  EXPECT_TRUE(bus.WaitForSystemdCall("Reload"));
  // Installing an installed service does nothing and succeeds.
  EXPECT_TRUE(peers_test::RunToEnd({WARDEL_PROGRAM, "/service:install"}, out)) << peers_test::ReadText(out);

  // Restarted after a crash, started once the network is up, and enabled
  // for boot with "systemctl enable" (the drop-in's [Install] section).
  const std::string limits = peers_test::ReadText(dropIn);
  for (const char* line : {"\nRestart=on-failure\n", "\nWants=network-online.target\n",
                           "\nAfter=network-online.target\n", "\nWantedBy=multi-user.target\n"})
    EXPECT_NE(limits.find(line), std::string::npos) << line << limits;
  if (access("/usr/bin/systemctl", X_OK) == 0) {
    const std::filesystem::path units = dir_ / "root/etc/systemd/system";
    std::filesystem::create_directories(units / "Corvane.service.d");
    std::filesystem::copy_file(unit, units / "Corvane.service");
    std::filesystem::copy_file(dropIn, units / "Corvane.service.d/wardel.conf");
    const std::string enable = dir_ / "enable.out";
    EXPECT_TRUE(
        peers_test::RunToEnd({"/usr/bin/systemctl", "--root=" + (dir_ / "root"), "enable", "Corvane.service"}, enable))
        << peers_test::ReadText(enable);
    EXPECT_TRUE(std::filesystem::is_symlink(units / "multi-user.target.wants/Corvane.service"))
        << peers_test::ReadText(enable);
  }

  if (access("/usr/bin/systemd-analyze", X_OK) == 0) {
    const bool verified = peers_test::RunToEnd({"/usr/bin/systemd-analyze", "verify", unit}, dir_ / "verify.out");
    EXPECT_TRUE(verified) << peers_test::ReadText(dir_ / "verify.out");
  }

  ASSERT_TRUE(peers_test::RunToEnd({WARDEL_PROGRAM, "-Service:Uninstall"}, out)) << peers_test::ReadText(out);
  EXPECT_FALSE(std::filesystem::exists(unit));
  EXPECT_FALSE(std::filesystem::exists(dropIn));
  EXPECT_TRUE(peers_test::RunToEnd({WARDEL_PROGRAM, "-Service:Uninstall"}, out)) << peers_test::ReadText(out);
}

}  // namespace
