#include "core/model/alert_types.h"

#include "system/text.h"

const char* AlertDisplayName(int32_t type) {
  static constexpr const char* kNames[kAlertTypeCount] = {
      "Play Sound",       "Execute command", "Send mail",   "Write to SysLog", "Run Script", "Custom alert",
      "Write to NT EventLog File", "Restart Computer", "NT Service", "Excecute SQL script"};
  return type >= 0 && type < kAlertTypeCount ? kNames[type] : "";
}

int AlertTypeIndex(int32_t type) {
  static constexpr int kIndexes[kAlertTypeCount] = {2, 0, 1, 3, 4, 5, 6, 7, 8, 9};
  return type >= 0 && type < kAlertTypeCount ? kIndexes[type] : -1;
}

template <class Data, AlertType Type>
void PendingAlert<Data, Type>::Run() {
  throw std_error::Error(bastrel::Format("The \"%s\" alert is not available yet.", AlertDisplayName(Type)), 0,
                         std_error::SEVERITY_ERROR);
}

// Every type, built or not, so that a test may stand a pending class in for
// a built one.
template class PendingAlert<_data::PlaySoundAlertItemData, atPlaySound>;
template class PendingAlert<_data::ExecuteCommandAlertItemData, atExecuteCommand>;
template class PendingAlert<_data::SendMailAlertItemData, atSendMail>;
template class PendingAlert<_data::SyslogAlertItemData, atSyslog>;
template class PendingAlert<_data::RunScriptAlertItemData, atRunScript>;
template class PendingAlert<_data::AddinAlertItemData, atAddin>;
template class PendingAlert<_data::EventLogAlertItemData, atEventLog>;
template class PendingAlert<_data::RestartComputerAlertItemData, atRestartComputer>;
template class PendingAlert<_data::NtServiceAlertItemData, atNtService>;
template class PendingAlert<_data::SqlScriptAlertItemData, atSqlScript>;
