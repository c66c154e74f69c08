// What the system says about itself, the processor and the computer: the
// about box, the system-information text, computer-name defaults and file
// associations.
//
// On Linux the version is the kernel's (6.1.0 from "6.1.0-18-amd64"), the
// platform is 2 (the multi-user family: services, security, event log) and
// the service-pack text is the distribution's name from /etc/os-release.
// The system description reads "Linux 6.1.0 Debian GNU/Linux 12 (bookworm)":
// kernel name, major.minor.build, and the distribution's name when known.
#pragma once

#include <cstdint>
#include <string>

namespace bastrel {

enum : uint16_t {
  PROCESSOR_ARCHITECTURE_INTEL = 0,
  PROCESSOR_ARCHITECTURE_MIPS = 1,
  PROCESSOR_ARCHITECTURE_ALPHA = 2,
  PROCESSOR_ARCHITECTURE_PPC = 3,
  PROCESSOR_ARCHITECTURE_ARM = 5,
  PROCESSOR_ARCHITECTURE_IA64 = 6,
  PROCESSOR_ARCHITECTURE_AMD64 = 9,
  PROCESSOR_ARCHITECTURE_ARM64 = 12,
  PROCESSOR_ARCHITECTURE_UNKNOWN = 0xFFFF,
};

// The operating system's version, as read once per process.
struct OsVersion {
  uint32_t major = 0;
  uint32_t minor = 0;
  uint32_t build = 0;
  uint32_t platformId = 2;
  std::string sysname = "Linux";
  std::string description;  // the distribution's name, or empty
};

// The machine, as read once per process.
struct SystemInfo {
  uint16_t processorArchitecture = PROCESSOR_ARCHITECTURE_UNKNOWN;
  uint32_t pageSize = 0;
  uintptr_t minAppAddress = 0;
  uintptr_t maxAppAddress = 0;
  uint64_t activeProcessorMask = 0;  // bit n: processor n is online
  uint32_t numberOfProcessors = 0;
  uint32_t allocationGranularity = 0;
  uint16_t processorLevel = 0;     // x86: the family
  uint16_t processorRevision = 0;  // x86: model in the high byte, stepping in the low
  bool revisionKnown = false;      // level and revision came from the processor
  uint64_t physicalMemoryKb = 0;
};

class Info {
 public:
  // Reads the system the first time any Info is built in the process.
  Info();

  uint32_t GetMajor() const;
  uint32_t GetMinor() const;
  uint32_t GetBuildNumber() const;
  uint32_t GetPlatformId() const;
  const std::string& GetDescription() const;
  bool IsWin32s() const { return GetPlatformId() == 0; }
  bool IsWin32() const { return GetPlatformId() == 1; }
  bool IsWin32_NT() const { return GetPlatformId() == 2; }

  uint16_t GetProcessorArchitecture() const;
  uint32_t GetPageSize() const;
  uintptr_t GetMinAppAddress() const;
  uintptr_t GetMazAppAddress() const;
  uint32_t GetNumberOfProcessors() const;
  uint32_t GetAllocGranularity() const;
  // False for n at or above the number of processors.
  bool IsProcessorActive(unsigned short n) const;
  uint16_t GetProcessorLevel() const;
  // One character each, "x" when unknown (see ProcessorChar).
  char GetProcessorModel() const;
  char GetProcessorStepping() const;
  // The total physical memory in KiB.
  uint64_t GetPhysicalMemoryAvailable() const;

  // "x86_64 Family 6 Model 158 Stepping 10" (see FormatProcessorDescription).
  std::string GetProcessorDescription() const;
  void GetProcessorDescription(std::string& text) const { text = GetProcessorDescription(); }
  std::string GetSystemDescription() const;
  void GetSystemDescription(std::string& text) const { text = GetSystemDescription(); }

  const OsVersion& Version() const;
  const SystemInfo& System() const;

  // The host name; 1 with the name set, 0 on failure (last error set).
  static int GetComputerNameA(std::string& name);
  // Accounts are this machine's own, so the user's domain is the computer's
  // name, as for a local account elsewhere. 1 with the name set, 0 when the
  // running user has no account entry.
  static int GetDomainName(std::string& domain);
  // The command that opens a file of the extension (".txt" or "txt") in the
  // desktop's associated program, with "%1" where the file goes; empty when
  // there is none. From the shared MIME database and the desktop entries
  // (XDG_DATA_HOME, XDG_DATA_DIRS, XDG_CONFIG_HOME, XDG_CONFIG_DIRS).
  static std::string GetShellExecutePath(const char* extension);
  // The HTTP proxy of the user's environment ("http_proxy", "HTTP_PROXY",
  // "all_proxy", "ALL_PROXY", the first set, as "[scheme://][user@]host[:port]",
  // port 80 when none is named). Answers 1; without a usable proxy both
  // arguments stay as they are.
  static int GetProxyAddress(std::string& address, int& port);
};

// The processors this process may run on (its CPU affinity: taskset, a
// service's CPUAffinity), at least 1. More threads than that only take
// turns, so it sizes pools kept for work that runs at once.
unsigned UsableCores();

// How the texts of the system are read and told; public for the tests.
bool ParseKernelRelease(const std::string& release, OsVersion& version);
// PRETTY_NAME of an os-release text (quotes removed), or "".
std::string ParseOsRelease(const std::string& text);
// Family, model and stepping of /proc/cpuinfo's first processor (x86).
void ParseCpuInfo(const std::string& text, SystemInfo& info);
// MemTotal of /proc/meminfo in KiB, 0 when missing.
uint64_t ParseMemTotalKb(const std::string& text);
// A processor list such as "0-3,6" as a mask (processors 0..63).
uint64_t ParseCpuList(const std::string& text);
// The level, model and stepping of an x86 processor of level 3..6 as one
// character each: the value plus "0" (values above 9 give the characters
// after "9"); "x" for other processors, levels 3 and 4, and values that
// would not give a printable character.
char ProcessorChar(const OsVersion& version, const SystemInfo& info, bool model);
// "<architecture> Family <level> Model <model> Stepping <stepping>", the
// numbers in decimal, model and stepping "x" when unknown.
std::string FormatProcessorDescription(const OsVersion& version, const SystemInfo& info);
std::string FormatSystemDescription(const OsVersion& version);
// An Exec line of a desktop entry as an open command with "%1" for the file.
std::string ExecToOpenCommand(const std::string& exec);
// The text of an autostart desktop entry named name that runs command (one
// program path, quoted and escaped as the entry's Exec line needs).
std::string AutostartEntryText(const std::string& name, const std::string& command);

}  // namespace bastrel
