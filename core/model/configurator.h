// The program-wide store of options, kept in the registry.
//
// Nothing is cached: every read and write opens the configurator's root key
// and path anew (on its computer), so a change made by another process is
// seen at the next read. Options are addressed by a section (a subkey of the
// root path) and a name (a value). Reads never fail: a missing value, a
// value of another kind or any registry error gives the default (or leaves
// the output as documented); writes and deletions ignore errors.
//
// Stored forms: integers and booleans REG_DWORD (booleans 1 or 0); strings
// REG_SZ; rectangles the text "top,left,right,bottom"; sizes "width,height";
// integer arrays REG_BINARY of 32-bit little-endian elements; passwords
// REG_BINARY with every byte XORed with 0x01 (a scrambling that keeps the
// text from plain sight, not encryption: the hive files' modes protect it).
#pragma once

#include <chrono>
#include <cstdint>
#include <mutex>
#include <string>
#include <vector>

#include "platform/registry/registry.h"
#include "system/synchronized.h"

namespace cfg {

// How status changes are notified.
enum EventOption : int32_t {
  EVENT_NONE = 0,
  EVENT_FAILURES = 1,
  EVENT_RESTORATIONS = 2,
  EVENT_BOTH = 3,
};

struct Rect {
  int32_t left = 0;
  int32_t top = 0;
  int32_t right = 0;
  int32_t bottom = 0;
};

struct Size {
  int32_t cx = 0;
  int32_t cy = 0;
};

class IConfiguratorEvents {
 public:
  virtual ~IConfiguratorEvents() = default;
  virtual void OnUpdateConfiguration() = 0;
};

// The longest stored password form, in bytes.
constexpr unsigned int kMaxPasswordBytes = 200;

// When settings kept in memory were read: they are read again after this
// process wrote any setting or moved the hives (tests move them through the
// environment), and at least once a second for other processes' writes.
struct SettingsStamp {
  static constexpr std::chrono::milliseconds kMaxAge{1000};

  uint64_t writes = 0;
  std::chrono::steady_clock::time_point read{};
  std::string userHive;
  std::string machineHive;
  bool valid = false;

  static SettingsStamp Now();
  // Whether values read at this stamp still stand now (checked without
  // making a stamp of the present: readers on every pass ask).
  bool CurrentNow() const;
  // Whether only the age of the values ran out: no write of this process
  // and the same hives since.
  bool SameSourceNow() const;
};

class Configurator {
 public:
  Configurator();
  virtual ~Configurator();
  Configurator(const Configurator&) = delete;
  Configurator& operator=(const Configurator&) = delete;

  // A null path or computer is stored as empty (empty computer: this one).
  void SetConfigRoot(HKEY root, const char* path, const char* computer);
  HKEY GetRoot() const;
  std::string GetPath() const;
  std::string GetComputer() const;

  // ---- Generic access ----
  int ReadInt(const char* section, const char* name, int def) const;
  void WriteInt(const char* section, const char* name, int value);
  // With a default, an empty value or any error gives the default; without
  // one (null), an error leaves out unchanged.
  void ReadStr(const char* section, const char* name, const char* def, std::string& out) const;
  void WriteStr(const char* section, const char* name, const char* value);
  // out: a copy allocated with new[] (the caller delete[]s it), null for an
  // empty value. Nothing happens when either pointer is null; on an error
  // both stay unchanged.
  void ReadBin(const char* section, const char* name, unsigned char** out, unsigned int* size) const;
  void WriteBin(const char* section, const char* name, const unsigned char* data, unsigned int size);
  void ReadUintArray(const char* section, const char* name, std::vector<uint32_t>& out) const;
  void WriteUintArray(const char* section, const char* name, const uint32_t* values, int count);
  void ReadRect(const char* section, const char* name, Rect* out, const Rect& def) const;
  void WriteRect(const char* section, const char* name, const Rect* r);
  void ReadSize(const char* section, const char* name, Size* out, const Size& def) const;
  void WriteSize(const char* section, const char* name, const Size* s);
  // A stored value that is not a password (another kind) is reported as
  // "Can't read password." and reads as empty.
  void ReadPassword(const char* section, const char* name, std::string& out) const;
  void WritePassword(const char* section, const char* name, const char* password);
  // With a name: that value of the section; without: the section's key.
  void DeleteEntry(const char* section, const char* name);
  void DeleteSection(const char* section);
  // Counts the writes, deletions and root changes of every configurator of
  // this process: a reader that keeps values reads them again when it moved.
  // Other processes' writes are not counted.
  static uint64_t WriteCount();

  // ---- Listeners ----
  // Not owned; a listener may be registered more than once and is told once
  // per registration. A listener may unregister itself (or others) while it
  // is told; one unregistered during a walk is not told afterwards.
  void RegisterEventListener(IConfiguratorEvents* listener);
  void UnregisterEventListener(IConfiguratorEvents* listener);
  void Fire_OnUpdateConfiguration();

