// The settings of the alerts: what every alert has (AlertData), the settings
// of each alert type, and one combined data class per alert type. An alert's
// bag never holds a check's classes, so alert ids may repeat check ids.
#pragma once

#include <cstdint>
#include <memory>
#include <string>

#include "core/model/base_data.h"
#include "core/model/check_data.h"
#include "core/model/item_data.h"

namespace _data {

// ---- property ids ---------------------------------------------------------------------------

// AlertData
constexpr uint32_t IDP_ALERT_ONFAIL = 4126;
constexpr uint32_t IDP_ALERT_ONEVERYFAIL = 4127;
constexpr uint32_t IDP_ALERT_ONBACKUP = 4128;
constexpr uint32_t IDP_ALERT_DESCRIPTION = 4319;
// PlaySoundData (type 0)
constexpr uint32_t IDP_SOUND_FILENAME = 4130;
// ExecuteCommandData (type 1)
constexpr uint32_t IDP_CMD_COMMAND = 4136;
constexpr uint32_t IDP_CMD_DIRECTORY = 4137;
constexpr uint32_t IDP_CMD_BLOCKED = 4138;
constexpr uint32_t IDP_CMD_PRIORITY = 4139;
constexpr uint32_t IDP_CMD_USE_STARTUP_DIR = 4140;
constexpr uint32_t IDP_CMD_HIDE_CONSOLE = 4141;
constexpr uint32_t IDP_CMD_WND_SHOW_STATE = 4142;
// SendMailData (type 2)
constexpr uint32_t IDP_MAIL_SMTP_SERVER = 4175;
constexpr uint32_t IDP_MAIL_SMTP_PORT = 4176;
constexpr uint32_t IDP_MAIL_TO = 4177;
constexpr uint32_t IDP_MAIL_CC = 4178;
constexpr uint32_t IDP_MAIL_BCC = 4179;
constexpr uint32_t IDP_MAIL_FROM = 4180;
constexpr uint32_t IDP_MAIL_SUBJECT = 4181;
constexpr uint32_t IDP_MAIL_BODY = 4182;
constexpr uint32_t IDP_MAIL_SMTP_TIMEOUT = 4183;
constexpr uint32_t IDP_MAIL_SMTP_USER = 4192;
constexpr uint32_t IDP_MAIL_SMTP_PASS = 4193;
// SyslogData (type 3) and its message
constexpr uint32_t IDP_SYSLOG_SERVER = 4184;
constexpr uint32_t IDP_SYSLOG_PORT = 4185;
constexpr uint32_t IDP_SYSLOG_DOWN_FACILITY = 4186;
constexpr uint32_t IDP_SYSLOG_DOWN_LEVEL = 4187;
constexpr uint32_t IDP_SYSLOG_UP_FACILITY = 4188;
constexpr uint32_t IDP_SYSLOG_UP_LEVEL = 4189;
constexpr uint32_t IDP_SYSLOG_MESSAGE = 4129;
// EventLogAlertData (type 6)
constexpr uint32_t IDP_EVA_COMPUTER_NAME = 4174;
constexpr uint32_t IDP_EVA_EVENT_SOURCE = 4331;
constexpr uint32_t IDP_EVA_EVENT_TYPE = 4332;
constexpr uint32_t IDP_EVA_MESSAGE = 4333;
constexpr uint32_t IDP_EVA_EVENT_ID = 4334;
// RestartComputerData (type 7)
constexpr uint32_t IDP_RESTART_COMPUTER_NAME = 4171;
constexpr uint32_t IDP_RESTART_TIMEOUT = 4172;
constexpr uint32_t IDP_RESTART_MESSAGE = 4173;
constexpr uint32_t IDP_RESTART_FORCIBLE = 4330;
// NtServiceAlertData (type 8)
constexpr uint32_t IDP_NSA_ARGUMENTS = 4142;
constexpr uint32_t IDP_NSA_SERVICE_NAME = 4168;
constexpr uint32_t IDP_NSA_COMPUTER_NAME = 4169;
constexpr uint32_t IDP_NSA_STOP_FIRST = 4170;
constexpr uint32_t IDP_NSA_STATUS = 4329;
// SqlScriptData (type 9)
constexpr uint32_t IDP_SQL_ENGINE = 4600;
constexpr uint32_t IDP_SQL_DATABASE_NAME = 4601;
constexpr uint32_t IDP_SQL_LOGIN_NAME = 4602;
constexpr uint32_t IDP_SQL_PASSWORD = 4603;
constexpr uint32_t IDP_SQL_USE_WINDOWS_SECURITY = 4604;
constexpr uint32_t IDP_SQL_SCRIPT = 4605;

inline constexpr const char* kDefaultSyslogMessage = "Check %h, %d [%p] is %s.";
inline constexpr const char* kDefaultEventSource = "Corvane Monitor";

// ---- the classes ------------------------------------------------------------------------------

// When an alert runs: on the first failure, on every failure, on restoration.
class AlertData : public virtual BaseData {
 public:
  AlertData();
  AlertData(const AlertData&) = default;
  AlertData& operator=(const AlertData&) = default;

