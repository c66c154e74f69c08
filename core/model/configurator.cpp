/*
 * Reads and writes a program's settings as typed values in a registry tree, falling back to
 * defaults when a read fails. The option getters and setters, generated by macros, pass through
 * ReadInt, ReadStr and ReadPassword and their writing counterparts, which take a snapshot of the
 * root and open it for that one call. Writes and root changes also raise a process-wide counter,
 * and a SettingsStamp compares it to tell whether cached values still hold. Listeners hear of a
 * change only when Fire_OnUpdateConfiguration is called; setters do not call it. Starting with the
 * session is kept in two places, a registry value and a desktop autostart file.
 */
#include "configurator.h"

#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <climits>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <map>
#include <memory>
#include <new>
#include <string_view>

#include "core/model/archive.h"
#include "system/atomic_file.h"
#include "system/info.h"
#include "system/last_error.h"
#include "system/module_path.h"
#include "system/registry_key.h"
#include "system/system_error.h"
#include "system/text.h"

namespace cfg {

namespace {

// These texts are the section names in the stored settings, so changing one makes the values
// already saved under it unreachable.
const char kConnections[] = "Connections";
const char kHttpServer[] = "HTTP Server";
const char kLog[] = "Log";
const char kProgram[] = "Program";
const char kSyslog[] = "SYSLog";
const char kTrace[] = "Trace";

const char kRunKey[] = "SOFTWARE\\Microsoft\\Windows\\CurrentVersion\\Run";
// Read by StartupCommand under HKEY_CURRENT_USER, whatever root SetConfigRoot has chosen.
const char kProgramKey[] = "Software\\Halvex\\Corvane\\Program";

constexpr unsigned int kIconError = 0x10;

// atoi's reading (leading blanks, a sign, digits; anything else ends the
// number), clamped to int instead of overflowing.
int ToInt(const std::string& text) {
  errno = 0;
  // strtoll itself stops at the limits of long long, so the clamp below also holds for longer
  // numbers: "99999999999" gives INT_MAX. Text without a leading number gives 0.
  long long v = strtoll(text.c_str(), nullptr, 10);
  return static_cast<int>(std::clamp<long long>(v, INT_MIN, INT_MAX));
}

// Empty fields are kept and the result has at least one element: "1,,3" gives "1", "" and "3", and
// an empty text gives one empty field.
std::vector<std::string> SplitCommas(const std::string& text) {
  std::vector<std::string> fields;
  size_t start = 0;
  for (;;) {
    size_t comma = text.find(',', start);
    // For the last field comma is npos, and the huge count npos - start makes substr take the rest
    // of the text.
    fields.push_back(text.substr(start, comma - start));
    if (comma == std::string::npos) return fields;
    start = comma + 1;
  }
}

// What a password is stored as: the text and its terminating zero, at most
// kMaxPasswordBytes (a longer text keeps its first bytes and no zero, cut
// where a character begins), each byte XORed with 0x01.
std::string Scramble(const char* password) {
  std::string form;
  // An empty password has an empty form, without even the terminating zero.
  if (password == nullptr || *password == '\0') return form;
  std::string_view text(password);
  if (text.size() + 1 <= kMaxPasswordBytes) {
    // The count takes in the zero behind the text: "ab" is 61 62 00 and is stored as 60 63 01.
    form.assign(text.data(), text.size() + 1);
  } else {
    // Bytes of the form 10xxxxxx continue a UTF-8 character, so the cut moves back until it stands
    // at the start of one and no character is split.
    size_t cut = kMaxPasswordBytes;
    while (cut > 0 && (static_cast<unsigned char>(text[cut]) & 0xC0) == 0x80) --cut;
    form.assign(text.substr(0, cut));
    // When the cut has moved back there is room again, and the zero marks the end for Unscramble.
    if (form.size() < kMaxPasswordBytes) form.push_back('\0');
  }
  for (char& c : form) c = static_cast<char>(c ^ 0x01);
  return form;
}

// XOR with 0x01 undoes itself. The length is bounded by the form's size because a password that
// fills the limit is stored without a zero.
std::string Unscramble(std::string form) {
  for (char& c : form) c = static_cast<char>(c ^ 0x01);
  return std::string(form.c_str(), strnlen(form.c_str(), form.size()));
}

std::string ConfigHome() {
  const char* config = getenv("XDG_CONFIG_HOME");
  // A relative XDG_CONFIG_HOME is ignored, as the XDG base directory specification asks;
  // $HOME/.config is used then.
  if (config != nullptr && config[0] == '/') return config;
  const char* home = getenv("HOME");
  return std::string(home != nullptr ? home : "") + "/.config";
}

std::string AutostartFile(const std::string& application) {
  std::string name = application;
  // A "/" in the name would point into another directory, so "a/b" becomes the file "a_b.desktop".
  std::replace(name.begin(), name.end(), '/', '_');
  return ConfigHome() + "/autostart/" + name + ".desktop";
}

// Guards the string behind ApplicationName(). That function hands out a reference, so callers hold
// this mutex for as long as they use it.
std::mutex g_applicationMutex;
std::string& ApplicationName() {
  static std::string name = program_invocation_short_name;
  return name;
}

}  // namespace

// ---- Roots ----

Configurator::Configurator() : root_(HKEY_CURRENT_USER) {}

Configurator::~Configurator() = default;

namespace {

// Writes and root changes of this process, for readers that keep settings.
std::atomic<uint64_t> g_writes{0};

// Called before the write is attempted, so a failed write counts too; that costs readers no more
// than one needless re-read.
void NoteWrite() { g_writes.fetch_add(1, std::memory_order_release); }

// Where a hive file was moved to, as the stamps compare it; empty when not.
std::string_view HiveVariable(const char* name) {
  const char* value = getenv(name);
  return value != nullptr ? value : "";
}

}  // namespace

uint64_t Configurator::WriteCount() { return g_writes.load(std::memory_order_acquire); }

// Take the stamp before reading the values it stands for. A write counted between the two then
// makes the stamp differ, and the values are read again next time; a stamp taken afterwards would
// hide that write.
SettingsStamp SettingsStamp::Now() {
  SettingsStamp stamp;
  stamp.writes = Configurator::WriteCount();
  stamp.read = std::chrono::steady_clock::now();
  stamp.userHive = HiveVariable("CORVANE_USER_HIVE");
  stamp.machineHive = HiveVariable("CORVANE_MACHINE_HIVE");
  stamp.valid = true;
  return stamp;
}

// Moving a hive through its environment variable changes where values come from without any write,
// so both variables are compared along with the counter.
bool SettingsStamp::SameSourceNow() const {
  return valid && writes == Configurator::WriteCount() && userHive == HiveVariable("CORVANE_USER_HIVE") &&
         machineHive == HiveVariable("CORVANE_MACHINE_HIVE");
}

// The counter sees only this process. The age limit is what lets changes made by other processes
// through, and the steady clock keeps it independent of changes to the system time.
bool SettingsStamp::CurrentNow() const { return SameSourceNow() && std::chrono::steady_clock::now() - read < kMaxAge; }

void Configurator::SetConfigRoot(HKEY root, const char* path, const char* computer) {
  // Values cached from the old root must not pass as current, so a change of root counts as a
  // write.
  NoteWrite();
  std::lock_guard<std::mutex> lock(rootMutex_);
  root_ = root;
  path_ = path != nullptr ? path : "";
  computer_ = computer != nullptr ? computer : "";
}

HKEY Configurator::GetRoot() const {
  std::lock_guard<std::mutex> lock(rootMutex_);
  return root_;
}

std::string Configurator::GetPath() const {
  std::lock_guard<std::mutex> lock(rootMutex_);
  return path_;
}

std::string Configurator::GetComputer() const {
  std::lock_guard<std::mutex> lock(rootMutex_);
  return computer_;
}

// The three parts are copied under one lock. Calling GetRoot, GetPath and GetComputer in turn
// could pair an old path with a new computer when SetConfigRoot runs in between.
Configurator::Root Configurator::CurrentRoot() const {
  std::lock_guard<std::mutex> lock(rootMutex_);
  return Root{root_, path_, computer_};
}

bool Configurator::IsLocal() const {
  std::string computer = GetComputer();
  HKEY unused = nullptr;
  // An empty name is local without asking; any other name counts as local when RegConnectRegistry
  // returns 0 for it.
  return computer.empty() || RegConnectRegistry(computer.c_str(), HKEY_CURRENT_USER, &unused) == 0;
}

// ---- Generic access ----
// Each call opens the root path anew; any failure (a SystemError from the
// registry, or memory) gives the documented fallback.

namespace {

bastrel::RegistryKey OpenRoot(HKEY root, const std::string& computer, const std::string& path) {
  return bastrel::RegistryKey(root, computer.c_str(), path.c_str());
}

}  // namespace

int Configurator::ReadInt(const char* section, const char* name, int def) const {
  try {
    Root r = CurrentRoot();
    uint32_t value = 0;
    OpenRoot(r.root, r.computer, r.path).GetValue(section, name, value);
    // Numbers are stored unsigned and cast back here, so -1 is written as 4294967295 and reads as
    // -1 again.
    return static_cast<int>(value);
  } catch (const std_error::Error&) {
  } catch (const std::exception&) {
  }
  return def;
}

// A failed write is swallowed, as in the other writers; the caller gets no sign of it.
void Configurator::WriteInt(const char* section, const char* name, int value) {
  NoteWrite();
  try {
    Root r = CurrentRoot();
    OpenRoot(r.root, r.computer, r.path).SetValue(section, name, static_cast<uint32_t>(value));
  } catch (const std_error::Error&) {
  } catch (const std::exception&) {
  }
}

// With a default, both a failed read and a stored empty text give the default. With a null
// default, a stored empty text is returned as it is and a failed read leaves out untouched, so
// callers set out beforehand.
void Configurator::ReadStr(const char* section, const char* name, const char* def, std::string& out) const {
  try {
    Root r = CurrentRoot();
    std::string text;
    OpenRoot(r.root, r.computer, r.path).GetValue(section, name, text);
    out = (def != nullptr && text.empty()) ? std::string(def) : text;
    return;
  } catch (const std_error::Error&) {
  } catch (const std::exception&) {
  }
  if (def != nullptr) out = def;
}

void Configurator::WriteStr(const char* section, const char* name, const char* value) {
  NoteWrite();
  try {
    Root r = CurrentRoot();
    OpenRoot(r.root, r.computer, r.path).SetValue(section, name, value != nullptr ? value : "");
  } catch (const std_error::Error&) {
  } catch (const std::exception&) {
  }
}

// On success the caller owns *out and frees it with delete[]; an empty value gives null and 0.
// When the value is absent, is not REG_BINARY or cannot be read, neither output is written, so
// callers preset both.
void Configurator::ReadBin(const char* section, const char* name, unsigned char** out, unsigned int* size) const {
  if (out == nullptr || size == nullptr) return;
  try {
    Root r = CurrentRoot();
    std::string data;
    if (OpenRoot(r.root, r.computer, r.path).GetRawValue(section, name, data) != REG_BINARY) return;
    unsigned char* copy = nullptr;
    if (!data.empty()) {
      copy = new unsigned char[data.size()];
      memcpy(copy, data.data(), data.size());
    }
    *out = copy;
    *size = static_cast<unsigned int>(data.size());
  } catch (const std_error::Error&) {
  } catch (const std::exception&) {
  }
}

void Configurator::WriteBin(const char* section, const char* name, const unsigned char* data, unsigned int size) {
  NoteWrite();
  try {
    Root r = CurrentRoot();
    OpenRoot(r.root, r.computer, r.path).SetValue(section, name, REG_BINARY, data, size);
  } catch (const std_error::Error&) {
  } catch (const std::exception&) {
  }
}

void Configurator::ReadUintArray(const char* section, const char* name, std::vector<uint32_t>& out) const {
  out.clear();
  // Preset because ReadBin leaves them alone on failure; the loop then runs zero times and out
  // stays empty.
  unsigned char* data = nullptr;
  unsigned int size = 0;
  ReadBin(section, name, &data, &size);
  std::unique_ptr<unsigned char[]> owner(data);
  // Values are put together low byte first, whatever the machine's byte order. Up to three bytes
  // left at the end are ignored: 10 bytes give two values.
  for (unsigned int i = 0; i + 4 <= size; i += 4)
    out.push_back(static_cast<uint32_t>(data[i]) | static_cast<uint32_t>(data[i + 1]) << 8 |
                  static_cast<uint32_t>(data[i + 2]) << 16 | static_cast<uint32_t>(data[i + 3]) << 24);
}

// Stores each value as four bytes, low byte first, as ReadUintArray expects: 0x01020304 becomes 04
// 03 02 01. Null values or a count of 0 or less store an empty value.
void Configurator::WriteUintArray(const char* section, const char* name, const uint32_t* values, int count) {
  std::vector<unsigned char> bytes;
  for (int i = 0; values != nullptr && i < count; ++i)
    for (int shift = 0; shift < 32; shift += 8) bytes.push_back(static_cast<unsigned char>(values[i] >> shift));
  WriteBin(section, name, bytes.data(), static_cast<unsigned int>(bytes.size()));
}

void Configurator::ReadRect(const char* section, const char* name, Rect* out, const Rect& def) const {
  if (out == nullptr) return;
  // The default is turned into text and goes through the same parsing as a stored value. The order
  // is top, left, right, bottom, and WriteRect must keep to it.
  std::string fallback = bastrel::Format("%d,%d,%d,%d", def.top, def.left, def.right, def.bottom);
  std::string text;
  ReadStr(section, name, fallback.c_str(), text);
  std::vector<std::string> fields = SplitCommas(text);
  int v[4] = {0, 0, 0, 0};
  // Missing fields stay 0 and extra ones are ignored: "5,6" gives top 5, left 6, right 0, bottom
  // 0.
  for (size_t i = 0; i < 4 && i < fields.size(); ++i) v[i] = ToInt(fields[i]);
  out->top = v[0];
  out->left = v[1];
  out->right = v[2];
  out->bottom = v[3];
}

void Configurator::WriteRect(const char* section, const char* name, const Rect* r) {
  if (r == nullptr) return;
  WriteStr(section, name, bastrel::Format("%d,%d,%d,%d", r->top, r->left, r->right, r->bottom).c_str());
}

void Configurator::ReadSize(const char* section, const char* name, Size* out, const Size& def) const {
  if (out == nullptr) return;
  std::string text;
  // With a null default a failed read leaves text empty, which selects def below.
  ReadStr(section, name, nullptr, text);
  std::vector<std::string> fields = SplitCommas(text);
  // The size is taken whole or not at all: "640,480" is used, while "640" or "640," gives def for
  // both sides. A field that is not empty but holds no number reads as 0.
  if (!text.empty() && fields.size() >= 2 && !fields[0].empty() && !fields[1].empty()) {
    out->cx = ToInt(fields[0]);
    out->cy = ToInt(fields[1]);
  } else {
    *out = def;
  }
}

void Configurator::WriteSize(const char* section, const char* name, const Size* s) {
  if (s == nullptr) return;
  WriteStr(section, name, bastrel::Format("%d,%d", s->cx, s->cy).c_str());
}

// Works in two stages. A value that cannot be read is treated as no password, silently; one that
// is there but has the wrong type is reported to the user. In both cases out is left empty.
void Configurator::ReadPassword(const char* section, const char* name, std::string& out) const {
  out.clear();
  std::string form;
  uint32_t type = REG_NONE;
  try {
    Root r = CurrentRoot();
    type = OpenRoot(r.root, r.computer, r.path).GetRawValue(section, name, form);
  } catch (const std_error::Error&) {
    return;  // absent or unreadable: no password
  } catch (const std::exception&) {
    return;
  }
  try {
    // Thrown to reach the handler just below, so that a wrong type is reported the same way as
    // other errors in decoding.
    if (type != REG_BINARY) throw bastrel::SystemError(static_cast<int>(bastrel::ERR_INVALID_DATA));
    out = Unscramble(std::move(form));
  } catch (const std_error::Error& e) {
    e.Report("Can't read password.\n", kIconError);
  } catch (const std::bad_alloc&) {
    bastrel::SystemError(static_cast<int>(bastrel::ERR_NOT_ENOUGH_MEMORY)).Report("Can't read password.\n", kIconError);
  }
}

void Configurator::WritePassword(const char* section, const char* name, const char* password) {
  std::string form;
  try {
    form = Scramble(password);
  } catch (const std::bad_alloc&) {
    bastrel::SystemError(static_cast<int>(bastrel::ERR_NOT_ENOUGH_MEMORY))
        .Report("Can't write password.\n", kIconError);
  }
  WriteBin(section, name, reinterpret_cast<const unsigned char*>(form.data()), static_cast<unsigned int>(form.size()));
}

// The value is deleted from the section's key; a value name with the
// section in front ("section\name") would address a value of that literal
// name in the root key, which never exists.
void Configurator::DeleteEntry(const char* section, const char* name) {
  NoteWrite();
  try {
    Root r = CurrentRoot();
    bastrel::RegistryKey key = OpenRoot(r.root, r.computer, r.path);
    // A null name removes the section's key itself; DeleteSection relies on this.
    if (name == nullptr) {
      key.DeleteKey(section);
    } else if (section == nullptr || *section == '\0') {
      // Without a section the value lies directly in the root path's key.
      key.DeleteValue(name);
    } else {
      bastrel::RegistryKey(key.OpenKey(section, false)).DeleteValue(name);
    }
  } catch (const std_error::Error&) {
  } catch (const std::exception&) {
  }
}

void Configurator::DeleteSection(const char* section) { DeleteEntry(section, nullptr); }

// ---- Listeners ----

void Configurator::RegisterEventListener(IConfiguratorEvents* listener) {
  bastrel::Synchronized::SingleLock lock(&lock_);
  // The pointer is stored and never deleted here, so a listener must unregister before it is
  // destroyed. One registered twice is told twice.
  listeners_.push_back(listener);
}

void Configurator::UnregisterEventListener(IConfiguratorEvents* listener) {
  bastrel::Synchronized::SingleLock lock(&lock_);
  // Removes every registration of the listener, not just one.
  listeners_.erase(std::remove(listeners_.begin(), listeners_.end(), listener), listeners_.end());
}

// The walk goes over a copy, so that a listener may unregister itself (the
// lock is re-entrant on this thread); each one is checked to be still
// registered before it is told.
void Configurator::Fire_OnUpdateConfiguration() {
  // Held for the whole walk, so another thread's UnregisterEventListener returns only once no
  // listener is being called. A listener must therefore not wait for a thread that needs this
  // lock.
  bastrel::Synchronized::SingleLock lock(&lock_);
  // A listener registered during the walk is not in the copy and is first told at the next update.
  const std::vector<IConfiguratorEvents*> snapshot = listeners_;
  for (IConfiguratorEvents* listener : snapshot) {
    if (listener == nullptr) continue;
    // An earlier listener may have unregistered this one and destroyed it, so the pointer is
    // looked up before it is used.
    if (std::find(listeners_.begin(), listeners_.end(), listener) == listeners_.end()) continue;
    try {
      listener->OnUpdateConfiguration();
    } catch (...) {
      // One listener's failure does not keep the others from being told.
    }
  }
}

// ---- Options ----

#define CFG_STRING(Getter, Setter, section, name)                                             \
  void Configurator::Getter(std::string& out) const { ReadStr(section, name, nullptr, out); } \
  void Configurator::Setter(const std::string& value) { WriteStr(section, name, value.c_str()); }
#define CFG_PASSWORD(Getter, Setter, section, name)                                       \
  void Configurator::Getter(std::string& out) const { ReadPassword(section, name, out); } \
  void Configurator::Setter(const std::string& value) { WritePassword(section, name, value.c_str()); }
// The default is only returned, never stored, so an absent value stays absent until its setter is
// called.
#define CFG_INT(Getter, Setter, section, name, def)                        \
  int Configurator::Getter() const { return ReadInt(section, name, def); } \
  void Configurator::Setter(int value) { WriteInt(section, name, value); }
// Any stored number but 0 reads as true; the setter stores 1 or 0.
#define CFG_BOOL(Getter, Setter, section, name, def)                             \
  bool Configurator::Getter() const { return ReadInt(section, name, def) != 0; } \
  void Configurator::Setter(bool value) { WriteInt(section, name, value ? 1 : 0); }

// The quoted names are the value names in the registry. They follow no common pattern and must
// stay as they are for saved settings to be found.
CFG_STRING(GetProxyAddress, SetProxyAddress, kConnections, "ProxyAddress")
CFG_STRING(GetProxyUser, SetProxyUser, kConnections, "ProxyUser")
CFG_PASSWORD(GetProxyPassword, SetProxyPassword, kConnections, "ProxyPassword")
CFG_INT(GetProxyPort, SetProxyPort, kConnections, "ProxyPort", 80)
CFG_STRING(GetSmtpAddress, SetSmtpAddress, kConnections, "SmtpAddress")
CFG_STRING(GetSmtpUser, SetSmtpUser, kConnections, "SMTP User")
CFG_PASSWORD(GetSmtpPassword, SetSmtpPassword, kConnections, "SMTP Password")
CFG_INT(GetSmtpPort, SetSmtpPort, kConnections, "SmtpPort", 25)
CFG_INT(GetSmtpTimeout, SetSmtpTimeout, kConnections, "SmtpTimeout", 100)

CFG_INT(GetHTTPServerPort, SetHTTPServerPort, kHttpServer, "Port", 80)
CFG_BOOL(IsHTTPServerAllowRefresh, SetHTTPServerAllowRefresh, kHttpServer, "Allow automatic refresh", 0)
CFG_BOOL(IsHTTPServerStart, SetHTTPServerStart, kHttpServer, "Run HTTP server", 1)
CFG_BOOL(IsHTTPServerSecured, SetHTTPServerSecured, kHttpServer, "Secured", 1)
CFG_INT(GetHTTPServerRefrtime, SetHTTPServerRefrtime, kHttpServer, "Refresh Time", 0)
CFG_STRING(GetHTTPServerUser, SetHTTPServerUser, kHttpServer, "User")
CFG_PASSWORD(GetHTTPServerPassword, SetHTTPServerPassword, kHttpServer, "Password")

CFG_STRING(GetLogFileBase, SetLogFileBase, kLog, "File base")
CFG_STRING(GetLogFileDir, SetLogFileDir, kLog, "File log directory")
CFG_INT(GetLogHistoryDepth, SetLogHistoryDepth, kLog, "History depth", 999)
CFG_BOOL(IsLogAlerts, SetLogAlerts, kLog, "Log alerts", 1)
CFG_BOOL(IsLogHTTPServer, SetLogHTTPServer, kLog, "Log HTTP", 1)
CFG_BOOL(IsLog2File, SetLog2File, kLog, "Log to file", 0)
CFG_INT(GetLogRotate, SetLogRotate, kLog, "Rotate", 1)

CFG_STRING(GetAlertRepository, SetAlertRepository, kProgram, "Alert Repository")
CFG_STRING(GetProgStartupFile, SetProgStartupFile, kProgram, "Startup file name")
CFG_BOOL(IsProgLoadStartupFile, SetProgLoadStartupFile, kProgram, "Do load file on program startup", 0)
CFG_BOOL(IsProgRunMinimized, SetProgRunHided, kProgram, "Do run hided", 0)
CFG_BOOL(IsShowComment, SetShowComment, kProgram, "Show Comment", 0)

CFG_STRING(GetSyslogAddress, SetSyslogAddress, kSyslog, "Server Address")
CFG_INT(GetSyslogPort, SetSyslogPort, kSyslog, "Port", 514)
CFG_INT(GetSyslogDownFacility, SetSyslogDownFacility, kSyslog, "Down Facility", 10)
CFG_INT(GetSyslogUpFacility, SetSyslogUpFacility, kSyslog, "Up Facility", 10)
CFG_INT(GetSyslogDownLevel, SetSyslogDownLevel, kSyslog, "Down Level", 10)
CFG_INT(GetSyslogUpLevel, SetSyslogUpLevel, kSyslog, "Up Level", 10)

CFG_BOOL(GetHTTPTrace, SetHTTPTrace, kTrace, "HTTP", 0)
CFG_BOOL(GetFTPTrace, SetFTPTrace, kTrace, "FTP", 0)
CFG_BOOL(GetSMTPTrace, SetSMTPTrace, kTrace, "SMTP", 0)

#undef CFG_STRING
#undef CFG_PASSWORD
#undef CFG_INT
#undef CFG_BOOL

namespace {

EventOption ToEventOption(int value) {
  // The range is checked before the cast, so a stored number outside the enum reads as EVENT_NONE.
  return (value >= EVENT_NONE && value <= EVENT_BOTH) ? static_cast<EventOption>(value) : EVENT_NONE;
}

}  // namespace

// Keeps both options in memory and reads them again once the stamp is out of date. The mutex stays
// held during the reads, so that the pair and its stamp change together; ReadInt takes rootMutex_
// inside it, so code holding rootMutex_ must not call this.
Configurator::NotifyOptions Configurator::CurrentNotifyOptions() const {
  std::lock_guard<std::mutex> guard(notifyMutex_);
  if (!notifyStamp_.CurrentNow()) {
    SettingsStamp now = SettingsStamp::Now();
    notify_.dialog = ToEventOption(ReadInt(kProgram, "Show Notify Dialog", EVENT_FAILURES));
    notify_.tray = ToEventOption(ReadInt(kProgram, "Notify To Tray", EVENT_BOTH));
    notifyStamp_ = std::move(now);
  }
  return notify_;
}

EventOption Configurator::GetShowNotifyDialog() const { return CurrentNotifyOptions().dialog; }
// The cached pair is not touched here: WriteInt raises the write counter, which makes the next
// getter read again.
void Configurator::SetShowNotifyDialog(EventOption value) { WriteInt(kProgram, "Show Notify Dialog", value); }

EventOption Configurator::GetNotifyToTray() const { return CurrentNotifyOptions().tray; }
void Configurator::SetNotifyToTray(EventOption value) { WriteInt(kProgram, "Notify To Tray", value); }

// ---- Start with the desktop session ----

void Configurator::SetApplicationName(const char* name) {
  std::lock_guard<std::mutex> lock(g_applicationMutex);
  ApplicationName() = name != nullptr ? name : "";
}

std::string Configurator::GetApplicationName() {
  std::lock_guard<std::mutex> lock(g_applicationMutex);
  return ApplicationName();
}

// Joins the stored install folder with the file name of the running executable: InstallPath
// "\opt\app" and the executable "/usr/bin/tool" give "/opt/app/tool". Without a stored folder the
// executable's own folder is used.
std::string Configurator::StartupCommand() const {
  std::string folder;
  try {
    bastrel::RegistryKey(HKEY_CURRENT_USER, GetComputer().c_str(), kProgramKey)
        .GetValue(nullptr, "InstallPath", folder);
  } catch (const std_error::Error&) {
  } catch (const std::exception&) {
  }
  std::string self = bastrel::OwnExecutablePath();
  size_t slash = self.rfind('/');
  // If the path has no "/", slash is npos and slash + 1 wraps to 0; the folder stays empty and the
  // result is the bare name.
  if (folder.empty()) folder = self.substr(0, slash + 1);
  // A stored folder may use either separator; exactly one "/" follows it.
  std::replace(folder.begin(), folder.end(), '\\', '/');
  if (!folder.empty() && folder.back() != '/') folder += '/';
  return folder + (slash == std::string::npos ? self : self.substr(slash + 1));
}

// Either place is enough: a non-empty registry value under the application's name, or the
// autostart file.
bool Configurator::IsProgRunOnWindowsStartup() const {
  std::string application = GetApplicationName();
  try {
    std::string command;
    bastrel::RegistryKey(HKEY_LOCAL_MACHINE, GetComputer().c_str(), kRunKey)
        .GetValue(nullptr, application.c_str(), command);
    if (!command.empty()) return true;
  } catch (const std_error::Error&) {
  } catch (const std::exception&) {
  }
  // The autostart file belongs to this machine and says nothing about another computer.
  if (!IsLocal()) return false;
  std::error_code ec;
  // The error_code overload does not throw; a missing or unreadable file counts as off.
  return std::filesystem::is_regular_file(AutostartFile(application), ec);
}

void Configurator::SetProgRunOnWindowsStartup(bool on) {
  std::string application = GetApplicationName();
  std::string command;
  try {
    // Built before the key is opened, so the autostart file below still gets its command when the
    // registry refuses access.
    if (on) command = StartupCommand();
    bastrel::RegistryKey run(HKEY_LOCAL_MACHINE, GetComputer().c_str(), kRunKey);
    if (on)
      run.SetValue(nullptr, application.c_str(), command.c_str());
    else
      run.DeleteValue(application.c_str());
  } catch (const std_error::Error&) {
  } catch (const std::exception&) {
  }
  // For another computer only the registry value is changed.
  if (!IsLocal()) return;
  std::string file = AutostartFile(application);
  if (on) {
    const std::string entry = bastrel::AutostartEntryText(application, command);
    try {
      std::error_code ec;
      // The autostart folder may not exist yet for a new user; one that is already there is no
      // error.
      std::filesystem::create_directories(std::filesystem::path(file).parent_path(), ec);
      bastrel::AtomicFile::Replace(file, entry.data(), entry.size());
    } catch (const std_error::Error&) {
    }
  } else {
    // The result is ignored, since a file that is already gone is the state wanted.
    unlink(file.c_str());
  }
}

// ---- The configurators by name ----

Configurator& GetCfgr(const char* name) {
  // The lock covers the look-up and the creation, so two threads asking for a new name get the
  // same object. It does not cover later use of the Configurator, which has its own locks.
  static std::mutex mutex;
  static std::map<std::string, std::shared_ptr<Configurator>> table;
  std::lock_guard<std::mutex> lock(mutex);
  // Null and "" share one entry. Entries are never removed, so the returned reference stays valid
  // while other names are added. Each name has its own root and listeners, but the write counter
  // is common to all of them.
  std::shared_ptr<Configurator>& entry = table[name != nullptr ? name : ""];
  if (!entry) entry = std::make_shared<Configurator>();
  return *entry;
}

}  // namespace cfg
