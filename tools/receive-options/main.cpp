// corvane-receive-options: the other machine's side of the monitor's
// options distribution, run there through ssh (options_transfer.h).
//   corvane-receive-options probe KIND    answers whether KIND can be received
//   corvane-receive-options export KIND   writes KIND's settings as .reg text
//   corvane-receive-options import KIND   reads a package on standard input
// KIND is "application" (the user's monitor) or "service". An import takes
// the settings into the hive in one transaction (never outside KIND's key),
// replaces each file through a temporary name and a rename, writes or
// removes the user's autostart entry the same way, then restarts
// the service through its service control or asks the running monitor to
// restart through its mailslot. One answer line per step; exit 0 when every
// step was done, 1 when one failed, 2 for a wrong command line.
#include <unistd.h>

#include <cerrno>
#include <chrono>
#include <cstdio>
#include <filesystem>
#include <iostream>
#include <sstream>
#include <string>
#include <thread>

#include "platform/ipc/mailslot.h"
#include "platform/ipc/runtime_folder.h"
#include "platform/registry/registry.h"
#include "platform/services/service_control_manager.h"
#include "system/atomic_file.h"
#include "system/error.h"
#include "system/last_error.h"
#include "system/module_path.h"
#include "system/registry_key.h"
#include "system/system_error.h"
#include "tools/receive-options/options_transfer.h"
#include "tools/reg/reg_text.h"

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
  fputs(transfer::FormatStep({outcome, step, message}).c_str(), stdout);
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

// The monitor on this machine: in the folder its settings name as its
// installation, else beside this program.
std::string MonitorProgram() {
  std::string folder;
  try {
    bastrel::RegistryKey(HKEY_CURRENT_USER, "", "Software\\Halvex\\Corvane\\Program")
        .GetValue(nullptr, "InstallPath", folder);
  } catch (const std_error::Error&) {
  } catch (const std::exception&) {
  }
  if (folder.empty()) folder = std::filesystem::path(bastrel::OwnExecutablePath()).parent_path().string();
  while (!folder.empty() && folder.back() == '/') folder.pop_back();
  return folder + "/corvane";
}

// Writes (through a temporary name and a rename) or removes the autostart
// entry; empty, or why not.
std::string SetAutostart(bool on) {
  const std::string file = transfer::AutostartPath();
  try {
    if (on) {
      std::error_code ec;
      std::filesystem::create_directories(std::filesystem::path(file).parent_path(), ec);
      bastrel::AtomicFile::Replace(file, transfer::AutostartEntry(MonitorProgram()));
    } else if (unlink(file.c_str()) != 0 && errno != ENOENT) {
      return bastrel::SystemError(static_cast<int>(bastrel::Win32FromErrno(errno))).Message();
    }
  } catch (const std_error::Error& e) {
    return e.Message();
  }
  return std::string();
}

int Probe(Kind kind) {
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

int Import(Kind kind) {
  std::stringstream input;
  input << std::cin.rdbuf();
  transfer::OptionsPackage package;
  std::string error;
  if (!transfer::Decode(input.str(), package, error) || package.kind != kind) {
    Answer(StepResult::kFailed, transfer::kStepSettings,
           error.empty() ? std::string("the package holds other settings") : error);
    return 1;
  }
  if (!package.registry.empty()) {
    HKEY root = nullptr;
    std::string subkey;
    regtext::SplitKeyPath(transfer::KindKey(kind), root, subkey);
    if (!regtext::ImportBelow(package.registry, root, subkey, error)) {
      Answer(StepResult::kFailed, transfer::kStepSettings, error);
      return 1;
    }
    Answer(StepResult::kDone, transfer::kStepSettings);
  }
  for (const auto& [path, data] : package.files) {
    const std::string step = "copying file : " + path;
    try {
      std::error_code ec;
      std::filesystem::create_directories(std::filesystem::path(path).parent_path(), ec);
      bastrel::AtomicFile::Replace(path, data);
    } catch (const std_error::Error& e) {
      Answer(StepResult::kFailed, step, e.Message());
      return 1;
    }
    Answer(StepResult::kDone, step);
  }
  if (package.autostart) {
    error = kind == Kind::kApplication ? SetAutostart(*package.autostart) : "the service has no autostart entry";
    if (!error.empty()) {
      Answer(StepResult::kFailed, transfer::kStepAutostart, error);
      return 1;
    }
    Answer(StepResult::kDone, transfer::kStepAutostart);
  }
  if (!package.restart) return 0;
  if (kind == Kind::kService) {
    bool wasRunning = false;
    error = RestartService(wasRunning);
    if (!error.empty()) {
      Answer(StepResult::kFailed, transfer::kStepRestartService, error);
      return 1;
    }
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
    Answer(StepResult::kFailed, transfer::kStepRestartSoftware, e.Message());
    return 1;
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
