/*
 * Exercises the registry through its public calls against real hive files on disk. A fixture gives
 * each test a new temporary folder and points the two hive variables into it, so a test starts
 * with neither file present; small helpers create keys, store text and collect names. Most checks
 * compare the returned Win32 numbers and then read the state back, often through a second handle
 * or the other hive. The tests that need several processes start a separate writer program, which
 * learns the hive paths from the environment, and a few open the hive file with SQLite directly to
 * inspect what was left in it.
 */
#include "platform/registry/registry.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>
#include <spawn.h>
#include <sqlite3.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <atomic>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <stdexcept>
#include <string>
#include <thread>
#include <vector>

// Handed to posix_spawn so that the child processes inherit the hive variables as setenv last set
// them, and so work on the same files as the test.
extern char** environ;

namespace {

namespace fs = std::filesystem;

// Both hives in a fresh folder of their own.
class RegistryTest : public ::testing::Test {
 protected:
  // Only the outer folder is made here. The "user" and "machine" folders below it do not exist
  // yet, so the registry has to create them on the first write, which the tests on missing hives
  // and file modes rely on.
  void SetUp() override {
    // mkdtemp writes the chosen name over the X's, so this must be a writable array and not a
    // pointer to a literal.
    char tmpl[] = "/tmp/regtest.XXXXXX";
    ASSERT_NE(mkdtemp(tmpl), nullptr);
    dir_ = tmpl;
    user_ = dir_ + "/user/registry.db";
    machine_ = dir_ + "/machine/registry.db";
    setenv("CORVANE_USER_HIVE", user_.c_str(), 1);
    setenv("CORVANE_MACHINE_HIVE", machine_.c_str(), 1);
  }
  // Hives that a test places elsewhere below dir_ go with the folder, so such a test needs no
  // cleanup of its own.
  void TearDown() override {
    unsetenv("CORVANE_USER_HIVE");
    unsetenv("CORVANE_MACHINE_HIVE");
    fs::remove_all(dir_);
  }

  // Opens the key when it exists already. The caller owns the handle and closes it. A failure is
  // recorded with EXPECT, since the ASSERT macros cannot be used in a function that returns a
  // value; the test then goes on.
  static HKEY Create(HKEY root, const char* path) {
    HKEY key = nullptr;
    EXPECT_EQ(RegCreateKey(root, path, &key), 0u) << path;
    return key;
  }
  // The stored size counts the terminating zero: "old" is written as 4 bytes.
  static void SetString(HKEY key, const char* name, const std::string& text) {
    EXPECT_EQ(RegSetValueEx(key, name, REG_SZ, reinterpret_cast<const unsigned char*>(text.c_str()),
                            static_cast<uint32_t>(text.size() + 1)),
              0u);
  }
  // A failed read and an empty text both give an empty string, so a test that must tell them apart
  // passes `err`. A value of more than 512 bytes counts as a failure here (234). The buffer starts
  // zeroed, which ends a shorter text even if it was stored without its zero.
  static std::string GetString(HKEY key, const char* name, uint32_t* err = nullptr) {
    char buffer[512] = {};
    uint32_t size = sizeof buffer, type = 0;
    uint32_t e = RegQueryValueEx(key, name, &type, reinterpret_cast<unsigned char*>(buffer), &size);
    if (err != nullptr) *err = e;
    return e == 0 ? std::string(buffer) : std::string();
  }
  // Any error ends the list, not just 259, so a failure shows up as missing names. The buffer has
  // room for the longest name, 255 bytes, and its zero.
  static std::vector<std::string> Subkeys(HKEY key) {
    std::vector<std::string> names;
    char name[300];
    for (uint32_t i = 0; RegEnumKey(key, i, name, sizeof name) == 0; ++i) names.push_back(name);
    return names;
  }
  static std::vector<std::string> ValueNames(HKEY key) {
    std::vector<std::string> names;
    char name[300];
    uint32_t size = sizeof name;
    // `size` has to be reset each round because the call replaces it with the name's length: after
    // "A" it would be 1, and the next name would answer 234.
    for (uint32_t i = 0; RegEnumValue(key, i, name, &size, nullptr, nullptr, nullptr) == 0; ++i, size = sizeof name)
      names.push_back(name);
    return names;
  }
  // A file that cannot be opened reads as an empty string.
  static std::string ReadFile(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    std::stringstream s;
    s << in.rdbuf();
    return s.str();
  }

