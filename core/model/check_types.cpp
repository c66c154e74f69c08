#include "core/model/check_types.h"

#include "system/info.h"
#include "system/text.h"

const char* CheckTypeDisplayName(int32_t type) {
  static constexpr const char* kNames[kObjectTypeCount] = {
      "",   "PING",   "PORT",         "FTP",     "HTTP",     "Disk space", "External",
      "DB", "Script", "Custom check", "Process", "EventLog", "NT Service", ""};
  return type >= 0 && type < kObjectTypeCount ? kNames[type] : "";
}

template <class Data, ObjectType Type>
PendingProto<Data, Type>::PendingProto(GlobalManager& manager) : IProtoItem(manager) {
  // Checks of the local machine start out naming it.
  switch (Type) {
    case otDiskSpace:
    case otDatabase:
    case otAddin:
    case otProcess:
    case otEventLog:
    case otNtService: {
      std::string computer;
      if (bastrel::Info::GetComputerNameA(computer) != 0) put_Address4120(computer);
      break;
    }
    case otScript:
      put_Address4120("localhost");
      break;
    default:
      break;
  }
}

template <class Data, ObjectType Type>
std::string PendingProto<Data, Type>::GetTypeName() const {
  if constexpr (Type == otHttp) {
    if (this->get_IsHTTPS4381()) return "HTTPS";
  }
  return CheckTypeDisplayName(Type);
}

template <class Data, ObjectType Type>
void PendingProto<Data, Type>::RunCheck() {
  throw std_error::Error(bastrel::Format("The %s check is not available yet.", CheckTypeDisplayName(Type)), 0,
                         std_error::SEVERITY_ERROR);
}

template class PendingProto<_data::PingData, otPing>;
template class PendingProto<_data::PortData, otPort>;
template class PendingProto<_data::FtpData, otFtp>;
template class PendingProto<_data::HttpData, otHttp>;
template class PendingProto<_data::DiskSpaceData, otDiskSpace>;
template class PendingProto<_data::ExternalData, otExternal>;
template class PendingProto<_data::DbData, otDatabase>;
template class PendingProto<_data::ScriptData, otScript>;
template class PendingProto<_data::AddinModuleData, otAddin>;
template class PendingProto<_data::ProcessCheckData, otProcess>;
template class PendingProto<_data::EventLogData, otEventLog>;
template class PendingProto<_data::NtServiceData, otNtService>;
