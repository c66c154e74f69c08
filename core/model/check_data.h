// The settings of each check type, which data classes each item type is made
// of, and one combined data class per check type.
//
// Every class derives virtually from the bag, and the combined classes derive
// virtually from their parts, so a check class that also reaches a part
// through another base (the check item's own ProtoData, LogData, statistics,
// schedule ...) still holds one bag with one copy of each property. A class
// that combines them must derive from each part virtually too.
#pragma once

#include <cstdint>
#include <memory>

#include "core/model/base_data.h"
#include "core/model/item_data.h"
#include "core/model/scheduler.h"
#include "core/model/statistics.h"

namespace _data {

// ---- property ids ---------------------------------------------------------------------------

// PingData (type 1)
constexpr uint32_t IDP_PING_TYPE = 4131;
// PortData (type 2): a number and a text under one id
constexpr uint32_t IDP_PORT = 4141;
constexpr uint32_t IDP_PORT_NAME = 4141;
// FtpData (type 3)
constexpr uint32_t IDP_FTP_SECURED = 4143;
constexpr uint32_t IDP_FTP_USER_NAME = 4144;
constexpr uint32_t IDP_FTP_PASSWORD = 4145;
constexpr uint32_t IDP_FTP_FILE_PATH = 4146;
constexpr uint32_t IDP_FTP_PORT = 4147;
// HttpData (type 4)
constexpr uint32_t IDP_HTTP_SECURED = 4148;
constexpr uint32_t IDP_HTTP_USER_NAME = 4149;
constexpr uint32_t IDP_HTTP_PASSWORD = 4150;
constexpr uint32_t IDP_HTTP_URL = 4151;
constexpr uint32_t IDP_HTTP_PORT = 4152;
constexpr uint32_t IDP_HTTP_USE_PROXY = 4153;
constexpr uint32_t IDP_HTTP_PROXY_USER = 4154;
constexpr uint32_t IDP_HTTP_PROXY_PASS = 4155;
constexpr uint32_t IDP_HTTP_PROXY_ADDRESS = 4156;
constexpr uint32_t IDP_HTTP_PROXY_PORT = 4157;
constexpr uint32_t IDP_HTTP_ACCEPT_302 = 4158;
constexpr uint32_t IDP_HTTP_IS_HTTPS = 4381;
// DiskSpaceData (type 5)
constexpr uint32_t IDP_DISK_RESOURCE_NAME = 4164;
constexpr uint32_t IDP_DISK_SIZE_LOW = 4165;
constexpr uint32_t IDP_DISK_FAIL_CONDITION = 4167;
constexpr uint32_t IDP_DISK_SIZE_TYPE = 4316;
// ExternalData (type 6)
constexpr uint32_t IDP_EXT_PRIORITY = 4204;
constexpr uint32_t IDP_EXT_USE_STARTUP_DIR = 4205;
constexpr uint32_t IDP_EXT_COMMAND = 4206;
constexpr uint32_t IDP_EXT_DIRECTORY = 4207;
constexpr uint32_t IDP_EXT_TERMINATE_ON_STOPPAGE = 4208;
constexpr uint32_t IDP_EXT_ERROR_LEVEL = 4209;
constexpr uint32_t IDP_EXT_CHECK_TYPE = 4210;
constexpr uint32_t IDP_EXT_HIDE_CONSOLE = 4211;
constexpr uint32_t IDP_EXT_WINDOW_SHOW_STATE = 4212;
// DbData (type 7)
constexpr uint32_t IDP_DB_ENGINE = 4300;
constexpr uint32_t IDP_DB_DATABASE_NAME = 4301;
constexpr uint32_t IDP_DB_LOGIN_NAME = 4302;
constexpr uint32_t IDP_DB_PASSWORD = 4303;
constexpr uint32_t IDP_DB_USE_WINDOWS_SECURITY = 4304;
constexpr uint32_t IDP_DB_RUN_SQL_SCRIPT = 4305;
constexpr uint32_t IDP_DB_SQL_SCRIPT = 4306;
constexpr uint32_t IDP_DB_CHECK_TYPE = 4307;
constexpr uint32_t IDP_DB_RESULT = 4308;
constexpr uint32_t IDP_DB_FAIL_IF_NO_RECORDS = 4309;
// ScriptData (type 8, and the script alert)
constexpr uint32_t IDP_SCRIPT_LANGUAGE = 4313;
constexpr uint32_t IDP_SCRIPT_SOURCE_CODE = 4314;
constexpr uint32_t IDP_SCRIPT_MAIN_FUNCTION = 4315;
// AddinModuleData (type 9, and the add-in alert)
constexpr uint32_t IDP_ADDIN_INSTANCE = 4353;  // set by the add-in component, not registered
constexpr uint32_t IDP_ADDIN_MODULE_CLSID = 4380;
constexpr uint32_t IDP_ADDIN_ERROR_LOGGED = 4382;
// ProcessCheckData (type 10)
constexpr uint32_t IDP_PROCESS_NAME = 4161;
constexpr uint32_t IDP_PROCESS_ID = 4162;
constexpr uint32_t IDP_PROCESS_CHECK_USING = 4163;
// EventLogData (type 11)
constexpr uint32_t IDP_EVL_FILE_NAME = 4335;
constexpr uint32_t IDP_EVL_USE_EVENT_ID = 4336;
constexpr uint32_t IDP_EVL_EVENT_ID = 4337;
constexpr uint32_t IDP_EVL_USE_EVENT_SOURCE = 4338;
constexpr uint32_t IDP_EVL_EVENT_SOURCE = 4339;
constexpr uint32_t IDP_EVL_USE_EVENT_CATEGORY = 4340;
constexpr uint32_t IDP_EVL_EVENT_CATEGORY = 4341;
constexpr uint32_t IDP_EVL_USE_EVENT_DESCRIPTION = 4342;
constexpr uint32_t IDP_EVL_EVENT_DESCRIPTION = 4343;
constexpr uint32_t IDP_EVL_SEARCH_TYPE = 4344;
constexpr uint32_t IDP_EVL_TYPE_ERROR = 4345;
constexpr uint32_t IDP_EVL_TYPE_INFO = 4346;
constexpr uint32_t IDP_EVL_TYPE_WARNING = 4347;
constexpr uint32_t IDP_EVL_TYPE_AUDIT_FAIL = 4348;
constexpr uint32_t IDP_EVL_TYPE_AUDIT_SUCCESS = 4349;
constexpr uint32_t IDP_EVL_LAST_CHECK_TIME = 4350;
constexpr uint32_t IDP_EVL_TYPE_SUCCESS = 4351;
constexpr uint32_t IDP_EVL_FAIL_CONDITION = 4400;
// NtServiceData (type 12)
constexpr uint32_t IDP_NTS_SERVICE_NAME = 4159;
constexpr uint32_t IDP_NTS_FAIL_CONDITION = 4160;

// What a new FTP check logs in with: the conventional anonymous password, a
// dummy e-mail address.
inline constexpr const char* kFtpAnonymousPassword = "user@localhost";

// What a new script holds: a function that reports success.
inline constexpr const char* kDefaultScriptLanguage = "JScript";
inline constexpr const char* kDefaultScriptSource =
    "function Run()\r\n{\r\n  // -- add your code here --\r\n  return true;\r\n}";
inline constexpr const char* kDefaultScriptFunction = "Run";

// ---- settings of the check types ----------------------------------------------------------

class PingData : public virtual BaseData {
 public:
  PingData();
  PingData(const PingData&) = default;
  PingData& operator=(const PingData&) = default;