  std::string dir_, user_, machine_;
};

// Each value is read three ways: size only, with a roomy buffer, and with a buffer one byte too
// small.
TEST_F(RegistryTest, EveryKindKeepsItsBytes) {
  HKEY key = Create(HKEY_CURRENT_USER, "Software\\Kinds");
  struct Case {
    const char* name;
    uint32_t type;
    // Built with explicit lengths below, since the data holds zero bytes that would otherwise cut
    // it short: the multi-string is 'a', 0, 'b', 'c', 0, 0, which makes 6 bytes.
    std::string data;
  } cases[] = {
      {"sz", REG_SZ, std::string("text\0", 5)},
      {"expand", REG_EXPAND_SZ, std::string("%HOME%/x\0", 9)},
      {"multi", REG_MULTI_SZ, std::string("a\0bc\0\0", 6)},
      {"dword", REG_DWORD, std::string("\x19\x00\x00\x00", 4)},
      {"qword", REG_QWORD, std::string("\x01\x02\x03\x04\x05\x06\x07\x08", 8)},
      {"binary", REG_BINARY, std::string("\x00\xff\x01", 3)},
      {"none", REG_NONE, std::string()},
  };
  for (const Case& c : cases)
    ASSERT_EQ(RegSetValueEx(key, c.name, c.type, reinterpret_cast<const unsigned char*>(c.data.data()),
                            static_cast<uint32_t>(c.data.size())),
              0u);
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    // 99 is none of the value kinds, so a call that leaves the type untouched is noticed. Starting
    // from 0 would hide that for REG_NONE.
    uint32_t type = 99, size = 0;
    // Without a buffer: the size only.
    ASSERT_EQ(RegQueryValueEx(key, c.name, &type, nullptr, &size), 0u);
    EXPECT_EQ(type, c.type);
    EXPECT_EQ(size, c.data.size());
    // The four spare bytes show that the size is brought down to the value's real length. They
    // also keep the buffer non-empty for the "none" value, as a null data pointer would turn the
    // read into a size query.
    std::vector<unsigned char> buffer(size + 4, 0xEE);
    size = static_cast<uint32_t>(buffer.size());
    ASSERT_EQ(RegQueryValueEx(key, c.name, &type, buffer.data(), &size), 0u);
    EXPECT_EQ(std::string(reinterpret_cast<char*>(buffer.data()), size), c.data);
    // An empty value has no smaller buffer to try; its size minus one would wrap around to a huge
    // number. For "sz" the call offers 4 bytes, and gets 234 and the needed 5.
    if (!c.data.empty()) {
      size = static_cast<uint32_t>(c.data.size() - 1);
      EXPECT_EQ(RegQueryValueEx(key, c.name, &type, buffer.data(), &size), 234u);
      EXPECT_EQ(size, c.data.size());
    }
  }
  uint32_t size = 0;
  EXPECT_EQ(RegQueryValueEx(key, "missing", nullptr, nullptr, &size), 2u);
  RegCloseKey(key);
}

TEST_F(RegistryTest, NamesIgnoreCaseAndKeepTheirs) {
  HKEY key = Create(HKEY_CURRENT_USER, "Software\\Halvex\\Corvane");
  SetString(key, "Startup File Name", "first");
  SetString(key, "STARTUP FILE NAME", "second");  // the same value
  EXPECT_EQ(GetString(key, "startup file name"), "second");
  // A single entry in the first spelling shows that the second write replaced the data but not the
  // name.
  EXPECT_THAT(ValueNames(key), ::testing::ElementsAre("Startup File Name"));

  HKEY same = nullptr;
  ASSERT_EQ(RegOpenKeyEx(HKEY_CURRENT_USER, "SOFTWARE\\halvex\\CORVANE", 0, KEY_READ, &same), 0u);
  EXPECT_EQ(GetString(same, "Startup file name"), "second");
  HKEY again = Create(HKEY_CURRENT_USER, "software\\HALVEX");  // opens, keeps "Halvex"
  EXPECT_THAT(Subkeys(again), ::testing::ElementsAre("Corvane"));
  HKEY software = nullptr;
  ASSERT_EQ(RegOpenKeyEx(HKEY_CURRENT_USER, "Software", 0, KEY_READ, &software), 0u);
  EXPECT_THAT(Subkeys(software), ::testing::ElementsAre("Halvex"));
  for (HKEY k : {key, same, again, software}) RegCloseKey(k);
}

