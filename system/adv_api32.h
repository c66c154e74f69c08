// The nine service-control functions, bound at run time from the library of
// the service-control layer, so that a program starts without it and fails
// only when it uses them.
#pragma once

#include <cstdint>
#include <mutex>

#include "lib_loader.h"

namespace bastrel {

// The library that exports the nine functions below under these names.
inline constexpr const char* kAdvApiLibrary = "libcorvane_advapi.so";

// An open service manager or service; opaque to callers.
struct ServiceHandleObject;
using ServiceHandle = ServiceHandleObject*;

// A service's state as the service-control layer reports it; the numbers
// (states 1..7, controls, exit codes) are the service manager's own.
struct ServiceStatus {
  uint32_t serviceType;
  uint32_t currentState;
  uint32_t controlsAccepted;
  uint32_t win32ExitCode;
  uint32_t serviceSpecificExitCode;
  uint32_t checkPoint;
  uint32_t waitHint;
};

// One service of an enumeration; the texts live in the caller's buffer
// after the array of these records.
struct EnumServiceStatus {
  char* serviceName;
  char* displayName;
  ServiceStatus status;
};

// The exported functions, C linkage; results are 0 for failure (the last
// error tells why) except where a handle is returned (null for failure).
extern "C" {
using OpenSCManagerAFn = ServiceHandle (*)(const char* machine, const char* database, uint32_t access);
using OpenServiceAFn = ServiceHandle (*)(ServiceHandle manager, const char* service, uint32_t access);
using CloseServiceHandleFn = int32_t (*)(ServiceHandle handle);
using DeleteServiceFn = int32_t (*)(ServiceHandle service);
using GetServiceDisplayNameAFn = int32_t (*)(ServiceHandle manager, const char* service, char* displayName,
                                             uint32_t* size);
using EnumServicesStatusAFn = int32_t (*)(ServiceHandle manager, uint32_t serviceType, uint32_t serviceState,
                                          EnumServiceStatus* services, uint32_t bufferSize, uint32_t* bytesNeeded,
                                          uint32_t* servicesReturned, uint32_t* resumeHandle);
using ControlServiceFn = int32_t (*)(ServiceHandle service, uint32_t control, ServiceStatus* status);
using StartServiceAFn = int32_t (*)(ServiceHandle service, uint32_t argc, const char** argv);
using QueryServiceStatusFn = int32_t (*)(ServiceHandle service, ServiceStatus* status);
}

class AdvApi32 {
 public:
  class AdvApiLdr : public LibLoader {
   public:
    explicit AdvApiLdr(const char* name = kAdvApiLibrary) : LibLoader(name) {}
    AdvApiLdr(const AdvApiLdr&) = delete;
    AdvApiLdr& operator=(const AdvApiLdr&) = delete;

    // Loads the library (SystemError 126) and binds the nine functions by
    // name; the first one missing throws SystemError 127 and leaves the
    // loader unbound, so that the next Load starts again. Threads may call
    // it at once.
    void Load() override;
    bool IsBound() const;

    OpenServiceAFn openServiceA_ = nullptr;
    CloseServiceHandleFn closeServiceHandle_ = nullptr;
    DeleteServiceFn deleteService_ = nullptr;
    OpenSCManagerAFn openSCManagerA_ = nullptr;
    GetServiceDisplayNameAFn getServiceDisplayNameA_ = nullptr;
    EnumServicesStatusAFn enumServicesStatusA_ = nullptr;
    ControlServiceFn controlService_ = nullptr;
    StartServiceAFn startServiceA_ = nullptr;
    QueryServiceStatusFn queryServiceStatus_ = nullptr;

   private:
    mutable std::mutex mutex_;
    bool loaded_ = false;
  };

  // Binds the process's loader (may throw).
  AdvApi32();
  // Binds the given loader instead (tests, or another library).
  explicit AdvApi32(AdvApiLdr& loader);

  // The functions' own results, unchanged.
  ServiceHandle OpenServiceA(ServiceHandle manager, const char* service, uint32_t access) const;
  int32_t CloseServiceHandle(ServiceHandle handle) const;
  int32_t DeleteService(ServiceHandle service) const;
  ServiceHandle OpenSCManagerA(const char* machine, const char* database, uint32_t access) const;
  int32_t GetServiceDisplayNameA(ServiceHandle manager, const char* service, char* displayName, uint32_t* size) const;
  int32_t EnumServicesStatusA(ServiceHandle manager, uint32_t serviceType, uint32_t serviceState,
                              EnumServiceStatus* services, uint32_t bufferSize, uint32_t* bytesNeeded,
                              uint32_t* servicesReturned, uint32_t* resumeHandle) const;
  int32_t ControlService(ServiceHandle service, uint32_t control, ServiceStatus* status) const;
  int32_t StartServiceA(ServiceHandle service, uint32_t argc, const char** argv) const;
  int32_t QueryServiceStatus(ServiceHandle service, ServiceStatus* status) const;

  // The process's loader of kAdvApiLibrary.
  static AdvApiLdr m_loader;

 private:
  AdvApiLdr* loader_;
};

}  // namespace bastrel
