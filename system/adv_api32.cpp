#include "adv_api32.h"

namespace bastrel {

AdvApi32::AdvApiLdr AdvApi32::m_loader;

void AdvApi32::AdvApiLdr::Load() {
  std::lock_guard<std::mutex> lock(mutex_);
  if (loaded_) return;
  LibLoader::Load();
  auto bind = [this](auto& slot, const char* name) {
    slot = reinterpret_cast<std::remove_reference_t<decltype(slot)>>(GetProcAddress(name));
  };
  bind(m_OpenServiceA, "OpenServiceA");
  bind(m_DeleteService, "DeleteService");
  bind(m_CloseServiceHandle, "CloseServiceHandle");
  bind(m_OpenSCManagerA, "OpenSCManagerA");
  bind(m_GetServiceDisplayNameA, "GetServiceDisplayNameA");
  bind(m_EnumServicesStatusA, "EnumServicesStatusA");
  bind(m_ControlService, "ControlService");
  bind(m_StartServiceA, "StartServiceA");
  bind(m_QueryServiceStatus, "QueryServiceStatus");
  loaded_ = true;
}

bool AdvApi32::AdvApiLdr::IsBound() const {
  std::lock_guard<std::mutex> lock(mutex_);
  return loaded_;
}

AdvApi32::AdvApi32() : AdvApi32(m_loader) {}

AdvApi32::AdvApi32(AdvApiLdr& loader) : loader_(&loader) { loader_->Load(); }

ServiceHandle AdvApi32::OpenServiceA(ServiceHandle manager, const char* service, uint32_t access) const {
  return loader_->m_OpenServiceA(manager, service, access);
}

int32_t AdvApi32::CloseServiceHandle(ServiceHandle handle) const { return loader_->m_CloseServiceHandle(handle); }

int32_t AdvApi32::DeleteService(ServiceHandle service) const { return loader_->m_DeleteService(service); }

ServiceHandle AdvApi32::OpenSCManagerA(const char* machine, const char* database, uint32_t access) const {
  return loader_->m_OpenSCManagerA(machine, database, access);
}

int32_t AdvApi32::GetServiceDisplayNameA(ServiceHandle manager, const char* service, char* displayName,
                                         uint32_t* size) const {
  return loader_->m_GetServiceDisplayNameA(manager, service, displayName, size);
}

int32_t AdvApi32::EnumServicesStatusA(ServiceHandle manager, uint32_t serviceType, uint32_t serviceState,
                                      EnumServiceStatus* services, uint32_t bufferSize, uint32_t* bytesNeeded,
                                      uint32_t* servicesReturned, uint32_t* resumeHandle) const {
  return loader_->m_EnumServicesStatusA(manager, serviceType, serviceState, services, bufferSize, bytesNeeded,
                                        servicesReturned, resumeHandle);
}

int32_t AdvApi32::ControlService(ServiceHandle service, uint32_t control, ServiceStatus* status) const {
  return loader_->m_ControlService(service, control, status);
}

int32_t AdvApi32::StartServiceA(ServiceHandle service, uint32_t argc, const char** argv) const {
  return loader_->m_StartServiceA(service, argc, argv);
}

int32_t AdvApi32::QueryServiceStatus(ServiceHandle service, ServiceStatus* status) const {
  return loader_->m_QueryServiceStatus(service, status);
}

}  // namespace bastrel
