// The ten alert classes, one per AlertType. Each is made of its type's
// settings; the actions themselves come with the alert engine, and until a
// type's action is built its Run throws "not available yet".
#pragma once

#include <string>

#include "core/model/alert_manager.h"

// An alert whose settings are Data and whose action is not built yet.
template <class Data, AlertType Type>
class PendingAlert : public IAlertItem, public virtual Data {
 public:
  explicit PendingAlert(const IProtoItem* owner) : IAlertItem(owner) {}

  AlertType type_id() const override { return Type; }
  void Run() override;
  std::string GetTypeName() const override;
  std::string GetInfo() const override { return {}; }
  int GetTypeIndex() const override;
};

using PlaySoundAlert = PendingAlert<_data::PlaySoundAlertItemData, atPlaySound>;
using ExecuteCommandAlert = PendingAlert<_data::ExecuteCommandAlertItemData, atExecuteCommand>;
using SendMailAlert = PendingAlert<_data::SendMailAlertItemData, atSendMail>;
using SyslogAlert = PendingAlert<_data::SyslogAlertItemData, atSyslog>;
using RunScriptAlert = PendingAlert<_data::RunScriptAlertItemData, atRunScript>;
using CustomAlert = PendingAlert<_data::AddinAlertItemData, atAddin>;
using EventLogAlert = PendingAlert<_data::EventLogAlertItemData, atEventLog>;
using RestartComputerAlert = PendingAlert<_data::RestartComputerAlertItemData, atRestartComputer>;
using NtServiceAlert = PendingAlert<_data::NtServiceAlertItemData, atNtService>;
using SqlScriptAlert = PendingAlert<_data::SqlScriptAlertItemData, atSqlScript>;

// The display name of an alert type ("Play Sound", ..., "Excecute SQL
// script"); empty outside the table.
const char* AlertDisplayName(int32_t type);
// The index of an alert type in the alert pages.
int AlertTypeIndex(int32_t type);
