/*
 * Sets up the property bags of the alert types. The constructors register their settings by name,
 * id and kind, and several then store the values a new alert starts with; those for mail and
 * syslog come from the "Application" configuration, and the mail sender from the user's registry.
 * AlertDataClasses and NewAlertTypeData map the same type numbers, 0 to 9, to class bits and to a
 * bag of the type's own settings, so a new type needs a case in both.
 */
#include "core/model/alert_data.h"

#include <vector>

#include "core/model/configurator.h"
#include "platform/registry/registry.h"

namespace _data {

namespace {

// A text value of a key below HKEY_CURRENT_USER; empty when the key or the
// value is missing or holds no text. Nothing is created.
std::string ReadUserText(const std::string& path, const char* name) {
  HKEY key = nullptr;
  if (RegOpenKeyEx(HKEY_CURRENT_USER, path.c_str(), 0, KEY_READ, &key) != 0) return {};
  std::string text;
  uint32_t type = 0;
  uint32_t size = 0;
  // The first query asks only for type and size, so that the buffer can be made to fit. Text of
  // type REG_EXPAND_SZ is returned with its variables unexpanded.
  if (RegQueryValueEx(key, name, &type, nullptr, &size) == 0 && (type == REG_SZ || type == REG_EXPAND_SZ) && size > 0) {
    std::vector<unsigned char> data(size);
    if (RegQueryValueEx(key, name, &type, data.data(), &size) == 0) {
      text.assign(reinterpret_cast<const char*>(data.data()), size);
      // A registry string may be stored with or without its closing null, so the text is cut at
      // the first null if there is one: "abc" stored in 4 bytes and "abc" stored in 3 both give
      // "abc".
      text.resize(text.find('\0') == std::string::npos ? text.size() : text.find('\0'));
    }
  }
  RegCloseKey(key);
  return text;
}

}  // namespace

std::string MailSenderOfDefaultAccount() {
  const std::string root = "Software\\Microsoft\\Internet Account Manager";
  const std::string account = ReadUserText(root, "Default Mail Account");
  // Without this return the path below would end in "Accounts\" and name no account.
  if (account.empty()) return {};
  return ReadUserText(root + "\\Accounts\\" + account, "SMTP Email Address");
}

AlertData::AlertData() {
  RegisterBool("ActivateOnFail", IDP_ALERT_ONFAIL);
  RegisterBool("ActivateOnEveryFail", IDP_ALERT_ONEVERYFAIL);
  RegisterBool("ActivateOnBackup", IDP_ALERT_ONBACKUP);
  RegisterString("Description", IDP_ALERT_DESCRIPTION, false, -1, false).flag2 = true;
  // A new alert therefore runs on failures but stays quiet on restoration.
  put_ActivateOnFailIDP_ALERT_ONFAIL(true);
  put_ActivateOnEveryFailIDP_ALERT_ONEVERYFAIL(true);
  put_ActivateOnBackupIDP_ALERT_ONBACKUP(false);
}

PlaySoundData::PlaySoundData() { RegisterString("Filename", IDP_SOUND_FILENAME, true, -1, false); }

ExecuteCommandData::ExecuteCommandData() {
  // The registered kind goes with the accessor in the header: ptByte with DATA_BYTE_ACCESSORS,
  // ptLong with DATA_LONG_ACCESSORS. Changing one means changing the other.
  RegisterNumber("Priority", IDP_CMD_PRIORITY, ptByte, false);
  RegisterNumber("HideConsole", IDP_CMD_HIDE_CONSOLE, ptLong, false);
  RegisterNumber("WndShowState", IDP_CMD_WND_SHOW_STATE, ptLong, false);
  RegisterBool("UseStartupDir", IDP_CMD_USE_STARTUP_DIR);
  RegisterString("Command", IDP_CMD_COMMAND, true, -1, false);
  RegisterString("Directory", IDP_CMD_DIRECTORY, false, -1, false);
  RegisterBool("Blocked", IDP_CMD_BLOCKED);
  put_Priority4139(1);
  put_UseStartupDir4140(false);
  put_Blocked4138(false);
  put_HideConsole4141(0);
  put_WndShowState4142(10);
}

SendMailData::SendMailData() {
  RegisterString("SmtpServer", IDP_MAIL_SMTP_SERVER, true, -1, false);
  RegisterIPPort("SmtpPort", IDP_MAIL_SMTP_PORT, 25);
  RegisterString("MailTo", IDP_MAIL_TO, true, -1, false);
  RegisterString("MailCc", IDP_MAIL_CC, false, -1, false);
  RegisterString("MailBcc", IDP_MAIL_BCC, false, -1, false);
  RegisterString("MailFrom", IDP_MAIL_FROM, true, -1, false);
  RegisterString("MailSubject", IDP_MAIL_SUBJECT, true, -1, false);
  RegisterString("MailBody", IDP_MAIL_BODY, false, -1, false).longText = true;
  RegisterString("SmtpUser", IDP_MAIL_SMTP_USER, false, -1, false);
  // The last argument sets the passwords apart: it is true here and for "DB Password", and false
  // for the other strings registered in this file.
  RegisterString("SmtpPass", IDP_MAIL_SMTP_PASS, false, -1, true);
  RegisterNumber("SmtpTimeout", IDP_MAIL_SMTP_TIMEOUT, ptLong, true).maximum.Set<int32_t>(kMaxIntervalSeconds);

  // The configuration is read once, at construction; the bag keeps these values when the
  // configuration changes later.
  const cfg::Configurator& config = cfg::GetCfgr("Application");
  std::string text;
  config.GetSmtpAddress(text);
  put_SmtpServer4175(text);
  // One string serves three getters. Clearing it in between keeps the server's name from being
  // stored as the user, or the user as the password, should a getter leave the string untouched.
  text.clear();
  config.GetSmtpUser(text);
  put_SmtpUser4192(text);
  text.clear();
  config.GetSmtpPassword(text);
  put_SmtpPass4193(text);
  put_SmtpPort4176(config.GetSmtpPort());
  put_SmtpTimeout4183(config.GetSmtpTimeout());
  const std::string sender = MailSenderOfDefaultAccount();
  // With no default account the sender is left as registered, for the user to fill in.
  if (!sender.empty()) put_MailFrom4180(sender);
}

SyslogData::SyslogData() {
  RegisterString("SLServer", IDP_SYSLOG_SERVER, true, -1, false);
  RegisterIPPort("SLPort", IDP_SYSLOG_PORT, 514);
  RegisterNumber("DownFacility", IDP_SYSLOG_DOWN_FACILITY, ptLong, false);
  RegisterNumber("DownLevel", IDP_SYSLOG_DOWN_LEVEL, ptLong, false);
  RegisterNumber("UpFacility", IDP_SYSLOG_UP_FACILITY, ptLong, false);
  RegisterNumber("UpLevel", IDP_SYSLOG_UP_LEVEL, ptLong, false);

  const cfg::Configurator& config = cfg::GetCfgr("Application");
  std::string text;
  config.GetSyslogAddress(text);
  put_SLServer4184(text);
  // The configured port is stored over the 514 given at registration.
  put_SLPort4185(config.GetSyslogPort());
  put_DownFacility4186(config.GetSyslogDownFacility());
  put_UpFacility4188(config.GetSyslogUpFacility());
  put_DownLevel4187(config.GetSyslogDownLevel());
  put_UpLevel4189(config.GetSyslogUpLevel());
}

SyslogMessageData::SyslogMessageData() {
  RegisterString("Message", IDP_SYSLOG_MESSAGE, true, -1, false);
  put_Message4129(kDefaultSyslogMessage);
}

EventLogAlertData::EventLogAlertData() {
  RegisterString("ComputerName", IDP_EVA_COMPUTER_NAME, false, 255, false);
  RegisterString("EventSource", IDP_EVA_EVENT_SOURCE, true, 100, false);
  RegisterString("Message", IDP_EVA_MESSAGE, false, -1, false).longText = true;
  RegisterNumber("EventType", IDP_EVA_EVENT_TYPE, ptLong, false);
  RegisterNumber("EventID", IDP_EVA_EVENT_ID, ptLong, false);
  // The source is the only setting here that gets a starting value of its own.
  put_EventSource4331(kDefaultEventSource);
}

RestartComputerData::RestartComputerData() {
  RegisterString("Message", IDP_RESTART_MESSAGE, false, 255, false).longText = true;
  RegisterString("ComputerName", IDP_RESTART_COMPUTER_NAME, false, 100, false);
  RegisterNumber("Timeout", IDP_RESTART_TIMEOUT, ptLong, false);
  RegisterBool("Forcible", IDP_RESTART_FORCIBLE);
  put_Forcible4330(true);
}

NtServiceAlertData::NtServiceAlertData() {
  // Id 4142 is also "WndShowState" of ExecuteCommandData, where it is a number. That works because
  // no alert type holds both classes; the two must not be joined in one bag.
  RegisterString("Arguments", IDP_NSA_ARGUMENTS, false, -1, false).longText = true;
  RegisterString("ServiceName", IDP_NSA_SERVICE_NAME, true, 100, false);
  RegisterString("ComputerName", IDP_NSA_COMPUTER_NAME, false, 255, false);
  RegisterBool("StopFirst", IDP_NSA_STOP_FIRST);
  RegisterNumber("Status", IDP_NSA_STATUS, ptLong, false);
}

SqlScriptData::SqlScriptData() {
  RegisterNumber("Engine", IDP_SQL_ENGINE, ptByte, false);
  // The registered names contain spaces while the accessors, such as DatabaseName, do not; the id
  // ties the two together.
  RegisterString("Database Name", IDP_SQL_DATABASE_NAME, true, 100, false);
  RegisterString("DB Login Name", IDP_SQL_LOGIN_NAME, false, 100, false);
  RegisterString("DB Password", IDP_SQL_PASSWORD, false, 100, true);
  RegisterBool("Use Windows Security", IDP_SQL_USE_WINDOWS_SECURITY);
  RegisterString("SQL Script", IDP_SQL_SCRIPT, true, 10000, false).longText = true;
}

// Each known type has at least the two common bits, so 0 can only mean an unknown type. Type 1,
// for example, gives dcTypename, dcAlert, dcExecuteCommand and dcSecured, while 10 or -1 gives 0.
// The combined classes in the header list the same parts and have to stay in step.
uint32_t AlertDataClasses(int32_t alertType) {
  constexpr uint32_t common = dcTypename | dcAlert;
  switch (alertType) {
    case 0:
      return common | dcPlaySound;
    case 1:
      return common | dcExecuteCommand | dcSecured;
    case 2:
      return common | dcSendMail;
    case 3:
      return common | dcSyslog | dcSyslogMessage;
    case 4:
      return common | dcScript;
    case 5:
      return common | dcSecured | dcAddinModule;
    case 6:
      return common | dcEventLogAlert;
    case 7:
      return common | dcRestartComputer;
    case 8:
      return common | dcNtServiceAlert;
    case 9:
      return common | dcSqlScript;
    default:
      return 0;
  }
}

namespace {

// The type's own classes together (the parts beside TypenameData and AlertData).
struct ExecuteCommandSettings : ExecuteCommandData, SecuredData {};
// Both parts derive virtually from BaseData, so they register their settings in one shared bag and
// the pointer to BaseData is unambiguous.
struct SyslogSettings : SyslogData, SyslogMessageData {};
struct AddinSettings : SecuredData, AddinModuleData {};

}  // namespace

// The bag comes with its starting values, since the constructors above run: one of type 2 already
// holds the configured SMTP server. Types 1, 3 and 5 have two classes of their own and therefore
// use the joined structs.
std::unique_ptr<BaseData> NewAlertTypeData(int32_t alertType) {
  switch (alertType) {
    case 0:
      return std::make_unique<PlaySoundData>();
    case 1:
      return std::make_unique<ExecuteCommandSettings>();
    case 2:
      return std::make_unique<SendMailData>();
    case 3:
      return std::make_unique<SyslogSettings>();
    case 4:
      return std::make_unique<ScriptData>();
    case 5:
      return std::make_unique<AddinSettings>();
    case 6:
      return std::make_unique<EventLogAlertData>();
    case 7:
      return std::make_unique<RestartComputerData>();
    case 8:
      return std::make_unique<NtServiceAlertData>();
    case 9:
      return std::make_unique<SqlScriptData>();
    default:
      return nullptr;
  }
}

}  // namespace _data
