// corvane-receive-options: the other machine's side of the monitor's
// options distribution, run there through ssh (options_transfer.h).
//   corvane-receive-options probe KIND    answers whether KIND can be received
//   corvane-receive-options export KIND   writes KIND's settings as .reg text
//   corvane-receive-options import KIND   reads a package on standard input
// KIND is "application" (the user's monitor) or "service".
//
// An import is all or nothing. The package is read as it comes: the
// settings are tried in a transaction that is rolled back (never outside
// KIND's key), and each file is streamed to a temporary beside its target,
// where only the data file, alert repository or variables file that the
// settings, as they will be, name may go; the user's autostart entry is
// one more such file. Only when the whole package has come and passed are
// the settings taken in one transaction and the files renamed over the old
// ones. A journal beside the hive (bastrel::FileTransaction) puts back the
// old settings and files when a step after that fails, and when the
// program was killed: every command settles what a dead import left first.
// Then the service is restarted through its service control, or the
// running monitor asked to restart through its mailslot; a restart that
// fails leaves the import in place and says so.
//
// One answer line per step; exit 0 when every step was done, 1 when the
// import failed (nothing was changed), 3 when it was imported and the
// restart failed, 2 for a wrong command line.
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <cstdio>
#include <filesystem>
#include <memory>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include "core/model/options_transfer.h"
#include "core/model/reg_text.h"
#include "platform/ipc/mailslot.h"
#include "platform/ipc/runtime_folder.h"
#include "platform/registry/registry.h"
#include "platform/services/service_control_manager.h"
#include "system/atomic_file.h"
#include "system/error.h"
#include "system/last_error.h"
#include "system/module_path.h"
#include "system/system_error.h"