// The names are created out of order and in mixed case. Plain byte order would give A, B2, a1, b,
// c; ignoring case puts a1 before b, and the shorter of two names with the same start comes first.
TEST_F(RegistryTest, EnumerationIsSortedWithoutCase) {
  HKEY key = Create(HKEY_CURRENT_USER, "Order");
  for (const char* name : {"b", "A", "c", "B2", "a1"}) {
    HKEY sub = Create(key, name);
    RegCloseKey(sub);
    SetString(key, name, name);
  }
  EXPECT_THAT(Subkeys(key), ::testing::ElementsAre("A", "a1", "b", "B2", "c"));
  EXPECT_THAT(ValueNames(key), ::testing::ElementsAre("A", "a1", "b", "B2", "c"));

  char small[2];
  EXPECT_EQ(RegEnumKey(key, 3, small, sizeof small), 234u);  // "B2" needs 3
  // The five subkeys have the indexes 0 to 4, so 5 is past the end and the small buffer does not
  // matter.
  EXPECT_EQ(RegEnumKey(key, 5, small, sizeof small), 259u);
  uint32_t size = sizeof small;
  EXPECT_EQ(RegEnumValue(key, 3, small, &size, nullptr, nullptr, nullptr), 234u);

  uint32_t subkeys = 0, values = 0, longest = 0;
  ASSERT_EQ(RegQueryInfoKey(key, &subkeys, &longest, &values, nullptr, nullptr), 0u);
  EXPECT_EQ(subkeys, 5u);
  EXPECT_EQ(values, 5u);
  EXPECT_EQ(longest, 2u);
  RegCloseKey(key);
}

// Null and "" must reach the same value when writing, reading and deleting, and enumeration
// reports it under the empty name.
TEST_F(RegistryTest, EmptyNameIsTheDefaultValue) {
  HKEY key = Create(HKEY_CURRENT_USER, "Software\\Classes\\.cor");
  SetString(key, nullptr, "CorvaneFile");
  EXPECT_EQ(GetString(key, ""), "CorvaneFile");
  EXPECT_EQ(GetString(key, nullptr), "CorvaneFile");
  EXPECT_THAT(ValueNames(key), ::testing::ElementsAre(""));
  EXPECT_EQ(RegDeleteValue(key, nullptr), 0u);
  uint32_t err = 0;
  GetString(key, "", &err);
  EXPECT_EQ(err, 2u);
  RegCloseKey(key);
}

TEST_F(RegistryTest, DeleteRules) {
  // The handle is to Child, the last key of the path. Del and Del\Parent are made on the way,
  // which gives Parent the subkey that blocks its deletion below.
  HKEY parent = Create(HKEY_CURRENT_USER, "Del\\Parent\\Child");
  RegCloseKey(parent);
  // As on NT: a key with subkeys stays.
  EXPECT_EQ(RegDeleteKey(HKEY_CURRENT_USER, "Del\\Parent"), 5u);
  // Kept open while the key is deleted by its path, so that the calls after it meet a valid handle
  // whose key is gone. That answers 1018, unlike a closed handle, which answers 6.
  HKEY child = nullptr;
  ASSERT_EQ(RegOpenKeyEx(HKEY_CURRENT_USER, "Del\\Parent\\Child", 0, KEY_ALL_ACCESS, &child), 0u);
  SetString(child, "v", "x");
  EXPECT_EQ(RegDeleteKey(HKEY_CURRENT_USER, "del\\parent\\CHILD"), 0u);
  EXPECT_EQ(RegDeleteKey(HKEY_CURRENT_USER, "Del\\Parent\\Child"), 2u);
  // A handle to a key that went away.
  uint32_t err = 0;
  GetString(child, "v", &err);
  EXPECT_EQ(err, 1018u);
  HKEY sub = nullptr;
  EXPECT_EQ(RegCreateKey(child, "again", &sub), 1018u);
  RegCloseKey(child);
  // Recreating the path gives a new, empty key.
  child = Create(HKEY_CURRENT_USER, "Del\\Parent\\Child");
  GetString(child, "v", &err);
  EXPECT_EQ(err, 2u);
  RegCloseKey(child);

  EXPECT_EQ(RegDeleteValue(HKEY_CURRENT_USER, "nothing"), 2u);
  EXPECT_EQ(RegDeleteKey(HKEY_CURRENT_USER, ""), 5u);  // a root stays

  HKEY deep = Create(HKEY_CURRENT_USER, "Del\\Parent\\A\\B\\C");
  SetString(deep, "v", "x");
  RegCloseKey(deep);
  // Takes Parent, the recreated Child and the chain A\B\C along with Del, where RegDeleteKey would
  // have answered 5.
  EXPECT_EQ(RegDeleteTree(HKEY_CURRENT_USER, "Del"), 0u);
  HKEY gone = nullptr;
  EXPECT_EQ(RegOpenKeyEx(HKEY_CURRENT_USER, "Del", 0, KEY_READ, &gone), 2u);
}

