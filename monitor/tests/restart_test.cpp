// "reboot" in the mailslot of a running monitor: it closes and a new
// instance comes up with the same start-up file. Real processes of the
// program, with settings and a runtime folder of the test's own. Each holds
// the uninstall lock while it runs, which this process, as an installer
// would, sees.
#include <gtest/gtest.h>
#include <signal.h>
#include <stdlib.h>

#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>

#include "core/model/configurator.h"
#include "monitor/shell/corvane_app.h"
#include "platform/ipc/instance_record.h"
#include "platform/ipc/mailslot.h"
#include "platform/ipc/uninstall_lock.h"
#include "system/process_launcher.h"
#include "tests/support/temporary_hives.h"
#include "tests/support/wait_for.h"

namespace restart_test {

// How often the log files of folder say "Loaded <path>.".
int LoadedLines(const std::string& folder, const std::string& path) {
  int count = 0;
  std::error_code ignored;
  for (const auto& entry : std::filesystem::directory_iterator(folder, ignored)) {
    std::ifstream in(entry.path());
    for (std::string line; std::getline(in, line);)
      if (line.find("Loaded " + path + ".") != std::string::npos) ++count;
  }
  return count;
}

bool Alive(uint32_t pid) { return pid != 0 && kill(static_cast<pid_t>(pid), 0) == 0; }

TEST(Restart, RebootInTheMailslotBringsUpANewInstanceWithTheSameFile) {
  support_test::TemporaryHives hives;
  const std::string runtime = hives.Dir() + "/runtime";
  const std::string logs = hives.Dir() + "/logs";
  std::filesystem::create_directories(runtime);
  std::filesystem::create_directories(logs);
  const std::string data = hives.Dir() + "/watched.kvd";
  std::filesystem::copy_file(std::string(CORVANE_SOURCE_DIR) + "/examples/corvane-example.kvd", data);
  cfg::Configurator& config = cfg::GetCfgr("Application");
  config.SetConfigRoot(HKEY_CURRENT_USER, monitor::kUserRoot, nullptr);
  config.SetProgLoadStartupFile(true);
  config.SetProgStartupFile(data);
  config.SetLogFileDir(logs);
  config.SetLog2File(true);

  // The program and the one it starts again find the folder and the
  // platform in the environment.
  const char* savedRuntime = getenv("XDG_RUNTIME_DIR");
  const std::string previous = savedRuntime != nullptr ? savedRuntime : "";
  setenv("XDG_RUNTIME_DIR", runtime.c_str(), 1);
  setenv("QT_QPA_PLATFORM", "offscreen", 1);
  // Under the sanitizers the program's exit is checked for leaks. The cache
  // Qt's D-Bus support keeps on purpose is suppressed by the name of the
  // function that fills it, which only a whole stack shows: Qt's libraries
  // keep no frame pointers, so the fast unwinder stops short (now and then
  // on garbage, and the exit failed).
  const char* savedSanitizer = getenv("ASAN_OPTIONS");
  const std::string sanitizer = savedSanitizer != nullptr ? savedSanitizer : "";
  const std::string slowUnwind = (sanitizer.empty() ? "" : sanitizer + ":") + "fast_unwind_on_malloc=0";
  setenv("ASAN_OPTIONS", slowUnwind.c_str(), 1);
  const std::string folder = runtime + "/corvane";

  bastrel::ProcessInformation first;
  bastrel::StartupInfo quiet;
  quiet.stdInput = bastrel::StdStream::Null;
  bastrel::CreateProcess({CORVANE_PROGRAM}, bastrel::NORMAL_PRIORITY_CLASS, nullptr, nullptr, quiet, first);
  const uint32_t firstPid = first.process->ProcessId();
  uint32_t secondPid = 0;
  auto recorded = [&] {
    if (!std::filesystem::exists(folder)) return 0u;
    ipc::InstanceRecord record(folder);
    return record.ProcessId();
  };
  ASSERT_TRUE(support_test::WaitFor([&] { return recorded() == firstPid && LoadedLines(logs, data) == 1; },
                                    std::chrono::seconds(60)))
      << "the first instance is up with its file";
  EXPECT_TRUE(ipc::UninstallLock::Held(folder)) << "a running monitor holds the uninstall lock";

  ipc::WriteMailslot(folder, std::string_view("reboot\0", 7));
  uint32_t code = 0;
  EXPECT_TRUE(support_test::WaitFor([&] { return first.process->GetExitCode(code); }, std::chrono::seconds(60)))
      << "the first instance ends";
  EXPECT_TRUE(support_test::WaitFor(
      [&] {
        secondPid = recorded();
        return secondPid != firstPid && Alive(secondPid) && LoadedLines(logs, data) == 2;
      },
      std::chrono::seconds(60)))
      << "a new instance opened " << data;
  EXPECT_EQ(code, 0u);
  EXPECT_TRUE(ipc::UninstallLock::Held(folder)) << "the new instance holds the uninstall lock";

  // The new instance is not the test's child: end it by its id.
  if (secondPid != firstPid && Alive(secondPid)) {
    kill(static_cast<pid_t>(secondPid), SIGTERM);
    EXPECT_TRUE(support_test::WaitFor([&] { return !Alive(secondPid); }, std::chrono::seconds(30)));
  }
  EXPECT_FALSE(ipc::UninstallLock::Held(folder)) << "no monitor runs: an installer may go on";
  if (sanitizer.empty()) {
    unsetenv("ASAN_OPTIONS");
  } else {
    setenv("ASAN_OPTIONS", sanitizer.c_str(), 1);
  }
  if (previous.empty()) {
    unsetenv("XDG_RUNTIME_DIR");
  } else {
    setenv("XDG_RUNTIME_DIR", previous.c_str(), 1);
  }
}

}  // namespace restart_test