namespace {

using transfer::Kind;
using transfer::StepResult;

constexpr const char* kServiceName = "Corvane";
// How long a stopping service may take before the restart gives up.
constexpr auto kStopLimit = std::chrono::seconds(60);
// How long a started service is watched for falling over at once.
constexpr auto kStartWatch = std::chrono::milliseconds(500);

int Usage() {
  fputs(
      "usage: corvane-receive-options probe|export|import application|service\n"
      "(import reads the monitor's settings package on standard input)\n",
      stderr);
  return 2;
}

void Answer(StepResult::Outcome outcome, const std::string& step, const std::string& message = std::string()) {
  const std::string line = transfer::FormatStep({outcome, step, message});
  fwrite(line.data(), 1, line.size(), stdout);
  fflush(stdout);
}

std::string LastErrorText() { return bastrel::SystemError().Message(); }

struct ServiceHandles {
  services::ServiceHandle manager = nullptr;
  services::ServiceHandle service = nullptr;
  ~ServiceHandles() {
    if (service != nullptr) services::CloseServiceHandle(service);
    if (manager != nullptr) services::CloseServiceHandle(manager);
  }
  bool Open(uint32_t access, std::string& error) {
    manager = services::OpenSCManager(nullptr, nullptr, services::GENERIC_READ);
    if (manager != nullptr) service = services::OpenService(manager, kServiceName, access);
    if (service == nullptr) error = LastErrorText();
    return service != nullptr;
  }
};

// Stops a running service and starts it again; one that is not running is
// left as it is. Empty, or why not.
std::string RestartService(bool& wasRunning) {
  ServiceHandles handles;
  std::string error;
  wasRunning = false;
  if (!handles.Open(services::GENERIC_ALL, error)) return error;
  services::ServiceStatus status{};
  if (!services::QueryServiceStatus(handles.service, &status)) return LastErrorText();
  if (status.currentState != services::SERVICE_RUNNING) return std::string();
  wasRunning = true;
  if (!services::ControlService(handles.service, services::SERVICE_CONTROL_STOP, &status)) return LastErrorText();
  const auto limit = std::chrono::steady_clock::now() + kStopLimit;
  while (true) {
    if (!services::QueryServiceStatus(handles.service, &status)) return LastErrorText();
    if (status.currentState != services::SERVICE_STOP_PENDING && status.currentState != services::SERVICE_RUNNING)
      break;
    if (std::chrono::steady_clock::now() >= limit) return "the service did not stop within a minute";
    std::this_thread::sleep_for(std::chrono::milliseconds(250));
  }
  if (!services::StartService(handles.service, 0, nullptr)) return LastErrorText();
  std::this_thread::sleep_for(kStartWatch);
  if (!services::QueryServiceStatus(handles.service, &status)) return LastErrorText();
  if (status.currentState == services::SERVICE_STOPPED) {
    const uint32_t code = status.win32ExitCode == services::ERR_SERVICE_SPECIFIC_ERROR ? status.serviceSpecificExitCode
                                                                                       : status.win32ExitCode;
    return "the service stopped right after its start (exit code " + std::to_string(code) + ")";
  }
  return std::string();
}

// Reads a text value without making its key (nothing is written when the
// settings are only looked at); empty when missing.
std::string TextValue(HKEY root, const std::string& key, const char* name) {
  HKEY opened = nullptr;
  if (RegOpenKeyEx(root, key.c_str(), 0, KEY_READ, &opened) != 0) return std::string();
  std::string text(4096, '\0');
  uint32_t type = 0, size = static_cast<uint32_t>(text.size());
  uint32_t err = RegQueryValueEx(opened, name, &type, reinterpret_cast<unsigned char*>(text.data()), &size);
  if (err == bastrel::ERR_MORE_DATA) {
    text.resize(size);
    err = RegQueryValueEx(opened, name, &type, reinterpret_cast<unsigned char*>(text.data()), &size);
  }
  RegCloseKey(opened);
  if (err != 0 || (type != REG_SZ && type != REG_EXPAND_SZ)) return std::string();
  text.resize(std::min<size_t>(size, text.size()));
  return text.substr(0, text.find('\0'));
}

std::string Normal(const std::string& path) {
  std::string normal = std::filesystem::path(path).lexically_normal().string();
  while (normal.size() > 1 && normal.back() == '/') normal.pop_back();
  return normal;
}

// What the settings of a kind point to: the files a package may write (the
// data file, the alert repository, the variables file; absolute paths) and
// the monitor's installation folder.
struct Pointers {
  std::vector<std::string> files;
  std::string installPath;
};

Pointers ReadPointers(Kind kind) {
  HKEY root = nullptr;
  std::string key;
  regtext::SplitKeyPath(transfer::KindKey(kind), root, key);
  Pointers pointers;
  std::vector<std::string> named = {TextValue(root, key + "\\Program", "Startup File Name"),
                                    TextValue(root, key + "\\Variables", "File Name")};
  if (kind == Kind::kApplication) named.push_back(TextValue(root, key + "\\Program", "Alert Repository"));
  for (const std::string& path : named)
    if (!path.empty() && path[0] == '/') pointers.files.push_back(Normal(path));
  pointers.installPath = TextValue(HKEY_CURRENT_USER, "Software\\Halvex\\Corvane\\Program", "InstallPath");
  return pointers;
}

// The monitor on this machine: in the folder its settings name as its
// installation, else beside this program.
std::string MonitorProgram(std::string folder) {
  if (folder.empty()) folder = std::filesystem::path(bastrel::OwnExecutablePath()).parent_path().string();
  while (!folder.empty() && folder.back() == '/') folder.pop_back();
  return folder + "/corvane";
}

// Where an import keeps its journal: beside the hive it changes.
std::string JournalOf(Kind kind) {
  return RegHiveFile(kind == Kind::kService ? HKEY_LOCAL_MACHINE : HKEY_CURRENT_USER) + "-import";
}

// Puts back the settings an import replaced: its notes hold the key and
// the .reg text it had (none: the key was not there).
void RestoreSettings(const bastrel::FileTransaction::Notes& notes) {
  std::string key, old;
  bool absent = false;
  for (const auto& [tag, bytes] : notes) {
    if (tag == "key") key = bytes;
    if (tag == "settings") old = bytes;
    if (tag == "no settings") absent = true;
  }
  HKEY root = nullptr;
  std::string subkey;
  if (key.empty() || !regtext::SplitKeyPath(key, root, subkey) || subkey.empty()) return;
  std::string error;
  const uint32_t err = RegRunTransaction([&]() -> uint32_t {
    uint32_t code = RegDeleteTree(root, subkey.c_str());
    if (code == 0 && absent) code = RegDeleteKey(root, subkey.c_str());
    if (code == bastrel::ERR_FILE_NOT_FOUND) code = 0;
    if (code != 0) return code;
    if (!absent && !regtext::Import(old, error)) return bastrel::ERR_INVALID_DATA;
    return 0;
  });
  if (err != 0) {
    bastrel::SystemError failure(static_cast<int>(err));
    failure.Clarify("The settings of %s cannot be put back%s%s", key.c_str(), error.empty() ? "" : ": ", error.c_str());
    throw failure;
  }
}

// Settles what a killed import of the kind left: every command does, so
// the monitor's next probe puts such a machine back as it was.
void RecoverImport(Kind kind) {
  try {
    bastrel::FileTransaction::Recover(JournalOf(kind), RestoreSettings);
  } catch (const std_error::Error& e) {
    fprintf(stderr, "An unfinished import could not be undone: %s\n", e.Message());
  }
}

int Probe(Kind kind) {
  RecoverImport(kind);
  if (kind == Kind::kApplication) {
    puts("ready");
    return 0;
  }
  ServiceHandles handles;
  std::string error;
  if (!handles.Open(services::SERVICE_QUERY_STATUS, error)) {
    fprintf(stderr, "%s\n", error.c_str());
    return 1;
  }
  puts("ready");
  return 0;
}

int Export(Kind kind) {
  RecoverImport(kind);
  std::string text, error;
  const uint32_t code = regtext::Export(transfer::KindKey(kind), text, error);
  // A machine that never stored these settings has none to show: an empty
  // export, not a failure.
  if (code == bastrel::ERR_FILE_NOT_FOUND)
    text = "REGEDIT4\n\n";
  else if (code != 0) {
    fprintf(stderr, "%s\n", error.c_str());
    return 1;
  }
  fwrite(text.data(), 1, text.size(), stdout);
  return fflush(stdout) == 0 ? 0 : 1;
}

// Takes a package as it arrives: each file goes to a temporary beside its
// target, the settings are tried and rolled back, and nothing the machine
// uses changes until the whole package has come and passed.
class Receiver : public transfer::PackageSink {
 public:
  Receiver(Kind kind, bastrel::FileTransaction& files) : kind_(kind), files_(files) {}

