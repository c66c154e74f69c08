/*
 * Exercises RegistryKey and KeyHandle on a registry stored under a temporary directory, so that a
 * test starts from nothing. The fixture sets two environment variables to paths in that directory
 * before the test body makes its first key, and removes the directory afterwards. Tests write
 * through one call, read back through another, and compare the numeric code of the SystemError
 * that a failing call throws. The last two tests replace the performance data source with a fake
 * whose static state they set up before each read.
 */
#include "system/registry_key.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>
#include <unistd.h>

#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <vector>

#include "system/system_error.h"

namespace {

namespace fs = std::filesystem;
using bastrel::KeyHandle;
using bastrel::RegistryKey;
using bastrel::SystemError;

class RegistryKeyTest : public ::testing::Test {
 protected:
  void SetUp() override {
    // mkdtemp writes the real name over the X's, so this has to be a writable array and not a
    // pointer to a literal.
    char tmpl[] = "/tmp/regkey.XXXXXX";
    ASSERT_NE(mkdtemp(tmpl), nullptr);
    dir_ = tmpl;
    setenv("CORVANE_USER_HIVE", (dir_ + "/user.db").c_str(), 1);
    setenv("CORVANE_MACHINE_HIVE", (dir_ + "/machine.db").c_str(), 1);
  }
  void TearDown() override {
    unsetenv("CORVANE_USER_HIVE");
    unsetenv("CORVANE_MACHINE_HIVE");
    // The provider is set by a free function and not on a key object, so it would outlive the test
    // that installed it.
    RegSetPerformanceDataProvider(nullptr);
    fs::remove_all(dir_);
  }
  std::string dir_;
};

// The code a call throws, or 0.
template <typename F>
uint32_t CodeOf(F f) {
  // Other exception types pass through, and gtest reports them as a failure of the calling test.
  try {
    f();
  } catch (const SystemError& e) {
    return e.Code();
  }
  return 0;
}

TEST_F(RegistryKeyTest, MissingValuesAndKeysThrowNotFound) {
  RegistryKey key(HKEY_CURRENT_USER, nullptr, "Software\\Halvex\\Corvane");
  // 77 here and "kept" below are marks: a failed read must leave the caller's variable as it was.
  uint32_t value = 77;
  EXPECT_EQ(CodeOf([&] { key.GetValue(nullptr, "Port", value); }), 2u);
  EXPECT_EQ(value, 77u);
  EXPECT_EQ(CodeOf([&] { key.GetValue("Nowhere", "Port", value); }), 2u);
  std::string text = "kept";
  EXPECT_EQ(CodeOf([&] { key.GetValue("Program", "x", text); }), 2u);
  EXPECT_EQ(text, "kept");
  // The first check has shown that this same call throws, so the block only has to compare the
  // text.
  try {
    key.GetValue(nullptr, "Port", value);
  } catch (const SystemError& e) {
    EXPECT_STREQ(e.Message(), "The system cannot find the file specified.");
  }
}

TEST_F(RegistryKeyTest, TypedWritesAndReads) {
  RegistryKey key(HKEY_CURRENT_USER, "", "Software\\Halvex\\Corvane");
  key.SetValue("Connections", "SmtpPort", uint32_t{25});
  key.SetValue("Connections", "SmtpAddress", "mail.example.org");
  // The zero in the middle shows that binary data is kept by its length of 3 and does not end at a
  // zero byte.
  const unsigned char bytes[] = {1, 0, 2};
  key.SetValue("Connections", "Blob", bytes, 3);
  key.SetValue("Empty", "");
  key.SetValue("Long", std::string(300, 'x').c_str());

  uint32_t port = 0;
  key.GetValue("Connections", "SmtpPort", port);
  EXPECT_EQ(port, 25u);
  std::string text;
  key.GetValue("Connections", "SmtpAddress", text);
  EXPECT_EQ(text, "mail.example.org");
  key.GetValue("Long", text);  // beyond the 260 bytes of a first read
  EXPECT_EQ(text, std::string(300, 'x'));
  // Starting from other text shows that an empty value replaces the old contents.
  text = "old";
  key.GetValue("Empty", text);
  EXPECT_EQ(text, "");

  // The REG_SZ size counts the terminating zero; a DWORD is 4 bytes.
  bastrel::HeapMemory buffer;
  EXPECT_EQ(key.GetValue("Connections", "SmtpAddress", buffer), static_cast<uint32_t>(REG_SZ));
  // 16 characters and the zero make 17.
  EXPECT_EQ(buffer.GetSize(), strlen("mail.example.org") + 1);
  EXPECT_EQ(key.GetValue("Connections", "Blob", buffer), static_cast<uint32_t>(REG_BINARY));
  ASSERT_EQ(buffer.GetSize(), 3u);
  EXPECT_EQ(memcmp(buffer.Data(), bytes, 3), 0);
  std::string raw;
  EXPECT_EQ(key.GetRawValue("Connections", "SmtpPort", raw), static_cast<uint32_t>(REG_DWORD));
  // 25 is 0x19, stored lowest byte first. The length 4 must be given, because a string built from
  // the literal alone would end at its first zero byte.
  EXPECT_EQ(raw, std::string("\x19\0\0\0", 4));

  // Just the first byte is written, while the raw read below expects zeros in the other three, so
  // the test relies on a block that starts out zeroed.
  bastrel::HeapMemory four(4, true);
  four.Data()[0] = 0xAB;
  key.SetValue(nullptr, "FromHeap", four);
  EXPECT_EQ(key.GetRawValue(nullptr, "FromHeap", raw), static_cast<uint32_t>(REG_BINARY));
  EXPECT_EQ(raw, std::string("\xAB\0\0\0", 4));
  key.SetKeyValue("Direct", "on the key");
  key.GetValue("Direct", text);
  EXPECT_EQ(text, "on the key");
}

TEST_F(RegistryKeyTest, AValueOfAnotherKindIsAnError) {
  RegistryKey key(HKEY_CURRENT_USER, nullptr, "Kinds");
  // With its ending zero "25" takes 3 bytes and would fit in a 4-byte number, while "2500000"
  // takes 8 and would not. Both must give 13, so the kind has to decide and not the size.
  key.SetValue(nullptr, "Text", "25");
  key.SetValue(nullptr, "LongText", "2500000");
  key.SetValue(nullptr, "Number", uint32_t{25});
  uint32_t value = 5;
  EXPECT_EQ(CodeOf([&] { key.GetValue(nullptr, "Text", value); }), 13u);
  EXPECT_EQ(CodeOf([&] { key.GetValue(nullptr, "LongText", value); }), 13u);
  EXPECT_EQ(value, 5u);
  std::string text = "kept";
  EXPECT_EQ(CodeOf([&] { key.GetValue("Number", text); }), 13u);
  EXPECT_EQ(text, "kept");
}

TEST_F(RegistryKeyTest, EnumerationAppendsInNameOrder) {
  RegistryKey key(HKEY_CURRENT_USER, nullptr, "Enum");
  // The names that sort last are created first, so a listing in creation order would fail.
  // Creating Alpha\Deep also makes Alpha, and Deep must not appear because it is not a direct
  // subkey.
  key.CreateSubkey("beta");
  key.CreateSubkey("Alpha\\Deep");
  key.SetValue(nullptr, "zed", "1");
  key.SetValue(nullptr, "Ant", "1");
  std::vector<std::string> names{"first"};
  key.EnumKey(nullptr, names);
  EXPECT_THAT(names, ::testing::ElementsAre("first", "Alpha", "beta"));
  names.clear();
  key.EnumVal(nullptr, names);
  EXPECT_THAT(names, ::testing::ElementsAre("Ant", "zed"));
  // A key without subkeys leaves the array as it was.
  names = {"x"};
  key.EnumKey("beta", names);
  EXPECT_THAT(names, ::testing::ElementsAre("x"));
  EXPECT_EQ(CodeOf([&] { key.EnumKey("missing", names); }), 2u);
}

TEST_F(RegistryKeyTest, DeletingKeysAndValues) {
  RegistryKey key(HKEY_CURRENT_USER, nullptr, "Del");
  key.CreateSubkey("Parent\\Child");
  key.SetValue(nullptr, "v", "1");
  // A key that still has a subkey is refused with 5, so the child has to go first.
  EXPECT_EQ(CodeOf([&] { key.DeleteKey("Parent"); }), 5u);
  key.DeleteKey("Parent\\Child");
  key.DeleteKey("Parent");
  EXPECT_EQ(CodeOf([&] { key.OpenKey("Parent", false); }), 2u);
  key.DeleteValue("v");
  EXPECT_EQ(CodeOf([&] { key.DeleteValue("v"); }), 2u);
}

TEST_F(RegistryKeyTest, ConnectingToComputers) {
  EXPECT_EQ(CodeOf([] { RegistryKey key(HKEY_LOCAL_MACHINE, "faraway", "SYSTEM"); }), 53u);
  EXPECT_EQ(CodeOf([] { RegistryKey key(HKEY_LOCAL_MACHINE, "\\\\faraway", nullptr); }), 53u);
  try {
    RegistryKey key(HKEY_CURRENT_USER, "faraway", nullptr);
    FAIL() << "a remote computer was accepted";
  } catch (const SystemError& e) {
    EXPECT_STREQ(e.Message(), "The network path was not found.");
  }
  // gethostname may leave a cut name without an ending zero; the last byte, kept out of its reach,
  // supplies one.
  char host[256] = {};
  gethostname(host, sizeof host - 1);
  // The machine's own name, an empty name and no name must lead to the same store: the value
  // written here is read back through the other two.
  RegistryKey local(HKEY_CURRENT_USER, host, "Software");
  local.SetValue(nullptr, "x", "y");
  RegistryKey empty(HKEY_CURRENT_USER, "", "Software");
  std::string text;
  empty.GetValue("x", text);
  EXPECT_EQ(text, "y");
  RegistryKey root(HKEY_CURRENT_USER);
  root.GetValue("Software", "x", text);
  EXPECT_EQ(text, "y");
}

TEST_F(RegistryKeyTest, TheLastHandleClosesTheKey) {
  HKEY raw = nullptr;
  ASSERT_EQ(RegCreateKey(HKEY_CURRENT_USER, "Handles", &raw), 0u);
  {
    KeyHandle first(raw);
    {
      // Three holders share the handle inside this block. Two of them end with it, and the key
      // must stay open for first.
      KeyHandle second(first);
      RegistryKey key(second);
      key.SetKeyValue("v", "1");
    }
    EXPECT_EQ(RegQueryValueEx(raw, "v", nullptr, nullptr, nullptr), 0u);  // still open
  }
  EXPECT_EQ(RegQueryValueEx(raw, "v", nullptr, nullptr, nullptr), 6u);  // closed
  // A call can open a key straight into a holder.
  KeyHandle slot;
  // The holder serves here as the place to write the new handle, and in the query below as the
  // handle itself.
  ASSERT_EQ(RegOpenKeyEx(HKEY_CURRENT_USER, "Handles", 0, KEY_READ, slot), 0u);
  EXPECT_TRUE(slot.IsValid());
  EXPECT_EQ(RegQueryValueEx(slot, "v", nullptr, nullptr, nullptr), 0u);
  // The roots are never closed.
  { KeyHandle root(HKEY_LOCAL_MACHINE); }
  { KeyHandle perf(HKEY_PERFORMANCE_DATA); }
  RegistryKey machine(HKEY_LOCAL_MACHINE);
  machine.SetValue("Software", "x", "1");
}

// Performance data: a source whose block grows and that is busy at first.
struct PerfSource {
  // The provider is a plain function without a context argument, so its state is static and
  // carries over from one test to the next.
  static inline uint32_t needed = 0;
  static inline int busyLeft = 0;
  static inline std::vector<uint32_t> offered;
  static uint32_t Query(const char*, uint32_t* type, unsigned char* data, uint32_t* size) {
    // Recorded before the branches, so busy and too-small attempts are counted as well.
    offered.push_back(*size);
    if (busyLeft > 0) {
      --busyLeft;
      return 170;
    }
    if (*size < needed) {
      *size = 1;  // a size that must not be trusted
      return 234;
    }
    memset(data, 0x5A, needed);
    *size = needed;
    if (type != nullptr) *type = REG_BINARY;
    return 0;
  }
};

TEST_F(RegistryKeyTest, PerformanceDataGrowsByDoubling) {
  RegSetPerformanceDataProvider(&PerfSource::Query);
  RegistryKey perf(HKEY_PERFORMANCE_DATA);
  EXPECT_TRUE(perf.IsPerformanceData());
  PerfSource::needed = 5000;
  PerfSource::busyLeft = 0;
  PerfSource::offered.clear();
  bastrel::HeapMemory buffer;
  // For 5000 bytes the sizes 1024, 2048 and 4096 are refused and 8192 fits. Had the reader used
  // the size of 1 that comes with a refusal, the sequence would differ. The buffer keeps its full
  // 8192 bytes, and index 4999 is the last one the source filled.
  EXPECT_EQ(perf.GetValue(nullptr, "Global", buffer), static_cast<uint32_t>(REG_BINARY));
  EXPECT_THAT(PerfSource::offered, ::testing::ElementsAre(1024u, 2048u, 4096u, 8192u));
  EXPECT_EQ(buffer.GetSize(), 8192u);
  EXPECT_EQ(buffer.Data()[4999], 0x5A);

  // Busy twice, then the same buffer fits at once.
  PerfSource::busyLeft = 2;
  PerfSource::offered.clear();
  perf.GetValue(nullptr, "Global", buffer);
  // Reading starts at the size the buffer already has, and a busy answer repeats the call without
  // growing it: two busy answers and one success.
  EXPECT_THAT(PerfSource::offered, ::testing::ElementsAre(8192u, 8192u, 8192u));
}

TEST_F(RegistryKeyTest, PerformanceDataBusyForGoodGivesUp) {
  RegSetPerformanceDataProvider(&PerfSource::Query);
  RegistryKey perf(HKEY_PERFORMANCE_DATA);
  // Far more busy answers than the reader has retries, so it must stop by itself and pass on the
  // source's code.
  PerfSource::busyLeft = 100;
  PerfSource::offered.clear();
  bastrel::HeapMemory buffer;
  EXPECT_EQ(CodeOf([&] { perf.GetValue(nullptr, "Global", buffer); }), 170u);
  EXPECT_EQ(PerfSource::offered.size(), 6u);  // the first and five retries
  // Without a source the request is not supported.
  RegSetPerformanceDataProvider(nullptr);
  EXPECT_EQ(CodeOf([&] { perf.GetValue(nullptr, "Global", buffer); }), 50u);
}

}  // namespace
