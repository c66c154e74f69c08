// The process manager's questions and the exported functions, on made-up
// data.
#include "processes/process_manager.h"
#include "processes/kestrin_exports.h"
#include "processes/tests/kestrin_test_support.h"

namespace kestrin {
namespace {

using kestrin_test::g_blocks;
using kestrin_test::g_reads;
using kestrin_test::MadeUpData;
using kestrin_test::MadeUpSnapshot;

TEST_F(MadeUpData, ProcessesAreFoundByNameIgnoringCaseAndById) {
  ProcessManager manager;
  EXPECT_FALSE(manager.CheckProcessExists(std::string("alpha"))) << "nothing is read before Refresh";
  manager.Refresh();
  // Two processes are called "Beta", with ids 200 and 201, and either id goes with the name.
  // "Beta" with 100 fails although both exist, because name and id must belong to the same
  // process. Names are compared whole, so "alpha.exe" does not find "alpha".
  struct {
    const char* name;  // null: by id alone
    long id;           // -1: by name alone
    bool found;
  } cases[] = {
      {"ALPHA", -1, true},  {"alpha.exe", -1, false}, {"beta", -1, true},  {"caf\xc3\xa9", -1, true},
      {"_total", -1, true}, {"gamma", -1, false},     {"", -1, false},     {nullptr, 0, true},
      {nullptr, 201, true}, {nullptr, 999, false},    {"Beta", 201, true}, {"beta", 200, true},
      {"Beta", 100, false}, {"alpha", 200, false},    {"Idle", 0, true},
  };
  for (const auto& c : cases) {
    // A null name asks by id alone, a negative id by name alone, and a row with both uses the
    // overload that takes the two together.
    bool found = c.name == nullptr ? manager.CheckProcessExists(static_cast<unsigned long>(c.id))
                 : c.id < 0        ? manager.CheckProcessExists(std::string(c.name))
                                   : manager.CheckProcessExists(std::string(c.name), static_cast<unsigned long>(c.id));
    EXPECT_EQ(found, c.found) << (c.name ? c.name : "(id)") << " " << c.id;
  }
}

TEST_F(MadeUpData, EnumProcessesAppendsInBlockOrder) {
  ProcessManager manager;
  manager.Refresh();
  // The entry already in the list shows that EnumProcesses adds to it without clearing it.
  std::vector<ProcessData> list{ProcessData("kept", 7)};
  manager.EnumProcesses(list);
  std::vector<std::pair<std::string, int>> got;
  for (const ProcessData& p : list) got.emplace_back(p.GetName(), p.GetID());
  EXPECT_EQ(got, (std::vector<std::pair<std::string, int>>{{"kept", 7},
                                                           {"Idle", 0},
                                                           {"init", 1},
                                                           {"alpha", 100},
                                                           {"Beta", 200},
                                                           {"Beta", 201},
                                                           {"caf\xc3\xa9", 300},
                                                           {"_Total", 0}}));
  // A default id of 0 would look like the idle process, so an unset one is -1.
  EXPECT_EQ(ProcessData().GetID(), -1);
}

TEST_F(MadeUpData, GetPerfDataReadsTheLow32BitsOfOneCounter) {
  ProcessManager manager;
  manager.Refresh();
  // Object, instance and counter names ignore case here, so "BETA" finds the first "Beta" with id
  // 200. Memory has no instances and accepts any instance text, but a null object, instance or
  // counter is refused.
  struct {
    const char *object, *instance, *counter;
    bool ok;
    uint32_t value;
  } cases[] = {
      {"Process", "BETA", "ID Process", true, 200},  // the first match
      {"process", "alpha", "working set", true, 0x2000},
      {"Process", "alpha", "Thread Count", true, 3},
      {"Memory", "any text at all", "Available Bytes", true, 0x1234},
      {"Memory", "", "Committed Bytes", true, 77},
      {"Process", "nobody", "ID Process", false, 0},
      {"Process", "alpha", "Available Bytes", false, 0},
      {"Nothing", "alpha", "ID Process", false, 0},
      {nullptr, "alpha", "ID Process", false, 0},
      {"Process", nullptr, "ID Process", false, 0},
      {"Process", "alpha", nullptr, false, 0},
  };
  for (const auto& c : cases) {
    // Reset for each row, so that a value from the row before can't pass for this one's. Refused
    // rows must end with 0.
    uint32_t value = 0;
    EXPECT_EQ(manager.GetPerfData("ignored", c.object, c.instance, c.counter, &value), c.ok)
        << (c.object ? c.object : "-") << "/" << (c.instance ? c.instance : "-");
    EXPECT_EQ(value, c.value);
  }
  // The names are good, so only the missing place for the result makes this fail.
  EXPECT_FALSE(manager.GetPerfData(nullptr, "Process", "alpha", "ID Process", nullptr));
}

TEST_F(MadeUpData, ObjectsInstancesAndCountersAreListed) {
  ProcessManager manager;
  manager.Refresh();
  // GetObjects appends to the list and keeps "kept", while GetInstances below replaces the
  // contents.
  std::vector<std::string> names{"kept"};
  EXPECT_TRUE(manager.GetObjects(names));
  EXPECT_EQ(names, (std::vector<std::string>{"kept", "System", "Memory", "Processor", "Process"}));

  EXPECT_TRUE(manager.GetInstances("processor", names));
  EXPECT_EQ(names, (std::vector<std::string>{"0", "1", "_Total"}));
  EXPECT_TRUE(manager.GetInstances("Memory", names));
  // Memory exists but has no instances, so the call succeeds with an empty list. Only an unknown
  // object gives false.
  EXPECT_TRUE(names.empty());
  EXPECT_FALSE(manager.GetInstances("Nothing", names));

  // GetCounters replaces the names but appends the values. With one value already there, the value
  // of names[i] is at values[1 + i], hence the 1 + 3 and 1 + 5 below.
  std::vector<CounterValue> values{CounterValue(-5)};
  EXPECT_TRUE(manager.GetCounters("Process", "alpha", names, values));
  ASSERT_EQ(names.size(), 9u);
  ASSERT_EQ(values.size(), 10u);  // appended to
  EXPECT_EQ(names[3], "ID Process");
  EXPECT_EQ(values[1 + 3], CounterValue(100));
  EXPECT_EQ(names[5], "Thread Count");
  EXPECT_EQ(values[1 + 5], CounterValue(3));
  EXPECT_FALSE(manager.GetCounters("Process", "ALPHA", names, values)) << "instance names match exactly";
  // Without this, the values of the earlier call would stay in front and values[1] would not
  // belong to names[1].
  values.clear();
  // An object without instances needs no instance name here, so null is accepted, unlike in
  // GetPerfData.
  EXPECT_TRUE(manager.GetCounters("Memory", nullptr, names, values));
  EXPECT_EQ(names, (std::vector<std::string>{"Available Bytes", "Committed Bytes", "Commit Limit"}));
  EXPECT_EQ(values[1], CounterValue(77));
}

TEST_F(MadeUpData, ExportedQueriesReadOnceEach) {
  EXPECT_EQ(CheckProcessExistsByName(nullptr, ""), 0);
  EXPECT_EQ(CheckProcessExistsByName("", nullptr), 0);
  EXPECT_EQ(g_reads, 0) << "an empty name reads no data";
  EXPECT_EQ(CheckProcessExistsByName(nullptr, "BETA"), 1);
  EXPECT_EQ(CheckProcessExistsByName("localhost", "delta"), 0);
  EXPECT_EQ(CheckProcessExistsByID(nullptr, 300), 1);
  EXPECT_EQ(CheckProcessExistsByID(nullptr, 301), 0);
  // Four queries with a usable name or id, four readings: each export reads afresh and keeps
  // nothing from the call before.
  EXPECT_EQ(g_reads, 4);
  uint32_t value = 0;
  EXPECT_EQ(GetProcessPerfData(nullptr, "alpha", "ID Process", &value), 1);
  EXPECT_EQ(value, 100u);
  EXPECT_EQ(GetPerformanceData(nullptr, "Memory", "", "Available Bytes", &value), 1);
  EXPECT_EQ(value, 0x1234u);
  std::vector<std::string> names;
  std::vector<CounterValue> values;
  EXPECT_EQ(GetObjectsNames(nullptr, names), 1);
  EXPECT_EQ(names.size(), 4u);
  EXPECT_EQ(GetInstancesNames(nullptr, "Nothing", names), 0);
  EXPECT_EQ(GetCountersNames(nullptr, "Process", "Beta", names, values), 1);
  // Both lists started empty, so each name has its value at the same position.
  EXPECT_EQ(values.size(), names.size());
}

TEST_F(MadeUpData, LoadFigureIsTheCountersShareOfTheElapsedTime) {
  // The second reading is a changed copy of the first, so the differences are exactly the amounts
  // added here. Alpha is processes[1], since Idle is not in the snapshot's list and init comes
  // first.
  perfdata::Snapshot later = MadeUpSnapshot();
  later.time100ns += 1'000'000;           // 100 ms later
  later.allCpus.userTime += 400000;       // 200000 per processor: 20 %
  later.processes[1].userTime += 300000;  // alpha: 30 %
  g_blocks.push_back(perfdata::BuildDataBlock(later));
  int load = -1;
  EXPECT_EQ(GetCPULoading(nullptr, &load), 0);
  EXPECT_EQ(load, 20);
  // A load query takes two readings and works on their difference. Resetting the count makes the
  // next one start from the earlier block again.
  g_reads = 0;
  EXPECT_EQ(GetProcessCPULoading(nullptr, "alpha", &load), 0);
  EXPECT_EQ(load, 30);

  // No time between the two readings: 0, not a division by zero.
  g_blocks.pop_back();
  g_reads = 0;
  EXPECT_EQ(GetCPULoading(nullptr, &load), 0);
  EXPECT_EQ(load, 0);
  // A counter that is not there counts as 0 twice.
  g_blocks.push_back(perfdata::BuildDataBlock(later));
  g_reads = 0;
  EXPECT_EQ(GetProcessCPULoading(nullptr, "nobody", &load), 0);
  // The elapsed time is 100 ms, but 0 minus 0 leaves no load. The call still returns 0, so an
  // unknown process looks the same as an idle one.
  EXPECT_EQ(load, 0);
}

// The process browser is a global setting. The destructor takes it away again, so that no test
// inherits the browser of another.
class Browse : public ::testing::Test {
 protected:
  ~Browse() override { SetProcessBrowser(nullptr); }
  // A browser whose user picks the name and id (result 1), or cancels.
  void Picks(int result, std::string name, int id = 42) {
    // Captures by copy, because the browser is called after Picks has returned and its parameters
    // are gone.
    SetProcessBrowser([=](void*, const char*, int& chosenId, std::string& chosen) {
      chosenId = id;
      chosen = name;
      return result;
    });
  }
};

TEST_F(Browse, CopiesTheChosenNameIntoTheBuffer) {
  char buffer[16];
  int id = -7;
  EXPECT_EQ(BrowseProcess(nullptr, nullptr, buffer, sizeof buffer, &id), -1) << "no dialog to show";
  // The size includes the closing null, so 5 leaves room for "abcd". With size 4 there is room for
  // 3 bytes, which would split the two-byte character after "ab", so the name ends before it. The
  // id is stored for a pick even when no name is written, as with size 0 or an empty name.
  struct {
    int result;
    std::string chosen;
    uint32_t size;
    std::string stored;  // "~": the buffer untouched
    int id;
  } cases[] = {
      {1, "abcdefgh", 5, "abcd", 42},
      {1, "abc", 16, "abc", 42},
      {1, "ab\xc3\xa9z", 4, "ab", 42},  // never half a character
      {1, "\xc3\xa9", 2, "", 42},
      {1, "abcdefgh", 0, "~", 42},
      {1, "", 16, "~", 42},
      {2, "abcdefgh", 16, "~", -7},  // cancelled
  };
  for (const auto& c : cases) {
    Picks(c.result, c.chosen);
    std::memset(buffer, '~', sizeof buffer);
    // An untouched buffer now reads as "~", while a stored empty name puts the null first and
    // reads as "".
    buffer[1] = '\0';
    id = -7;
    EXPECT_EQ(BrowseProcess(nullptr, "", buffer, c.size, &id), c.result);
    EXPECT_EQ(std::string(buffer), c.stored) << c.chosen << " in " << c.size;
    EXPECT_EQ(id, c.id);
  }
  Picks(1, "abc");
  // Both results are optional: with nowhere to store the name or the id, the browser's answer is
  // still returned.
  EXPECT_EQ(BrowseProcess(nullptr, nullptr, nullptr, 16, nullptr), 1);
}

}  // namespace
}  // namespace kestrin
