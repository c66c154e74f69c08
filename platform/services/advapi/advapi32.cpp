// The nine service-control functions under their system names, for
// bastrel::AdvApi32, which binds them at run time. Each returns the
// service layer's answer unchanged: a handle or non-zero on success, null
// or 0 with the thread's last error set on failure.
#include "platform/services/service_control_manager.h"

using bastrel::EnumServiceStatus;
using bastrel::ServiceHandle;
using bastrel::ServiceStatus;

extern "C" {

// Default visibility keeps the symbol findable in a build that hides symbols, and C linkage leaves
// its name unmangled; a lookup by name needs both.
__attribute__((visibility("default"))) ServiceHandle OpenSCManagerA(const char* machine, const char* database,
                                                                    uint32_t access) {
  return services::OpenSCManager(machine, database, access);
}

__attribute__((visibility("default"))) ServiceHandle OpenServiceA(ServiceHandle manager, const char* service,
                                                                  uint32_t access) {
  return services::OpenService(manager, service, access);
}

// Takes manager and service handles alike.
__attribute__((visibility("default"))) int32_t CloseServiceHandle(ServiceHandle handle) {
  // The qualified name is needed: a plain CloseServiceHandle would be this function, calling
  // itself without end.
  return services::CloseServiceHandle(handle) ? 1 : 0;
}

__attribute__((visibility("default"))) int32_t DeleteService(ServiceHandle service) {
  return services::DeleteService(service) ? 1 : 0;
}

// size goes in as the buffer's size and comes back as the length of the name without its
// terminating zero, also when the buffer is too small.
__attribute__((visibility("default"))) int32_t GetServiceDisplayNameA(ServiceHandle manager, const char* service,
                                                                      char* displayName, uint32_t* size) {
  return services::GetServiceDisplayName(manager, service, displayName, size) ? 1 : 0;
}

// A 0 with ERR_MORE_DATA still leaves valid records in the buffer; the next call goes on from
// resumeHandle.
__attribute__((visibility("default"))) int32_t EnumServicesStatusA(ServiceHandle manager, uint32_t serviceType,
                                                                   uint32_t serviceState, EnumServiceStatus* services,
                                                                   uint32_t bufferSize, uint32_t* bytesNeeded,
                                                                   uint32_t* servicesReturned, uint32_t* resumeHandle) {
  // The parameter called services does not hide the namespace, because a name before :: is looked
  // up among namespaces and types only.
  return services::EnumServicesStatus(manager, serviceType, serviceState, services, bufferSize, bytesNeeded,
                                      servicesReturned, resumeHandle)
             ? 1
             : 0;
}

// status is written only on success.
__attribute__((visibility("default"))) int32_t ControlService(ServiceHandle service, uint32_t control,
                                                              ServiceStatus* status) {
  return services::ControlService(service, control, status) ? 1 : 0;
}

// argv may be null only when argc is 0.
__attribute__((visibility("default"))) int32_t StartServiceA(ServiceHandle service, uint32_t argc, const char** argv) {
  return services::StartService(service, argc, argv) ? 1 : 0;
}

__attribute__((visibility("default"))) int32_t QueryServiceStatus(ServiceHandle service, ServiceStatus* status) {
  return services::QueryServiceStatus(service, status) ? 1 : 0;
}

}  // extern "C"
