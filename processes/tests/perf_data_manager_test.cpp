// Walking performance data blocks: names, look-ups, and damaged blocks that
// must be refused without reading outside them.
#include <climits>
#include <functional>

#include "processes/process_manager.h"
#include "processes/tests/kestrin_test_support.h"
#include "system/system_error.h"

namespace perfdata {
namespace {

using kestrin_test::g_blocks;
using kestrin_test::g_names;
using kestrin_test::MadeUpData;

// Builds a name table as text: each index and each name ends in a null, and one more null closes
// the list. {{2, "Process"}} becomes "2", null, "Process", null, null, which is 11 bytes.
std::string Table(std::initializer_list<std::pair<int, const char*>> pairs) {
  std::string text;
  for (auto [index, name] : pairs) {
    text += std::to_string(index);
    text += '\0';
    text += name;
    text += '\0';
  }
  return text + '\0';
}

// Writes the limit into the hive for managers created afterwards. The ASSERT macros return from
// this helper only, so a failure here does not stop the calling test.
void SetLastCounter(uint32_t last) {
  HKEY key = nullptr;
  ASSERT_EQ(RegCreateKey(HKEY_LOCAL_MACHINE, "software\\microsoft\\windows nt\\currentversion\\perflib", &key), 0u);
  ASSERT_EQ(RegSetValueEx(key, "Last Counter", REG_DWORD, reinterpret_cast<const unsigned char*>(&last), 4), 0u);
  RegCloseKey(key);
}

TEST_F(MadeUpData, NamesAreFoundIgnoringCaseAtTheirHighestIndex) {
  using namespace std::string_literals;
  g_names = Table({{2, "Process"}, {4, "process"}, {6, "Edge"}, {8, "Beyond"}, {1, "Low"}});
  // Damaged pairs before the end.
  g_names.insert(g_names.size() - 1, "-5\0Negative\0"s + "99999999999999999999\0Huge\0"s);
  // The expected indexes follow from the table above. "Process" stands at 2 and 4: with a limit of
  // 6 the higher one wins, with a limit of 3 only 2 is left and "Edge" at 6 is gone. An expected 0
  // means not found.
  struct {
    int lastCounter;  // -1: no perflib key in the hive
    unsigned long process, edge, beyond;
  } cases[] = {
      {6, 4, 6, 0},  // a pair past "Last Counter" is dropped; the last index itself is kept
      {3, 2, 0, 0},
      {-1, 4, 6, 8},              // without the key the table keeps every pair
      {-1 - INT32_MAX, 4, 6, 8},  // a huge "Last Counter" does not size the table
  };
  for (const auto& c : cases) {
    // The cast turns -1 - INT32_MAX into 0x80000000, so the signed column can also hold a limit
    // above INT32_MAX. Only -1 itself skips the key.
    if (c.lastCounter != -1) SetLastCounter(static_cast<uint32_t>(c.lastCounter));
    // A new manager for each row picks up that row's limit. Name look-ups need no Refresh, since
    // they use the name table and not a data block.
    PerfDataManager manager;
    EXPECT_EQ(manager.NameToIndex("PROCESS"), c.process) << c.lastCounter;
    EXPECT_EQ(manager.NameToIndex("edge"), c.edge) << c.lastCounter;
    EXPECT_EQ(manager.NameToIndex("Beyond"), c.beyond) << c.lastCounter;
    EXPECT_EQ(manager.NameToIndex("Low"), 1u);
    EXPECT_EQ(manager.NameToIndex("nothing"), 0u);
    // Twenty nines exceed even 64 bits, so the index can't be represented and the pair must not be
    // found under some wrapped number.
    EXPECT_EQ(manager.NameToIndex("Huge"), 0u);
    EXPECT_EQ(manager.NameToIndex("Negative"), 0u);
    EXPECT_EQ(manager.NameToIndex(""), 0u);
    // Removes the key again, since a row with -1 expects none and would otherwise run with the
    // limit of the row before it.
    RegDeleteTree(HKEY_LOCAL_MACHINE, "software");
  }
}

TEST_F(MadeUpData, FindsObjectsCountersAndInstancesOfTheBlock) {
  PerfDataManager manager;
  manager.Refresh();
  const PerfObjectType* process = manager.FindObject("process");
  ASSERT_NE(process, nullptr);
  std::string name;
  manager.ObjectName(process, name);
  // The search ignored case, but the name comes back as the table spells it.
  EXPECT_EQ(name, "Process");
  EXPECT_TRUE(manager.IsValid(process));
  EXPECT_EQ(manager.FindObject("Nothing"), nullptr);

  // Instance names match exactly; UTF-16 names come back as UTF-8.
  EXPECT_NE(manager.FindInstance(process, "Beta"), nullptr);
  EXPECT_EQ(manager.FindInstance(process, "beta"), nullptr);
  const PerfInstanceDefinition* cafe = manager.FindInstance(process, "caf\xc3\xa9");
  ASSERT_NE(cafe, nullptr);
  const PerfCounterDefinition* id = manager.FindCounter(process, "id process");
  ASSERT_NE(id, nullptr);
  manager.CounterName(id, name);
  EXPECT_EQ(name, "ID Process");
  EXPECT_EQ(PerfDataManager::Value32(manager.CounterData(cafe, id)), 300u);
  // The name is known and belongs to Memory's counters, but the look-up covers only the given
  // object's own definitions.
  EXPECT_EQ(manager.FindCounter(process, "Available Bytes"), nullptr);

  // An object without instances keeps its values after its definitions.
  const PerfObjectType* memory = manager.FindObject("Memory");
  ASSERT_NE(memory, nullptr);
  EXPECT_EQ(memory->NumInstances, kNoInstances);
  EXPECT_EQ(manager.FindInstance(memory, ""), nullptr);
  const unsigned char* available = manager.CounterData(memory, manager.FindCounter(memory, "Available Bytes"));
  ASSERT_NE(available, nullptr);
  // The value's address is the object's start plus DefinitionLength plus the counter's offset,
  // with no instance definition in between.
  EXPECT_EQ(available, reinterpret_cast<const unsigned char*>(memory) + memory->DefinitionLength +
                           manager.FindCounter(memory, "Available Bytes")->CounterOffset);
  EXPECT_EQ(PerfDataManager::Value32(available), 0x1234u);
}

// Reads everything a caller can ask of a block.
size_t WalkEverything(const kestrin::ProcessManager& manager) {
  std::vector<std::string> objects, names;
  std::vector<kestrin::CounterValue> values;
  manager.GetObjects(objects);
  for (const std::string& object : objects) {
    std::vector<std::string> instances;
    manager.GetInstances(object.c_str(), instances);
    // The empty name makes the inner loop run at least once, so the counters of an object without
    // instances, such as Memory, are read too.
    instances.push_back("");
    for (const std::string& instance : instances) {
      manager.GetCounters(object.c_str(), instance.c_str(), names, values);
      uint32_t value = 0;
      manager.GetPerfData(nullptr, object.c_str(), instance.c_str(), "% Processor Time", &value);
    }
  }
  std::vector<kestrin::ProcessData> list;
  manager.EnumProcesses(list);
  // Neither this name nor the id 999 is in the made-up block, so both searches have to go past
  // every instance instead of stopping early.
  manager.CheckProcessExists(std::string("nobody"));
  manager.CheckProcessExists(999ul);
  return list.size();
}

// Offsets of the made-up block's parts.
struct Layout {
  // Walks the block by its own length fields, so it must be given an undamaged one. Objects follow
  // the block header one after another. In the process object, each instance definition is
  // followed by its counter block, and the next instance starts where that ends.
  explicit Layout(const std::string& bytes) : block(bytes) {
    size_t at = sizeof(PerfDataBlock);
    for (int i = 0; i < 4; ++i) {
      objects[i] = at;
      at += Get<PerfObjectType>(at).TotalByteLength;
    }
    size_t instance = process() + Get<PerfObjectType>(process()).DefinitionLength;
    for (int i = 0; i < 7; ++i) {  // Idle, init, alpha, Beta, Beta, cafe, _Total
      instances[i] = instance;
      size_t counters = instance + Get<PerfInstanceDefinition>(instance).ByteLength;
      counterBlocks[i] = counters;
      instance = counters + Get<PerfCounterBlock>(counters).ByteLength;
    }
  }
  template <class T>
  T Get(size_t at) const {
    T value;
    // Copied rather than read through a cast pointer, because an offset into the string need not
    // be aligned for T.
    std::memcpy(&value, block.data() + at, sizeof value);
    return value;
  }
  size_t process() const { return objects[3]; }
  // The definition of the process object's n-th counter ("ID Process" is 3).
  size_t counter(int n) const { return process() + sizeof(PerfObjectType) + n * sizeof(PerfCounterDefinition); }

