/*
 * Connects the item model's type codes to the functions that run them. InitEngine hands over the
 * thread factory and, for each listed code, the address of a template instance. Such an instance
 * takes a base-class item, downcasts it and passes it to the run function fixed at compile time.
 */
#include "core/engine/engine.h"

#include "core/engine/safe_thread.h"
#include "core/engine/type_runs.h"

namespace {

// The table's entry for one type: the item is of the type's class (or a
// class derived from it that a test put in).
template <class Check, void (*Test)(Check&)>
void CheckEntry(IProtoItem& item) {
  // The pointer form gives null on a mismatch, where a reference cast would throw std::bad_cast
  // instead of the error below.
  auto* check = dynamic_cast<Check*>(&item);
  if (check == nullptr) throw std_error::InternalError("A check is not of its type's class");
  Test(*check);
}

// Action is a template argument, so each pairing becomes its own plain function and needs no
// captured state.
template <class Alert, void (*Action)(Alert&)>
void AlertEntry(IAlertItem& item) {
  auto* alert = dynamic_cast<Alert*>(&item);
  if (alert == nullptr) throw std_error::InternalError("An alert is not of its type's class");
  Action(*alert);
}

}  // namespace

void InitEngine() {
  SetCheckThreadFactory(&MakeSafeThread);

  // The compiler checks that class and run function agree, but not that the code suits the class:
  // a wrong code still builds and shows up only as InternalError when an item runs.
  RegisterCheckRun(otPing, &CheckEntry<PingProto, &RunPingCheck>);
  RegisterCheckRun(otPort, &CheckEntry<PortProto, &RunPortCheck>);
  RegisterCheckRun(otFtp, &CheckEntry<FtpProto, &RunFtpCheck>);
  RegisterCheckRun(otHttp, &CheckEntry<HttpProto, &RunHttpCheck>);
  RegisterCheckRun(otDiskSpace, &CheckEntry<DiskSpaceProto, &RunDiskSpaceCheck>);
  RegisterCheckRun(otExternal, &CheckEntry<ExternalProto, &RunExternalCheck>);
  RegisterCheckRun(otDatabase, &CheckEntry<DbProto, &RunDbCheck>);
  RegisterCheckRun(otScript, &CheckEntry<ScriptProto, &RunScriptCheck>);
  RegisterCheckRun(otAddin, &CheckEntry<CustomProto, &RunCustomCheck>);
  RegisterCheckRun(otProcess, &CheckEntry<ProcessProto, &RunProcessCheck>);
  RegisterCheckRun(otEventLog, &CheckEntry<EventLogProto, &RunEventLogCheck>);
  RegisterCheckRun(otNtService, &CheckEntry<NtServiceProto, &RunNtServiceCheck>);

  // A new alert type needs a line here, with a run function taking its class by reference.
  RegisterAlertRun(atPlaySound, &AlertEntry<PlaySoundAlert, &RunPlaySoundAlert>);
  RegisterAlertRun(atExecuteCommand, &AlertEntry<ExecuteCommandAlert, &RunExecuteCommandAlert>);
  RegisterAlertRun(atSendMail, &AlertEntry<SendMailAlert, &RunSendMailAlert>);
  RegisterAlertRun(atSyslog, &AlertEntry<SyslogAlert, &RunSyslogAlert>);
  RegisterAlertRun(atRunScript, &AlertEntry<RunScriptAlert, &RunRunScriptAlert>);
  RegisterAlertRun(atAddin, &AlertEntry<CustomAlert, &RunCustomAlert>);
  RegisterAlertRun(atEventLog, &AlertEntry<EventLogAlert, &RunEventLogAlert>);
  RegisterAlertRun(atRestartComputer, &AlertEntry<RestartComputerAlert, &RunRestartComputerAlert>);
  RegisterAlertRun(atNtService, &AlertEntry<NtServiceAlert, &RunNtServiceAlert>);
  RegisterAlertRun(atSqlScript, &AlertEntry<SqlScriptAlert, &RunSqlScriptAlert>);
}