  // 0 IP ping, 1 IPX ping.
  DATA_LONG_ACCESSORS(PingType, 4131)
};

class PortData : public virtual BaseData {
 public:
  PortData();
  PortData(const PortData&) = default;
  PortData& operator=(const PortData&) = default;

  DATA_LONG_ACCESSORS(Port, 4141)
  DATA_STRING_ACCESSORS(PortName, 4141)
};

class FtpData : public virtual BaseData {
 public:
  FtpData();
  FtpData(const FtpData&) = default;
  FtpData& operator=(const FtpData&) = default;

  DATA_STRING_ACCESSORS(FTPUserName, 4144)
  DATA_STRING_ACCESSORS(FTPPassword, 4145)
  DATA_STRING_ACCESSORS(FTPFilePath, 4146)
  DATA_BOOL_ACCESSORS(FTPSecured, 4143)
  DATA_LONG_ACCESSORS(FTPPort, 4147)
};

// The proxy settings of a new HTTP check come from the "Application"
// configuration.
class HttpData : public virtual BaseData {
 public:
  HttpData();
  HttpData(const HttpData&) = default;
  HttpData& operator=(const HttpData&) = default;

  DATA_BOOL_ACCESSORS(Secured, 4148)
  DATA_BOOL_ACCESSORS(AcceptCode302, 4158)
  DATA_BOOL_ACCESSORS(IsHTTPS, 4381)
  DATA_STRING_ACCESSORS(HTTPUserName, 4149)
  DATA_STRING_ACCESSORS(HTTPPassword, 4150)
  DATA_STRING_ACCESSORS(URL, 4151)
  DATA_LONG_ACCESSORS(HTTPPort, 4152)
  DATA_BOOL_ACCESSORS(UseProxy, 4153)
  DATA_STRING_ACCESSORS(ProxyUser, 4154)
  DATA_STRING_ACCESSORS(ProxyPass, 4155)
  DATA_STRING_ACCESSORS(ProxyAddress, 4156)
  DATA_LONG_ACCESSORS(ProxyPort, 4157)
};

class DiskSpaceData : public virtual BaseData {
 public:
  DiskSpaceData();
  DiskSpaceData(const DiskSpaceData&) = default;
  DiskSpaceData& operator=(const DiskSpaceData&) = default;