TEST_F(RegistryTest, HandlesAndAccess) {
  HKEY key = Create(HKEY_CURRENT_USER, "Access");
  HKEY reader = nullptr;
  ASSERT_EQ(RegOpenKeyEx(HKEY_CURRENT_USER, "Access", 0, KEY_READ, &reader), 0u);
  uint32_t v = 1;
  // KEY_READ (0x20019) lacks the KEY_SET_VALUE bit (0x0002), so this handle may not write although
  // `key`, on the same registry key, may.
  EXPECT_EQ(RegSetValueEx(reader, "x", REG_DWORD, reinterpret_cast<unsigned char*>(&v), 4), 5u);
  EXPECT_EQ(RegSetValueEx(key, "x", REG_DWORD, reinterpret_cast<unsigned char*>(&v), 4), 0u);
  EXPECT_EQ(RegCloseKey(reader), 0u);
  EXPECT_EQ(RegCloseKey(reader), 6u);
  EXPECT_EQ(RegQueryValueEx(reader, "x", nullptr, nullptr, nullptr), 6u);
  EXPECT_EQ(RegCloseKey(HKEY_LOCAL_MACHINE), 0u);  // roots are never closed
  EXPECT_EQ(RegCloseKey(key), 0u);
  // 256 bytes is one more than REG_MAX_NAME, and the name is refused as an invalid parameter (87)
  // rather than as not found (2).
  EXPECT_EQ(RegOpenKeyEx(HKEY_CURRENT_USER, std::string(256, 'k').c_str(), 0, KEY_READ, &key), 87u);
}

TEST_F(RegistryTest, RootsAndComputers) {
  HKEY root = nullptr;
  EXPECT_EQ(RegConnectRegistry("faraway", HKEY_LOCAL_MACHINE, &root), 53u);
  EXPECT_EQ(RegConnectRegistry("\\\\faraway", HKEY_CURRENT_USER, &root), 53u);
  ASSERT_EQ(RegConnectRegistry(nullptr, HKEY_LOCAL_MACHINE, &root), 0u);
  EXPECT_EQ(root, HKEY_LOCAL_MACHINE);
  EXPECT_EQ(RegConnectRegistry("", HKEY_CURRENT_USER, &root), 0u);
  EXPECT_EQ(RegConnectRegistry("localhost", HKEY_CURRENT_USER, &root), 0u);
  // The zeroed array and the size less one keep the name terminated even when gethostname has to
  // cut it.
  char host[256] = {};
  gethostname(host, sizeof host - 1);
  EXPECT_EQ(RegConnectRegistry(host, HKEY_CURRENT_USER, &root), 0u);
  // A predefined root on the local computer can still be refused: HKEY_USERS answers 50.
  EXPECT_EQ(RegConnectRegistry(nullptr, HKEY_USERS, &root), 50u);

  // Performance data comes from a provider, not from a hive.
  uint32_t size = 0;
  EXPECT_EQ(RegQueryValueEx(HKEY_PERFORMANCE_DATA, "Global", nullptr, nullptr, &size), 50u);
  // The lambda captures nothing, so it converts to the plain function pointer the setter takes. It
  // reports the length of the request as the size, so the 6 expected below proves that "Global"
  // was passed through.
  RegSetPerformanceDataProvider([](const char* name, uint32_t* type, unsigned char*, uint32_t* dataSize) -> uint32_t {
    if (type != nullptr) *type = REG_BINARY;
    *dataSize = static_cast<uint32_t>(strlen(name));
    return 0;
  });
  EXPECT_EQ(RegQueryValueEx(HKEY_PERFORMANCE_DATA, "Global", nullptr, nullptr, &size), 0u);
  EXPECT_EQ(size, 6u);
  // The provider belongs to the process and not to a hive, so it is removed here or it would still
  // answer in later tests.
  RegSetPerformanceDataProvider(nullptr);
  HKEY key = nullptr;
  EXPECT_EQ(RegCreateKey(HKEY_PERFORMANCE_DATA, "x", &key), 50u);
}

// To a reader, a hive without a file looks like an empty root: lookups answer 2 and enumeration
// ends at once with 259. Neither the file nor its folder may appear as a side effect.
TEST_F(RegistryTest, ReadingAMissingHiveCreatesNothing) {
  HKEY key = nullptr;
  EXPECT_EQ(RegOpenKeyEx(HKEY_LOCAL_MACHINE, "SYSTEM", 0, KEY_READ, &key), 2u);
  EXPECT_EQ(RegQueryValueEx(HKEY_LOCAL_MACHINE, "x", nullptr, nullptr, nullptr), 2u);
  char name[10];
  EXPECT_EQ(RegEnumKey(HKEY_LOCAL_MACHINE, 0, name, sizeof name), 259u);
  EXPECT_FALSE(fs::exists(machine_));
  EXPECT_FALSE(fs::exists(fs::path(machine_).parent_path()));
}

// The user's hive and folder are open to their owner alone, while the machine's file is also
// readable and writable by its group.
TEST_F(RegistryTest, HiveFilesGetTheirModes) {
  RegCloseKey(Create(HKEY_CURRENT_USER, "a"));
  RegCloseKey(Create(HKEY_LOCAL_MACHINE, "a"));
  struct stat st;
  ASSERT_EQ(stat(user_.c_str(), &st), 0);
  EXPECT_EQ(st.st_mode & 07777, 0600u);
  ASSERT_EQ(stat(fs::path(user_).parent_path().c_str(), &st), 0);
  EXPECT_EQ(st.st_mode & 0777, 0700u);
  ASSERT_EQ(stat(machine_.c_str(), &st), 0);
  EXPECT_EQ(st.st_mode & 0777, 0660u);
}