  std::string OnKind(Kind kind) override {
    return kind == kind_ ? std::string() : std::string("the package holds other settings");
  }

  std::string OnSettings(const std::string& text) override {
    step_ = transfer::kStepSettings;
    settings_ = text;
    hasSettings_ = true;
    std::string error;
    pointers_ = TrySettings(error);
    steps_.push_back(step_);
    return error;
  }

  std::string OnFile(size_t, const std::string& path, uint64_t size) override {
    step_ = "copying file : " + path;
    if (!pointers_) pointers_ = ReadPointers(kind_);
    const std::string normal = Normal(path);
    if (std::find(pointers_->files.begin(), pointers_->files.end(), normal) == pointers_->files.end())
      return std::string("the settings ") + (hasSettings_ ? "sent" : "here") +
             " do not name this file (a file is written only as the data file, alert repository or variables "
             "file they name)";
    for (const std::string& seen : written_)
      if (seen == normal) return "the file is sent twice";
    written_.push_back(normal);
    try {
      current_ = files_.Stage(path, bastrel::kPrivateFileMode, size);
    } catch (const std_error::Error& e) {
      return e.Message();
    }
    steps_.push_back(step_);
    return std::string();
  }

  std::string OnData(const char* data, size_t size) override {
    try {
      files_.Write(current_, data, size);
    } catch (const std_error::Error& e) {
      return e.Message();
    }
    return std::string();
  }

  std::string OnFileEnd() override {
    try {
      files_.Finish(current_);
    } catch (const std_error::Error& e) {
      return e.Message();
    }
    // What comes between records is the package's own.
    step_ = transfer::kStepSettings;
    return std::string();
  }

  std::string OnAutostart(bool on) override {
    step_ = transfer::kStepAutostart;
    if (kind_ == Kind::kService) return "the service has no autostart entry";
    if (!pointers_) pointers_ = ReadPointers(kind_);
    try {
      if (on) {
        const std::string entry = transfer::AutostartEntry(MonitorProgram(pointers_->installPath));
        const size_t file = files_.Stage(transfer::AutostartPath(), bastrel::kSharedFileMode, entry.size());
        files_.Write(file, entry.data(), entry.size());
        files_.Finish(file);
      } else {
        files_.Remove(transfer::AutostartPath());
      }
    } catch (const std_error::Error& e) {
      return e.Message();
    }
    steps_.push_back(step_);
    step_ = transfer::kStepSettings;
    return std::string();
  }

  std::string OnRestart() override {
    restart_ = true;
    return std::string();
  }

  // Takes the settings and puts the files in place, all or nothing; empty,
  // or why not.
  std::string Commit() {
    step_ = transfer::kStepSettings;
    std::string error;
    const std::string key = transfer::KindKey(kind_);
    HKEY root = nullptr;
    std::string subkey;
    regtext::SplitKeyPath(key, root, subkey);
    try {
      const uint32_t err = RegRunTransaction([&]() -> uint32_t {
        if (hasSettings_) {
          std::string old;
          const uint32_t code = regtext::Export(key, old, error);
          if (code != 0 && code != bastrel::ERR_FILE_NOT_FOUND) return code;
          error.clear();
          files_.Note("key", key);
          files_.Note(code == 0 ? "settings" : "no settings", old);
        }
        files_.Begin();
        if (!hasSettings_) return 0;
        if (!regtext::ImportBelow(settings_, root, subkey, error)) return bastrel::ERR_INVALID_DATA;
        // What the files were checked against still holds.
        const Pointers now = ReadPointers(kind_);
        if (pointers_ && now.files != pointers_->files) {
          error = "the settings here changed during the import";
          return bastrel::ERR_INVALID_DATA;
        }
        return 0;
      });
      if (err != 0) {
        files_.Abandon();
        return error.empty() ? bastrel::SystemError(static_cast<int>(err)).Message() : error;
      }
      files_.Commit();
    } catch (const std_error::Error& e) {
      if (!files_.FailedPath().empty()) step_ = StepOf(files_.FailedPath());
      try {
        files_.Abandon();
      } catch (const std_error::Error&) {
        // The journal stays; the next run undoes what is left.
      }
      return e.Message();
    }
    return std::string();
  }