  // 0 "Less", 1 "More".
  DATA_LONG_ACCESSORS(FailCondition, 4167)
  // 0 "Bytes", 1 "KB", 2 "MB", 3 "GB", 4 "%".
  DATA_LONG_ACCESSORS(SizeType, 4316)
  // The threshold, in the unit of "Size Type".
  DATA_DOUBLE_ACCESSORS(SizeLow, 4165)
  DATA_STRING_ACCESSORS(ResourceName, 4164)
};

class ExternalData : public virtual BaseData {
 public:
  ExternalData();
  ExternalData(const ExternalData&) = default;
  ExternalData& operator=(const ExternalData&) = default;

  // How the exit code must relate to "Error Level" to fail: 0 less, 1 more,
  // 2 equal, 3 not equal.
  DATA_LONG_ACCESSORS(CheckType, 4210)
  // 0 "High", 1 "Normal", 2 "Low".
  DATA_BYTE_ACCESSORS(Priority, 4204)
  DATA_LONG_ACCESSORS(WindowShowState, 4212)
  DATA_LONG_ACCESSORS(ErrorLevel, 4209)
  DATA_LONG_ACCESSORS(HideConsole, 4211)
  DATA_STRING_ACCESSORS(Command, 4206)
  DATA_STRING_ACCESSORS(Directory, 4207)
  DATA_BOOL_ACCESSORS(TerminateOnStoppage, 4208)
  DATA_BOOL_ACCESSORS(UseStartupDir, 4205)
};

class DbData : public virtual BaseData {
 public:
  DbData();
  DbData(const DbData&) = default;
  DbData& operator=(const DbData&) = default;

  DATA_BYTE_ACCESSORS(CheckType, 4307)
  // 0 "ODBC", 1 "MSSQL", 2 "ORACLE", 3 "MySQL", 4 "Sybase SQL Anywere".
  DATA_BYTE_ACCESSORS(Engine, 4300)
  DATA_STRING_ACCESSORS(DatabaseName, 4301)
  DATA_STRING_ACCESSORS(DBLoginName, 4302)
  DATA_STRING_ACCESSORS(DBPassword, 4303)
  DATA_STRING_ACCESSORS(DBResult, 4308)
  DATA_BOOL_ACCESSORS(UseWindowsSecurity, 4304)
  DATA_BOOL_ACCESSORS(RunSQLScript, 4305)
  DATA_BOOL_ACCESSORS(FailIfNoRecordsInResult, 4309)
  DATA_STRING_ACCESSORS(SQLScript, 4306)
};

// The script of a script check or a script alert.
class ScriptData : public virtual BaseData {
 public:
  ScriptData();
  ScriptData(const ScriptData&) = default;
  ScriptData& operator=(const ScriptData&) = default;

