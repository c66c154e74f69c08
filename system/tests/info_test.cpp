#include <gtest/gtest.h>
#include <unistd.h>

#include <climits>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "system/info.h"

namespace fs = std::filesystem;
using namespace bastrel;

// Facts that must hold together on any machine, whatever its numbers.
TEST(Info, MachineFactsHoldTogether) {
  Info info;
  EXPECT_GT(info.GetMajor(), 0u);
  EXPECT_TRUE(info.IsWin32_NT());
  EXPECT_FALSE(info.IsWin32() || info.IsWin32s());

  const uint32_t page = info.GetPageSize();
  EXPECT_GE(page, 4096u);
  EXPECT_EQ(page & (page - 1), 0u) << "not a power of two: " << page;
  EXPECT_EQ(info.GetAllocGranularity() % page, 0u);

  ASSERT_GE(info.GetNumberOfProcessors(), 1u);
  EXPECT_FALSE(info.IsProcessorActive(static_cast<unsigned short>(info.GetNumberOfProcessors())));
  EXPECT_FALSE(info.IsProcessorActive(65535));
  bool anyActive = false;
  for (uint32_t n = 0; n < info.GetNumberOfProcessors(); ++n) {
    anyActive = anyActive || info.IsProcessorActive(static_cast<unsigned short>(n));
  }
  EXPECT_TRUE(anyActive) << "this process runs on some processor";

  // An address of this program lies between the two.
  auto here = reinterpret_cast<uintptr_t>(&info);
  EXPECT_LT(info.GetMinAppAddress(), here);
  EXPECT_GT(info.GetMazAppAddress(), here);
  EXPECT_GT(info.GetPhysicalMemoryAvailable(), 0u);
  EXPECT_EQ(info.GetSystemDescription().rfind("Linux ", 0), 0u);
  EXPECT_NE(info.GetProcessorDescription().find(" Family "), std::string::npos);

  std::string name;
  ASSERT_EQ(Info::GetComputerNameA(name), 1);
  EXPECT_FALSE(name.empty());
  std::string domain;
  ASSERT_EQ(Info::GetDomainName(domain), 1);
  EXPECT_FALSE(domain.empty());

  // Without a proxy in the environment the caller's values stay.
  for (const char* variable : {"http_proxy", "HTTP_PROXY", "all_proxy", "ALL_PROXY"}) unsetenv(variable);
  std::string address = "unchanged";
  int port = 8080;
  EXPECT_EQ(Info::GetProxyAddress(address, port), 1);
  EXPECT_EQ(address, "unchanged");
  EXPECT_EQ(port, 8080);
}

TEST(InfoTexts, KernelReleaseAndOsRelease) {
  struct Case {
    const char* release;
    uint32_t major, minor, build;
  } cases[] = {
      {"6.1.0-18-amd64", 6, 1, 0}, {"6.18.44-fc-v1607", 6, 18, 44},       {"5.15", 5, 15, 0},
      {"4.19.0.77", 4, 19, 0},     {"99999999999.1.1", UINT32_MAX, 1, 1},
  };
  for (const Case& c : cases) {
    OsVersion v;
    EXPECT_TRUE(ParseKernelRelease(c.release, v)) << c.release;
    EXPECT_EQ(v.major, c.major) << c.release;
    EXPECT_EQ(v.minor, c.minor) << c.release;
    EXPECT_EQ(v.build, c.build) << c.release;
  }
  OsVersion none;
  EXPECT_FALSE(ParseKernelRelease("unknown", none));

  EXPECT_EQ(ParseOsRelease("NAME=\"Debian\"\nPRETTY_NAME=\"Debian GNU/Linux 12 (bookworm)\"\nID=debian\n"),
            "Debian GNU/Linux 12 (bookworm)");
  EXPECT_EQ(ParseOsRelease("PRETTY_NAME=Plain\n"), "Plain");
  EXPECT_EQ(ParseOsRelease("NAME=x\n"), "");
}

TEST(InfoTexts, SystemDescription) {
  OsVersion v;
  v.major = 6;
  v.minor = 1;
  v.build = 0;
  v.description = "Debian GNU/Linux 12 (bookworm)";
  EXPECT_EQ(FormatSystemDescription(v), "Linux 6.1.0 Debian GNU/Linux 12 (bookworm)");
  v.description.clear();
  EXPECT_EQ(FormatSystemDescription(v), "Linux 6.1.0");
}

