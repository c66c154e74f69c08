// Service control: the service check, the service alert, the service's own
// installation and the service list open a computer's service manager and
// its services through these classes (on systemd: platform/services).
//
// Waits for a pending state poll the status every 250 ms. Unlike the
// service manager's own callers of old, they are bounded (GetPendingWaitLimit,
// then ServiceError 1053) and they end with std_error::TerminateEvent when
// the check's worker is asked to stop or the thread's network record is
// aborted, so a hung service never holds a worker for good.
#pragma once

#include <chrono>
#include <cstdint>
#include <string>
#include <vector>

#include "platform/services/service_control_manager.h"
#include "system/handle.h"
#include "system/system_error.h"

namespace ntservman {

// A failed service-control call, with the service manager's error number.
class ServiceError : public bastrel::SystemError {
 public:
  ServiceError();  // the thread's last error
  explicit ServiceError(int code);
  ServiceError(int code, const std::string& text);

  // Never empty: a code without a system text is named by its number.
  const char* Message() const override;
};

// A shared holder of a service-manager or service handle; the last holder
// closes it.
class ServiceHandle : public bastrel::IHandler {
 public:
  ServiceHandle() = default;
  explicit ServiceHandle(bastrel::ServiceHandle handle) : IHandler(handle) {}
  ServiceHandle(const ServiceHandle& other) : IHandler(other) {}
  ~ServiceHandle() override;
  ServiceHandle& operator=(const ServiceHandle& other) {
    IHandler::operator=(other);
    return *this;
  }
  int operator=(bastrel::ServiceHandle handle) { return IHandler::operator=(handle); }

  bastrel::ServiceHandle Get() const { return static_cast<bastrel::ServiceHandle>(storage_->handle); }

 protected:
  void close_handle(void* handle) override;
};

// One service's status, by value.
class ServiceInfo {
 public:
  ServiceInfo() = default;
  ServiceInfo(std::string serviceName, std::string displayName, uint32_t serviceType, uint32_t currentState,
              uint32_t win32ExitCode, uint32_t serviceSpecificExitCode);
  virtual ~ServiceInfo() = default;

  const std::string& GetServiceName() const { return serviceName_; }
  const std::string& GetDisplayName() const { return displayName_; }
  uint32_t GetServiceType() const { return serviceType_; }
  uint32_t GetCurrentState() const { return currentState_; }
  uint32_t GetWin32ExitCode() const { return win32ExitCode_; }
  uint32_t GetServiceSpecificExitCode() const { return serviceSpecificExitCode_; }

  // The state as the service list shows it ("stoped", "running", ...).
  const char* GetStateText() const { return StateText(currentState_); }
  static const char* StateText(uint32_t state);

 private:
  std::string serviceName_;
  std::string displayName_;
  uint32_t serviceType_ = services::SERVICE_WIN32_OWN_PROCESS;
  uint32_t currentState_ = services::SERVICE_STOPPED;
  uint32_t win32ExitCode_ = 0;
  uint32_t serviceSpecificExitCode_ = 0;
};

class Service {
 public:
  // How often a wait looks at the state again.
  static constexpr uint32_t kPollIntervalMs = 250;

  Service() = default;
  Service(const Service&) = default;
  Service& operator=(const Service&) = default;
  virtual ~Service() = default;

  // Every failure throws ServiceError.
  void QueryStatus(ServiceInfo& result) const;
  // Starts the service and, when asked, waits while it is start pending. A
  // service found stopped afterwards throws its exit code (the
  // service-specific one for 1066; 1062 when it left none). systemd passes
  // no arguments to a service: they are logged as ignored.
  void Start(const std::vector<std::string>& arguments, bool wait);
  // Each sends its control and, when asked, waits while the service is in
  // the control's pending state.
  void Stop(bool wait);
  void Pause(bool wait);
  void Continue(bool wait);

  const std::string& GetServiceName() const { return serviceName_; }
  const std::string& GetDisplayName() const { return displayName_; }
  bool IsOpen() const { return handle_.IsValid(); }

  // The longest a wait for a pending state lasts, for every service (two
  // minutes unless set).
  static void SetPendingWaitLimit(std::chrono::milliseconds limit);
  static std::chrono::milliseconds GetPendingWaitLimit();

 private:
  friend class ServiceManager;

  void Control(uint32_t control, uint32_t pendingState, bool wait);
  void WaitWhile(uint32_t pendingState) const;

  std::string serviceName_;
  std::string displayName_;
  ServiceHandle handle_;
};

// The service manager of one computer (this one: another computer fails
// with ServiceError 50).
class ServiceManager {
 public:
  explicit ServiceManager(uint32_t access);
  ServiceManager(const char* computer, uint32_t access);
  ServiceManager(const std::string& computer, uint32_t access) : ServiceManager(computer.c_str(), access) {}
  virtual ~ServiceManager() = default;

  void OpenService(const std::string& name, uint32_t access, Service& result) const;
  void CreateService(Service& result, const std::string& name, const std::string& displayName, uint32_t serviceType,
                     uint32_t startType, const std::string& binaryPath, const std::string& account,
                     const std::string& password) const;
  // Throws when the service cannot be opened or removed.
  void DeleteService(const std::string& name) const;
  // Appends every service (states and types as listed; exit codes 0).
  void EnumServices(std::vector<ServiceInfo>& list) const;

 private:
  ServiceHandle handle_;
};

}  // namespace ntservman