  // The engine: "JScript" or "Lua".
  DATA_STRING_ACCESSORS(ScriptLanguage, 4313)
  DATA_STRING_ACCESSORS(SourceCode, 4314)
  DATA_STRING_ACCESSORS(MainFunction, 4315)
};

// The add-in class of an add-in check or alert.
class AddinModuleData : public virtual BaseData {
 public:
  AddinModuleData();
  AddinModuleData(const AddinModuleData&) = default;
  AddinModuleData& operator=(const AddinModuleData&) = default;

  // A class id text ("{...}") or a program id.
  DATA_STRING_ACCESSORS(ModuleCLSID, 4380)
  // A creation error of this component was logged already.
  DATA_BOOL_ACCESSORS(ErrorLogged, 4382)
};

class ProcessCheckData : public virtual BaseData {
 public:
  ProcessCheckData();
  ProcessCheckData(const ProcessCheckData&) = default;
  ProcessCheckData& operator=(const ProcessCheckData&) = default;

  DATA_STRING_ACCESSORS(ProcessName, 4161)
  DATA_LONG_ACCESSORS(ProcessID, 4162)
  // 0 "ID", 1 "Name", 2 "ID And Name".
  DATA_BYTE_ACCESSORS(CheckUsing, 4163)
};

class EventLogData : public virtual BaseData {
 public:
  // "_LastCheckTime" starts at the time of construction: older records were
  // there before the check.
  EventLogData();
  EventLogData(const EventLogData&) = default;
  EventLogData& operator=(const EventLogData&) = default;

  // 0 "All Words", 1 "Any Word", 2 "Regular Expression".
  DATA_LONG_ACCESSORS(DescriptionSearchType, 4344)
  // 0 "On Correspond", 1 "On Don't Correspond".
  DATA_LONG_ACCESSORS(FailCondition, 4400)
  DATA_STRING_ACCESSORS(FileName, 4335)
  DATA_BOOL_ACCESSORS(UseEventID, 4336)
  DATA_LONG_ACCESSORS(EventID, 4337)
  DATA_BOOL_ACCESSORS(UseEventSource, 4338)
  DATA_STRING_ACCESSORS(EventSrc, 4339)
  DATA_BOOL_ACCESSORS(UseEventCategory, 4340)
  DATA_LONG_ACCESSORS(EventCategory, 4341)
  DATA_BOOL_ACCESSORS(UseEventDescription, 4342)
  DATA_STRING_ACCESSORS(EventDescription, 4343)
  DATA_LONG_ACCESSORS(TypeError, 4345)
  DATA_LONG_ACCESSORS(TypeSucess, 4351)
  DATA_LONG_ACCESSORS(TypeInfo, 4346)
  DATA_LONG_ACCESSORS(TypeWarning, 4347)
  DATA_LONG_ACCESSORS(TypeAuditFail, 4348)
  DATA_LONG_ACCESSORS(TypeAuditSuccess, 4349)
  DATA_LONG_ACCESSORS(LastCheckTime, 4350)
};

class NtServiceData : public virtual BaseData {
 public:
  NtServiceData();
  NtServiceData(const NtServiceData&) = default;
  NtServiceData& operator=(const NtServiceData&) = default;

