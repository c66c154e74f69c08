// The tests of the check types and the actions of the alert types, one
// function each. InitEngine registers them in the model's type tables;
// a test that throws fails (see core/model/check_types.h and alert_types.h).
#pragma once

#include <string>

#include "core/model/alert_types.h"
#include "core/model/check_types.h"

// ICMP echo, or IPX echo for any "Ping Type" but 0.
void RunPingCheck(PingProto& check);
// A TCP connection to "Port".
void RunPortCheck(PortProto& check);
// Logs in (the account when "FTP Secured", else anonymous) and looks for
// "FTP File Path".
void RunFtpCheck(FtpProto& check);
// One GET of "URL", directly or through the proxy, with the credentials the
// settings give.
void RunHttpCheck(HttpProto& check);
// Compares the free space of the path with "Size Low".
void RunDiskSpaceCheck(DiskSpaceProto& check);
// Runs "Command" within "Timeout" and judges its exit code.
void RunExternalCheck(ExternalProto& check);
// Connects by "Engine" (0 ODBC, 1 SQL Server; any other passes), runs "SQL
// Script" when "Run SQL Script" is set, keeps the fields of the first row and
// compares the first with "DB Result" by "Check Type".
void RunDbCheck(DbProto& check);
// Runs "MainFunction" and judges the value it returns.
void RunScriptCheck(ScriptProto& check);
// The add-in's test; a missing add-in ends the worker (TerminateEvent).
void RunCustomCheck(CustomProto& check);
// Fails with "process not found" unless the machine's process list holds the
// process by id (0), image name (1) or both (2).
void RunProcessCheck(ProcessProto& check);
// Fails on the first record newer than "_LastCheckTime" that matches the
// filter ("Fail Condition" 0) or does not (1).
void RunEventLogCheck(EventLogProto& check);
// Whether a description holds "Event Description" as "Description Search
// Type" says: every phrase (one a line), any phrase, or the regular
// expression (which throws "Invalid regular expression" when it is none).
bool MatchEventDescription(const EventLogProto& check, const std::string& description);
// Fails when the service is in the state "Fail Condition" names (0 running,
// 1 stopped, 2 paused); pending states always pass.
void RunNtServiceCheck(NtServiceProto& check);

void RunPlaySoundAlert(PlaySoundAlert& alert);
void RunExecuteCommandAlert(ExecuteCommandAlert& alert);
void RunSendMailAlert(SendMailAlert& alert);
void RunSyslogAlert(SyslogAlert& alert);
void RunRunScriptAlert(RunScriptAlert& alert);
void RunCustomAlert(CustomAlert& alert);
void RunEventLogAlert(EventLogAlert& alert);
void RunRestartComputerAlert(RestartComputerAlert& alert);
void RunNtServiceAlert(NtServiceAlert& alert);
void RunSqlScriptAlert(SqlScriptAlert& alert);