  // Only a reference, so the string must outlive the layout. The tests keep the good block
  // unchanged and damage copies of it, which keeps these offsets valid.
  const std::string& block;
  size_t objects[4] = {};
  size_t instances[7] = {};
  size_t counterBlocks[7] = {};
};

template <class T>
void Put(std::string& block, size_t at, T value) {
  // Overwrites bytes in place and never grows the string, so the whole value must fit between at
  // and the end.
  std::memcpy(block.data() + at, &value, sizeof value);
}

TEST_F(MadeUpData, DamagedLengthsAreRefusedWithoutLeavingTheBlock) {
  // A copy, because g_blocks is replaced in each round below.
  const std::string good = g_blocks[0];
  const Layout l(good);
  using Damage = std::function<void(std::string&)>;
  // The bare numbers are byte offsets of fields. In the block header, 20 is the total length, 24
  // the header length and 28 the object count. In an object, 0 is its total length, 4 the
  // definition length, 8 the header length, 32 the counter count and 40 the instance count.
  struct {
    const char* what;
    // Values like 0xFFFFFFF0 also catch sums that wrap: in 32 bits, 0xFFFFFFF0 + 0x20 is 0x10,
    // which would look like a place inside the block.
    Damage damage;
    // The two look-ups are expected separately, because damage to the id counter spoils only the
    // search by id, and damage to alpha's name only the search by name. Damage to the counter
    // block of init, which comes before alpha, hides alpha from both.
    bool alphaByName, alphaById;
  } cases[] = {
      {"block length shorter than its header", [&](std::string& b) { Put<uint32_t>(b, 20, 10); }, false, false},
      {"block header length far out", [&](std::string& b) { Put<uint32_t>(b, 24, 0xFFFFFFF0); }, false, false},
      {"object length far out", [&](std::string& b) { Put<uint32_t>(b, l.objects[0], 0xFFFFFFF0); }, false, false},
      {"object length zero", [&](std::string& b) { Put<uint32_t>(b, l.objects[0], 0); }, false, false},
      {"endless object count",
       [&](std::string& b) {
         Put<uint32_t>(b, 28, UINT32_MAX);
         // The process object is the last one. With length 0 a walk that trusted the endless count
         // would never move past it.
         Put<uint32_t>(b, l.process(), 0);
       },
       true, true},
      {"counter definitions far out", [&](std::string& b) { Put<uint32_t>(b, l.process() + 8, 0xFFFFFFF0); }, true,
       false},
      {"instances far out", [&](std::string& b) { Put<uint32_t>(b, l.process() + 4, 0xFFFFFFF0); }, false, false},
      {"endless counter count",
       [&](std::string& b) {
         Put<uint32_t>(b, l.process() + 32, UINT32_MAX);
         // Counter 8 is the last of the nine, so "ID Process" at 3 is reached before the damage
         // and alpha is still found by id.
         Put<uint32_t>(b, l.counter(8), 0xFFFFFFF0);
       },
       true, true},
      {"counter value far out", [&](std::string& b) { Put<uint32_t>(b, l.counter(3) + 36, 0xFFFFFFFC); }, true, false},
      {"counter wider than its block", [&](std::string& b) { Put<uint32_t>(b, l.counter(3) + 32, 0x7FFFFFFF); }, true,
       false},
      {"endless instance count",
       [&](std::string& b) {
         Put<int32_t>(b, l.process() + 40, INT32_MAX);
         // _Total, the last instance, gets length 0. Alpha stands before it and is still found.
         Put<uint32_t>(b, l.instances[6], 0);
       },
       true, true},
      {"instance name far out", [&](std::string& b) { Put<uint32_t>(b, l.instances[2] + 16, 0xFFFFFFF0); }, false,
       true},
      {"instance name without end",
       [&](std::string& b) {
         // The block fills the reader's whole buffer, and the last name runs
         // into its end.
         b.resize(20000, 'x');
         Put<uint32_t>(b, 20, 20000);
         // The offset counts from the instance itself, so the name starts 6 bytes before the end:
         // three UTF-16 units of filler with no null after them.
         Put<uint32_t>(b, l.instances[6] + 16, static_cast<uint32_t>(20000 - 6 - l.instances[6]));
         Put<uint32_t>(b, l.instances[6] + 20, UINT32_MAX);
       },
       true, true},
      {"counter block length zero", [&](std::string& b) { Put<uint32_t>(b, l.counterBlocks[1], 0); }, false, false},
      {"counter block length far out", [&](std::string& b) { Put<uint32_t>(b, l.counterBlocks[1], 0xFFFFFFF0); }, false,
       false},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    // Each round damages a fresh copy, so the damages don't add up.
    std::string damaged = good;
    c.damage(damaged);
    g_blocks = {damaged};
    kestrin::ProcessManager manager;
    manager.Refresh();
    WalkEverything(manager);
    EXPECT_EQ(manager.CheckProcessExists(std::string("alpha")), c.alphaByName);
    EXPECT_EQ(manager.CheckProcessExists(100ul), c.alphaById);
  }
}

TEST_F(MadeUpData, ACutBlockGivesOnlyWhatLiesBeforeTheCut) {
  const std::string good = g_blocks[0];
  kestrin::ProcessManager manager;
  manager.Refresh();
  const size_t all = WalkEverything(manager);
  ASSERT_EQ(all, 7u);
  // The full block is read before each cut one, so the buffer holds it
  // beyond the cut: only the cut block's own extent may be walked. Whatever
  // ends before the cut is still found.
  const Layout l(good);
  // The end of the last instance's id value. A block cut before this point can't give the last
  // process its id, so fewer than 7 may be listed.
  const size_t lastIdEnd = l.counterBlocks[6] + l.Get<PerfCounterDefinition>(l.counter(3)).CounterOffset + 4;
  size_t previous = 0;
  for (size_t length = 0; length < good.size(); length += 4) {
    std::string cut = good.substr(0, length);
    // The total length occupies bytes 20 to 23, so it can be corrected only if at least 24 bytes
    // are left. Shorter cuts test a header that is itself incomplete.
    if (length >= 24) Put<uint32_t>(cut, 20, static_cast<uint32_t>(length));
    g_blocks = {good, cut};
    // Starts the sequence of blocks again: the first Refresh gets the full block and the second
    // the cut one.
    kestrin_test::g_reads = 0;
    manager.Refresh();
    manager.Refresh();
    size_t listed = WalkEverything(manager);
    // Four more bytes may complete another process but must never lose one that was already
    // listed.
    EXPECT_GE(listed, previous) << length;
    if (length < lastIdEnd) {
      EXPECT_LT(listed, all) << length;
    }
    previous = listed;
  }
  // The longest cut is at most 4 bytes short of the full block and already lists all seven.
  EXPECT_EQ(previous, all);
}

TEST_F(MadeUpData, AnotherComputerIsRefusedClearly) {
  try {
    // The leading backslashes of the network form are not part of the host name in the message.
    PerfDataManager manager("\\\\elsewhere.invalid");
    FAIL() << "no error";
  } catch (const bastrel::SystemError& error) {
    EXPECT_EQ(error.Code(), 53u);
    EXPECT_NE(std::string(error.Message()).find("another computer (elsewhere.invalid)"), std::string::npos)
        << error.Message();
  }
  PerfDataManager manager;
  EXPECT_THROW(manager.SetComputer("elsewhere.invalid"), bastrel::SystemError);
  EXPECT_NO_THROW(manager.SetComputer("localhost"));
}

}  // namespace
}  // namespace perfdata
