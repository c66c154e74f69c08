/*
 * Checks typed settings, kept in a registry-like store, by writing through one path and reading
 * through another. Each test runs on a fresh temporary directory that holds the user hive, the
 * machine hive and the desktop configuration folder, all selected through environment variables.
 * Values written by the configurator are read back raw to pin down their type and bytes, and raw
 * values are planted to see how the typed readers treat unexpected data. Error reports are
 * collected in the fixture, so a test can demand either silence or one particular message. The
 * rest covers change listeners, shared instances and starting with the session.
 */
#include "core/model/configurator.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>
#include <unistd.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <functional>
#include <sstream>

#include "system/error.h"
#include "system/registry_key.h"
#include "system/system_error.h"

namespace {

namespace fs = std::filesystem;
using cfg::Configurator;

const char kGuiPath[] = "Software\\Halvex\\Corvane";
const char kServicePath[] = "SYSTEM\\CurrentControlSet\\Services\\Corvane\\Parameters";

class ConfiguratorTest : public ::testing::Test {
 protected:
  void SetUp() override {
    // A writable array and not a pointer to a literal, because mkdtemp replaces the X characters
    // in place.
    char tmpl[] = "/tmp/cfgtest.XXXXXX";
    ASSERT_NE(mkdtemp(tmpl), nullptr);
    dir_ = tmpl;
    // The hive and configuration paths are set before the first use of cfg_, so that nothing
    // touches the real settings of the user running the tests.
    setenv("CORVANE_USER_HIVE", (dir_ + "/user.db").c_str(), 1);
    setenv("CORVANE_MACHINE_HIVE", (dir_ + "/machine.db").c_str(), 1);
    const char* config = getenv("XDG_CONFIG_HOME");
    if (config != nullptr) savedConfigHome_ = config;
    setenv("XDG_CONFIG_HOME", (dir_ + "/config").c_str(), 1);
    cfg_.SetConfigRoot(HKEY_CURRENT_USER, kGuiPath, nullptr);
    // The handler captures this, so TearDown has to take it out again before the fixture object
    // dies.
    std_error::SetReportHandler(
        [this](const std::string& text, unsigned int, unsigned int) { reports_.push_back(text); });
  }
  void TearDown() override {
    std_error::SetReportHandler(nullptr);
    unsetenv("CORVANE_USER_HIVE");
    unsetenv("CORVANE_MACHINE_HIVE");
    // An XDG_CONFIG_HOME that was unset and one that was empty both end up unset here, since
    // savedConfigHome_ is empty in either case.
    if (savedConfigHome_.empty())
      unsetenv("XDG_CONFIG_HOME");
    else
      setenv("XDG_CONFIG_HOME", savedConfigHome_.c_str(), 1);
    fs::remove_all(dir_);
  }

  // The value as stored, read past the configurator.
  static uint32_t Stored(const char* section, const char* name, std::string& data, HKEY root = HKEY_CURRENT_USER,
                         const char* path = kGuiPath) {
    try {
      return bastrel::RegistryKey(root, nullptr, path).GetRawValue(section, name, data);
    } catch (const bastrel::SystemError& e) {
      return 0x1000 + e.Code();
    }
  }
  // Plants a value of a chosen type directly, which lets a test put text where the configurator
  // expects a number, or a byte count that no writer method would produce.
  static void Store(const char* section, const char* name, uint32_t type, const std::string& data) {
    bastrel::RegistryKey(HKEY_CURRENT_USER, nullptr, kGuiPath)
        .SetValue(section, name, type, reinterpret_cast<const unsigned char*>(data.data()),
                  static_cast<uint32_t>(data.size()));
  }
  // Lays a number out with its low byte first, as a REG_DWORD is stored: 2525 is 0x09DD and
  // becomes DD 09 00 00.
  static std::string Dword(uint32_t v) {
    return std::string{static_cast<char>(v), static_cast<char>(v >> 8), static_cast<char>(v >> 16),
                       static_cast<char>(v >> 24)};
  }