  DATA_BOOL_ACCESSORS(ActivateOnFail, IDP_ALERT_ONFAIL)
  DATA_BOOL_ACCESSORS(ActivateOnEveryFail, IDP_ALERT_ONEVERYFAIL)
  DATA_BOOL_ACCESSORS(ActivateOnBackup, IDP_ALERT_ONBACKUP)
  DATA_STRING_ACCESSORS(Description, 4319)
  void ClearDescription() { put_Description4319(std::string()); }
};

class PlaySoundData : public virtual BaseData {
 public:
  PlaySoundData();
  PlaySoundData(const PlaySoundData&) = default;
  PlaySoundData& operator=(const PlaySoundData&) = default;

  DATA_STRING_ACCESSORS(Filename, 4130)
};

class ExecuteCommandData : public virtual BaseData {
 public:
  ExecuteCommandData();
  ExecuteCommandData(const ExecuteCommandData&) = default;
  ExecuteCommandData& operator=(const ExecuteCommandData&) = default;

  DATA_BYTE_ACCESSORS(Priority, 4139)
  DATA_LONG_ACCESSORS(HideConsole, 4141)
  // A ShowWindow value; 10 = default.
  DATA_LONG_ACCESSORS(WndShowState, 4142)
  DATA_BOOL_ACCESSORS(UseStartupDir, 4140)
  DATA_STRING_ACCESSORS(Command, 4136)
  DATA_STRING_ACCESSORS(Directory, 4137)
  // Wait for the command to end.
  DATA_BOOL_ACCESSORS(Blocked, 4138)
};

// The SMTP settings of a new mail alert come from the "Application"
// configuration; its sender from the default mail account (MailSenderOfDefaultAccount).
class SendMailData : public virtual BaseData {
 public:
  SendMailData();
  SendMailData(const SendMailData&) = default;
  SendMailData& operator=(const SendMailData&) = default;

  DATA_STRING_ACCESSORS(SmtpServer, 4175)
  DATA_LONG_ACCESSORS(SmtpPort, 4176)
  DATA_STRING_ACCESSORS(MailTo, 4177)
  DATA_STRING_ACCESSORS(MailCc, 4178)
  DATA_STRING_ACCESSORS(MailBcc, 4179)
  DATA_STRING_ACCESSORS(MailFrom, 4180)
  DATA_STRING_ACCESSORS(MailSubject, 4181)
  DATA_STRING_ACCESSORS(MailBody, 4182)
  DATA_STRING_ACCESSORS(SmtpUser, 4192)
  DATA_STRING_ACCESSORS(SmtpPass, 4193)
  DATA_LONG_ACCESSORS(SmtpTimeout, 4183)
};

// The user's default mail sender: "SMTP Email Address" of the account that
// "Default Mail Account" names, under HKEY_CURRENT_USER
// "Software\Microsoft\Internet Account Manager" (our registry's user hive,
// where the mail settings are kept). Empty when either is missing.
std::string MailSenderOfDefaultAccount();

// The syslog server and the facilities and levels of failures ("Down") and
// restorations ("Up"); from the "Application" configuration for a new alert.
class SyslogData : public virtual BaseData {
 public:
  SyslogData();
  SyslogData(const SyslogData&) = default;
  SyslogData& operator=(const SyslogData&) = default;

  DATA_STRING_ACCESSORS(SLServer, 4184)
  DATA_LONG_ACCESSORS(SLPort, 4185)
  DATA_LONG_ACCESSORS(DownFacility, 4186)
  DATA_LONG_ACCESSORS(DownLevel, 4187)
  DATA_LONG_ACCESSORS(UpFacility, 4188)
  DATA_LONG_ACCESSORS(UpLevel, 4189)
};

// The syslog alert's message template (placeholders expanded by the alert).
class SyslogMessageData : public virtual BaseData {
 public:
  SyslogMessageData();
  SyslogMessageData(const SyslogMessageData&) = default;
  SyslogMessageData& operator=(const SyslogMessageData&) = default;

  DATA_STRING_ACCESSORS(Message, 4129)
};

class EventLogAlertData : public virtual BaseData {
 public:
  EventLogAlertData();
  EventLogAlertData(const EventLogAlertData&) = default;
  EventLogAlertData& operator=(const EventLogAlertData&) = default;

