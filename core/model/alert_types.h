// The ten alert classes, one per AlertType, as the alert list's factory
// builds them. Each is made of its type's settings and its texts. The alert
// types are one table (alert_types.cpp): per type its "Type Name", display
// name, page index, class and action, which the engine registers at start-up
// (RegisterAlertRun); the model itself runs no action.
#pragma once

#include <memory>
#include <string>
#include <vector>

#include "core/model/alert_manager.h"
#include "platform/com/addin.h"

// The display name of an alert type ("Play Sound", ..., "Excecute SQL
// script"); empty outside the table.
const char* AlertDisplayName(int32_t type);
// The index of an alert type in the alert pages.
int AlertTypeIndex(int32_t type);
// The class an alert list builds for a type: the table's, unless one was
// registered (AlertManager::RegisterAlertClass).
AlertCreator AlertClassOf(AlertType type);

// The action of an alert type; throws on failure. The engine registers one
// per type; returns the previous one.
using AlertRun = void (*)(IAlertItem& alert);
AlertRun RegisterAlertRun(AlertType type, AlertRun run);

// An alert whose settings are Data: its type, its display name, its index
// in the pages and its action come from the type's row.
template <class Data, AlertType Type>
class TypedAlert : public IAlertItem, public virtual Data {
 public:
  explicit TypedAlert(const IProtoItem* owner) : IAlertItem(owner) {}

  AlertType type_id() const override { return Type; }
  std::string GetTypeName() const override { return AlertDisplayName(Type); }
  std::string GetInfo() const override { return {}; }
  int GetTypeIndex() const override { return AlertTypeIndex(Type); }
  // The type's registered action; without one (no engine) it fails.
  void Run() override;
};

// Plays a wave file ("Filename", expanded) and returns when it has been
// heard. Another sound playing, or a file that cannot be played, is a
// bastrel::SystemError.
class PlaySoundAlert : public TypedAlert<_data::PlaySoundAlertItemData, atPlaySound> {
 public:
  using TypedAlert::TypedAlert;

  // "Filename" as stored.
  std::string GetInfo() const override;
};

// Starts a program ("Command" in "Directory", both expanded), optionally as
// another user, with hidden standard streams and a priority, and waits for
// it when "Blocked" is set and the alert belongs to a check.
class ExecuteCommandAlert : public TypedAlert<_data::ExecuteCommandAlertItemData, atExecuteCommand> {
 public:
  using TypedAlert::TypedAlert;

  // "Command" with only the environment variables replaced.
  std::string GetInfo() const override;
};

// Sends one mail through the SMTP client.
class SendMailAlert : public TypedAlert<_data::SendMailAlertItemData, atSendMail> {
 public:
  using TypedAlert::TypedAlert;

  // "MailTo" as stored.
  std::string GetInfo() const override;
  // The pieces of text between its ";"s, in order; empty pieces are dropped,
  // the others kept as they stand (blanks included).
  static std::vector<std::string> SplitSemicolonList(const std::string& text);
  // A subject that fits one header line: every line break (CR LF, CR or LF)
  // becomes one blank.
  static std::string OneLine(const std::string& text);
};

// Asks for this computer to be restarted ("ComputerName", expanded, must name
// it), showing "Message" (expanded) to its users for "Timeout" seconds. A
// refused request is a bastrel::SystemError.
class RestartComputerAlert : public TypedAlert<_data::RestartComputerAlertItemData, atRestartComputer> {
 public:
  using TypedAlert::TypedAlert;

  // "ComputerName" as stored.
  std::string GetInfo() const override;
};

// Starts, stops, pauses or continues a service by "Status" (0 to 3; any other
// value does nothing) and waits until it has left the pending state. A
// failure of service control is a std_error::Error with its text.
class NtServiceAlert : public TypedAlert<_data::NtServiceAlertItemData, atNtService> {
 public:
  using TypedAlert::TypedAlert;

  // "Service:<name>[;<computer>];<action>", as stored.
  std::string GetInfo() const override;
  // The start arguments of "Arguments": one per line, each expanded and
  // trimmed; blank ones are dropped.
  std::vector<std::string> StartArguments() const;
  // "Run", "Stop", "Pause" or "Continue"; "Run" outside 0 to 3.
  static const char* ActionName(int32_t status);
};

// Sends one syslog datagram "<priority>message" (expanded "Message") to
// "SLServer":"SLPort": the Up facility and level while the owning check's
// persistent status is OK, the Down pair otherwise (and without a check).
// A message that could not be sent is a bastrel::SystemError.
class SyslogAlert : public TypedAlert<_data::SyslogAlertItemData, atSyslog> {
 public:
  using TypedAlert::TypedAlert;

  // "SLServer" as stored.
  std::string GetInfo() const override;
};

// Writes one record (expanded "Message" as its one string, "EventID", the
// type of "EventType") into the event log of the expanded "ComputerName" as
// the expanded "EventSource". Failures are bastrel::SystemError.
class EventLogAlert : public TypedAlert<_data::EventLogAlertItemData, atEventLog> {
 public:
  using TypedAlert::TypedAlert;

  // "Type:<name>[;Computer:<computer>];Source:<source>;ID:<id>" from the
  // stored settings; the name of an "EventType": 1 "Error", 2 "Warning",
  // 3 "Information", anything else "Success".
  std::string GetInfo() const override;
};

// Runs "MainFunction" of the alert's script through the script host; the
// value it returns is dropped. Script errors are std_error::Error.
class RunScriptAlert : public TypedAlert<_data::RunScriptAlertItemData, atRunScript> {
 public:
  using TypedAlert::TypedAlert;

  // "MainFunction" as stored.
  std::string GetInfo() const override;
};

class AddinComponent;

// Runs an add-in alert: the add-in object made from "ModuleCLSID" is asked
// for IAddinAlertRun and run with a site that expands texts with this alert.
// No object, or one without the interface, ends the run unlogged
// (ErrorNoLogging); a failing call is a std_error::Error of the add-in's
// error. The record adds the add-in's state after the property bag: u32
// count, then the bytes.
class CustomAlert : public TypedAlert<_data::AddinAlertItemData, atAddin> {
 public:
  explicit CustomAlert(const IProtoItem* owner);
  ~CustomAlert() override;

  // The add-in's display name.
  std::string GetTypeName() const override;
  // The add-in's summary of its target.
  std::string GetInfo() const override;
  void Load(_data::Archive& archive) override;
  void Save(_data::Archive& archive) const override;
  // The properties, then the add-in's state of other (an add-in alert).
  void UpdateFrom(const _data::BaseData& other) override;
  void AssignFrom(const _data::BaseData& other) override;
  AddinComponent& addin() const { return *addin_; }
  // The site handed to the add-in's run: it expands texts with this alert.
  IAddinAlertSite* site() const;

 private:
  class Site;
  std::unique_ptr<AddinComponent> addin_;
  std::unique_ptr<Site> site_;
};
// Runs the expanded "SQL Script" on "Database Name" by "Engine": 0 an ODBC
// data source (or connection string), 1 a SQL Server database, any other
// value nothing. Connection and SQL failures are std_error::Error texts.
class SqlScriptAlert : public TypedAlert<_data::SqlScriptAlertItemData, atSqlScript> {
 public:
  using TypedAlert::TypedAlert;

  // "ODBC", "MSSQL", "ORACLE" or nothing, a colon, "Database Name" as stored.
  std::string GetInfo() const override;
};
