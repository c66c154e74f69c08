#include "info.h"

#include <pwd.h>
#include <sched.h>
#include <sys/utsname.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <climits>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <sstream>
#include <vector>

#include "last_error.h"
#include "system_error.h"
#include "text.h"

namespace bastrel {

namespace {

bool ReadTextFile(const std::string& path, std::string& text) {
  std::ifstream in(path, std::ios::binary);
  if (!in) return false;
  std::ostringstream out;
  out << in.rdbuf();
  text = out.str();
  return true;
}

std::vector<std::string> Lines(const std::string& text) {
  std::vector<std::string> lines;
  std::istringstream in(text);
  for (std::string line; std::getline(in, line);) {
    if (!line.empty() && line.back() == '\r') line.pop_back();
    lines.push_back(line);
  }
  return lines;
}

// "key : value" lines of /proc files; the value of the first key, trimmed.
bool ProcValue(const std::string& text, const char* key, std::string& value) {
  for (const std::string& line : Lines(text)) {
    size_t colon = line.find(':');
    if (colon != std::string::npos && Trim(line.substr(0, colon)) == key) {
      value = Trim(line.substr(colon + 1));
      return true;
    }
  }
  return false;
}

uint16_t ArchitectureOf(const std::string& machine) {
  if (machine == "x86_64") return PROCESSOR_ARCHITECTURE_AMD64;
  if (machine.size() == 4 && machine[0] == 'i' && machine.substr(2) == "86") return PROCESSOR_ARCHITECTURE_INTEL;
  if (machine == "aarch64" || machine == "arm64") return PROCESSOR_ARCHITECTURE_ARM64;
  if (machine.compare(0, 3, "arm") == 0) return PROCESSOR_ARCHITECTURE_ARM;
  if (machine == "ia64") return PROCESSOR_ARCHITECTURE_IA64;
  if (machine.compare(0, 3, "ppc") == 0 || machine.compare(0, 7, "powerpc") == 0) return PROCESSOR_ARCHITECTURE_PPC;
  if (machine.compare(0, 4, "mips") == 0) return PROCESSOR_ARCHITECTURE_MIPS;
  if (machine == "alpha") return PROCESSOR_ARCHITECTURE_ALPHA;
  return PROCESSOR_ARCHITECTURE_UNKNOWN;
}

const char* ArchitectureName(uint16_t architecture) {
  switch (architecture) {
    case PROCESSOR_ARCHITECTURE_INTEL:
      return "x86";
    case PROCESSOR_ARCHITECTURE_MIPS:
      return "MIPS";
    case PROCESSOR_ARCHITECTURE_ALPHA:
      return "Alpha";
    case PROCESSOR_ARCHITECTURE_PPC:
      return "PPC";
    case PROCESSOR_ARCHITECTURE_ARM:
      return "ARM";
    case PROCESSOR_ARCHITECTURE_IA64:
      return "IA64";
    case PROCESSOR_ARCHITECTURE_AMD64:
      return "x86_64";
    case PROCESSOR_ARCHITECTURE_ARM64:
      return "ARM64";
    default:
      return "Unknown";
  }
}

bool IsX86(uint16_t architecture) {
  return architecture == PROCESSOR_ARCHITECTURE_INTEL || architecture == PROCESSOR_ARCHITECTURE_AMD64;
}

// The highest user-space address of the architecture's usual layout.
uintptr_t MaxAppAddress(uint16_t architecture, uint32_t pageSize) {
  if (sizeof(uintptr_t) == 4) return 0xBFFFFFFFu;
  switch (architecture) {
    case PROCESSOR_ARCHITECTURE_AMD64:
      return (uintptr_t{1} << 47) - pageSize - 1;
    case PROCESSOR_ARCHITECTURE_ARM64:
      return (uintptr_t{1} << 48) - 1;
    default:
      return (uintptr_t{1} << 47) - 1;
  }
}

struct Statics {
  OsVersion version;
  SystemInfo system;
};

void Fill(Statics& s) {
  struct utsname names;
  if (::uname(&names) != 0) throw SystemError::FromErrno(errno);
  s.version.sysname = names.sysname;
  ParseKernelRelease(names.release, s.version);
  std::string text;
  if (ReadTextFile("/etc/os-release", text) || ReadTextFile("/usr/lib/os-release", text))
    s.version.description = ParseOsRelease(text);

  SystemInfo& sys = s.system;
  sys.processorArchitecture = ArchitectureOf(names.machine);
  long page = ::sysconf(_SC_PAGESIZE);
  sys.pageSize = page > 0 ? static_cast<uint32_t>(page) : 4096;
  sys.allocationGranularity = sys.pageSize;
  sys.minAppAddress = sys.pageSize;
  if (ReadTextFile("/proc/sys/vm/mmap_min_addr", text)) {
    unsigned long long min = std::strtoull(text.c_str(), nullptr, 10);
    if (min > 0) sys.minAppAddress = static_cast<uintptr_t>(min);
  }
  sys.maxAppAddress = MaxAppAddress(sys.processorArchitecture, sys.pageSize);
  long configured = ::sysconf(_SC_NPROCESSORS_CONF);
  sys.numberOfProcessors = configured > 0 ? static_cast<uint32_t>(configured) : 1;
  if (ReadTextFile("/sys/devices/system/cpu/online", text)) sys.activeProcessorMask = ParseCpuList(text);
  if (sys.activeProcessorMask == 0) {
    long online = ::sysconf(_SC_NPROCESSORS_ONLN);
    uint32_t n = online > 0 ? static_cast<uint32_t>(online) : 1;
    sys.activeProcessorMask = n >= 64 ? ~uint64_t{0} : (uint64_t{1} << n) - 1;
  }
  if (ReadTextFile("/proc/cpuinfo", text) && IsX86(sys.processorArchitecture)) ParseCpuInfo(text, sys);
  if (ReadTextFile("/proc/meminfo", text)) sys.physicalMemoryKb = ParseMemTotalKb(text);
  if (sys.physicalMemoryKb == 0) {
    long pages = ::sysconf(_SC_PHYS_PAGES);
    if (pages > 0) sys.physicalMemoryKb = static_cast<uint64_t>(pages) * sys.pageSize / 1024;
  }
}

// Filled by the first caller; a failure leaves them unfilled for the next.
const Statics& TheStatics() {
  static const Statics statics = [] {
    Statics s;
    Fill(s);
    return s;
  }();
  return statics;
}

// ---- desktop associations ----

std::string HomeDir() {
  const char* home = std::getenv("HOME");
  if (home != nullptr && *home != '\0') return home;
  struct passwd* pw = ::getpwuid(::getuid());
  return pw && pw->pw_dir ? pw->pw_dir : "";
}

std::vector<std::string> SplitList(const char* value, const char* fallback) {
  std::vector<std::string> out;
  std::string text = value && *value ? value : fallback;
  std::istringstream in(text);
  for (std::string item; std::getline(in, item, ':');)
    if (!item.empty()) out.push_back(item);
  return out;
}

std::vector<std::string> DataDirs() {
  const char* home = std::getenv("XDG_DATA_HOME");
  std::vector<std::string> dirs{home && *home ? std::string(home) : HomeDir() + "/.local/share"};
  for (auto& d : SplitList(std::getenv("XDG_DATA_DIRS"), "/usr/local/share:/usr/share")) dirs.push_back(d);
  return dirs;
}

std::vector<std::string> ConfigDirs() {
  const char* home = std::getenv("XDG_CONFIG_HOME");
  std::vector<std::string> dirs{home && *home ? std::string(home) : HomeDir() + "/.config"};
  for (auto& d : SplitList(std::getenv("XDG_CONFIG_DIRS"), "/etc/xdg")) dirs.push_back(d);
  return dirs;
}

// The value of key in [section] of a desktop-style file.
bool IniValue(const std::string& text, const std::string& section, const std::string& key, std::string& value) {
  bool inSection = false;
  for (const std::string& raw : Lines(text)) {
    std::string line = Trim(raw);
    if (line.empty() || line[0] == '#') continue;
    if (line[0] == '[') {
      inSection = line == "[" + section + "]";
      continue;
    }
    size_t eq = line.find('=');
    if (inSection && eq != std::string::npos && Trim(line.substr(0, eq)) == key) {
      value = Trim(line.substr(eq + 1));
      return true;
    }
  }
  return false;
}

// The MIME type of "*.<extension>" in the shared MIME database.
std::string MimeTypeOf(const std::string& extension) {
  std::string pattern = "*." + extension;
  for (const std::string& dir : DataDirs()) {
    std::string text;
    std::string best;
    int bestWeight = -1;
    if (ReadTextFile(dir + "/mime/globs2", text)) {
      for (const std::string& line : Lines(text)) {
        if (line.empty() || line[0] == '#') continue;
        // weight:type:pattern[:flags]
        size_t a = line.find(':'), b = a == std::string::npos ? a : line.find(':', a + 1);
        if (b == std::string::npos) continue;
        size_t c = line.find(':', b + 1);
        std::string glob = line.substr(b + 1, c == std::string::npos ? std::string::npos : c - b - 1);
        bool caseSensitive = c != std::string::npos && line.find("cs", c) != std::string::npos;
        bool match = caseSensitive ? glob == pattern : EqualsNoCase(glob, pattern);
        int weight = std::atoi(line.substr(0, a).c_str());
        if (match && weight > bestWeight) {
          bestWeight = weight;
          best = line.substr(a + 1, b - a - 1);
        }
      }
    } else if (ReadTextFile(dir + "/mime/globs", text)) {
      for (const std::string& line : Lines(text)) {
        size_t a = line.find(':');
        if (line.empty() || line[0] == '#' || a == std::string::npos) continue;
        if (EqualsNoCase(line.substr(a + 1), pattern)) {
          best = line.substr(0, a);
          break;
        }
      }
    }
    if (!best.empty()) return best;
  }
  return std::string();
}

// The first readable desktop entry of a ';' list of desktop ids.
bool FindDesktopEntry(const std::string& list, std::string& entry) {
  std::istringstream in(list);
  for (std::string id; std::getline(in, id, ';');) {
    id = Trim(id);
    if (id.empty()) continue;
    for (const std::string& dir : DataDirs()) {
      if (ReadTextFile(dir + "/applications/" + id, entry)) return true;
      // "vendor-app.desktop" may live in "applications/vendor/app.desktop".
      std::string nested = id;
      for (size_t dash = nested.find('-'); dash != std::string::npos; dash = nested.find('-', dash + 1)) {
        nested[dash] = '/';
        if (ReadTextFile(dir + "/applications/" + nested, entry)) return true;
      }
    }
  }
  return false;
}

std::string DefaultDesktopEntry(const std::string& mime) {
  std::vector<std::string> lists;
  for (const std::string& dir : ConfigDirs()) lists.push_back(dir + "/mimeapps.list");
  for (const std::string& dir : DataDirs()) lists.push_back(dir + "/applications/mimeapps.list");
  for (const std::string& dir : DataDirs()) lists.push_back(dir + "/applications/defaults.list");
  std::string text, value, entry;
  for (const std::string& path : lists)
    if (ReadTextFile(path, text) && IniValue(text, "Default Applications", mime, value) &&
        FindDesktopEntry(value, entry))
      return entry;
  for (const std::string& dir : DataDirs())
    if (ReadTextFile(dir + "/applications/mimeinfo.cache", text) && IniValue(text, "MIME Cache", mime, value) &&
        FindDesktopEntry(value, entry))
      return entry;
  return std::string();
}

}  // namespace

// ---- parsing and formatting ----

bool ParseKernelRelease(const std::string& release, OsVersion& version) {
  uint32_t parts[3] = {0, 0, 0};
  size_t pos = 0;
  int found = 0;
  auto digit = [&](size_t i) { return i < release.size() && release[i] >= '0' && release[i] <= '9'; };
  while (found < 3 && digit(pos)) {
    uint64_t value = 0;
    while (digit(pos)) value = std::min<uint64_t>(value * 10 + static_cast<uint64_t>(release[pos++] - '0'), UINT32_MAX);
    parts[found++] = static_cast<uint32_t>(value);
    if (pos >= release.size() || release[pos] != '.') break;
    ++pos;
  }
  version.major = parts[0];
  version.minor = parts[1];
  version.build = parts[2];
  return found > 0;
}

std::string ParseOsRelease(const std::string& text) {
  for (const std::string& line : Lines(text)) {
    if (line.compare(0, 12, "PRETTY_NAME=") != 0) continue;
    std::string value = Trim(line.substr(12));
    if (value.size() >= 2 && (value.front() == '"' || value.front() == '\'') && value.back() == value.front())
      value = value.substr(1, value.size() - 2);
    return value;
  }
  return std::string();
}

void ParseCpuInfo(const std::string& text, SystemInfo& info) {
  // Only the first processor's block counts.
  std::string first = text.substr(0, text.find("\n\n"));
  std::string family, model, stepping;
  if (!ProcValue(first, "cpu family", family) || !ProcValue(first, "model", model)) return;
  if (!ProcValue(first, "stepping", stepping)) stepping.assign(1, '0');
  unsigned long f = std::strtoul(family.c_str(), nullptr, 10);
  unsigned long m = std::strtoul(model.c_str(), nullptr, 10);
  unsigned long s = std::strtoul(stepping.c_str(), nullptr, 10);
  info.processorLevel = static_cast<uint16_t>(f > 0xFFFF ? 0xFFFF : f);
  info.processorRevision = static_cast<uint16_t>(((m & 0xFF) << 8) | (s & 0xFF));
  info.revisionKnown = true;
}

uint64_t ParseMemTotalKb(const std::string& text) {
  std::string value;
  if (!ProcValue(text, "MemTotal", value)) return 0;
  return std::strtoull(value.c_str(), nullptr, 10);  // "24682156 kB"
}

uint64_t ParseCpuList(const std::string& text) {
  uint64_t mask = 0;
  std::istringstream in(Trim(text));
  for (std::string range; std::getline(in, range, ',');) {
    range = Trim(range);
    if (range.empty()) continue;
    size_t dash = range.find('-');
    unsigned long lo = std::strtoul(range.c_str(), nullptr, 10);
    unsigned long hi = dash == std::string::npos ? lo : std::strtoul(range.c_str() + dash + 1, nullptr, 10);
    for (unsigned long n = lo; n <= hi && n < 64; ++n) mask |= uint64_t{1} << n;
  }
  return mask;
}

char ProcessorChar(const OsVersion& version, const SystemInfo& info, bool model) {
  if (version.platformId != 2 || !IsX86(info.processorArchitecture) || !info.revisionKnown || info.processorLevel < 5 ||
      info.processorLevel > 6)
    return 'x';
  unsigned value = model ? info.processorRevision >> 8 : info.processorRevision & 0xFF;
  return value <= static_cast<unsigned>('~' - '0') ? static_cast<char>('0' + value) : 'x';
}

std::string FormatProcessorDescription(const OsVersion& version, const SystemInfo& info) {
  if (version.platformId != 2) return "x86 Family";
  std::string text =
      Format("%s Family %u", ArchitectureName(info.processorArchitecture), static_cast<unsigned>(info.processorLevel));
  if (info.revisionKnown)
    text += Format(" Model %u Stepping %u", static_cast<unsigned>(info.processorRevision >> 8),
                   static_cast<unsigned>(info.processorRevision & 0xFF));
  else
    text += " Model x Stepping x";
  return text;
}

std::string FormatSystemDescription(const OsVersion& version) {
  std::string text = Format("%s %u.%u.%u", version.sysname.c_str(), version.major, version.minor, version.build);
  if (!version.description.empty()) text += " " + version.description;
  return text;
}

std::string ExecToOpenCommand(const std::string& exec) {
  std::string out;
  bool hasFile = false;
  for (size_t i = 0; i < exec.size(); ++i) {
    if (exec[i] != '%' || i + 1 >= exec.size()) {
      out += exec[i];
      continue;
    }
    char code = exec[++i];
    if (code == '%') {
      out += '%';
    } else if (code == 'f' || code == 'F' || code == 'u' || code == 'U') {
      if (!hasFile) out += "%1";
      hasFile = true;
    }
    // Other field codes (icon, name, location, deprecated ones) are dropped.
  }
  out = Trim(out);
  while (out.find("  ") != std::string::npos) out = ReplaceAll(out, "  ", " ");
  if (!hasFile && !out.empty()) out += " %1";
  return out;
}

// ---- Info ----

Info::Info() { TheStatics(); }

const OsVersion& Info::Version() const { return TheStatics().version; }
const SystemInfo& Info::System() const { return TheStatics().system; }

uint32_t Info::GetMajor() const { return Version().major; }
uint32_t Info::GetMinor() const { return Version().minor; }
uint32_t Info::GetBuildNumber() const { return Version().build; }
uint32_t Info::GetPlatformId() const { return Version().platformId; }
const std::string& Info::GetDescription() const { return Version().description; }

uint16_t Info::GetProcessorArchitecture() const { return System().processorArchitecture; }
uint32_t Info::GetPageSize() const { return System().pageSize; }
uintptr_t Info::GetMinAppAddress() const { return System().minAppAddress; }
uintptr_t Info::GetMazAppAddress() const { return System().maxAppAddress; }
uint32_t Info::GetNumberOfProcessors() const { return System().numberOfProcessors; }
uint32_t Info::GetAllocGranularity() const { return System().allocationGranularity; }

bool Info::IsProcessorActive(unsigned short n) const {
  if (n >= GetNumberOfProcessors() || n >= 64) return false;
  return (System().activeProcessorMask >> n) & 1;
}

uint16_t Info::GetProcessorLevel() const { return GetPlatformId() == 2 ? System().processorLevel : 0; }
char Info::GetProcessorModel() const { return ProcessorChar(Version(), System(), true); }
char Info::GetProcessorStepping() const { return ProcessorChar(Version(), System(), false); }
uint64_t Info::GetPhysicalMemoryAvailable() const { return System().physicalMemoryKb; }

std::string Info::GetProcessorDescription() const { return FormatProcessorDescription(Version(), System()); }
std::string Info::GetSystemDescription() const { return FormatSystemDescription(Version()); }

int Info::GetComputerNameA(std::string& name) {
  char buffer[HOST_NAME_MAX + 1] = {};
  if (::gethostname(buffer, sizeof buffer - 1) != 0) {
    SetLastErrorFromErrno(errno);
    return 0;
  }
  name = buffer;
  return 1;
}

int Info::GetDomainName(std::string& domain) {
  struct passwd entry;
  struct passwd* found = nullptr;
  std::vector<char> buffer(16384);
  if (::getpwuid_r(::geteuid(), &entry, buffer.data(), buffer.size(), &found) != 0 || found == nullptr) return 0;
  std::string name;
  if (!GetComputerNameA(name)) return 0;
  domain = name;
  return 1;
}

std::string Info::GetShellExecutePath(const char* extension) {
  std::string ext = extension ? extension : "";
  if (!ext.empty() && ext[0] == '.') ext.erase(0, 1);
  if (ext.empty()) return std::string();
  std::string mime = MimeTypeOf(ext);
  if (mime.empty()) return std::string();
  std::string entry = DefaultDesktopEntry(mime);
  std::string exec;
  if (entry.empty() || !IniValue(entry, "Desktop Entry", "Exec", exec)) return std::string();
  return ExecToOpenCommand(exec);
}

namespace {

// A proxy as "[scheme://][user@]host[:port][/...]" (KDE writes "host port").
bool ParseProxy(std::string text, std::string& address, int& port) {
  const size_t scheme = text.find("://");
  if (scheme != std::string::npos) text.erase(0, scheme + 3);
  const size_t blank = text.find(' ');
  if (blank != std::string::npos) text[blank] = ':';
  text = text.substr(0, text.find('/'));
  const size_t at = text.rfind('@');
  if (at != std::string::npos) text.erase(0, at + 1);
  std::string host = text;
  int found = 80;
  const size_t colon = text.rfind(':');
  const size_t bracket = text.rfind(']');
  if (colon != std::string::npos && (bracket == std::string::npos || colon > bracket)) {
    host = text.substr(0, colon);
    char* end = nullptr;
    const long number = std::strtol(text.c_str() + colon + 1, &end, 10);
    if (end == text.c_str() + colon + 1 || *end != 0 || number < 1 || number > 65535) return false;
    found = static_cast<int>(number);
  }
  if (host.size() > 2 && host.front() == '[' && host.back() == ']') host = host.substr(1, host.size() - 2);
  if (host.empty()) return false;
  address = host;
  port = found;
  return true;
}

}  // namespace

int Info::GetProxyAddress(std::string& address, int& port) {
  // The proxy the user's session names for plain HTTP: "http_proxy" (the
  // spelling the tools read first), then "HTTP_PROXY", then "all_proxy".
  for (const char* name : {"http_proxy", "HTTP_PROXY", "all_proxy", "ALL_PROXY"}) {
    const char* value = std::getenv(name);
    if (value != nullptr && *value != 0 && ParseProxy(value, address, port)) return 1;
  }
  // Else the desktop's own setting where it keeps one in a file: KDE's
  // manual proxy (ProxyType 1) in kioslaverc.
  std::string text;
  std::string type;
  std::string proxy;
  if (ReadTextFile(ConfigDirs().front() + "/kioslaverc", text) && IniValue(text, "Proxy Settings", "ProxyType", type) &&
      type == "1" && IniValue(text, "Proxy Settings", "httpProxy", proxy))
    ParseProxy(proxy, address, port);
  return 1;
}

unsigned UsableCores() {
  cpu_set_t set;
  CPU_ZERO(&set);
  if (sched_getaffinity(0, sizeof set, &set) == 0 && CPU_COUNT(&set) > 0) return static_cast<unsigned>(CPU_COUNT(&set));
  const long online = ::sysconf(_SC_NPROCESSORS_ONLN);
  return online > 0 ? static_cast<unsigned>(online) : 1;
}

namespace {

// The Exec line of a desktop entry: an argument with reserved characters is
// quoted (escaping " ` $ \ inside), then the file's own string escapes
// double every backslash, and % is doubled.
std::string ExecLine(const std::string& command) {
  static const char kReserved[] = " \t\n\"'\\><~|&;$*?#()`";
  std::string quoted = command;
  if (command.find_first_of(kReserved) != std::string::npos) {
    quoted = "\"";
    for (char c : command) {
      if (c == '"' || c == '`' || c == '$' || c == '\\') quoted += '\\';
      quoted += c;
    }
    quoted += '"';
  }
  std::string line;
  for (char c : quoted) {
    if (c == '\\')
      line += "\\\\";
    else if (c == '%')
      line += "%%";
    else if (c == '\n')
      line += "\\n";
    else
      line += c;
  }
  return line;
}

}  // namespace

std::string AutostartEntryText(const std::string& name, const std::string& command) {
  return "[Desktop Entry]\nType=Application\nName=" + name + "\nExec=" + ExecLine(command) +
         "\nX-GNOME-Autostart-enabled=true\n";
}

}  // namespace bastrel
