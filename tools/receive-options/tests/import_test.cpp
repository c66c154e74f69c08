// An import of corvane-receive-options is all or nothing: whatever step
// fails, and wherever the program is killed, the machine is left wholly as
// it was or wholly as the package says.
#include <fcntl.h>
#include <linux/fs.h>
#include <signal.h>
#include <spawn.h>
#include <sys/ioctl.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <functional>
#include <iostream>
#include <iterator>
#include <map>
#include <random>
#include <string>
#include <thread>
#include <vector>

#include "core/model/options_transfer.h"
#include "core/model/reg_text.h"
#include "tests/support/peers/dbus_fixture.h"
#include "tests/support/temporary_hives.h"
#include "tests/support/wait_for.h"

extern char** environ;

namespace {

namespace fs = std::filesystem;
using transfer::Kind;
using transfer::OptionsPackage;

// What a machine holds: both kinds' settings as .reg text (or why not) and
// every file below the test's folders, temporaries and links included.
struct MachineState {
  std::string application, service;
  std::map<std::string, std::string> files;
  bool operator==(const MachineState&) const = default;
};

std::ostream& operator<<(std::ostream& out, const MachineState& state) {
  out << state.application << state.service;
  for (const auto& [name, bytes] : state.files) out << name << " = " << bytes << "\n";
  return out;
}

std::string ReadAll(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

struct Answer {
  int status = -1;
  std::string output;
};

class Import : public ::testing::Test {
 protected:
  void SetUp() override {
    dir_ = hives_.Dir() + "/machine";
    fs::create_directories(dir_);
    fs::create_directories(hives_.Dir() + "/config");
    fs::create_directories(hives_.Dir() + "/runtime");
    fs::permissions(hives_.Dir() + "/runtime", fs::perms::owner_all);
    // The old machine: its settings name the data file and the alert
    // repository (both there) and a variables file (missing).
    std::string error;
    ASSERT_TRUE(regtext::Import(Settings(Kind::kApplication, "old", Data(), Alerts(), Variables()), error)) << error;
    ASSERT_TRUE(regtext::Import(Settings(Kind::kService, "old", Data(), "", Variables()), error)) << error;
    std::ofstream(Data()) << "old data";
    std::ofstream(Alerts()) << "old alerts";
    old_ = State();
  }
  void TearDown() override {
    // An immutable folder would outlive the hives' folder.
    for (const std::string& folder : locked_) SetImmutable(folder, false);
  }

  std::string Data() const { return dir_ + "/data.kvd"; }
  std::string Alerts() const { return dir_ + "/alerts.rpa"; }
  std::string Variables() const { return dir_ + "/vars.txt"; }
  std::string Entry() const { return hives_.Dir() + "/config/autostart/corvane.desktop"; }

  static std::string Settings(Kind kind, const std::string& marker, const std::string& data, const std::string& alerts,
                              const std::string& variables) {
    const std::string key = transfer::KindKey(kind);
    return "REGEDIT4\n\n[" + key + "\\Program]\n\"Marker\"=\"" + marker + "\"\n\"Startup file name\"=\"" + data +
           "\"\n" + (alerts.empty() ? "" : "\"Alert Repository\"=\"" + alerts + "\"\n") + "\n[" + key +
           "\\Variables]\n\"File Name\"=\"" + variables + "\"\n";
  }

  // The package of the new settings: every file new, the autostart entry on.
  OptionsPackage NewPackage(Kind kind = Kind::kApplication, const std::string& marker = "new") const {
    OptionsPackage package;
    package.kind = kind;
    package.registry = Settings(kind, marker, Data(), kind == Kind::kService ? "" : Alerts(), Variables());
    package.files = {{Data(), marker + " data"}, {Variables(), marker + " variables"}};
    if (kind == Kind::kApplication) {
      package.files.insert(package.files.begin() + 1, {Alerts(), marker + " alerts"});
      package.autostart = true;
    }
    return package;
  }

  MachineState State() const {
    MachineState state;
    for (Kind kind : {Kind::kApplication, Kind::kService}) {
      std::string text, error;
      (kind == Kind::kService ? state.service : state.application) =
          regtext::Export(transfer::KindKey(kind), text, error) == 0 ? text : error;
    }
    for (const std::string& root : {dir_, hives_.Dir() + "/config"})
      for (const auto& entry : fs::recursive_directory_iterator(root)) {
        const std::string name = entry.path().string();
        state.files[name] = entry.is_directory() ? "(folder)" : ReadAll(name);
      }
    return state;
  }

  // The environment the program gets: the test's hives, config and runtime.
  std::vector<std::string> Environment() const {
    std::vector<std::string> env;
    for (char** e = environ; *e != nullptr; ++e) env.emplace_back(*e);
    env.push_back("XDG_CONFIG_HOME=" + hives_.Dir() + "/config");
    env.push_back("XDG_RUNTIME_DIR=" + hives_.Dir() + "/runtime");
    return env;
  }

  // Starts the program with input on its standard input; its pid.
  pid_t Start(const std::vector<std::string>& words, const std::string& input, const std::string& output) const {
    const std::string file = hives_.Dir() + "/input";
    std::ofstream(file, std::ios::binary) << input;
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_addopen(&actions, 0, file.c_str(), O_RDONLY, 0);
    posix_spawn_file_actions_addopen(&actions, 1, output.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
    posix_spawn_file_actions_adddup2(&actions, 1, 2);
    std::vector<std::string> argv = {CORVANE_RECEIVE_OPTIONS};
    argv.insert(argv.end(), words.begin(), words.end());
    std::vector<char*> args, envs;
    for (std::string& word : argv) args.push_back(word.data());
    args.push_back(nullptr);
    std::vector<std::string> env = Environment();
    for (std::string& entry : env) envs.push_back(entry.data());
    envs.push_back(nullptr);
    pid_t pid = -1;
    if (posix_spawn(&pid, CORVANE_RECEIVE_OPTIONS, &actions, nullptr, args.data(), envs.data()) != 0) pid = -1;
    posix_spawn_file_actions_destroy(&actions);
    return pid;
  }

  Answer Receive(const std::string& command, const std::string& input, Kind kind = Kind::kApplication) const {
    const std::string output = hives_.Dir() + "/output";
    Answer run;
    const pid_t pid = Start({command, transfer::KindName(kind)}, input, output);
    int status = 0;
    if (pid < 0 || waitpid(pid, &status, 0) != pid) return run;
    run.status = WIFEXITED(status) ? WEXITSTATUS(status) : -1;
    run.output = ReadAll(output);
    return run;
  }

  // A folder nobody may write into: immutable for root, without write
  // permission for anyone else.
  bool Lock(const std::string& folder) {
    fs::create_directories(folder);
    if (geteuid() != 0) {
      fs::permissions(folder, fs::perms::owner_read | fs::perms::owner_exec);
      return true;
    }
    if (!SetImmutable(folder, true)) return false;
    locked_.push_back(folder);
    return true;
  }
  static bool SetImmutable(const std::string& folder, bool on) {
    const int fd = open(folder.c_str(), O_RDONLY | O_DIRECTORY);
    if (fd < 0) return false;
    int flags = 0;
    bool done = ioctl(fd, FS_IOC_GETFLAGS, &flags) == 0;
    flags = on ? flags | FS_IMMUTABLE_FL : flags & ~FS_IMMUTABLE_FL;
    done = done && ioctl(fd, FS_IOC_SETFLAGS, &flags) == 0;
    close(fd);
    return done;
  }

  support_test::TemporaryHives hives_;
  std::string dir_;
  MachineState old_;
  std::vector<std::string> locked_;
};

TEST_F(Import, AFailingStepLeavesTheMachineWhollyAsItWas) {
  const std::string locked = dir_ + "/locked";
  ASSERT_TRUE(Lock(locked)) << "the file system takes no immutable folders";
  old_ = State();
  fs::create_directories(dir_ + "/folder.kvd");
  old_.files[dir_ + "/folder.kvd"] = "(folder)";
  // Points the package's settings and its file record at another data file.
  auto dataAt = [this](const std::string& path) {
    return [this, path](OptionsPackage& p) {
      p.registry = Settings(Kind::kApplication, "new", path, Alerts(), Variables());
      p.files[0].path = path;
    };
  };
  const struct {
    const char* name;
    std::function<void(OptionsPackage&)> change;
    std::string step;
    std::string message;
  } cases[] = {
      {"a file path that is a folder", dataAt(dir_ + "/folder.kvd"), "copying file : ", "is a folder"},
      {"a file path under a file", dataAt(Data() + "/inner.kvd"), "copying file : ", "is not a folder"},
      {"a file path under /proc", dataAt("/proc/corvane-receive-test/data.kvd"), "copying file : ", "cannot be made"},
      {"a file in an unwritable folder", dataAt(locked + "/data.kvd"), "copying file : ", "cannot be written"},
      {"a third file failing after two were written",
       [&](OptionsPackage& p) {
         p.registry = Settings(Kind::kApplication, "new", Data(), Alerts(), locked + "/vars.txt");
         p.files[2].path = locked + "/vars.txt";
       },
       "copying file : " + locked + "/vars.txt", "cannot be written"},
      {"a file the settings do not name",
       [&](OptionsPackage& p) {
         p.files.push_back({dir_ + "/other.kvd", "x"});
       },
       "copying file : ", "do not name this file"},
      {"a file sent twice", [&](OptionsPackage& p) { p.files.push_back(p.files[0]); }, "copying file : ", "sent twice"},
      {"a relative path", [](OptionsPackage& p) { p.files[0].path = "data.kvd"; }, "copying settings",
       "file record 1 (\"data.kvd\"): the path is not absolute"},
      {"a path with \"..\"", [&](OptionsPackage& p) { p.files[1].path = dir_ + "/sub/../alerts.rpa"; },
       "copying settings", "file record 2 (\"" + dir_ + "/sub/../alerts.rpa\"): the path climbs out"},
      {"a path with a zero byte",
       [&](OptionsPackage& p) { p.files[2].path = Variables() + std::string(1, '\0') + ".evil"; }, "copying settings",
       "file record 3 (\"" + Variables() + "\\x00.evil\"): the path holds a zero byte"},
      {"a relative path in the settings",
       [&](OptionsPackage& p) { p.registry = Settings(Kind::kApplication, "new", "data.kvd", Alerts(), Variables()); },
       "copying file : ", "do not name this file"},
      {"settings outside the kind's key",
       [](OptionsPackage& p) { p.registry += "\n[HKEY_CURRENT_USER\\Software\\Elsewhere]\n\"A\"=\"1\"\n"; },
       "copying settings", "outside the key this import may change"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    OptionsPackage package = NewPackage();
    c.change(package);
    const Answer run = Receive("import", transfer::Encode(package));
    EXPECT_EQ(1, run.status) << run.output;
    const std::vector<transfer::StepResult> steps = transfer::ParseSteps(run.output);
    ASSERT_EQ(1u, steps.size()) << "nothing is told done: " << run.output;
    EXPECT_EQ(transfer::StepResult::kFailed, steps[0].outcome);
    EXPECT_EQ(0u, steps[0].step.rfind(c.step, 0)) << steps[0].step;
    EXPECT_NE(std::string::npos, steps[0].message.find(c.message)) << steps[0].message;
    EXPECT_NE(std::string::npos, steps[0].message.find("Nothing was")) << steps[0].message;
    EXPECT_EQ('\n', run.output.back()) << "one whole line";
    EXPECT_EQ(old_, State());
  }
}

TEST_F(Import, AnAutostartRecordOrAPackagePastTheLimitIsRefusedBeforeAnythingChanges) {
  OptionsPackage service = NewPackage(Kind::kService);
  service.autostart = true;
  Answer run = Receive("import", transfer::Encode(service), Kind::kService);
  EXPECT_EQ(1, run.status);
  EXPECT_NE(std::string::npos, run.output.find("failed\tcopying autostart entry\tthe service has no autostart entry"))
      << run.output;
  EXPECT_EQ(old_, State());

  // A file record whose length alone passes the limit is refused at its
  // head, before its bytes come.
  OptionsPackage package = NewPackage();
  package.files.resize(1);
  std::string bytes = transfer::Encode(package);
  const std::string data = "data 8\nnew data\n";
  bytes.replace(bytes.find(data), data.size(), "data " + std::to_string(transfer::kPackageLimit) + "\nnew");
  run = Receive("import", bytes);
  EXPECT_EQ(1, run.status);
  EXPECT_NE(std::string::npos, run.output.find("larger than 4 GiB")) << run.output;
  EXPECT_EQ(old_, State());
}

TEST_F(Import, AWholeImportTakesEverythingAndAFailedRestartKeepsItAndSaysSo) {
  OptionsPackage package = NewPackage();
  Answer run = Receive("import", transfer::Encode(package));
  EXPECT_EQ(0, run.status) << run.output;
  EXPECT_EQ("done\tcopying settings\ndone\tcopying file : " + Data() + "\ndone\tcopying file : " + Alerts() +
                "\ndone\tcopying file : " + Variables() + "\ndone\tcopying autostart entry\n",
            run.output);
  MachineState state = State();
  EXPECT_NE(std::string::npos, state.application.find("\"Marker\"=\"new\"")) << state.application;
  EXPECT_EQ("new data", state.files[Data()]);
  EXPECT_EQ("new alerts", state.files[Alerts()]);
  EXPECT_EQ("new variables", state.files[Variables()]);
  EXPECT_NE(std::string::npos, state.files[Entry()].find("Exec=")) << "the autostart entry";
  // Nothing but the files themselves is left: no temporary, no kept link.
  EXPECT_EQ(5u, state.files.size()) << state;

  peers_test::DbusPeer bus;
  ASSERT_EQ("", bus.Start());
  ASSERT_EQ("", bus.AddUnit("Corvane.service", R"({"ActiveState": "active", "SubState": "running"})"));
  ASSERT_EQ("", bus.SetBehaviour("Corvane.service", "StartUnit",
                                 R"({"error": ["org.freedesktop.systemd1.UnitFailed", "the unit failed"]})"));
  package = NewPackage(Kind::kService);
  package.restart = true;
  run = Receive("import", transfer::Encode(package), Kind::kService);
  EXPECT_EQ(3, run.status) << run.output;
  const std::vector<transfer::StepResult> steps = transfer::ParseSteps(run.output);
  ASSERT_EQ(4u, steps.size()) << run.output;
  EXPECT_EQ(transfer::kStepRestartService, steps[3].step);
  EXPECT_EQ(0u, steps[3].message.rfind("imported, restart failed: ", 0)) << steps[3].message;
  EXPECT_NE(std::string::npos, steps[3].message.find("the new settings are kept")) << steps[3].message;
  state = State();
  EXPECT_NE(std::string::npos, state.service.find("\"Marker\"=\"new\"")) << state.service;
  EXPECT_EQ("new data", state.files[Data()]);
}

// The kill storm: imports killed at random moments, each followed by the
// next run of the program (a probe), which settles what a killed import
// left. CORVANE_KILL_STORM sets the number of kills (100 by hand); without
// it there are 20, fewer when they would take more than two and a half
// minutes (a loaded machine), so that the test keeps within its time.
TEST_F(Import, KilledAtAnyMomentTheMachineIsWhollyOldOrWhollyNew) {
  const char* asked = getenv("CORVANE_KILL_STORM");
  const int kills = asked != nullptr ? std::max(1, atoi(asked)) : 20;
  const auto stormEnd = std::chrono::steady_clock::now() + std::chrono::seconds(150);
  // Two packages that change everything there is: the settings, three
  // files and the autostart entry, on and off.
  OptionsPackage first = NewPackage(Kind::kApplication, "first");
  OptionsPackage second = NewPackage(Kind::kApplication, "second");
  second.autostart = false;
  // Larger files make the writes a good part of an import.
  first.files[0].bytes.append(4 << 20, 'a');
  second.files[0].bytes.append(3 << 20, 'b');
  const std::string bytes[2] = {transfer::Encode(first), transfer::Encode(second)};
  MachineState states[2];
  const std::string output = hives_.Dir() + "/killed-output";
  // Whether the process has ended (it stays to be waited for).
  auto ended = [](pid_t pid) {
    siginfo_t info{};
    return waitid(P_PID, pid, &info, WEXITED | WNOHANG | WNOWAIT) == 0 && info.si_pid != 0;
  };
  // Starts an import and waits until it reads its package, so that the
  // kills fall on the import rather than on the program's start.
  auto startImport = [&](int which) {
    const pid_t pid = Start({"import", "application"}, bytes[which], output);
    EXPECT_GT(pid, 0);
    const std::string position = "/proc/" + std::to_string(pid) + "/fdinfo/0";
    EXPECT_TRUE(support_test::WaitFor([&] {
      const std::string info = ReadAll(position);
      return ended(pid) || (info.rfind("pos:", 0) == 0 && atoll(info.c_str() + 4) > 0);
    }));
    return pid;
  };
  // How long an import runs once it reads.
  auto duration = std::chrono::nanoseconds(0);
  for (int i = 0; i < 4; ++i) {
    const pid_t pid = startImport(i % 2);
    const auto start = std::chrono::steady_clock::now();
    int status = 0;
    ASSERT_EQ(pid, waitpid(pid, &status, 0));
    duration = std::max(duration, std::chrono::steady_clock::now() - start);
    ASSERT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << ReadAll(output);
    states[i % 2] = State();
  }
  ASSERT_NE(states[0], states[1]);

  const unsigned seed = std::random_device()();
  std::mt19937 random(seed);
  std::uniform_int_distribution<int64_t> moment(
      0, std::chrono::duration_cast<std::chrono::microseconds>(duration).count());
  int now = 1;  // the machine holds the second package
  int tookNew = 0, keptOld = 0, half = 0, finished = 0;
  int kill = 0;
  for (; kill < kills && (asked != nullptr || kill < 5 || std::chrono::steady_clock::now() < stormEnd); ++kill) {
    const int next = 1 - now;
    const pid_t pid = startImport(next);
    // The experiment itself: a kill at a random moment of the import.
    std::this_thread::sleep_for(std::chrono::microseconds(moment(random)));
    ::kill(pid, SIGKILL);
    int status = 0;
    ASSERT_EQ(pid, waitpid(pid, &status, 0));
    if (WIFEXITED(status)) ++finished;
    const Answer probe = Receive("probe", "");
    ASSERT_EQ(0, probe.status) << probe.output;
    const MachineState state = State();
    if (state == states[next]) {
      ++tookNew;
      now = next;
    } else if (state == states[now]) {
      ++keptOld;
    } else {
      ++half;
      ADD_FAILURE() << "kill " << kill << " left a machine half-applied:\n" << state;
      break;
    }
  }
  std::cout << "kill storm (seed " << seed << "): " << kill << " kills, " << finished
            << " imports ended before their kill; " << tookNew << " machines wholly new, " << keptOld << " wholly old, "
            << half << " half-applied; an import took up to "
            << std::chrono::duration_cast<std::chrono::milliseconds>(duration).count() << " ms\n";
  EXPECT_EQ(0, half);
}

}  // namespace