TEST_F(RegistryTest, AFileThatIsNoHiveIsLeftAlone) {
  fs::create_directories(fs::path(user_).parent_path());
  // The text does not start with SQLite's header, so the file is no database at all. The second
  // case below is a valid database that holds another program's table.
  const std::string junk = "this is not a registry\n" + std::string(5000, 'x');
  std::ofstream(user_, std::ios::binary) << junk;
  // And a database of somebody else's.
  fs::create_directories(fs::path(machine_).parent_path());
  sqlite3* db = nullptr;
  ASSERT_EQ(sqlite3_open(machine_.c_str(), &db), SQLITE_OK);
  ASSERT_EQ(
      sqlite3_exec(db, "CREATE TABLE notes(t TEXT); INSERT INTO notes VALUES('mine');", nullptr, nullptr, nullptr),
      SQLITE_OK);
  sqlite3_close(db);
  // Taken after the database is closed, so that the comparison at the end covers the finished file
  // byte for byte.
  const std::string foreign = ReadFile(machine_);

  for (HKEY root : {HKEY_CURRENT_USER, HKEY_LOCAL_MACHINE}) {
    HKEY key = nullptr;
    EXPECT_EQ(RegCreateKey(root, "Software", &key), 1009u);
    EXPECT_EQ(RegOpenKeyEx(root, "Software", 0, KEY_READ, &key), 1009u);
    uint32_t v = 1;
    EXPECT_EQ(RegSetValueEx(root, "x", REG_DWORD, reinterpret_cast<unsigned char*>(&v), 4), 1009u);
  }
  EXPECT_EQ(ReadFile(user_), junk);
  EXPECT_EQ(ReadFile(machine_), foreign);
  // SQLite keeps a "-wal" file beside a database in write-ahead mode; none may be left next to the
  // rejected file.
  EXPECT_FALSE(fs::exists(user_ + "-wal"));
}

TEST_F(RegistryTest, ClassesRootMergesBothHives) {
  HKEY machine = Create(HKEY_LOCAL_MACHINE, "Software\\Classes\\.cor");
  SetString(machine, nullptr, "MachineFile");
  SetString(machine, "Content Type", "application/x-corvane");
  HKEY machineOnly = Create(HKEY_LOCAL_MACHINE, "Software\\Classes\\CLSID");
  HKEY user = Create(HKEY_CURRENT_USER, "Software\\Classes\\.cor");
  SetString(user, nullptr, "UserFile");
  HKEY userOnly = Create(HKEY_CURRENT_USER, "Software\\Classes\\.abc");

  HKEY merged = nullptr;
  ASSERT_EQ(RegOpenKeyEx(HKEY_CLASSES_ROOT, ".COR", 0, KEY_ALL_ACCESS, &merged), 0u);
  EXPECT_EQ(GetString(merged, nullptr), "UserFile");  // the user's wins
  EXPECT_EQ(GetString(merged, "content type"), "application/x-corvane");
  EXPECT_THAT(ValueNames(merged), ::testing::ElementsAre("", "Content Type"));
  // The .cor key exists in both hives but is listed once, and the names of the two hives are
  // sorted together.
  EXPECT_THAT(Subkeys(HKEY_CLASSES_ROOT), ::testing::ElementsAre(".abc", ".cor", "CLSID"));

  // A value goes to the user's key when there is one, else to the machine's.
  SetString(merged, "Extra", "u");
  EXPECT_EQ(GetString(user, "Extra"), "u");
  HKEY clsid = nullptr;
  ASSERT_EQ(RegOpenKeyEx(HKEY_CLASSES_ROOT, "CLSID", 0, KEY_ALL_ACCESS, &clsid), 0u);
  SetString(clsid, "Extra", "m");
  EXPECT_EQ(GetString(machineOnly, "Extra"), "m");
  // New keys are made in the machine hive.
  HKEY made = Create(clsid, "{0001}\\InprocServer32");
  SetString(made, nullptr, "/usr/lib/corvane/plugin.so");
  HKEY check = nullptr;
  ASSERT_EQ(RegOpenKeyEx(HKEY_LOCAL_MACHINE, "Software\\Classes\\CLSID\\{0001}\\InprocServer32", 0, KEY_READ, &check),
            0u);
  EXPECT_EQ(GetString(check, ""), "/usr/lib/corvane/plugin.so");

  EXPECT_EQ(RegDeleteKey(HKEY_CLASSES_ROOT, "CLSID\\{0001}"), 5u);  // has a subkey
  EXPECT_EQ(RegDeleteTree(HKEY_CLASSES_ROOT, "CLSID\\{0001}"), 0u);
  // Removing just the user's key would uncover the machine's key of the same name, and the open
  // below would still succeed.
  EXPECT_EQ(RegDeleteKey(HKEY_CLASSES_ROOT, ".cor"), 0u);  // from both hives
  HKEY gone = nullptr;
  EXPECT_EQ(RegOpenKeyEx(HKEY_CLASSES_ROOT, ".cor", 0, KEY_READ, &gone), 2u);
  for (HKEY k : {machine, machineOnly, user, userOnly, merged, clsid, made, check}) RegCloseKey(k);
}