  DATA_STRING_ACCESSORS(ComputerName, 4174)
  DATA_STRING_ACCESSORS(EventSource, 4331)
  DATA_STRING_ACCESSORS(Message, 4333)
  DATA_LONG_ACCESSORS(EventType, 4332)
  DATA_LONG_ACCESSORS(EventID, 4334)
};

class RestartComputerData : public virtual BaseData {
 public:
  RestartComputerData();
  RestartComputerData(const RestartComputerData&) = default;
  RestartComputerData& operator=(const RestartComputerData&) = default;

  DATA_STRING_ACCESSORS(Message, 4173)
  DATA_STRING_ACCESSORS(ComputerName, 4171)
  DATA_LONG_ACCESSORS(Timeout, 4172)
  DATA_BOOL_ACCESSORS(Forcible, 4330)
};

class NtServiceAlertData : public virtual BaseData {
 public:
  NtServiceAlertData();
  NtServiceAlertData(const NtServiceAlertData&) = default;
  NtServiceAlertData& operator=(const NtServiceAlertData&) = default;

  DATA_STRING_ACCESSORS(Arguments, 4142)
  DATA_STRING_ACCESSORS(ServiceName, 4168)
  DATA_STRING_ACCESSORS(ComputerName, 4169)
  DATA_BOOL_ACCESSORS(StopFirst, 4170)
  // The service operation.
  DATA_LONG_ACCESSORS(Status, 4329)
};

class SqlScriptData : public virtual BaseData {
 public:
  SqlScriptData();
  SqlScriptData(const SqlScriptData&) = default;
  SqlScriptData& operator=(const SqlScriptData&) = default;

  DATA_BYTE_ACCESSORS(Engine, 4600)
  DATA_STRING_ACCESSORS(DatabaseName, 4601)
  DATA_STRING_ACCESSORS(DBLoginName, 4602)
  DATA_STRING_ACCESSORS(DBPassword, 4603)
  DATA_BOOL_ACCESSORS(UseWindowsSecurity, 4604)
  DATA_STRING_ACCESSORS(SQLScript, 4605)
};

// ---- which alert is made of what -------------------------------------------------------------

// The data classes of an alert type (0 Play Sound ... 9 Execute SQL script,
// as DataClass bits); 0 for any other number.
uint32_t AlertDataClasses(int32_t alertType);
// A bag holding only an alert type's own settings, the classes beside
// TypenameData and AlertData (null for an unknown type).
std::unique_ptr<BaseData> NewAlertTypeData(int32_t alertType);

// What every alert holds.
class AlertItemData : public virtual TypenameData, public virtual AlertData {
  DATA_COMBINED_COPY(AlertItemData)
};

class PlaySoundAlertItemData : public virtual AlertItemData, public virtual PlaySoundData {
  DATA_COMBINED_COPY(PlaySoundAlertItemData)
};
class ExecuteCommandAlertItemData : public virtual AlertItemData,
                                    public virtual ExecuteCommandData,
                                    public virtual SecuredData {
  DATA_COMBINED_COPY(ExecuteCommandAlertItemData)
};
class SendMailAlertItemData : public virtual AlertItemData, public virtual SendMailData {
  DATA_COMBINED_COPY(SendMailAlertItemData)
};
class SyslogAlertItemData : public virtual AlertItemData, public virtual SyslogData, public virtual SyslogMessageData {
  DATA_COMBINED_COPY(SyslogAlertItemData)
};
class RunScriptAlertItemData : public virtual AlertItemData, public virtual ScriptData {
  DATA_COMBINED_COPY(RunScriptAlertItemData)
};
class AddinAlertItemData : public virtual AlertItemData, public virtual SecuredData, public virtual AddinModuleData {
  DATA_COMBINED_COPY(AddinAlertItemData)
};
class EventLogAlertItemData : public virtual AlertItemData, public virtual EventLogAlertData {
  DATA_COMBINED_COPY(EventLogAlertItemData)
};
class RestartComputerAlertItemData : public virtual AlertItemData, public virtual RestartComputerData {
  DATA_COMBINED_COPY(RestartComputerAlertItemData)
};
class NtServiceAlertItemData : public virtual AlertItemData, public virtual NtServiceAlertData {
  DATA_COMBINED_COPY(NtServiceAlertItemData)
};
class SqlScriptAlertItemData : public virtual AlertItemData, public virtual SqlScriptData {
  DATA_COMBINED_COPY(SqlScriptAlertItemData)
};

}  // namespace _data