  // ---- Options ----
  // "Connections"
  void GetProxyAddress(std::string& out) const;
  void SetProxyAddress(const std::string& value);
  void GetProxyUser(std::string& out) const;
  void SetProxyUser(const std::string& value);
  void GetProxyPassword(std::string& out) const;
  void SetProxyPassword(const std::string& value);
  int GetProxyPort() const;
  void SetProxyPort(int value);
  void GetSmtpAddress(std::string& out) const;
  void SetSmtpAddress(const std::string& value);
  void GetSmtpUser(std::string& out) const;
  void SetSmtpUser(const std::string& value);
  void GetSmtpPassword(std::string& out) const;
  void SetSmtpPassword(const std::string& value);
  int GetSmtpPort() const;
  void SetSmtpPort(int value);
  int GetSmtpTimeout() const;
  void SetSmtpTimeout(int value);
  // "HTTP Server"
  int GetHTTPServerPort() const;
  void SetHTTPServerPort(int value);
  bool IsHTTPServerAllowRefresh() const;
  void SetHTTPServerAllowRefresh(bool value);
  bool IsHTTPServerStart() const;
  void SetHTTPServerStart(bool value);
  bool IsHTTPServerSecured() const;
  void SetHTTPServerSecured(bool value);
  int GetHTTPServerRefrtime() const;
  void SetHTTPServerRefrtime(int value);
  void GetHTTPServerUser(std::string& out) const;
  void SetHTTPServerUser(const std::string& value);
  void GetHTTPServerPassword(std::string& out) const;
  void SetHTTPServerPassword(const std::string& value);
  // "Log"
  void GetLogFileBase(std::string& out) const;
  void SetLogFileBase(const std::string& value);
  void GetLogFileDir(std::string& out) const;
  void SetLogFileDir(const std::string& value);
  int GetLogHistoryDepth() const;
  void SetLogHistoryDepth(int value);
  bool IsLogAlerts() const;
  void SetLogAlerts(bool value);
  bool IsLogHTTPServer() const;
  void SetLogHTTPServer(bool value);
  bool IsLog2File() const;
  void SetLog2File(bool value);
  int GetLogRotate() const;
  void SetLogRotate(int value);
  // "Program"
  void GetAlertRepository(std::string& out) const;
  void SetAlertRepository(const std::string& value);
  void GetProgStartupFile(std::string& out) const;
  void SetProgStartupFile(const std::string& value);
  bool IsProgLoadStartupFile() const;
  void SetProgLoadStartupFile(bool value);
  bool IsProgRunMinimized() const;
  void SetProgRunHided(bool value);
  bool IsShowComment() const;
  void SetShowComment(bool value);
  // Values outside 0..3 read as EVENT_NONE.
  EventOption GetShowNotifyDialog() const;
  void SetShowNotifyDialog(EventOption value);
  EventOption GetNotifyToTray() const;
  void SetNotifyToTray(EventOption value);
  // "SYSLog"
  void GetSyslogAddress(std::string& out) const;
  void SetSyslogAddress(const std::string& value);
  int GetSyslogPort() const;
  void SetSyslogPort(int value);
  int GetSyslogDownFacility() const;
  void SetSyslogDownFacility(int value);
  int GetSyslogUpFacility() const;
  void SetSyslogUpFacility(int value);
  int GetSyslogDownLevel() const;
  void SetSyslogDownLevel(int value);
  int GetSyslogUpLevel() const;
  void SetSyslogUpLevel(int value);
  // "Trace"
  bool GetHTTPTrace() const;
  void SetHTTPTrace(bool value);
  bool GetFTPTrace() const;
  void SetFTPTrace(bool value);
  bool GetSMTPTrace() const;
  void SetSMTPTrace(bool value);

  // ---- Start with the desktop session ----
  // The command is kept as the string value named after the application
  // under HKEY_LOCAL_MACHINE "SOFTWARE\Microsoft\Windows\CurrentVersion\Run"
  // (on the configurator's computer; errors ignored), and on this computer
  // an XDG autostart entry for the user starts the program
  // ($XDG_CONFIG_HOME/autostart/<application>.desktop).
  bool IsProgRunOnWindowsStartup() const;
  void SetProgRunOnWindowsStartup(bool on);
  // The command that starts this program: "InstallPath" of HKEY_CURRENT_USER
  // "Software\Halvex\Corvane\Program", or else the running program's own
  // folder, then "/" and the program's file name.
  std::string StartupCommand() const;

  // The application's name (the Run value's and the autostart entry's
  // name); by default the running program's file name.
  static void SetApplicationName(const char* name);
  static std::string GetApplicationName();

 private:
  struct Root {
    HKEY root;
    std::string path;
    std::string computer;
  };
  Root CurrentRoot() const;
  bool IsLocal() const;

  // The two options every check's change to Error or OK reads, kept as a
  // SettingsStamp says: thousands of changes a second would otherwise each
  // read the hive.
  struct NotifyOptions {
    EventOption dialog = EVENT_FAILURES;
    EventOption tray = EVENT_BOTH;
  };
  NotifyOptions CurrentNotifyOptions() const;
  mutable std::mutex notifyMutex_;
  mutable NotifyOptions notify_;
  mutable SettingsStamp notifyStamp_;

  mutable std::mutex rootMutex_;
  HKEY root_;
  std::string path_;
  std::string computer_;

  bastrel::Synchronized lock_;  // guards listeners_
  std::vector<IConfiguratorEvents*> listeners_;
};

// The process-wide configurator of that name, made on first use and kept
// until the process ends. "Application" holds the hosting program's options.
Configurator& GetCfgr(const char* name);

}  // namespace cfg