  Configurator cfg_;
  std::string dir_, savedConfigHome_;
  // Filled by the handler installed in SetUp, one entry for each report.
  std::vector<std::string> reports_;
};

// One row per option: where it lives, its kind and default, and a value to
// set that differs from the default.
struct Option {
  const char* section;
  const char* name;
  // The registry type expected in the store after set.
  uint32_t kind;
  // Values of all kinds are compared as text, so that one loop can serve numbers, flags and
  // strings alike.
  std::string def;
  std::function<std::string(const Configurator&)> get;
  std::function<void(Configurator&)> set;
  std::string setTo;     // what the getter gives after set
  std::string storedAs;  // the stored bytes after set
};

using IntGet = int (Configurator::*)() const;
using IntSet = void (Configurator::*)(int);
using BoolGet = bool (Configurator::*)() const;
using BoolSet = void (Configurator::*)(bool);
using StrGet = void (Configurator::*)(std::string&) const;
using StrSet = void (Configurator::*)(const std::string&);
using EventGet = cfg::EventOption (Configurator::*)() const;
using EventSet = void (Configurator::*)(cfg::EventOption);

// Does the same as Dword in the fixture, but as a free function, so the row builders below can
// call it too.
std::string Le(uint32_t v) {
  return std::string{static_cast<char>(v), static_cast<char>(v >> 8), static_cast<char>(v >> 16),
                     static_cast<char>(v >> 24)};
}

// Builds a row for a number. 4242 differs from every default in the table, so a setter that does
// nothing cannot pass; it is 0x1092, stored as 92 10 00 00.
Option Int(const char* s, const char* n, int def, IntGet g, IntSet st) {
  return {s,
          n,
          REG_DWORD,
          std::to_string(def),
          [g](const Configurator& c) { return std::to_string((c.*g)()); },
          [st](Configurator& c) { (c.*st)(4242); },
          "4242",
          Le(4242)};
}
// Builds a row for a flag. It writes the opposite of the default, since writing the default itself
// could not be told from writing nothing; the flag occupies a full four-byte number.
Option Bool(const char* s, const char* n, bool def, BoolGet g, BoolSet st) {
  return {s,
          n,
          REG_DWORD,
          def ? "1" : "0",
          [g](const Configurator& c) { return (c.*g)() ? "1" : "0"; },
          [st, def](Configurator& c) { (c.*st)(!def); },
          def ? "0" : "1",
          Le(def ? 0 : 1)};
}
// Builds a row for a string. The stored form includes the closing zero, hence 10 bytes for the 9
// characters of "some text"; the explicit length keeps that zero in the std::string.
Option Str(const char* s, const char* n, StrGet g, StrSet st) {
  return {s,
          n,
          REG_SZ,
          "",
          [g](const Configurator& c) {
            // Starts empty because the string getters leave their argument alone when nothing is
            // stored; that is why the default in this row is "".
            std::string t;
            (c.*g)(t);
            return t;
          },
          [st](Configurator& c) { (c.*st)("some text"); },
          "some text",
          std::string("some text\0", 10)};
}
// Builds a row for a password. The stored bytes are the text and its closing zero with the lowest
// bit of each flipped: 'a' (0x61) becomes '`' (0x60), 'b' becomes 'c', 'c' becomes 'b' and 0
// becomes 1.
Option Pwd(const char* s, const char* n, StrGet g, StrSet st) {
  return {s,
          n,
          REG_BINARY,
          "",
          [g](const Configurator& c) {
            std::string t;
            (c.*g)(t);
            return t;
          },
          [st](Configurator& c) { (c.*st)("abc"); },
          "abc",
          std::string("`cb\x01", 4)};
}
// Builds a row for an event choice, kept as a number. EVENT_RESTORATIONS reads back as 2, which
// differs from the defaults 1 and 3 used in the table.
Option Event(const char* s, const char* n, int def, EventGet g, EventSet st) {
  return {s,
          n,
          REG_DWORD,
          std::to_string(def),
          [g](const Configurator& c) { return std::to_string((c.*g)()); },
          [st](Configurator& c) { (c.*st)(cfg::EVENT_RESTORATIONS); },
          "2",
          Le(2)};
}

TEST_F(ConfiguratorTest, EveryOptionHasItsPlaceKindAndDefault) {
  using C = Configurator;
  // Getter and setter are paired by the entry they share, not by their names: IsProgRunMinimized
  // and SetProgRunHided both work on "Do run hided". A new option needs its section, entry name,
  // default and both methods here.
  const Option options[] = {
      Str("Connections", "ProxyAddress", &C::GetProxyAddress, &C::SetProxyAddress),
      Str("Connections", "ProxyUser", &C::GetProxyUser, &C::SetProxyUser),
      Pwd("Connections", "ProxyPassword", &C::GetProxyPassword, &C::SetProxyPassword),
      Int("Connections", "ProxyPort", 80, &C::GetProxyPort, &C::SetProxyPort),
      Str("Connections", "SmtpAddress", &C::GetSmtpAddress, &C::SetSmtpAddress),
      Str("Connections", "SMTP User", &C::GetSmtpUser, &C::SetSmtpUser),
      Pwd("Connections", "SMTP Password", &C::GetSmtpPassword, &C::SetSmtpPassword),
      Int("Connections", "SmtpPort", 25, &C::GetSmtpPort, &C::SetSmtpPort),
      Int("Connections", "SmtpTimeout", 100, &C::GetSmtpTimeout, &C::SetSmtpTimeout),
      Int("HTTP Server", "Port", 80, &C::GetHTTPServerPort, &C::SetHTTPServerPort),
      Bool("HTTP Server", "Allow automatic refresh", false, &C::IsHTTPServerAllowRefresh,
           &C::SetHTTPServerAllowRefresh),
      Bool("HTTP Server", "Run HTTP server", true, &C::IsHTTPServerStart, &C::SetHTTPServerStart),
      Bool("HTTP Server", "Secured", true, &C::IsHTTPServerSecured, &C::SetHTTPServerSecured),
      Int("HTTP Server", "Refresh Time", 0, &C::GetHTTPServerRefrtime, &C::SetHTTPServerRefrtime),
      Str("HTTP Server", "User", &C::GetHTTPServerUser, &C::SetHTTPServerUser),
      Pwd("HTTP Server", "Password", &C::GetHTTPServerPassword, &C::SetHTTPServerPassword),
      Str("Log", "File base", &C::GetLogFileBase, &C::SetLogFileBase),
      Str("Log", "File log directory", &C::GetLogFileDir, &C::SetLogFileDir),
      Int("Log", "History depth", 999, &C::GetLogHistoryDepth, &C::SetLogHistoryDepth),
      Bool("Log", "Log alerts", true, &C::IsLogAlerts, &C::SetLogAlerts),
      Bool("Log", "Log HTTP", true, &C::IsLogHTTPServer, &C::SetLogHTTPServer),
      Bool("Log", "Log to file", false, &C::IsLog2File, &C::SetLog2File),
      Int("Log", "Rotate", 1, &C::GetLogRotate, &C::SetLogRotate),
      Str("Program", "Alert Repository", &C::GetAlertRepository, &C::SetAlertRepository),
      Str("Program", "Startup file name", &C::GetProgStartupFile, &C::SetProgStartupFile),
      Bool("Program", "Do load file on program startup", false, &C::IsProgLoadStartupFile, &C::SetProgLoadStartupFile),
      Bool("Program", "Do run hided", false, &C::IsProgRunMinimized, &C::SetProgRunHided),
      Bool("Program", "Show Comment", false, &C::IsShowComment, &C::SetShowComment),
      Event("Program", "Show Notify Dialog", 1, &C::GetShowNotifyDialog, &C::SetShowNotifyDialog),
      Event("Program", "Notify To Tray", 3, &C::GetNotifyToTray, &C::SetNotifyToTray),
      Str("SYSLog", "Server Address", &C::GetSyslogAddress, &C::SetSyslogAddress),
      Int("SYSLog", "Port", 514, &C::GetSyslogPort, &C::SetSyslogPort),
      Int("SYSLog", "Down Facility", 10, &C::GetSyslogDownFacility, &C::SetSyslogDownFacility),
      Int("SYSLog", "Up Facility", 10, &C::GetSyslogUpFacility, &C::SetSyslogUpFacility),
      Int("SYSLog", "Down Level", 10, &C::GetSyslogDownLevel, &C::SetSyslogDownLevel),
      Int("SYSLog", "Up Level", 10, &C::GetSyslogUpLevel, &C::SetSyslogUpLevel),
      Bool("Trace", "HTTP", false, &C::GetHTTPTrace, &C::SetHTTPTrace),
      Bool("Trace", "FTP", false, &C::GetFTPTrace, &C::SetFTPTrace),
      Bool("Trace", "SMTP", false, &C::GetSMTPTrace, &C::SetSMTPTrace),
  };
  // Defaults while nothing is stored.
  for (const Option& o : options) EXPECT_EQ(o.get(cfg_), o.def) << o.section << "/" << o.name;
  for (const Option& o : options) {
    SCOPED_TRACE(std::string(o.section) + "/" + o.name);
    Configurator fresh;  // nothing cached: another object sees the write
    fresh.SetConfigRoot(HKEY_CURRENT_USER, kGuiPath, "");
    o.set(cfg_);
    std::string data;
    // The raw read checks place, type and bytes, while the getter on fresh checks that reading
    // undoes writing. A setter and getter that agreed on a wrong entry name would pass the second
    // check but not the first.
    EXPECT_EQ(Stored(o.section, o.name, data), o.kind);
    EXPECT_EQ(data, o.storedAs);
    EXPECT_EQ(o.get(fresh), o.setTo);
  }
  EXPECT_TRUE(reports_.empty());
}

TEST_F(ConfiguratorTest, ServiceOptionsLiveInTheMachineHive) {
  cfg_.SetConfigRoot(HKEY_LOCAL_MACHINE, kServicePath, nullptr);
  cfg_.SetSmtpPort(2525);
  std::string data;
  EXPECT_EQ(Stored("Connections", "SmtpPort", data, HKEY_LOCAL_MACHINE, kServicePath),
            static_cast<uint32_t>(REG_DWORD));
  EXPECT_EQ(data, Dword(2525));
  // The same section and name under the user's root must still be missing, which shows that
  // SetConfigRoot moved the write and did not duplicate it.
  EXPECT_EQ(Stored("Connections", "SmtpPort", data), 0x1000u + 2);  // not in the user's
  // Names compare without case: the service reads what the GUI wrote.
  cfg_.WriteStr("Program", "Startup File Name", "/srv/corvane.cor");
  std::string file;
  cfg_.GetProgStartupFile(file);
  EXPECT_EQ(file, "/srv/corvane.cor");
}

TEST_F(ConfiguratorTest, ARemoteComputerIsNeverWrittenLocally) {
  cfg_.SetConfigRoot(HKEY_CURRENT_USER, kGuiPath, "faraway");
  cfg_.SetSmtpPort(99);
  cfg_.SetSmtpAddress("x");
  // While a computer name is set the write is dropped without an exception, and the read gives the
  // default, not 99.
  EXPECT_EQ(cfg_.GetSmtpPort(), 25);
  // Back on the local store, the default shows that the dropped write did not land here either.
  cfg_.SetConfigRoot(HKEY_CURRENT_USER, kGuiPath, nullptr);
  EXPECT_EQ(cfg_.GetSmtpPort(), 25);
  std::string address = "unchanged";
  cfg_.GetSmtpAddress(address);
  EXPECT_EQ(address, "unchanged");  // string getters have no default
}

TEST_F(ConfiguratorTest, EventOptionsOutsideTheirRangeReadAsNone) {
  // The accepted range is 0 to 3; 4 and -1 lie just outside it and read as 0, not as the option's
  // default of 1. The first pair is spelled out to give the braced list its element type.
  for (auto [stored, expected] : {std::pair{4, 0}, {-1, 0}, {3, 3}, {0, 0}, {2, 2}}) {
    cfg_.WriteInt("Program", "Show Notify Dialog", stored);
    EXPECT_EQ(cfg_.GetShowNotifyDialog(), expected) << stored;
  }
}

TEST_F(ConfiguratorTest, AValueOfAnotherKindGivesTheDefault) {
  // The text would parse as 2525, but the type decides: it is not converted, and the getter falls
  // back to 25.
  Store("Connections", "SmtpPort", REG_SZ, std::string("2525\0", 5));
  EXPECT_EQ(cfg_.GetSmtpPort(), 25);
  Store("Connections", "SmtpAddress", REG_DWORD, Dword(7));
  std::string text;
  cfg_.ReadStr("Connections", "SmtpAddress", "default", text);
  EXPECT_EQ(text, "default");
  text = "kept";
  cfg_.ReadStr("Connections", "SmtpAddress", nullptr, text);
  EXPECT_EQ(text, "kept");
  // Starts with one element, so that an empty result proves the array was cleared and not just
  // left alone.
  std::vector<uint32_t> array{1};
  cfg_.ReadUintArray("Connections", "SmtpAddress", array);
  EXPECT_TRUE(array.empty());
}

// With a default given, a missing entry and a stored empty string both yield that default. With a
// null default the two differ: missing leaves out as it was, while a stored empty string
// overwrites it with "".
TEST_F(ConfiguratorTest, StringsAndTheirDefaults) {
  std::string out = "kept";
  cfg_.ReadStr("S", "missing", nullptr, out);
  EXPECT_EQ(out, "kept");
  cfg_.ReadStr("S", "missing", "def", out);
  EXPECT_EQ(out, "def");
  cfg_.WriteStr("S", "empty", "");
  cfg_.ReadStr("S", "empty", "def", out);
  EXPECT_EQ(out, "def");
  cfg_.ReadStr("S", "empty", nullptr, out);
  EXPECT_EQ(out, "");
  cfg_.WriteStr("S", "v", "value");
  cfg_.ReadStr("S", "v", "def", out);
  EXPECT_EQ(out, "value");
}

TEST_F(ConfiguratorTest, RectanglesAreTopLeftRightBottom) {
  cfg::Rect r{1, 2, 3, 4};  // left, top, right, bottom
  cfg_.WriteRect("Window", "Main", &r);
  std::string data;
  Stored("Window", "Main", data);
  // The text puts top before left, although Rect lists left first: left 1 and top 2 come out as
  // "2,1". The 8 bytes are 7 characters and the closing zero.
  EXPECT_EQ(data, std::string("2,1,3,4\0", 8));
  cfg::Rect back;
  cfg_.ReadRect("Window", "Main", &back, cfg::Rect{9, 9, 9, 9});
  EXPECT_EQ(back.left, 1);
  EXPECT_EQ(back.top, 2);
  EXPECT_EQ(back.right, 3);
  EXPECT_EQ(back.bottom, 4);

  cfg_.WriteStr("Window", "Short", "7,8");
  // Fields that are absent from a stored rectangle become 0 and do not take the 9s of the default.
  // The default applies as a whole when the entry is missing, as below.
  cfg_.ReadRect("Window", "Short", &back, cfg::Rect{9, 9, 9, 9});
  EXPECT_EQ(back.top, 7);
  EXPECT_EQ(back.left, 8);
  EXPECT_EQ(back.right, 0);
  EXPECT_EQ(back.bottom, 0);

  cfg_.ReadRect("Window", "Missing", &back, cfg::Rect{10, 20, 30, 40});
  EXPECT_EQ(back.left, 10);
  EXPECT_EQ(back.top, 20);
  EXPECT_EQ(back.right, 30);
  EXPECT_EQ(back.bottom, 40);
  cfg_.ReadRect("Window", "Main", nullptr, back);  // nothing to fill
  cfg_.WriteRect("Window", "Main", nullptr);
  // back.left was 10 and the default here is 0, so reading 1 shows that writing a null rectangle
  // kept the stored value.
  cfg_.ReadRect("Window", "Main", &back, cfg::Rect{});
  EXPECT_EQ(back.left, 1);
}

TEST_F(ConfiguratorTest, SizesNeedTwoFields) {
  const cfg::Size def{5, 6};
  // Both fields must be non-empty, or the whole default 5,6 is taken: "640," does not yield 640,6.
  // A third field is ignored, and fields that are not numbers still count as present but read as
  // 0.
  struct Case {
    const char* stored;
    int cx, cy;
  } cases[] = {{"640,480", 640, 480}, {"640,", 5, 6},  {",480", 5, 6}, {"", 5, 6},
               {"640", 5, 6},         {"1,2,3", 1, 2}, {"x,y", 0, 0}};
  for (const Case& c : cases) {
    cfg_.WriteStr("Window", "Size", c.stored);
    cfg::Size s;
    cfg_.ReadSize("Window", "Size", &s, def);
    EXPECT_EQ(s.cx, c.cx) << c.stored;
    EXPECT_EQ(s.cy, c.cy) << c.stored;
  }
  cfg::Size s;
  cfg_.ReadSize("Window", "Missing", &s, def);
  EXPECT_EQ(s.cx, 5);
  cfg::Size w{800, 600};
  cfg_.WriteSize("Window", "Size", &w);
  std::string data;
  Stored("Window", "Size", data);
  EXPECT_EQ(data, std::string("800,600\0", 8));
}

TEST_F(ConfiguratorTest, UintArraysAreLittleEndianWords) {
  const uint32_t values[] = {1, 0xFFFFFFFF, 0x01020304};
  cfg_.WriteUintArray("Export", "Columns", values, 3);
  std::string data;
  EXPECT_EQ(Stored("Export", "Columns", data), static_cast<uint32_t>(REG_BINARY));
  // Twelve bytes for three values, each with its low byte first whatever the machine's own order.
  EXPECT_EQ(data, Le(1) + Le(0xFFFFFFFF) + Le(0x01020304));
  std::vector<uint32_t> back{42};
  cfg_.ReadUintArray("Export", "Columns", back);
  EXPECT_THAT(back, ::testing::ElementsAre(1u, 0xFFFFFFFFu, 0x01020304u));

  // Seven bytes hold one whole word and three left over, so the result is a single element.
  Store("Export", "Odd", REG_BINARY, Le(7) + "xyz");  // a partial word is dropped
  cfg_.ReadUintArray("Export", "Odd", back);
  EXPECT_THAT(back, ::testing::ElementsAre(7u));
  cfg_.ReadUintArray("Export", "Missing", back);
  EXPECT_TRUE(back.empty());
  // A count of 0 still creates the entry, as binary data of length 0, so it can be told from a
  // missing one.
  cfg_.WriteUintArray("Export", "None", values, 0);
  EXPECT_EQ(Stored("Export", "None", data), static_cast<uint32_t>(REG_BINARY));
  EXPECT_EQ(data, "");
}

TEST_F(ConfiguratorTest, BinaryReads) {
  // Address 1 is a marker that is compared and not dereferenced. It and the 77 show that reading a
  // missing entry leaves both outputs untouched.
  unsigned char* out = reinterpret_cast<unsigned char*>(1);
  unsigned int size = 77;
  cfg_.ReadBin("B", "missing", &out, &size);
  EXPECT_EQ(out, reinterpret_cast<unsigned char*>(1));
  EXPECT_EQ(size, 77u);
  cfg_.ReadBin("B", "missing", nullptr, &size);
  cfg_.WriteBin("B", "empty", nullptr, 0);
  cfg_.ReadBin("B", "empty", &out, &size);
  // An entry that exists but is empty does set the outputs, to null and 0, so there is no buffer
  // to free in this case.
  EXPECT_EQ(out, nullptr);
  EXPECT_EQ(size, 0u);
  const unsigned char bytes[] = {0, 1, 2};
  cfg_.WriteBin("B", "three", bytes, 3);
  cfg_.ReadBin("B", "three", &out, &size);
  ASSERT_EQ(size, 3u);
  EXPECT_EQ(out[2], 2);
  // ReadBin hands over an array that the caller owns and has to free with delete[].
  delete[] out;
}

TEST_F(ConfiguratorTest, PasswordsAreStoredScrambled) {
  cfg_.WritePassword("P", "pw", "abc");
  std::string data;
  EXPECT_EQ(Stored("P", "pw", data), static_cast<uint32_t>(REG_BINARY));
  EXPECT_EQ(data, std::string("`cb\x01", 4));
  // The junk shows that the reader replaces the old text; reading an absent password further down
  // clears it as well, unlike ReadStr with a null default.
  std::string back = "junk";
  cfg_.ReadPassword("P", "pw", back);
  EXPECT_EQ(back, "abc");

  // Null and "" both store an entry of length 0, without even a scrambled closing zero. The cast
  // gives both list elements the same type.
  for (const char* empty : {"", static_cast<const char*>(nullptr)}) {
    cfg_.WritePassword("P", "empty", empty);
    EXPECT_EQ(Stored("P", "empty", data), static_cast<uint32_t>(REG_BINARY));
    EXPECT_EQ(data, "");
    cfg_.ReadPassword("P", "empty", back);
    EXPECT_EQ(back, "");
  }
  cfg_.ReadPassword("P", "absent", back);
  EXPECT_EQ(back, "");

  // 199 characters and the zero fit; longer texts keep 200 bytes, no zero.
  cfg_.WritePassword("P", "fits", std::string(199, 'p').c_str());
  Stored("P", "fits", data);
  EXPECT_EQ(data.size(), 200u);
  // The closing zero is scrambled along with the text, so it appears as 1 at the end of the 200
  // bytes.
  EXPECT_EQ(data.back(), '\x01');
  cfg_.WritePassword("P", "long", std::string(250, 'p').c_str());
  Stored("P", "long", data);
  // All 200 bytes are text here ('p' is stored as 'q'), so the reader has to stop at the length of
  // the data and cannot count on a closing zero.
  EXPECT_EQ(data, std::string(200, 'q'));
  cfg_.ReadPassword("P", "long", back);
  EXPECT_EQ(back, std::string(200, 'p'));
  // A character is never cut in two: "é" is two bytes, straddling byte 200.
  std::string accented = std::string(199, 'p') + "\xC3\xA9" + "tail";
  cfg_.WritePassword("P", "accented", accented.c_str());
  Stored("P", "accented", data);
  EXPECT_EQ(data.size(), 200u);
  cfg_.ReadPassword("P", "accented", back);
  // The first byte of the two-byte character would be number 200, so the text read back ends after
  // 199 letters, with neither half of it.
  EXPECT_EQ(back, std::string(199, 'p'));
  EXPECT_TRUE(reports_.empty());
}

TEST_F(ConfiguratorTest, ADamagedPasswordIsReported) {
  // A password stored as plain text is not accepted as one: the result is "" and one report is
  // made, whereas the other tests read absent or empty passwords without any report.
  Store("P", "pw", REG_SZ, std::string("secret\0", 7));
  std::string back = "junk";
  cfg_.ReadPassword("P", "pw", back);
  EXPECT_EQ(back, "");
  // An ASSERT, because reports_[0] on the next line needs an element to look at.
  ASSERT_EQ(reports_.size(), 1u);
  EXPECT_THAT(reports_[0], ::testing::StartsWith("Can't read password.\n"));
}

TEST_F(ConfiguratorTest, DeletingEntriesAndSections) {
  cfg_.WriteInt("Gone", "a", 1);
  cfg_.WriteInt("Gone", "b", 2);
  cfg_.DeleteEntry("Gone", "a");
  std::string data;
  EXPECT_EQ(Stored("Gone", "a", data), 0x1000u + 2);
  EXPECT_EQ(cfg_.ReadInt("Gone", "b", 0), 2);
  cfg_.DeleteEntry("Gone", "nothing");  // ignored
  cfg_.DeleteSection("Gone");
  EXPECT_EQ(Stored("Gone", "b", data), 0x1000u + 2);
  // Missing values alone would not prove that the section itself went; opening it with false
  // throws when there is no such key.
  EXPECT_THROW(bastrel::RegistryKey(HKEY_CURRENT_USER, nullptr, kGuiPath).OpenKey("Gone", false), bastrel::SystemError);
  // A section with subkeys stays, as on NT.
  cfg_.WriteInt("Outer\\Inner", "v", 1);
  cfg_.DeleteSection("Outer");
  EXPECT_EQ(cfg_.ReadInt("Outer\\Inner", "v", 0), 1);
}

// The same name gives the same object and another name a different one, so code in separate places
// can share settings and listeners by name alone. A directly constructed Configurator starts on
// the user root with an empty path and no computer.
TEST_F(ConfiguratorTest, ConfiguratorsAreSharedByName) {
  Configurator& app = cfg::GetCfgr("Application");
  EXPECT_EQ(&app, &cfg::GetCfgr("Application"));
  EXPECT_NE(&app, &cfg::GetCfgr("CorvaneSrvCfgr"));
  Configurator fresh;
  EXPECT_EQ(fresh.GetRoot(), HKEY_CURRENT_USER);
  EXPECT_EQ(fresh.GetPath(), "");
  EXPECT_EQ(fresh.GetComputer(), "");
}

struct Recorder : cfg::IConfiguratorEvents {
  Recorder(std::vector<std::string>* calls, std::string recorderName) : log(calls), name(std::move(recorderName)) {}
  void OnUpdateConfiguration() override {
    // Logged before the action runs, so a listener that throws or unregisters itself still leaves
    // its mark.
    log->push_back(name);
    if (action) action();
  }
  // Shared by the recorders of one test, so the order of entries is the order of calls across all
  // of them.
  std::vector<std::string>* log;
  std::string name;
  // May stay empty; it is tested before the call because calling an empty std::function throws.
  std::function<void()> action;
};

TEST_F(ConfiguratorTest, ListenersAreToldInOrder) {
  std::vector<std::string> log;
  Recorder a(&log, "a"), b(&log, "b"), c(&log, "c");
  // The exception from b must not keep c and the second a from being told, nor leave
  // Fire_OnUpdateConfiguration.
  b.action = [] { throw bastrel::SystemError(5); };
  cfg_.RegisterEventListener(&a);
  cfg_.RegisterEventListener(nullptr);
  cfg_.RegisterEventListener(&b);
  cfg_.RegisterEventListener(&c);
  cfg_.RegisterEventListener(&a);
  cfg_.Fire_OnUpdateConfiguration();
  // The null registration was skipped, and a is told twice because it was registered twice;
  // repeats are not merged.
  EXPECT_THAT(log, ::testing::ElementsAre("a", "b", "c", "a"));
  log.clear();
  cfg_.UnregisterEventListener(&a);  // every registration
  cfg_.Fire_OnUpdateConfiguration();
  EXPECT_THAT(log, ::testing::ElementsAre("b", "c"));
}

TEST_F(ConfiguratorTest, AListenerMayUnregisterWhileTold) {
  std::vector<std::string> log;
  Recorder a(&log, "a"), b(&log, "b"), c(&log, "c"), d(&log, "d");
  a.action = [&] { cfg_.UnregisterEventListener(&a); };
  // Removes a listener whose turn is still to come. The walk has to respect the current list,
  // since a copy taken at the start would still call d.
  b.action = [&] { cfg_.UnregisterEventListener(&d); };
  for (Recorder* r : {&a, &b, &c, &d}) cfg_.RegisterEventListener(r);
  cfg_.Fire_OnUpdateConfiguration();
  EXPECT_THAT(log, ::testing::ElementsAre("a", "b", "c"));  // d went before its turn
  log.clear();
  cfg_.Fire_OnUpdateConfiguration();
  // In this second round b unregisters d again, which is no longer registered, and that has no
  // effect.
  EXPECT_THAT(log, ::testing::ElementsAre("b", "c"));
}

TEST_F(ConfiguratorTest, StartupCommandHasOneSeparator) {
  std::string self = fs::read_symlink("/proc/self/exe").string();
  // Only the file name is kept, since the folder in the expected command comes from InstallPath
  // once that is set.
  std::string exe = self.substr(self.rfind('/') + 1);
  EXPECT_EQ(cfg_.StartupCommand(), self);  // no install path: the program's own folder
  bastrel::RegistryKey program(HKEY_CURRENT_USER, nullptr, "Software\\Halvex\\Corvane\\Program");
  // No trailing separator, one slash, and backslashes throughout all lead to the same command:
  // separators become slashes and exactly one stands before the program name.
  for (const char* folder : {"/opt/corvane", "/opt/corvane/", "\\opt\\corvane\\"}) {
    program.SetValue(nullptr, "InstallPath", folder);
    EXPECT_EQ(cfg_.StartupCommand(), "/opt/corvane/" + exe) << folder;
  }
}

TEST_F(ConfiguratorTest, StartWithTheSession) {
  // This name is used twice below: as the name of the value under the Run key and as the file name
  // of the desktop entry.
  Configurator::SetApplicationName("Corvane");
  // The folder contains a space on purpose, to show where the command gets quoted.
  bastrel::RegistryKey(HKEY_CURRENT_USER, nullptr, "Software\\Halvex\\Corvane\\Program")
      .SetValue(nullptr, "InstallPath", "/opt/my corvane");
  EXPECT_FALSE(cfg_.IsProgRunOnWindowsStartup());
  cfg_.SetProgRunOnWindowsStartup(true);
  EXPECT_TRUE(cfg_.IsProgRunOnWindowsStartup());

  std::string self = fs::read_symlink("/proc/self/exe").string();
  std::string exe = self.substr(self.rfind('/') + 1);
  std::string command;
  bastrel::RegistryKey(HKEY_LOCAL_MACHINE, nullptr, "SOFTWARE\\Microsoft\\Windows\\CurrentVersion\\Run")
      .GetValue("Corvane", command);
  // Switching on writes two records. The one under Run holds the bare command, while the Exec line
  // in the desktop entry puts it in double quotes, without which the space would split it into two
  // arguments.
  EXPECT_EQ(command, "/opt/my corvane/" + exe);
  // The folder lies below the XDG_CONFIG_HOME chosen in SetUp, so the entry disappears with the
  // temporary directory even if the test stops early.
  std::ifstream entry(dir_ + "/config/autostart/Corvane.desktop");
  std::stringstream text;
  text << entry.rdbuf();
  EXPECT_THAT(text.str(), ::testing::StartsWith("[Desktop Entry]\n"));
  EXPECT_THAT(text.str(), ::testing::HasSubstr("\nExec=\"/opt/my corvane/" + exe + "\"\n"));
  EXPECT_THAT(text.str(), ::testing::HasSubstr("\nType=Application\n"));

  cfg_.SetProgRunOnWindowsStartup(false);
  EXPECT_FALSE(cfg_.IsProgRunOnWindowsStartup());
  // Switching off deletes the file and does not just mark it as disabled.
  EXPECT_FALSE(fs::exists(dir_ + "/config/autostart/Corvane.desktop"));
}

}  // namespace
