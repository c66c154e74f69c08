/*
 * Loads the service-control library on first use and forwards calls to the functions found in it.
 * Both constructors run Load, so once an AdvApi32 exists its loader's slots are filled, and the
 * forwarding methods call them without a test for null. The object keeps just a pointer, so a
 * loader passed in must outlive it.
 */
#include "adv_api32.h"

namespace bastrel {

AdvApi32::AdvApiLdr AdvApi32::m_loader;

void AdvApi32::AdvApiLdr::Load() {
  std::lock_guard<std::mutex> lock(mutex_);
  if (loaded_) return;
  LibLoader::Load();
  // The slot's own type decides what the address is cast to, so the compiler cannot notice a name
  // paired with the wrong field or a signature that differs from the library's.
  auto bind = [this](auto& slot, const char* name) {
    slot = reinterpret_cast<std::remove_reference_t<decltype(slot)>>(GetProcAddress(name));
  };
  bind(openServiceA_, "OpenServiceA");
  bind(deleteService_, "DeleteService");
  bind(closeServiceHandle_, "CloseServiceHandle");
  bind(openSCManagerA_, "OpenSCManagerA");
  bind(getServiceDisplayNameA_, "GetServiceDisplayNameA");
  bind(enumServicesStatusA_, "EnumServicesStatusA");
  bind(controlService_, "ControlService");
  bind(startServiceA_, "StartServiceA");
  bind(queryServiceStatus_, "QueryServiceStatus");
  // Set last, so that an exception from a lookup leaves it false and the next Load binds all the
  // slots again, including those already filled.
  loaded_ = true;
}

bool AdvApi32::AdvApiLdr::IsBound() const {
  std::lock_guard<std::mutex> lock(mutex_);
  return loaded_;
}

AdvApi32::AdvApi32() : AdvApi32(m_loader) {}

AdvApi32::AdvApi32(AdvApiLdr& loader) : loader_(&loader) { loader_->Load(); }

ServiceHandle AdvApi32::OpenServiceA(ServiceHandle manager, const char* service, uint32_t access) const {
  // Read without the lock: the constructor's Load has taken the mutex, so the slots are visible to
  // this thread, and later Loads return before writing to them.
  return loader_->openServiceA_(manager, service, access);
}

int32_t AdvApi32::CloseServiceHandle(ServiceHandle handle) const { return loader_->closeServiceHandle_(handle); }

int32_t AdvApi32::DeleteService(ServiceHandle service) const { return loader_->deleteService_(service); }

ServiceHandle AdvApi32::OpenSCManagerA(const char* machine, const char* database, uint32_t access) const {
  return loader_->openSCManagerA_(machine, database, access);
}

int32_t AdvApi32::GetServiceDisplayNameA(ServiceHandle manager, const char* service, char* displayName,
                                         uint32_t* size) const {
  return loader_->getServiceDisplayNameA_(manager, service, displayName, size);
}

int32_t AdvApi32::EnumServicesStatusA(ServiceHandle manager, uint32_t serviceType, uint32_t serviceState,
                                      EnumServiceStatus* services, uint32_t bufferSize, uint32_t* bytesNeeded,
                                      uint32_t* servicesReturned, uint32_t* resumeHandle) const {
  return loader_->enumServicesStatusA_(manager, serviceType, serviceState, services, bufferSize, bytesNeeded,
                                       servicesReturned, resumeHandle);
}

int32_t AdvApi32::ControlService(ServiceHandle service, uint32_t control, ServiceStatus* status) const {
  return loader_->controlService_(service, control, status);
}

int32_t AdvApi32::StartServiceA(ServiceHandle service, uint32_t argc, const char** argv) const {
  return loader_->startServiceA_(service, argc, argv);
}

int32_t AdvApi32::QueryServiceStatus(ServiceHandle service, ServiceStatus* status) const {
  return loader_->queryServiceStatus_(service, status);
}

}  // namespace bastrel
