// The service module: the service's status as systemd sees it, its
// installation as a unit, its reports to the log, and the control handler.
#pragma once

#include <atomic>
#include <cstdint>
#include <string>

#include "system/event.h"

namespace ntservman {

// The status record of the service.
struct ServiceStatusRecord {
  uint32_t serviceType = 0x10;    // own process
  uint32_t currentState = 1;      // stopped
  uint32_t controlsAccepted = 1;  // stop only
  uint32_t win32ExitCode = 0;
  uint32_t serviceSpecificExitCode = 0;
  uint32_t checkPoint = 0;
  uint32_t waitHint = 0;
};

enum : uint32_t {
  kServiceStopped = 1,
  kServiceStartPending = 2,
  kServiceStopPending = 3,
  kServiceRunning = 4,
  kServiceContinuePending = 5,
  kServicePausePending = 6,
  kServicePaused = 7,

  kControlStop = 1,
  kControlPause = 2,
  kControlContinue = 3,
  kControlInterrogate = 4,
  kControlShutdown = 5,

  kEventError = 1,
  kEventWarning = 2,
  kEventInformation = 4,
};

class CServiceModule {
 public:
  explicit CServiceModule(const char* serviceName);
  virtual ~CServiceModule();
  CServiceModule(const CServiceModule&) = delete;
  CServiceModule& operator=(const CServiceModule&) = delete;

  virtual void OnStop() {}
  virtual void OnPause() {}
  virtual void OnContinue() {}
  virtual void OnInterrogate() {}
  virtual void OnShutdown() {}
  virtual void OnUnknownRequest(uint32_t code);

  const std::string& GetServiceName() const { return serviceName_; }
  ServiceStatusRecord& Status() { return status_; }
  const ServiceStatusRecord& Status() const { return status_; }
  // Whether the service manager's notify socket is known (NOTIFY_SOCKET).
  void SetStatusHandle(bool handle) { statusHandle_ = handle; }

  // Stores the state and tells systemd: READY when running, STOPPING from a
  // stop on, and always a STATUS text (the exit codes once stopped after a
  // failure). Without a notify socket only the record changes.
  void ReportStatus(uint32_t state);
  // The STATUS text that goes with the record's state.
  std::string StatusText() const;
  // The failure told with the stopped state, if any.
  void SetFailureText(const std::string& text) { failureText_ = text; }

  bool IsInstalled() const;
  // The unit and its drop-in of limits; true when installed (also when it
  // already was).
  virtual bool Install(const char* displayName);
  // True when removed or not installed.
  virtual bool Uninstall();
  // Why the last Install or Uninstall failed.
  const std::string& LastFailure() const { return lastFailure_; }

  // Information lines of the service; error reports with an identifier.
  // Both go to the log with category "Service" and to the event log with the
  // service's name as their source.
  void LogMessage(const char* format, ...) __attribute__((format(printf, 2, 3)));
  void ReportError(uint32_t eventId, const char* text, uint16_t eventType);

  // The control handler: signals reach the process as control codes.
  static void Handler(uint32_t control);

  // The stop request of the process (auto-reset).
  static bastrel::Event& StopEvent();

  // The module the handler reaches; set at process entry.
  static std::atomic<CServiceModule*> instance;

 private:
  std::string serviceName_;
  bool statusHandle_ = false;
  ServiceStatusRecord status_;
  std::string failureText_;
  std::string lastFailure_;
};

// Sends one notify-protocol message to systemd; false when there is no
// socket to send to.
bool NotifyServiceManager(const std::string& message);
// The drop-in of limits written with the unit.
std::string DropInPath(const std::string& serviceName);

}  // namespace ntservman