TEST(InfoTexts, ProcessorFromCpuInfo) {
  const char* intel =
      "processor\t: 0\nvendor_id\t: GenuineIntel\ncpu family\t: 6\nmodel\t\t: 158\nmodel name\t: Intel(R) Core\n"
      "stepping\t: 10\n\nprocessor\t: 1\ncpu family\t: 15\nmodel\t\t: 1\nstepping\t: 1\n";
  OsVersion os;
  SystemInfo sys;
  sys.processorArchitecture = PROCESSOR_ARCHITECTURE_AMD64;
  ParseCpuInfo(intel, sys);
  EXPECT_EQ(sys.processorLevel, 6);
  EXPECT_EQ(sys.processorRevision, (158 << 8) | 10);
  EXPECT_EQ(FormatProcessorDescription(os, sys), "x86_64 Family 6 Model 158 Stepping 10");
  // The one-character forms: above 9 the characters after '9', and "x" once
  // that would leave printable ASCII.
  EXPECT_EQ(ProcessorChar(os, sys, false), ':');
  EXPECT_EQ(ProcessorChar(os, sys, true), 'x');

  struct Case {
    uint16_t arch, level, model, stepping;
    char wantModel, wantStepping;
  } cases[] = {
      {PROCESSOR_ARCHITECTURE_INTEL, 6, 8, 3, '8', '3'}, {PROCESSOR_ARCHITECTURE_INTEL, 5, 2, 12, '2', '<'},
      {PROCESSOR_ARCHITECTURE_INTEL, 4, 2, 1, 'x', 'x'}, {PROCESSOR_ARCHITECTURE_INTEL, 7, 2, 1, 'x', 'x'},
      {PROCESSOR_ARCHITECTURE_ARM64, 6, 2, 1, 'x', 'x'},
  };
  for (const Case& c : cases) {
    SystemInfo s;
    s.processorArchitecture = c.arch;
    s.processorLevel = c.level;
    s.processorRevision = static_cast<uint16_t>((c.model << 8) | c.stepping);
    s.revisionKnown = true;
    EXPECT_EQ(ProcessorChar(os, s, true), c.wantModel) << c.level;
    EXPECT_EQ(ProcessorChar(os, s, false), c.wantStepping) << c.level;
  }

  SystemInfo arm;
  arm.processorArchitecture = PROCESSOR_ARCHITECTURE_ARM64;
  ParseCpuInfo("processor\t: 0\nBogoMIPS\t: 50.00\nCPU implementer\t: 0x41\n", arm);
  EXPECT_FALSE(arm.revisionKnown);
  EXPECT_EQ(FormatProcessorDescription(os, arm), "ARM64 Family 0 Model x Stepping x");

  OsVersion old;
  old.platformId = 1;
  EXPECT_EQ(FormatProcessorDescription(old, sys), "x86 Family");
}

TEST(InfoTexts, MemoryAndProcessorLists) {
  EXPECT_EQ(ParseMemTotalKb("MemTotal:       24682156 kB\nMemFree:        1 kB\n"), 24682156u);
  EXPECT_EQ(ParseMemTotalKb("MemFree: 1 kB\n"), 0u);
  EXPECT_EQ(ParseCpuList("0-7\n"), 0xFFu);
  EXPECT_EQ(ParseCpuList("0,2-3,5"), 0x2Du);
  EXPECT_EQ(ParseCpuList("0-127"), ~uint64_t{0});
  EXPECT_EQ(ParseCpuList(""), 0u);
}

TEST(InfoTexts, ExecLineToOpenCommand) {
  struct Case {
    const char* exec;
    const char* command;
  } cases[] = {
      {"vim %F", "vim %1"},
      {"gedit %U", "gedit %1"},
      {"\"/opt/My App/app\" --new %f", "\"/opt/My App/app\" --new %1"},
      {"viewer", "viewer %1"},
      {"app %i %c %k %u", "app %1"},
      {"printf 100%% %f", "printf 100% %1"},
  };
  for (const Case& c : cases) EXPECT_EQ(ExecToOpenCommand(c.exec), c.command) << c.exec;
}

namespace {

class Associations : public ::testing::Test {
 protected:
  void SetUp() override {
    std::string pattern = (fs::temp_directory_path() / "bastrel-xdg-XXXXXX").string();
    ASSERT_NE(mkdtemp(pattern.data()), nullptr);
    root_ = pattern;
    for (const char* name : {"XDG_DATA_HOME", "XDG_DATA_DIRS", "XDG_CONFIG_HOME", "XDG_CONFIG_DIRS"}) {
      const char* v = getenv(name);
      saved_.emplace_back(name, v ? std::optional<std::string>(v) : std::nullopt);
    }
    setenv("XDG_DATA_HOME", (root_ / "home").c_str(), 1);
    setenv("XDG_DATA_DIRS", (root_ / "system").c_str(), 1);
    setenv("XDG_CONFIG_HOME", (root_ / "config").c_str(), 1);
    setenv("XDG_CONFIG_DIRS", (root_ / "etc").c_str(), 1);
    Write("system/mime/globs2",
          "# generated\n50:text/plain:*.txt\n50:text/x-log:*.log\n60:text/x-special:*.txt\n"
          "50:image/png:*.png\n50:text/x-Case:*.C:cs\n");
    Write("system/applications/editor.desktop", "[Desktop Entry]\nName=Editor\nExec=editor --open %F\n");
    Write("system/applications/vendor/viewer.desktop", "[Desktop Entry]\nExec=viewer %u\n");
    Write("system/applications/mimeinfo.cache",
          "[MIME Cache]\ntext/x-special=missing.desktop;editor.desktop;\nimage/png=vendor-viewer.desktop;\n");
    Write("config/mimeapps.list",
          "[Added Associations]\ntext/x-log=editor.desktop\n[Default Applications]\ntext/x-log=user.desktop\n");
    Write("home/applications/user.desktop",
          "[Desktop Action x]\nExec=wrong\n[Desktop Entry]\nExec=\"/opt/Log Tool/run\" %f\n");
  }
  void TearDown() override {
    for (auto& [name, value] : saved_)
      if (value)
        setenv(name.c_str(), value->c_str(), 1);
      else
        unsetenv(name.c_str());
    fs::remove_all(root_);
  }
  void Write(const std::string& rel, const std::string& text) {
    fs::create_directories((root_ / rel).parent_path());
    std::ofstream(root_ / rel) << text;
  }

