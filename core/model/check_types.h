// The twelve check classes, one per check type (ObjectType 1 to 12), as the
// container's factory builds them. Each is a check made of its type's
// settings; the tests themselves come with the check engine, and until a
// type's test is built its RunCheck throws "not available yet".
#pragma once

#include <string>

#include "core/model/check_data.h"
#include "core/model/proto_item.h"

// A check whose settings are Data and whose test is not built yet.
template <class Data, ObjectType Type>
class PendingProto : public IProtoItem, public virtual Data {
 public:
  explicit PendingProto(GlobalManager& manager);

  ObjectType type_id() const override { return Type; }
  std::string GetTypeName() const override;
  void RunCheck() override;
};

using PingProto = PendingProto<_data::PingData, otPing>;
using PortProto = PendingProto<_data::PortData, otPort>;
using FtpProto = PendingProto<_data::FtpData, otFtp>;
using HttpProto = PendingProto<_data::HttpData, otHttp>;
using DiskSpaceProto = PendingProto<_data::DiskSpaceData, otDiskSpace>;
using ExternalProto = PendingProto<_data::ExternalData, otExternal>;
using DbProto = PendingProto<_data::DbData, otDatabase>;
using ScriptProto = PendingProto<_data::ScriptData, otScript>;
using CustomProto = PendingProto<_data::AddinModuleData, otAddin>;
using ProcessProto = PendingProto<_data::ProcessCheckData, otProcess>;
using EventLogProto = PendingProto<_data::EventLogData, otEventLog>;
using NtServiceProto = PendingProto<_data::NtServiceData, otNtService>;

// The display name of a check type: "PING", "PORT", "FTP", "HTTP", "Disk
// space", "External", "DB", "Script", "Custom check", "Process", "EventLog",
// "NT Service"; empty for any other type.
const char* CheckTypeDisplayName(int32_t type);
