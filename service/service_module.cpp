/*
 * Backs the daemon's life under systemd: it turns state changes into notify messages, control
 * codes into calls of virtual hooks, and writes or removes the unit with its drop-in. A state
 * passed to ReportStatus lands in the status record first, and StatusText then words that record
 * together with the failure text, so exit codes and failure text must be set before the stopped
 * state is reported. Control codes reach the module through the static instance pointer, and a
 * stop or shutdown ends in the shared StopEvent. Install and Uninstall leave their reason for
 * failing in lastFailure_.
 */
#include "service/service_module.h"

#include <systemd/sd-daemon.h>

#include <cerrno>
#include <climits>
#include <cstdarg>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <vector>

#include "core/engine/service_control.h"
#include "platform/eventlog/event_log.h"
#include "platform/logger/logger.h"
#include "platform/services/unit_file.h"
#include "service/wardel_dropin.h"
#include "system/atomic_file.h"
#include "system/last_error.h"
#include "system/module_path.h"
#include "system/text.h"

namespace ntservman {

std::atomic<CServiceModule*> CServiceModule::instance{nullptr};

// The event is built on the first call, so it exists whenever a caller first asks for it. Being
// auto-reset, it hands a stop request to one wait, which consumes it.
bastrel::Event& CServiceModule::StopEvent() {
  static bastrel::Event event(false, false);
  return event;
}

CServiceModule::CServiceModule(const char* serviceName) : serviceName_(serviceName ? serviceName : "") {}

CServiceModule::~CServiceModule() {
  CServiceModule* self = this;
  // Clears the pointer only if it still names this module; if another module has taken its place,
  // the exchange fails and that one stays reachable.
  instance.compare_exchange_strong(self, nullptr);
}

void CServiceModule::OnUnknownRequest(uint32_t) { LogMessage("Bad service request"); }

bool NotifyServiceManager(const std::string& message) {
  const char* socket = getenv("NOTIFY_SOCKET");
  if (socket == nullptr || *socket == '\0') return false;
  // The 0 keeps NOTIFY_SOCKET in the environment, so that later messages find it too. sd_notify
  // gives a positive number when the message was sent; zero and negative errors both become false.
  return sd_notify(0, message.c_str()) > 0;
}

namespace {

// One event of the service's source; nothing when the journal does not
// take it (the log file holds the line). A report of a failure is often
// followed by a read of the failure's code, so the caller's last error
// stays as it was.
void WriteEvent(const std::string& source, uint16_t type, uint32_t eventId, const std::vector<std::string>& strings) {
  const uint32_t code = bastrel::GetLastError();
  const std::string text = bastrel::LastErrnoText();
  if (void* handle = eventlog::RegisterEventSource(nullptr, source.c_str())) {
    eventlog::ReportEvent(handle, type, 0, eventId, strings);
    eventlog::DeregisterEventSource(handle);
  }
  bastrel::SetLastErrorText(code, text);
}

}  // namespace

std::string DropInPath(const std::string& serviceName) {
  return services::UnitFile::PathOf(serviceName + ".service.d") + "/wardel.conf";
}

std::string CServiceModule::StatusText() const {
  switch (status_.currentState) {
    case kServiceStartPending:
      return "Starting";
    case kServiceRunning:
      return "Running";
    case kServiceStopPending:
      return "Stopping";
    case kServicePausePending:
      return "Pausing";
    case kServicePaused:
      return "Paused";
    case kServiceContinuePending:
      return "Continuing";
    default:
      break;
  }
  // Reached for the stopped state and any unknown one. A failure text or a nonzero Win32 code
  // makes it a failure: code 2 with no text gives "Stopped: failed (Win32 exit code 2,
  // service-specific exit code 0)".
  if (failureText_.empty() && status_.win32ExitCode == 0) return "Stopped";
  return bastrel::Format("Stopped: %s (Win32 exit code %u, service-specific exit code %u)",
                         failureText_.empty() ? "failed" : failureText_.c_str(), status_.win32ExitCode,
                         status_.serviceSpecificExitCode);
}

void CServiceModule::ReportStatus(uint32_t state) {
  status_.currentState = state;
  status_.checkPoint = 0;
  status_.waitHint = 0;
  if (!statusHandle_) return;
  std::string message;
  // The assignments travel in one message, separated by newlines: running sends
  // "READY=1\nSTATUS=Running", so systemd gets the readiness and its text together.
  if (state == kServiceRunning) message += "READY=1\n";
  if (state == kServiceStopPending) message += "STOPPING=1\n";
  message += "STATUS=" + StatusText();
  NotifyServiceManager(message);
}

// Opening the service with the query right is the whole test; a ServiceError on the way counts as
// not installed.
bool CServiceModule::IsInstalled() const {
  try {
    ServiceManager manager(services::GENERIC_ALL);
    Service service;
    manager.OpenService(serviceName_, services::SERVICE_QUERY_CONFIG, service);
    return true;
  } catch (const ServiceError&) {
    return false;
  }
}

// Success returns from inside the try block. Both outer handlers record the reason and fall
// through to the clean-up, so a failed creation leaves no drop-in behind.
bool CServiceModule::Install(const char* displayName) {
  lastFailure_.clear();
  if (IsInstalled()) return true;
  const std::string program = bastrel::OwnExecutablePath();
  if (program.empty()) {
    lastFailure_ = "The program's own path cannot be read.";
    return false;
  }
  const std::string dropIn = DropInPath(serviceName_);
  try {
    // The limits go first, so that the reload that follows the unit sees them.
    try {
      std::filesystem::create_directories(std::filesystem::path(dropIn).parent_path());
      bastrel::AtomicFile::Replace(dropIn, kWardelDropIn);
    } catch (std_error::Error& error) {
      // Error is caught by reference and rethrown with a bare throw, so the outer handler sees the
      // clarified message. A filesystem_error from create_directories passes by this handler and
      // ends in the std::exception one.
      error.Clarify("The drop-in \"%s\" cannot be written", dropIn.c_str());
      throw;
    }
    ServiceManager manager(services::GENERIC_ALL);
    Service service;
    manager.CreateService(service, serviceName_, displayName ? displayName : serviceName_,
                          services::SERVICE_WIN32_OWN_PROCESS | services::SERVICE_INTERACTIVE_PROCESS,
                          services::SERVICE_DEMAND_START, program, std::string(), std::string());
    return true;
  } catch (const std_error::Error& error) {
    lastFailure_ = error.Message();
  } catch (const std::exception& error) {
    lastFailure_ = error.what();
  }
  // The error_code overloads report failure without throwing, so the clean-up cannot replace the
  // reason already stored. The folder goes only if nothing else is in it.
  std::error_code ignored;
  std::filesystem::remove(dropIn, ignored);
  std::filesystem::remove(std::filesystem::path(dropIn).parent_path(), ignored);
  return false;
}

bool CServiceModule::Uninstall() {
  lastFailure_.clear();
  if (!IsInstalled()) return true;
  try {
    ServiceManager manager(services::GENERIC_ALL);
    // The unit goes before its drop-in: if the deletion throws an Error, the return below leaves
    // the drop-in in place beside the unit.
    manager.DeleteService(serviceName_);
  } catch (const std_error::Error& error) {
    lastFailure_ = error.Message();
    return false;
  }
  const std::string dropIn = DropInPath(serviceName_);
  std::error_code ignored;
  std::filesystem::remove(dropIn, ignored);
  std::filesystem::remove(std::filesystem::path(dropIn).parent_path(), ignored);  // only when empty
  return true;
}

void CServiceModule::LogMessage(const char* format, ...) {
  char text[1024];
  va_list args;
  va_start(args, format);
  // Longer text is cut to 1023 characters and still ends in a null.
  vsnprintf(text, sizeof text, format, args);
  va_end(args);
  Logger::LogEvent('S', "Service", std_error::SEVERITY_INFO, 0, text, 0, 0xFFFFFFFFu);
  WriteEvent(serviceName_, kEventInformation, 0, {text});
}

void CServiceModule::ReportError(uint32_t eventId, const char* text, uint16_t eventType) {
  // Without a name there is no event source, and the report is dropped entirely, from the log file
  // and stderr as well.
  if (serviceName_.empty()) return;
  const std::string message = text ? text : "";
  const auto severity = eventType == kEventError     ? std_error::SEVERITY_ERROR
                        : eventType == kEventWarning ? std_error::SEVERITY_WARNING
                                                     : std_error::SEVERITY_INFO;
  Logger::LogEvent('S', "Service", severity, static_cast<int32_t>(eventId), message, 0, 0xFFFFFFFFu);
  // A null text gives an event without strings, while an empty one gives a single empty string;
  // the log line is empty either way.
  WriteEvent(serviceName_, eventType, eventId, text ? std::vector<std::string>{message} : std::vector<std::string>{});
  // In the foreground the user sees the failure at once.
  if (eventType == kEventError) fprintf(stderr, "%s: %s\n", serviceName_.c_str(), message.c_str());
}

void CServiceModule::Handler(uint32_t control) {
  CServiceModule* module = instance.load();
  if (module == nullptr) return;
  switch (control) {
    case kControlStop:
      // The hook runs to its end before the event is set, so a thread woken by this request finds
      // the work of OnStop done. Shutdown keeps the same order.
      module->OnStop();
      StopEvent().Set();
      break;
    case kControlPause:
      module->OnPause();
      break;
    case kControlContinue:
      module->OnContinue();
      break;
    case kControlInterrogate:
      module->OnInterrogate();
      break;
    case kControlShutdown:
      module->LogMessage("%s - %s", "ntservman::CServiceModule::Handler", "SERVICE_CONTROL_SHUTDOWN");
      module->OnShutdown();
      StopEvent().Set();
      break;
    default:
      module->OnUnknownRequest(control);
      break;
  }
}

}  // namespace ntservman
