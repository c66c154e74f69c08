/*
 * Checks the .reg text export and import, both by calling regtext in this process and by running
 * corvane-reg as a child. The fixture points two environment variables at hive files in a new
 * temporary folder; the library reads them here and the child inherits them, so both work on the
 * same hives. A test usually seeds values with Set, exports or imports, and reads the outcome with
 * Get. Several tests make an import fail or kill it partway, to hold it to the rule that a file is
 * applied whole or not at all.
 */
#include "core/model/reg_text.h"

#include <fcntl.h>
#include <gmock/gmock.h>
#include <gtest/gtest.h>
#include <signal.h>
#include <spawn.h>
#include <sqlite3.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include "tests/support/wait_for.h"

// Handed to posix_spawn so that the child sees the hive paths set with setenv.
extern char** environ;

namespace {

namespace fs = std::filesystem;

// The hive paths are process-wide environment variables, so tests of this fixture must not run at
// the same time in one process.
class RegToolTest : public ::testing::Test {
 protected:
  void SetUp() override {
    // mkdtemp writes the final name into this array, so it must be writable and cannot be a string
    // literal.
    char tmpl[] = "/tmp/regtool.XXXXXX";
    ASSERT_NE(mkdtemp(tmpl), nullptr);
    dir_ = tmpl;
    UseHive("first");
  }
  void TearDown() override {
    unsetenv("CORVANE_USER_HIVE");
    unsetenv("CORVANE_MACHINE_HIVE");
    fs::remove_all(dir_);
  }
  // Only changes the paths; the files of the earlier name stay on disk as they are. A name not
  // used before therefore gives empty hives, which the round trip uses for its import.
  void UseHive(const std::string& name) {
    setenv("CORVANE_USER_HIVE", (dir_ + "/" + name + "-user.db").c_str(), 1);
    setenv("CORVANE_MACHINE_HIVE", (dir_ + "/" + name + "-machine.db").c_str(), 1);
  }
  // Stores exactly data.size() bytes and adds no terminator, so a caller that wants one counts it
  // in: std::string("default\0", 8) is seven letters and the zero. A null name sets the key's
  // default value.
  static void Set(const char* path, const char* name, uint32_t type, const std::string& data) {
    HKEY key = nullptr;
    ASSERT_EQ(RegCreateKey(HKEY_CURRENT_USER, path, &key), 0u);
    ASSERT_EQ(RegSetValueEx(key, name, type, reinterpret_cast<const unsigned char*>(data.data()),
                            static_cast<uint32_t>(data.size())),
              0u);
    RegCloseKey(key);
  }
  // Returns the error code on failure, otherwise 0x100 plus the value's type, so one comparison
  // checks both: a REG_SZ that was found gives 0x101, a missing key or value gives 2. On failure
  // data keeps what it held before.
  static uint32_t Get(const char* path, const char* name, std::string& data) {
    HKEY key = nullptr;
    uint32_t err = RegOpenKeyEx(HKEY_CURRENT_USER, path, 0, KEY_READ, &key);
    if (err != 0) return err;
    char buffer[4096];
    uint32_t size = sizeof buffer, type = 0;
    err = RegQueryValueEx(key, name, &type, reinterpret_cast<unsigned char*>(buffer), &size);
    RegCloseKey(key);
    if (err == 0) data.assign(buffer, size);
    return err != 0 ? err : 0x100 + type;
  }
  // Runs corvane-reg; its standard error goes to `err`.
  int Tool(std::vector<std::string> args, std::string* err = nullptr) {
    std::string errFile = dir_ + "/stderr";
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    // Descriptor 2 goes to a file that is emptied on every run, so err holds the messages of this
    // run alone.
    posix_spawn_file_actions_addopen(&actions, 2, errFile.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
    args.insert(args.begin(), CORVANE_REG);
    std::vector<char*> argv;
    // These pointers lead into the strings of args, so the program name has to be inserted before
    // this loop; a later insert would move the strings and leave the pointers dangling.
    for (auto& a : args) argv.push_back(a.data());
    argv.push_back(nullptr);
    pid_t pid = 0;
    EXPECT_EQ(posix_spawn(&pid, CORVANE_REG, &actions, nullptr, argv.data(), environ), 0);
    posix_spawn_file_actions_destroy(&actions);
    int status = 0;
    waitpid(pid, &status, 0);
    if (err != nullptr) *err = Read(errFile);
    // -1 stands for a child ended by a signal and cannot be mistaken for one of the tool's exit
    // codes 0, 1 and 2.
    return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
  }
  static std::string Read(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    std::stringstream s;
    s << in.rdbuf();
    return s.str();
  }
  static void Write(const std::string& path, const std::string& text) { std::ofstream(path, std::ios::binary) << text; }

  // Holds the hives, the .reg files and the captured standard error, so removing this one folder
  // clears away everything a test wrote.
  std::string dir_;
};

// Each value kind has its own written form. The DWORD bytes 19 00 00 00 are little-endian and read
// dword:00000019, while "%H" with its zero is REG_EXPAND_SZ and comes out as hex(2):25,48,00.
// Values are listed by name and not in the order they were set: ProxyPassword is stored last but
// stands first.
TEST_F(RegToolTest, ExportShowsTheFormAdministratorsKnow) {
  Set("Software\\Halvex\\Corvane", nullptr, REG_SZ, std::string("default\0", 8));
  Set("Software\\Halvex\\Corvane\\Connections", "SmtpAddress", REG_SZ, std::string("say \"hi\" C:\\x\0", 14));
  Set("Software\\Halvex\\Corvane\\Connections", "SmtpPort", REG_DWORD, std::string("\x19\0\0\0", 4));
  Set("Software\\Halvex\\Corvane\\Connections", "ProxyPassword", REG_BINARY, std::string("`cb\x01", 4));
  Set("Software\\Halvex\\Corvane\\Log", "File log directory", REG_EXPAND_SZ, std::string("%H\0", 3));
  std::string text, error;
  ASSERT_EQ(regtext::Export("HKCU\\Software\\Halvex\\Corvane", text, error), 0u) << error;
  EXPECT_EQ(text,
            "REGEDIT4\n"
            "\n"
            "[HKEY_CURRENT_USER\\Software\\Halvex\\Corvane]\n"
            "@=\"default\"\n"
            "\n"
            "[HKEY_CURRENT_USER\\Software\\Halvex\\Corvane\\Connections]\n"
            "\"ProxyPassword\"=hex:60,63,62,01\n"
            "\"SmtpAddress\"=\"say \\\"hi\\\" C:\\\\x\"\n"
            "\"SmtpPort\"=dword:00000019\n"
            "\n"
            "[HKEY_CURRENT_USER\\Software\\Halvex\\Corvane\\Log]\n"
            "\"File log directory\"=hex(2):25,48,00\n"
            "\n");
  // The code 2 is the registry's "not found", and the message spells out the short root HKCU in
  // full.
  EXPECT_EQ(regtext::Export("HKCU\\Software\\Nothing", text, error), 2u);
  EXPECT_EQ(error, "HKEY_CURRENT_USER\\Software\\Nothing: The system cannot find the file specified.");
}

TEST_F(RegToolTest, AHiveRoundTripsThroughTheTool) {
  std::string bytes(300, '\0');
  // Steps of 7 wrap around at 256 and, 7 being odd, reach every byte value within the first 256
  // places. The 300 bytes are also enough to need continuation lines.
  for (size_t i = 0; i < bytes.size(); ++i) bytes[i] = static_cast<char>(i * 7);
  Set("Software\\Halvex\\Corvane", nullptr, REG_SZ, std::string("\0", 1));
  Set("Software\\Halvex\\Corvane", "Text", REG_SZ, std::string("caf\xC3\xA9 \"q\" \\ ; [x]\0", 18));
  // A quoted string in a .reg file implies a closing zero. This value has none, so it must be
  // written in another form or it would come back one byte longer; the check at the end expects
  // exactly "abc".
  Set("Software\\Halvex\\Corvane", "No zero", REG_SZ, "abc");
  Set("Software\\Halvex\\Corvane", "Two lines", REG_SZ, std::string("a\nb\0", 4));
  Set("Software\\Halvex\\Corvane", "Inner zero", REG_SZ, std::string("a\0b\0", 4));
  // Two bytes cannot be written as dword:, which always means four, so the type and the short
  // length must both survive some other way.
  Set("Software\\Halvex\\Corvane", "Short dword", REG_DWORD, "ab");
  Set("Software\\Halvex\\Corvane", "Max", REG_DWORD, "\xff\xff\xff\xff");
  Set("Software\\Halvex\\Corvane", "Q", REG_QWORD, "12345678");
  Set("Software\\Halvex\\Corvane", "Multi", REG_MULTI_SZ, std::string("a\0b\0\0", 5));
  Set("Software\\Halvex\\Corvane", "Nothing", REG_NONE, "");
  Set("Software\\Halvex\\Corvane", "Empty bin", REG_BINARY, "");
  Set("Software\\Halvex\\Corvane", "Long bin", REG_BINARY, bytes);
  Set("Software\\Halvex\\Corvane", "Odd kind", 0x20, "xy");
  Set("Software\\Halvex\\Corvane\\Empty key", "", REG_DWORD, std::string(4, '\0'));
  Set("Software\\Halvex\\Corvane\\a\\b\\c", "deep", REG_SZ, std::string("d\0", 2));
  // A key without values has only its heading line to carry it through the export.
  HKEY bare = nullptr;
  ASSERT_EQ(RegCreateKey(HKEY_CURRENT_USER, "Software\\Halvex\\Corvane\\Bare", &bare), 0u);
  RegCloseKey(bare);

  const std::string first = dir_ + "/first.reg", second = dir_ + "/second.reg";
  ASSERT_EQ(Tool({"export", "HKEY_CURRENT_USER\\Software", first}), 0);
  // The export holds the stored passwords: its owner's alone.
  EXPECT_EQ(fs::status(first).permissions(), fs::perms::owner_read | fs::perms::owner_write);
  std::string exported = Read(first);
  EXPECT_THAT(exported, ::testing::HasSubstr("\"Long bin\"=hex:00,07,0e,"));
  EXPECT_THAT(exported, ::testing::HasSubstr(",\\\n  "));  // long lines go on
  EXPECT_THAT(exported, ::testing::HasSubstr("[HKEY_CURRENT_USER\\Software\\Halvex\\Corvane\\Bare]\n\n"));

  UseHive("second");
  ASSERT_EQ(Tool({"import", first}), 0);
  ASSERT_EQ(Tool({"export", "HKCU\\Software", second}), 0);
  EXPECT_EQ(Read(second), exported);
  std::string data;
  // Equal exports would not reveal a loss that happens the same way both times, so two of the
  // difficult values are also read straight from the second hive.
  EXPECT_EQ(Get("Software\\Halvex\\Corvane", "No zero", data), 0x100u + REG_SZ);
  EXPECT_EQ(data, "abc");
  EXPECT_EQ(Get("Software\\Halvex\\Corvane", "Long bin", data), 0x100u + REG_BINARY);
  EXPECT_EQ(data, bytes);
}

TEST_F(RegToolTest, ImportDeletesAndReadsItsVariants) {
  Set("Software\\Old\\Sub", "x", REG_SZ, std::string("1\0", 2));
  Set("Software\\Keep", "gone", REG_SZ, std::string("1\0", 2));
  Set("Software\\Keep", "stays", REG_SZ, std::string("1\0", 2));
  std::string error;
  // One text gathers the accepted variants: a UTF-8 mark, CRLF line ends, a comment, a deleted
  // key, a deleted value, a hex list continued on the next line, blanks around the equals sign and
  // a dword of fewer than eight digits.
  ASSERT_TRUE(
      regtext::Import("\xEF\xBB\xBFREGEDIT4\r\n"
                      "; a comment\r\n"
                      "[-HKEY_CURRENT_USER\\Software\\Old]\r\n"
                      "[HKCU\\Software\\Keep]\r\n"
                      "\"gone\"=-\r\n"
                      "\"hex\"=hex:01,\\\r\n"
                      "  02,03\r\n"
                      "\"num\" = dword:1F\r\n",
                      error))
      << error;
  std::string data;
  EXPECT_EQ(Get("Software\\Old", "x", data), 2u);
  EXPECT_EQ(Get("Software\\Keep", "gone", data), 2u);
  // Naming a key in brackets only opens it; values the text does not mention remain.
  EXPECT_EQ(Get("Software\\Keep", "stays", data), 0x100u + REG_SZ);
  EXPECT_EQ(Get("Software\\Keep", "hex", data), 0x100u + REG_BINARY);
  EXPECT_EQ(data, "\x01\x02\x03");
  EXPECT_EQ(Get("Software\\Keep", "num", data), 0x100u + REG_DWORD);
  // dword:1F is padded to 0000001f and stored with the lowest byte first.
  EXPECT_EQ(data, std::string("\x1f\0\0\0", 4));

  // The UTF-16 form, whose hex(2) texts are UTF-16 too.
  std::string utf8 =
      "Windows Registry Editor Version 5.00\r\n\r\n[HKEY_CURRENT_USER\\Software\\W]\r\n\"T\"=\"\xC3\xA9t\xC3\xA9\"\r\n"
      "\"E\"=hex(2):25,00,41,00,00,00\r\n";
  // The bytes FF FE mark little-endian UTF-16. The loops below widen plain ASCII by putting a zero
  // byte after each character.
  std::string utf16 = "\xFF\xFE";
  for (unsigned char c :
       std::string("Windows Registry Editor Version 5.00\r\n\r\n[HKEY_CURRENT_USER\\Software\\W]\r\n\"T\"=\""))
    utf16 += std::string{static_cast<char>(c), '\0'};
  // The accented letters are written out by hand, because each is one UTF-16 unit (E9 00) but two
  // bytes in UTF-8, and the loop would widen those two separately.
  utf16 += std::string("\xE9\0t\0\xE9\0", 6);
  for (unsigned char c : std::string("\"\r\n\"E\"=hex(2):25,00,41,00,00,00\r\n"))
    utf16 += std::string{static_cast<char>(c), '\0'};
  ASSERT_TRUE(regtext::Import(utf16, error)) << error;
  EXPECT_EQ(Get("Software\\W", "T", data), 0x100u + REG_SZ);
  EXPECT_EQ(data, std::string("\xC3\xA9t\xC3\xA9\0", 6));
  EXPECT_EQ(Get("Software\\W", "E", data), 0x100u + REG_EXPAND_SZ);
  // The six bytes 25 00 41 00 00 00 are "%A" and its zero in UTF-16; stored, they shrink to the
  // three bytes 25 41 00.
  EXPECT_EQ(data, std::string("%A\0", 3));
}

TEST_F(RegToolTest, ABadFileChangesNothing) {
  struct Case {
    const char* text;
    const char* error;
  } cases[] = {
      {"[HKCU\\Software\\A]\n\"x\"=\"1\"\n", "line 1: not a registry file"},
      {"REGEDIT4\n\"x\"=\"1\"\n", "line 2: a value before the first key"},
      {"REGEDIT4\n[HKCU\\Software\\A]\n\"x\"=\"1\"\n\"y\"=hex:01,zz\n", "line 4: \"zz\" is not a hex byte"},
      {"REGEDIT4\n[HKCU\\Software\\A]\n\"x\"=dword:123456789\n", "line 3: dword: needs up to 8 hex digits"},
      {"REGEDIT4\n[HKEY_NOWHERE\\A]\n", "line 2: unknown root key"},
      {"REGEDIT4\n[HKCU\\Software\\A]\nx=1\n", "line 3: a value line must start"},
      {"REGEDIT4\n[HKCU\\Software\\A]\n\"x\"=\"open\n", "line 3: a text value must be one quoted string"},
  };
  for (const Case& c : cases) {
    std::string error;
    EXPECT_FALSE(regtext::Import(c.text, error)) << c.text;
    // Compares only the start, which fixes the line number and the cause and leaves the rest of
    // the message free.
    EXPECT_THAT(error, ::testing::StartsWith(c.error));
  }
  std::string data;
  EXPECT_EQ(Get("Software\\A", "x", data), 2u);  // the valid lines before were not applied

  // This case has a valid line before the bad one, and here it takes the path through the tool,
  // which must exit with 1 and print the same message.
  Write(dir_ + "/bad.reg", cases[2].text);
  std::string err;
  EXPECT_EQ(Tool({"import", dir_ + "/bad.reg"}, &err), 1);
  EXPECT_THAT(err, ::testing::HasSubstr("line 4: \"zz\" is not a hex byte"));
  // An unknown command ends in the usage text and status 2, apart from the 1 of a command that was
  // understood but failed.
  EXPECT_EQ(Tool({"frobnicate"}), 2);
  EXPECT_EQ(Tool({"export", "HKCU\\Software\\Nothing"}, &err), 1);
  EXPECT_THAT(err, ::testing::HasSubstr("The system cannot find the file specified."));
}

TEST_F(RegToolTest, AFailingLineUndoesTheWholeImport) {
  Set("Software\\Keep", "v", REG_SZ, std::string("old\0", 4));
  Set("Software\\Keep\\Sub", "w", REG_SZ, std::string("1\0", 2));
  const std::string hugeName(20000, 'n');  // longer than a value name may be
  const std::string text =
      "REGEDIT4\n"
      "[HKCU\\Software\\New]\n\"a\"=\"1\"\n"
      "[HKCU\\Software\\Keep]\n\"v\"=\"new\"\n"
      "[-HKCU\\Software\\Keep\\Sub]\n"
      "[HKLM\\Software\\New]\n\"b\"=\"2\"\n"
      "[HKCU\\Software\\Keep]\n\"" +
      hugeName + "\"=\"x\"\n";
  std::string error;
  EXPECT_FALSE(regtext::Import(text, error));
  EXPECT_THAT(error, ::testing::StartsWith("line 10: [HKCU\\Software\\Keep] \"nnnnnnnnnn"));
  // The message shortens the name and gives its full length instead, which keeps the error under
  // 200 bytes despite a name of 20000.
  EXPECT_THAT(error, ::testing::HasSubstr("...(20000 bytes)\": The parameter is incorrect."));
  EXPECT_LT(error.size(), 200u);
  std::string data;
  EXPECT_EQ(Get("Software\\New", "a", data), 2u);
  EXPECT_EQ(Get("Software\\Keep", "v", data), 0x100u + REG_SZ);
  EXPECT_EQ(data, std::string("old\0", 4));
  EXPECT_EQ(Get("Software\\Keep\\Sub", "w", data), 0x100u + REG_SZ);
  HKEY machine = nullptr;
  EXPECT_EQ(RegOpenKeyEx(HKEY_LOCAL_MACHINE, "Software\\New", 0, KEY_READ, &machine), 2u);
}

TEST_F(RegToolTest, ImportRefusesWhatWouldReachOtherKeys) {
  Set("Software\\N", "a", REG_SZ, std::string("good\0", 5));
  HKEY machine = nullptr;
  // Gives the machine hive something to lose, so that a root deletion which went through would
  // show at the end of the test.
  ASSERT_EQ(RegCreateKey(HKEY_LOCAL_MACHINE, "Software\\M", &machine), 0u);
  RegCloseKey(machine);
  const std::string hugeKey(100000, 'k');
  struct Case {
    std::string text;
    const char* error;
  } cases[] = {
      {"[-HKEY_CURRENT_USER]\n", "line 2: refusing to delete the root key \"HKEY_CURRENT_USER\""},
      {"[-HKEY_LOCAL_MACHINE]\n", "line 2: refusing to delete the root key \"HKEY_LOCAL_MACHINE\""},
      {"[-HKLM\\\\]\n", "line 2: refusing to delete the root key \"HKLM\\\\\""},
      {"[-HKCR]\n", "line 2: refusing to delete the root key \"HKCR\""},
      // Cut at the zero, these would name Software itself or the value "a".
      {std::string("[-HKCU\\Software\0\\x]\n", 20),
       "line 2: the key name \"HKCU\\Software\\x00\\x\" contains a zero byte"},
      {std::string("[HKCU\\Software\\N]\n\"a\0b\"=\"evil\"\n", 31),
       "line 3: the value name \"a\\x00b\" contains a zero byte"},
      {"[HKEY_NOWHERE\\" + hugeKey + "]\n", "line 2: unknown root key in \"HKEY_NOWHERE\\kkkk"},
      {"[HKCU\\Software\\N]\n\"a\"=hex:" + hugeKey + "\n", "line 3: \"kkkk"},
  };
  for (const Case& c : cases) {
    std::string error;
    EXPECT_FALSE(regtext::Import("REGEDIT4\n" + c.text, error)) << c.text.substr(0, 40);
    EXPECT_THAT(error, ::testing::StartsWith(c.error));
    EXPECT_LT(error.size(), 200u) << c.error;
  }
  std::string data;
  // If the name were cut at its zero byte, this value would now read "evil".
  EXPECT_EQ(Get("Software\\N", "a", data), 0x100u + REG_SZ);
  EXPECT_EQ(data, std::string("good\0", 5));
  ASSERT_EQ(RegOpenKeyEx(HKEY_LOCAL_MACHINE, "Software\\M", 0, KEY_READ, &machine), 0u);
  RegCloseKey(machine);
}

// True once the process has the file open.
bool HasOpen(pid_t pid, const std::string& path) {
  // The links under /proc hold resolved paths, so the wanted path is resolved as well before
  // comparing. The error code stands in for exceptions, since the process may already have ended.
  std::error_code ec;
  const fs::path wanted = fs::canonical(path, ec);
  for (const auto& fd : fs::directory_iterator("/proc/" + std::to_string(pid) + "/fd", ec))
    if (fs::read_symlink(fd.path(), ec) == wanted) return true;
  return false;
}

TEST_F(RegToolTest, AKilledImportLeavesTheHivesAsTheyWere) {
  Set("Software\\Keep", "v", REG_SZ, std::string("old\0", 4));
  HKEY machine = nullptr;
  // Besides the key, this creates the machine hive file itself, which the sqlite3_open_v2 call
  // below needs because it does not ask for creation.
  ASSERT_EQ(RegCreateKey(HKEY_LOCAL_MACHINE, "Software\\M", &machine), 0u);
  RegCloseKey(machine);
  const std::string file = dir_ + "/both.reg";
  Write(file,
        "REGEDIT4\n"
        "[HKCU\\Software\\Imported]\n\"a\"=\"1\"\n"
        "[HKCU\\Software\\Keep]\n\"v\"=\"new\"\n"
        "[HKLM\\Software\\Imported]\n\"b\"=\"2\"\n");

  // Holding the machine hive stops the import at its last line, once it has
  // made the user hive's changes.
  sqlite3* holder = nullptr;
  ASSERT_EQ(sqlite3_open_v2(getenv("CORVANE_MACHINE_HIVE"), &holder, SQLITE_OPEN_READWRITE, nullptr), SQLITE_OK);
  // BEGIN IMMEDIATE takes the write lock at once, where a plain BEGIN would wait for the first
  // write and leave the import free to finish.
  ASSERT_EQ(sqlite3_exec(holder, "BEGIN IMMEDIATE", nullptr, nullptr, nullptr), SQLITE_OK);
  std::string path = CORVANE_REG, command = "import";
  char* argv[] = {path.data(), command.data(), const_cast<char*>(file.c_str()), nullptr};
  pid_t pid = 0;
  // Started directly and not through Tool, which would wait for an import that cannot finish while
  // the lock is held.
  ASSERT_EQ(posix_spawn(&pid, CORVANE_REG, nullptr, nullptr, argv, environ), 0);
  std::string data;
  support_test::WaitFor([&] { return HasOpen(pid, getenv("CORVANE_MACHINE_HIVE")); });
  // SIGKILL cannot be caught, so no clean-up code of the import runs and the user hive must
  // recover from the file state alone.
  kill(pid, SIGKILL);
  int status = 0;
  ASSERT_EQ(waitpid(pid, &status, 0), pid);
  // Tells a killed import from one that ended by itself, for instance by giving up on the lock; in
  // that case the checks below would prove nothing about being killed.
  EXPECT_TRUE(WIFSIGNALED(status)) << "the import ended before it was stopped";
  // The test's own lock has to go before the second import, which would otherwise be held up in
  // the same way.
  sqlite3_exec(holder, "ROLLBACK", nullptr, nullptr, nullptr);
  sqlite3_close(holder);

  EXPECT_EQ(Get("Software\\Imported", "a", data), 2u);
  EXPECT_EQ(Get("Software\\Keep", "v", data), 0x100u + REG_SZ);
  EXPECT_EQ(data, std::string("old\0", 4));
  // Nothing stays locked: the same import now goes through whole.
  ASSERT_EQ(Tool({"import", file}), 0);
  EXPECT_EQ(Get("Software\\Imported", "a", data), 0x100u + REG_SZ);
  EXPECT_EQ(Get("Software\\Keep", "v", data), 0x100u + REG_SZ);
  EXPECT_EQ(data, std::string("new\0", 4));
  ASSERT_EQ(RegOpenKeyEx(HKEY_LOCAL_MACHINE, "Software\\Imported", 0, KEY_READ, &machine), 0u);
  RegCloseKey(machine);
}

}  // namespace
