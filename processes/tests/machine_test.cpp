// This computer's own processes, read through the registry from /proc.
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <ctime>
#include <future>
#include <thread>

#include "processes/kestrin_exports.h"
#include "processes/process_manager.h"
#include "processes/tests/kestrin_test_support.h"
#include "system/system_error.h"
#include "system/text.h"
#include "tests/support/wait_for.h"

// Reads the live processes of the machine the test runs on and compares them with what the system
// calls say about the same processes. The tests take a reading with a ProcessManager, then ask it
// by name and id, while ValueOf goes into the block behind it for single counters. The answers are
// held against getpid, getppid, sysconf and a child spawned for the purpose. The exported
// functions are asked beside the manager and need no Refresh from the caller. Live figures vary,
// so many checks are bounds rather than exact values.
extern char** environ;

namespace kestrin {
namespace {

using kestrin_test::MachineData;
using perfdata::PerfDataManager;

// Waits for the condition, refreshing the manager (with refresh) before each look.
template <class Condition>
bool RefreshUntil(ProcessManager& manager, void (ProcessManager::*refresh)(), Condition condition) {
  // The member pointer lets one helper repeat either kind of reading. The condition runs after the
  // refresh in the same try, so it never judges the data of an earlier one.
  return support_test::WaitFor([&] {
    (manager.*refresh)();
    return condition();
  });
}

// The counter's value in the instance of the process with this id.
bool ValueOf(const PerfDataManager& data, pid_t pid, const char* counterName, uint32_t& value) {
  const perfdata::PerfObjectType* process = data.FindObject("Process");
  const perfdata::PerfCounterDefinition* id = data.FindCounter(process, "ID Process");
  const perfdata::PerfCounterDefinition* counter = data.FindCounter(process, counterName);
  // The loop below uses process without a test of its own, so this relies on a missing object
  // showing up as a missing counter.
  if (id == nullptr || counter == nullptr) return false;
  const perfdata::PerfInstanceDefinition* instance = data.FirstInstance(process);
  for (int32_t i = 0; i < process->NumInstances && instance != nullptr; ++i, instance = data.NextInstance(instance)) {
    // Ids are stored as 32-bit counters, so the pid is compared in that form. If no instance
    // matches, value keeps what the caller put in it.
    if (PerfDataManager::Value32(data.CounterData(instance, id)) != static_cast<uint32_t>(pid)) continue;
    value = PerfDataManager::Value32(data.CounterData(instance, counter));
    return true;
  }
  return false;
}

TEST_F(MachineData, ThisProcessIsListedWithPlausibleCounters) {
  // Some processor time of our own to be measured (in clock ticks).
  std::atomic<uint64_t> spin{0};
  while (clock() < CLOCKS_PER_SEC / 20) spin.fetch_add(1, std::memory_order_relaxed);
  // At least two threads while we look.
  std::promise<void> looked;
  // The thread blocks on the future, so it is still alive during Refresh and must be counted.
  // Fulfilling the promise before the reading could let it end too early.
  std::thread second([done = looked.get_future()] { done.wait(); });
  ProcessManager manager;
  manager.Refresh();
  looked.set_value();
  second.join();
  std::vector<ProcessData> list;
  manager.EnumProcesses(list);
  auto self = std::find_if(list.begin(), list.end(), [](const ProcessData& p) { return p.GetID() == getpid(); });
  ASSERT_NE(self, list.end());
  EXPECT_EQ(self->GetName(), "kestrin_tests");
  EXPECT_TRUE(manager.CheckProcessExists("KESTRIN_TESTS", static_cast<unsigned long>(getpid())));
  EXPECT_EQ(list.front().GetName(), "Idle");
  EXPECT_EQ(list.back().GetName(), "_Total");
  EXPECT_TRUE(manager.CheckProcessExists(0ul));

  uint32_t value = 0;
  ASSERT_TRUE(ValueOf(manager.Data(), getpid(), "% Processor Time", value));
  // The raw counter is accumulated time, not a percentage. The loop above runs until clock() shows
  // 50 ms of processor time, so it can't be zero.
  EXPECT_GT(value, 0u);
  ASSERT_TRUE(ValueOf(manager.Data(), getpid(), "Thread Count", value));
  EXPECT_GE(value, 2u);
  ASSERT_TRUE(ValueOf(manager.Data(), getpid(), "Working Set", value));
  EXPECT_GT(value, 1024u * 1024);
  ASSERT_TRUE(ValueOf(manager.Data(), getpid(), "Creating Process ID", value));
  EXPECT_EQ(value, static_cast<uint32_t>(getppid()));

  std::vector<std::string> names;
  EXPECT_TRUE(manager.GetInstances("Processor", names));
  // One instance for each online processor plus "_Total": 8 processors give 9 names.
  EXPECT_EQ(names.size(), static_cast<size_t>(sysconf(_SC_NPROCESSORS_ONLN)) + 1);
}

// The whole data and the process list alone find the same processes.
TEST_F(MachineData, AChildIsFoundByItsFullNameAndIdUntilItEnds) {
  for (auto refresh : {&ProcessManager::Refresh, &ProcessManager::RefreshProcessList}) {
    SCOPED_TRACE(refresh == &ProcessManager::Refresh ? "Refresh" : "RefreshProcessList");
    // A name longer than the kernel keeps, so the full one must come from argv[0].
    char pattern[] = "/tmp/corvane-child-XXXXXX";
    std::string dir = mkdtemp(pattern);
    // The prefix has 14 characters, so with pid 4321 the name has 18, and a cut to 15 leaves
    // "kestrin-child-4".
    std::string name = "kestrin-child-" + std::to_string(getpid());
    std::string path = dir + "/" + name;
    // The link gives the child a name of the test's choosing while it runs the ordinary sleep.
    ASSERT_EQ(symlink("/bin/sleep", path.c_str()), 0);
    char* argv[] = {path.data(), const_cast<char*>("300"), nullptr};
    pid_t child = 0;
    ASSERT_EQ(posix_spawn(&child, path.c_str(), nullptr, nullptr, argv, environ), 0);
    auto id = static_cast<unsigned long>(child);

    ProcessManager manager;
    // The spawned process shows its own name once it has exec'd.
    EXPECT_TRUE(RefreshUntil(manager, refresh, [&] { return manager.CheckProcessExists(name); })) << name;
    EXPECT_TRUE(manager.CheckProcessExists(id));
    EXPECT_TRUE(manager.CheckProcessExists(bastrel::ToUpper(name), id));
    EXPECT_FALSE(manager.CheckProcessExists(name, static_cast<unsigned long>(getpid())));
    EXPECT_FALSE(manager.CheckProcessExists(name.substr(0, 15))) << "the kernel's cut name is not the image name";
    EXPECT_TRUE(manager.CheckProcessExists("KESTRIN_TESTS", static_cast<unsigned long>(getpid())));
    EXPECT_TRUE(manager.CheckProcessExists(0ul)) << "the idle process";
    // The exported functions take a reading of their own, so they see the child whatever the
    // manager last read.
    EXPECT_EQ(CheckProcessExistsByName(nullptr, name.c_str()), 1);
    EXPECT_EQ(CheckProcessExistsByID("localhost", static_cast<uint32_t>(child)), 1);
    uint32_t value = 0;
    ASSERT_TRUE(ValueOf(manager.Data(), child, "Creating Process ID", value));
    EXPECT_EQ(value, static_cast<uint32_t>(getpid()));
    // The list reads no times: it holds none, rather than zeros.
    EXPECT_EQ(ValueOf(manager.Data(), child, "% Processor Time", value), refresh == &ProcessManager::Refresh);

    kill(child, SIGKILL);
    int status = 0;
    // The child must be reaped before the next reading, because a killed process stays in /proc as
    // a zombie until its parent has waited for it.
    ASSERT_EQ(waitpid(child, &status, 0), child);
    (manager.*refresh)();
    EXPECT_FALSE(manager.CheckProcessExists(id));
    EXPECT_FALSE(manager.CheckProcessExists(name));
    EXPECT_EQ(CheckProcessExistsByName(nullptr, name.c_str()), 0);
    unlink(path.c_str());
    rmdir(dir.c_str());
  }
}

TEST_F(MachineData, ExportedFiguresOfThisComputer) {
  int load = -1;
  // The two load functions return 0 for success, while the counter queries below return 1.
  EXPECT_EQ(GetCPULoading(nullptr, &load), 0);
  EXPECT_GE(load, 0);
  EXPECT_LE(load, 100);
  EXPECT_EQ(GetProcessCPULoading("", "Idle", &load), 0);
  EXPECT_GE(load, 0);
  // A process's load is summed over the processors: on 4 of them Idle may reach 400, and 10 more
  // are allowed for imprecise timing.
  EXPECT_LE(load, 100 * sysconf(_SC_NPROCESSORS_ONLN) + 10);
  uint32_t threads = 0;
  EXPECT_EQ(GetProcessPerfData(nullptr, "idle", "Thread Count", &threads), 1);
  // The idle process counts one thread for each online processor.
  EXPECT_EQ(threads, static_cast<uint32_t>(sysconf(_SC_NPROCESSORS_ONLN)));
  uint32_t available = 0;
  EXPECT_EQ(GetPerformanceData(nullptr, "Memory", nullptr, "Available Bytes", &available), 0)
      << "a null instance text is refused";
  EXPECT_EQ(GetPerformanceData(nullptr, "Memory", "", "Available Bytes", &available), 1);
  std::vector<std::string> names;
  EXPECT_EQ(GetObjectsNames(nullptr, names), 1);
  EXPECT_EQ(names, (std::vector<std::string>{"System", "Memory", "Processor", "Process"}));
}

TEST_F(MachineData, AnotherComputerGivesAClearError) {
  try {
    // Names under "invalid" are reserved, so this can't be the name of a real host.
    CheckProcessExistsByName("far.example.invalid", "sshd");
    FAIL() << "no error";
  } catch (const bastrel::SystemError& error) {
    EXPECT_EQ(error.Code(), 53u);
    EXPECT_STREQ(error.Message(),
                 "Performance data of another computer (far.example.invalid) can't be read: processes are read "
                 "from this computer's /proc only. The network path was not found.");
  }
}

}  // namespace
}  // namespace kestrin