  const std::string& Step() const { return step_; }
  const std::vector<std::string>& Steps() const { return steps_; }
  bool Restart() const { return restart_; }

 private:
  // The settings as they will be, tried in a transaction that is rolled
  // back: whether they may be taken, and where they will point.
  std::optional<Pointers> TrySettings(std::string& error) {
    constexpr uint32_t kTried = 0xC0DE0001;
    HKEY root = nullptr;
    std::string subkey;
    regtext::SplitKeyPath(transfer::KindKey(kind_), root, subkey);
    Pointers pointers;
    const uint32_t err = RegRunTransaction([&]() -> uint32_t {
      if (!regtext::ImportBelow(settings_, root, subkey, error)) return bastrel::ERR_INVALID_DATA;
      pointers = ReadPointers(kind_);
      return kTried;
    });
    if (err != kTried && error.empty()) error = bastrel::SystemError(static_cast<int>(err)).Message();
    return pointers;
  }

  std::string StepOf(const std::string& path) const {
    return path == transfer::AutostartPath() ? std::string(transfer::kStepAutostart) : "copying file : " + path;
  }

  Kind kind_;
  bastrel::FileTransaction& files_;
  std::string settings_;
  bool hasSettings_ = false;
  std::optional<Pointers> pointers_;
  std::vector<std::string> written_;
  size_t current_ = 0;
  std::string step_ = transfer::kStepSettings;
  std::vector<std::string> steps_;
  bool restart_ = false;
};

// A failure before the import took effect: nothing was changed.
int Refuse(const std::string& step, std::string message) {
  if (message.find("Nothing was imported.") == std::string::npos) {
    while (!message.empty() && (message.back() == '.' || message.back() == ' ')) message.pop_back();
    message += ". Nothing was changed.";
  }
  Answer(StepResult::kFailed, step, message);
  return 1;
}

// A restart that failed after a whole import.
int RestartFailed(const char* step, const std::string& why) {
  Answer(StepResult::kFailed, step, "imported, restart failed: " + why + " (the new settings are kept)");
  return 3;
}

int Import(Kind kind) {
  std::unique_ptr<bastrel::FileTransaction> files;
  try {
    files = std::make_unique<bastrel::FileTransaction>(JournalOf(kind), RestoreSettings);
  } catch (const std_error::Error& e) {
    return Refuse(transfer::kStepSettings, e.Message());
  }
  Receiver receiver(kind, *files);
  std::string error;
  const bool whole =
      transfer::ReadPackage([](char* buffer, size_t size) { return ::read(0, buffer, size); }, receiver, error);
  if (!whole) {
    files.reset();
    return Refuse(receiver.Step(), error);
  }
  error = receiver.Commit();
  if (!error.empty()) return Refuse(receiver.Step(), error);
  files.reset();
  for (const std::string& step : receiver.Steps()) Answer(StepResult::kDone, step);

  if (!receiver.Restart()) return 0;
  if (kind == Kind::kService) {
    bool wasRunning = false;
    error = RestartService(wasRunning);
    if (!error.empty()) return RestartFailed(transfer::kStepRestartService, error);
    if (wasRunning)
      Answer(StepResult::kDone, transfer::kStepRestartService);
    else
      Answer(StepResult::kSkipped, transfer::kStepRestartService, "the service is not running");
    return 0;
  }
  try {
    ipc::WriteMailslot(ipc::RuntimeFolder(), std::string_view("reboot", 7));
  } catch (const bastrel::SystemError& e) {
    // No monitor listens: there is nobody to restart.
    if (e.Code() == bastrel::Win32FromErrno(ENOENT) || e.Code() == bastrel::Win32FromErrno(ECONNREFUSED)) {
      Answer(StepResult::kSkipped, transfer::kStepRestartSoftware, "the monitor is not running");
      return 0;
    }
    return RestartFailed(transfer::kStepRestartSoftware, e.Message());
  }
  Answer(StepResult::kDone, transfer::kStepRestartSoftware);
  return 0;
}

}  // namespace

int main(int argc, char** argv) {
  Kind kind = Kind::kApplication;
  if (argc != 3 || !transfer::KindFromName(argv[2], kind)) return Usage();
  const std::string command = argv[1];
  if (command == "probe") return Probe(kind);
  if (command == "export") return Export(kind);
  if (command == "import") return Import(kind);
  return Usage();
}