// Four threads race to create the same five keys, but each value name holds the thread and the
// step, so no write replaces another. The total must be 4 x 50 = 200, or 40 values in each key.
TEST_F(RegistryTest, ThreadsOfOneProcessShareAHive) {
  std::vector<std::thread> threads;
  for (int t = 0; t < 4; ++t)
    threads.emplace_back([t] {
      for (int i = 0; i < 50; ++i) {
        HKEY key = nullptr;
        std::string path = "Threads\\K" + std::to_string(i % 5);
        ASSERT_EQ(RegCreateKey(HKEY_CURRENT_USER, path.c_str(), &key), 0u);
        uint32_t v = static_cast<uint32_t>(i);
        std::string name = "t" + std::to_string(t) + "-" + std::to_string(i);
        ASSERT_EQ(RegSetValueEx(key, name.c_str(), REG_DWORD, reinterpret_cast<unsigned char*>(&v), 4), 0u);
        RegCloseKey(key);
      }
    });
  for (auto& th : threads) th.join();
  uint32_t total = 0;
  for (int k = 0; k < 5; ++k) {
    HKEY key = nullptr;
    ASSERT_EQ(RegOpenKeyEx(HKEY_CURRENT_USER, ("Threads\\K" + std::to_string(k)).c_str(), 0, KEY_READ, &key), 0u);
    uint32_t values = 0;
    ASSERT_EQ(RegQueryInfoKey(key, nullptr, nullptr, &values, nullptr, nullptr), 0u);
    total += values;
    RegCloseKey(key);
  }
  EXPECT_EQ(total, 200u);
}

// Two writer processes fill the same 20 keys at once. Value "one-23", for example, must be found
// in K3 (23 % 20) and hold 23.
TEST_F(RegistryTest, TwoProcessesWritingOneHiveLoseNothing) {
  constexpr int kCount = 400;
  int gate[2];
  ASSERT_EQ(pipe(gate), 0);
  posix_spawn_file_actions_t actions;
  posix_spawn_file_actions_init(&actions);
  posix_spawn_file_actions_adddup2(&actions, gate[0], 0);
  // A reader sees the end of the pipe only when every copy of its write end is closed. A child
  // that kept its own copy would hold the gate shut for itself.
  posix_spawn_file_actions_addclose(&actions, gate[1]);
  std::vector<pid_t> children;
  for (const char* name : {"one", "two"}) {
    std::string count = std::to_string(kCount);
    char* argv[] = {const_cast<char*>(REGISTRY_TEST_WRITER), const_cast<char*>(name), count.data(), nullptr};
    pid_t pid = 0;
    ASSERT_EQ(posix_spawn(&pid, REGISTRY_TEST_WRITER, &actions, nullptr, argv, environ), 0);
    children.push_back(pid);
  }
  posix_spawn_file_actions_destroy(&actions);
  close(gate[0]);
  close(gate[1]);  // both start now
  for (pid_t pid : children) {
    int status = 0;
    ASSERT_EQ(waitpid(pid, &status, 0), pid);
    EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << "writer failed: " << status;
  }

  for (int i = 0; i < kCount; ++i) {
    HKEY key = nullptr;
    std::string path = "Stress\\Shared\\K" + std::to_string(i % 20);
    ASSERT_EQ(RegOpenKeyEx(HKEY_LOCAL_MACHINE, path.c_str(), 0, KEY_READ, &key), 0u);
    for (const char* name : {"one", "two"}) {
      std::string value = std::string(name) + "-" + std::to_string(i);
      // 0xFFFFFFFF is outside the range of `i`, so a read that leaves the number untouched cannot
      // pass.
      uint32_t v = 0xFFFFFFFF, size = 4, type = 0;
      ASSERT_EQ(RegQueryValueEx(key, value.c_str(), &type, reinterpret_cast<unsigned char*>(&v), &size), 0u) << value;
      EXPECT_EQ(type, REG_DWORD);
      EXPECT_EQ(v, static_cast<uint32_t>(i));
    }
    RegCloseKey(key);
  }
  HKEY stress = nullptr;
  ASSERT_EQ(RegOpenKeyEx(HKEY_LOCAL_MACHINE, "Stress\\Shared", 0, KEY_READ, &stress), 0u);
  EXPECT_EQ(Subkeys(stress).size(), 20u);  // made by both, once each
  RegCloseKey(stress);

  // Opened read-only and without the registry, to let SQLite itself confirm that the concurrent
  // writes left a sound file.
  sqlite3* db = nullptr;
  ASSERT_EQ(sqlite3_open_v2(machine_.c_str(), &db, SQLITE_OPEN_READONLY, nullptr), SQLITE_OK);
  sqlite3_stmt* stmt = nullptr;
  ASSERT_EQ(sqlite3_prepare_v2(db, "PRAGMA integrity_check", -1, &stmt, nullptr), SQLITE_OK);
  ASSERT_EQ(sqlite3_step(stmt), SQLITE_ROW);
  EXPECT_STREQ(reinterpret_cast<const char*>(sqlite3_column_text(stmt, 0)), "ok");
  sqlite3_finalize(stmt);
  sqlite3_close(db);
}