  DATA_STRING_ACCESSORS(ServiceName, 4159)
  // 0 "Running", 1 "Stopped", 2 "Paused".
  DATA_LONG_ACCESSORS(FailCondition, 4160)
};

// ---- which item is made of what -----------------------------------------------------------

enum DataClass : uint32_t {
  dcTypename = 1u << 0,
  dcGroup = 1u << 1,
  dcPersistent = 1u << 2,
  dcFilter = 1u << 3,  // the filter's own properties
  dcLog = 1u << 4,
  dcProto = 1u << 5,
  dcThread = 1u << 6,
  dcSecured = 1u << 7,
  dcStatistic = 1u << 8,
  dcScheduler = 1u << 9,
  dcPing = 1u << 10,
  dcPort = 1u << 11,
  dcFtp = 1u << 12,
  dcHttp = 1u << 13,
  dcDiskSpace = 1u << 14,
  dcExternal = 1u << 15,
  dcDb = 1u << 16,
  dcScript = 1u << 17,
  dcAddinModule = 1u << 18,
  dcProcessCheck = 1u << 19,
  dcEventLog = 1u << 20,
  dcNtService = 1u << 21,
  // Alerts (alert_data.h).
  dcAlert = 1u << 22,
  dcPlaySound = 1u << 23,
  dcExecuteCommand = 1u << 24,
  dcSendMail = 1u << 25,
  dcSyslog = 1u << 26,
  dcSyslogMessage = 1u << 27,
  dcEventLogAlert = 1u << 28,
  dcRestartComputer = 1u << 29,
  dcNtServiceAlert = 1u << 30,
  dcSqlScript = 1u << 31,
};

// What every check holds besides its type's own settings.
constexpr uint32_t kCheckCommonClasses =
    dcTypename | dcProto | dcLog | dcThread | dcSecured | dcPersistent | dcStatistic | dcScheduler;
// What the item container's own bag holds.
constexpr uint32_t kContainerClasses = dcLog | dcPersistent;

// The data classes of an item type (0 group ... 12 NT service, 13 filter);
// 0 for any other number.
uint32_t ItemDataClasses(int32_t objectType);
// The one class of a check type's own settings; 0 for a group, a filter or
// an unknown type.
DataClass CheckTypeDataClass(int32_t objectType);
// A bag holding only a check type's own settings as a new check has them
// (null for a type without them).
std::unique_ptr<BaseData> NewCheckTypeData(int32_t objectType);

// ---- one class per check type ---------------------------------------------------------------

// A combined class copies its whole set; it declares no move, which could do
// no better than a copy and would assign the shared bag once per path.
#define DATA_COMBINED_COPY(Name) \
 public:                         \
  Name() = default;              \
  Name(const Name&) = default;   \
  Name& operator=(const Name&) = default;

// Everything every check holds. Abstract: the check names its log
// (LogData::EngineName, SourceType).
class CheckCommonData : public virtual TypenameData,
                        public virtual ProtoData,
                        public virtual LogData,
                        public virtual ThreadData,
                        public virtual SecuredData,
                        public virtual PersistentData,
                        public virtual StatisticData,
                        public virtual SchedulerData {
  DATA_COMBINED_COPY(CheckCommonData)
};

class PingCheckData : public virtual CheckCommonData, public virtual PingData {
  DATA_COMBINED_COPY(PingCheckData)
};
class PortCheckData : public virtual CheckCommonData, public virtual PortData {
  DATA_COMBINED_COPY(PortCheckData)
};
class FtpCheckData : public virtual CheckCommonData, public virtual FtpData {
  DATA_COMBINED_COPY(FtpCheckData)
};
class HttpCheckData : public virtual CheckCommonData, public virtual HttpData {
  DATA_COMBINED_COPY(HttpCheckData)
};
class DiskSpaceCheckData : public virtual CheckCommonData, public virtual DiskSpaceData {
  DATA_COMBINED_COPY(DiskSpaceCheckData)
};
class ExternalCheckData : public virtual CheckCommonData, public virtual ExternalData {
  DATA_COMBINED_COPY(ExternalCheckData)
};
class DbCheckData : public virtual CheckCommonData, public virtual DbData {
  DATA_COMBINED_COPY(DbCheckData)
};
class ScriptCheckData : public virtual CheckCommonData, public virtual ScriptData {
  DATA_COMBINED_COPY(ScriptCheckData)
};
class AddinCheckData : public virtual CheckCommonData, public virtual AddinModuleData {
  DATA_COMBINED_COPY(AddinCheckData)
};
class ProcessCheckItemData : public virtual CheckCommonData, public virtual ProcessCheckData {
  DATA_COMBINED_COPY(ProcessCheckItemData)
};
class EventLogCheckData : public virtual CheckCommonData, public virtual EventLogData {
  DATA_COMBINED_COPY(EventLogCheckData)
};
class NtServiceCheckData : public virtual CheckCommonData, public virtual NtServiceData {
  DATA_COMBINED_COPY(NtServiceCheckData)
};

// The bag of a group.
class GroupItemData : public virtual TypenameData, public virtual GroupData, public virtual PersistentData {
  DATA_COMBINED_COPY(GroupItemData)
};

}  // namespace _data