  fs::path root_;
  std::vector<std::pair<std::string, std::optional<std::string>>> saved_;
};

}  // namespace

TEST_F(Associations, OpenCommandOfAnExtension) {
  // The heavier glob wins; the cache's first installed entry is taken.
  EXPECT_EQ(Info::GetShellExecutePath(".txt"), "editor --open %1");
  EXPECT_EQ(Info::GetShellExecutePath("TXT"), "editor --open %1");
  // The user's default beats the cache, and only [Desktop Entry] counts.
  EXPECT_EQ(Info::GetShellExecutePath(".log"), "\"/opt/Log Tool/run\" %1");
  // "vendor-viewer.desktop" lives in applications/vendor/.
  EXPECT_EQ(Info::GetShellExecutePath(".png"), "viewer %1");
  // Case-sensitive glob, unknown extension, no program, nothing at all.
  EXPECT_EQ(Info::GetShellExecutePath(".c"), "");
  EXPECT_EQ(Info::GetShellExecutePath(".nosuch"), "");
  EXPECT_EQ(Info::GetShellExecutePath(""), "");
  EXPECT_EQ(Info::GetShellExecutePath(nullptr), "");
}

TEST(InfoProxy, TheEnvironmentsProxyIsTaken) {
  struct Case {
    const char* value;
    const char* address;
    int port;
  } cases[] = {
      {"http://proxy.example:3128/", "proxy.example", 3128},
      {"proxy.example", "proxy.example", 80},
      {"http://user:secret@10.0.0.1:8080", "10.0.0.1", 8080},
      {"http://[::1]:3129", "::1", 3129},
      {"http://bad:port", "unchanged", 1},
      {"http://host:70000", "unchanged", 1},
  };
  for (const char* name : {"HTTP_PROXY", "all_proxy", "ALL_PROXY"}) unsetenv(name);
  for (const Case& c : cases) {
    setenv("http_proxy", c.value, 1);
    std::string address = "unchanged";
    int port = 1;
    EXPECT_EQ(Info::GetProxyAddress(address, port), 1);
    EXPECT_EQ(address, c.address) << c.value;
    EXPECT_EQ(port, c.port) << c.value;
  }
  unsetenv("http_proxy");
}

TEST(InfoProxy, WithoutTheEnvironmentsTheDesktopsManualProxyIsTaken) {
  for (const char* name : {"http_proxy", "HTTP_PROXY", "all_proxy", "ALL_PROXY"}) unsetenv(name);
  char folder[] = "/tmp/corvane-kio-XXXXXX";
  ASSERT_NE(mkdtemp(folder), nullptr);
  const char* before = std::getenv("XDG_CONFIG_HOME");
  const std::string kept = before ? before : "";
  setenv("XDG_CONFIG_HOME", folder, 1);
  struct Case {
    const char* file;
    const char* address;
    int port;
  } cases[] = {
      {"[Proxy Settings]\nProxyType=1\nhttpProxy=http://kio.example 3128\n", "kio.example", 3128},
      {"[Proxy Settings]\nProxyType=1\nhttpProxy=http://kio.example:8080\n", "kio.example", 8080},
      {"[Proxy Settings]\nProxyType=0\nhttpProxy=http://kio.example 3128\n", "unchanged", 1},  // no proxy
      {"[Other]\nProxyType=1\nhttpProxy=http://kio.example 3128\n", "unchanged", 1},
      {"[Proxy Settings]\nProxyType=1\nhttpProxy=http://kio.example 99999\n", "unchanged", 1},
  };
  const std::string path = std::string(folder) + "/kioslaverc";
  for (const Case& c : cases) {
    std::ofstream(path) << c.file;
    std::string address = "unchanged";
    int port = 1;
    EXPECT_EQ(Info::GetProxyAddress(address, port), 1);
    EXPECT_EQ(address, c.address) << c.file;
    EXPECT_EQ(port, c.port) << c.file;
  }
  setenv("http_proxy", "http://env.example:3129", 1);
  std::string address;
  int port = 0;
  Info::GetProxyAddress(address, port);
  EXPECT_EQ(address, "env.example") << "the environment comes first";
  unsetenv("http_proxy");
  std::remove(path.c_str());
  rmdir(folder);
  if (before)
    setenv("XDG_CONFIG_HOME", kept.c_str(), 1);
  else
    unsetenv("XDG_CONFIG_HOME");
}