TEST_F(RegistryTest, ATransactionKeepsAllOrNothing) {
  HKEY before = Create(HKEY_CURRENT_USER, "Before");
  SetString(before, "v", "old");
  // Builds the function to run, with the result it is to return. `result` is captured by value
  // because the returned function outlives this call and a reference to the parameter would
  // dangle; `before` belongs to the test and may be captured by reference.
  auto changeBoth = [&](uint32_t result) {
    return [&, result]() -> uint32_t {
      HKEY a = Create(HKEY_CURRENT_USER, "T\\A");
      SetString(a, "x", "1");
      HKEY seen = nullptr;  // the transaction reads its own changes
      EXPECT_EQ(RegOpenKeyEx(HKEY_CURRENT_USER, "T\\A", 0, KEY_READ, &seen), 0u);
      EXPECT_EQ(GetString(seen, "x"), "1");
      EXPECT_EQ(RegDeleteKey(HKEY_CURRENT_USER, "T"), 5u);  // a failing call undoes only itself
      HKEY b = Create(HKEY_LOCAL_MACHINE, "T\\B");          // makes the machine hive and its tables
      SetString(b, "y", "2");
      // Succeeds only while "v" exists, so the later runs of this function also check that the
      // earlier ones were undone.
      EXPECT_EQ(RegDeleteValue(before, "v"), 0u);
      for (HKEY k : {a, seen, b}) RegCloseKey(k);
      return result;
    };
  };

  EXPECT_EQ(RegRunTransaction(changeBoth(87)), 87u);
  // All changes are made before the exception is thrown. It must reach the caller unchanged, with
  // both hives rolled back.
  EXPECT_THROW(RegRunTransaction([&]() -> uint32_t {
                 changeBoth(0)();
                 throw std::runtime_error("stop");
               }),
               std::runtime_error);
  HKEY gone = nullptr;
  EXPECT_EQ(RegOpenKeyEx(HKEY_CURRENT_USER, "T", 0, KEY_READ, &gone), 2u);
  EXPECT_EQ(RegOpenKeyEx(HKEY_LOCAL_MACHINE, "T", 0, KEY_READ, &gone), 2u);
  EXPECT_EQ(GetString(before, "v"), "old");
  // The machine hive's tables went with the transaction and come back.
  HKEY later = Create(HKEY_LOCAL_MACHINE, "Later");
  SetString(later, "z", "3");
  EXPECT_EQ(GetString(later, "z"), "3");
  RegCloseKey(later);

  EXPECT_EQ(RegRunTransaction(changeBoth(0)), 0u);
  HKEY a = nullptr, b = nullptr;
  ASSERT_EQ(RegOpenKeyEx(HKEY_CURRENT_USER, "T\\A", 0, KEY_READ, &a), 0u);
  ASSERT_EQ(RegOpenKeyEx(HKEY_LOCAL_MACHINE, "T\\B", 0, KEY_READ, &b), 0u);
  EXPECT_EQ(GetString(a, "x"), "1");
  EXPECT_EQ(GetString(b, "y"), "2");
  uint32_t err = 0;
  GetString(before, "v", &err);
  EXPECT_EQ(err, 2u);
  for (HKEY k : {a, b, before}) RegCloseKey(k);
}

// A second thread reads through the same handle while the transaction holds the hive. It must wait
// and then see the committed text, never the old one.
TEST_F(RegistryTest, OtherThreadsWaitForATransaction) {
  HKEY key = Create(HKEY_CURRENT_USER, "Shared");
  SetString(key, "v", "old");
  std::atomic<bool> readerDone{false};
  std::string seen;
  // Declared outside the transaction because it can be joined only after the commit: joined
  // inside, it would wait for the hive while the transaction waits for it.
  std::thread reader;
  EXPECT_EQ(RegRunTransaction([&]() -> uint32_t {
              SetString(key, "v", "new");
              reader = std::thread([&] {
                seen = GetString(key, "v");
                readerDone = true;
              });
              // The reader cannot get in while the transaction runs; it has
              // had ample time to try by the time the hive is written again.
              for (int i = 0; i < 50; ++i) SetString(key, ("n" + std::to_string(i)).c_str(), "x");
              EXPECT_FALSE(readerDone.load());
              return 0;
            }),
            0u);
  reader.join();
  EXPECT_EQ(seen, "new");
  RegCloseKey(key);
}

// The writer program with arguments: its exit status (128 + the signal when
// killed) and what it printed.
std::pair<int, std::string> RunWriter(const std::vector<std::string>& args) {
  int out[2];
  if (pipe(out) != 0) return {-1, ""};
  posix_spawn_file_actions_t actions;
  posix_spawn_file_actions_init(&actions);
  // The writer's standard output goes into the pipe.
  posix_spawn_file_actions_adddup2(&actions, out[1], 1);
  posix_spawn_file_actions_addclose(&actions, out[0]);
  std::vector<char*> argv{const_cast<char*>(REGISTRY_TEST_WRITER)};
  for (const std::string& a : args) argv.push_back(const_cast<char*>(a.c_str()));
  argv.push_back(nullptr);
  pid_t pid = 0;
  const int spawned = posix_spawn(&pid, REGISTRY_TEST_WRITER, &actions, nullptr, argv.data(), environ);
  posix_spawn_file_actions_destroy(&actions);
  // The parent's copy of the write end must be closed before the loop below, or read would wait
  // for more output even after the child has ended.
  close(out[1]);
  std::string text;
  char buffer[256];
  // Reads to the end before waiting for the child. The other way round, a child that fills the
  // pipe would block and never exit.
  for (ssize_t n; (n = read(out[0], buffer, sizeof buffer)) > 0;) text.append(buffer, static_cast<size_t>(n));
  close(out[0]);
  // Checked only after the pipe is cleaned up. With no child there is no writer left, so the loop
  // above has ended at once.
  if (spawned != 0) return {-1, ""};
  int status = 0;
  waitpid(pid, &status, 0);
  return {WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status), text};
}

// A transaction over both hives is one, also when its process dies between
// the two files' commits: the next process that opens the user's hive finds
// both as they were before, or both changed, never one of each.
TEST_F(RegistryTest, AKilledTransactionOverBothHivesLeavesBothOrNeither) {
  const std::string before = "user old x (no key) machine old (no key)\n";
  const std::string after = "user new (none) 1 machine new 1\n";
  const std::pair<int, std::string> cases[] = {
      {1, before},  // the user's hive committed, the machine's not
      {2, after},   // both committed, what records the transaction not yet removed
      {0, after},
  };
  for (const auto& [stage, expected] : cases) {
    SCOPED_TRACE(stage);
    // Each stage gets hives of its own, so what one stopped import leaves behind cannot affect the
    // next. The folder lies in dir_ and is removed with it.
    const std::string folder = dir_ + "/stage" + std::to_string(stage);
    setenv("CORVANE_USER_HIVE", (folder + "/user.db").c_str(), 1);
    setenv("CORVANE_MACHINE_HIVE", (folder + "/machine.db").c_str(), 1);
    ASSERT_EQ(RunWriter({"setup"}).first, 0);
    // A stopped import ends with exit status 9, not by signal 9, which RunWriter would report as
    // 137.
    EXPECT_EQ(RunWriter({"import", std::to_string(stage)}).first, stage == 0 ? 0 : 9);
    EXPECT_EQ(RunWriter({"dump"}).second, expected);
    // Settled once: nothing is left pending, and it stays so.
    EXPECT_EQ(RunWriter({"dump"}).second, expected);
    sqlite3* db = nullptr;
    ASSERT_EQ(sqlite3_open_v2((folder + "/user.db").c_str(), &db, SQLITE_OPEN_READONLY, nullptr), SQLITE_OK);
    sqlite3_stmt* stmt = nullptr;
    // The table may be absent, in which case the statement cannot be prepared and nothing is
    // pending. `stmt` is then null, which sqlite3_finalize accepts.
    if (sqlite3_prepare_v2(db, "SELECT count(*) FROM pending", -1, &stmt, nullptr) == SQLITE_OK) {
      ASSERT_EQ(sqlite3_step(stmt), SQLITE_ROW);
      EXPECT_EQ(sqlite3_column_int(stmt, 0), 0);
    }
    sqlite3_finalize(stmt);
    sqlite3_close(db);
  }
}

}  // namespace
