/*
 * Gives each check type its settings and maps an item type number to the data classes it is made
 * of. A default constructor registers its properties in the bag before it puts any values, and
 * both steps go by id, so the number in a put_ name has to match the id registered. Display texts
 * of coded values go to g_meta_props, which is keyed by id and shared by all objects, so each
 * class adds them once per process. The two switches over types 1 to 12, one giving a class bit
 * and the other an object, have to stay in step.
 */
#include "core/model/check_data.h"

#include <ctime>
#include <initializer_list>
#include <mutex>
#include <utility>

#include "core/model/configurator.h"
#include "core/model/meta_property.h"

namespace _data {

namespace {

using Texts = std::initializer_list<std::pair<uint32_t, const char*>>;

// The proxy a new web check starts with. A data file of many web checks
// makes them on several threads at once; reading the four values from the
// hive for each would queue every thread on the hive's lock (see
// cfg::SettingsStamp for when they are read again).
struct ProxyDefaults {
  std::string address;
  int port = 80;
  std::string user;
  std::string password;
};

// Returns a copy made while the lock is still held, so a caller keeps its own set of values even
// if another thread refreshes the cache right after.
ProxyDefaults CurrentProxyDefaults() {
  static std::mutex lock;
  static ProxyDefaults cached;
  static cfg::SettingsStamp stamp;
  std::lock_guard<std::mutex> guard(lock);
  if (!stamp.CurrentNow()) {
    // The stamp is taken before the values are read. If the settings change during the reading,
    // the cache keeps the older stamp and a later call can notice; a stamp taken afterwards would
    // mark old values as current.
    cfg::SettingsStamp now = cfg::SettingsStamp::Now();
    const cfg::Configurator& config = cfg::GetCfgr("Application");
    // The values are gathered in a local first, so an exception halfway leaves the cache and its
    // stamp as they were.
    ProxyDefaults fresh;
    config.GetProxyAddress(fresh.address);
    fresh.port = config.GetProxyPort();
    config.GetProxyUser(fresh.user);
    config.GetProxyPassword(fresh.password);
    cached = std::move(fresh);
    stamp = std::move(now);
  }
  return cached;
}

// Files the value and text pairs under a property id, not a name. That is why three classes can
// each have a "Fail Condition" with different texts: their ids are 4167, 4400 and 4160.
void RegisterTexts(uint32_t id, Texts texts) {
  MetaProperty meta(1);
  for (const auto& [value, text] : texts) meta.AddText(value, text);
  g_meta_props.Register(static_cast<int32_t>(id), meta);
}

// Changes the registered property itself through the reference and hands the same reference back,
// so the call can wrap a Register call. PingData uses it to set the bounds 0 and 1.
NumberProperty& Limit(NumberProperty& property, int32_t minimum, int32_t maximum) {
  property.minimum.Set<int32_t>(minimum);
  property.maximum.Set<int32_t>(maximum);
  return property;
}

// Shared by ExternalData and DbData, which register it under their own ids. The list lives as long
// as the process, so passing it by value copies no pairs.
const Texts kCheckTypeTexts = {
    {0, "Error If Less"}, {1, "Error If More"}, {2, "Error If Equal"}, {3, "Error If Not Equal"}};

}  // namespace

PingData::PingData() {
  Limit(RegisterNumber("Ping Type", IDP_PING_TYPE, ptLong, true), 0, 1);
  put_PingType4131(0);
}

// The number and the text are registered under the same id, 4141, so code that looks a property up
// here needs its type as well as its id.
PortData::PortData() {
  RegisterIPPort("Port", IDP_PORT, 80);
  RegisterString("Port Name", IDP_PORT_NAME, false, -1, false);
  put_Port4141(80);
}

FtpData::FtpData() {
  RegisterString("FTP User Name", IDP_FTP_USER_NAME, true, -1, false);
  // Of the strings registered in this file, just the four passwords (FTP, HTTP, proxy and
  // database) pass true as the last argument.
  RegisterString("FTP Password", IDP_FTP_PASSWORD, false, -1, true);
  RegisterString("FTP File Path", IDP_FTP_FILE_PATH, true, -1, false);
  RegisterBool("FTP Secured", IDP_FTP_SECURED);
  RegisterIPPort("FTP Port", IDP_FTP_PORT, 21);
  put_FTPUserName4144("Anonymous");
  put_FTPPassword4145(kFtpAnonymousPassword);
  put_FTPFilePath4146("/");
  put_FTPSecured4143(false);
  put_FTPPort4147(21);
}

// Default construction may read the configuration through CurrentProxyDefaults; the copy
// constructor does not run this body and so does not consult the current settings.
HttpData::HttpData() {
  RegisterBool("Secured", IDP_HTTP_SECURED);
  RegisterBool("Accept Code 302", IDP_HTTP_ACCEPT_302);
  RegisterBool("Is HTTPS", IDP_HTTP_IS_HTTPS);
  RegisterString("HTTP User Name", IDP_HTTP_USER_NAME, true, -1, false);
  RegisterString("HTTP Password", IDP_HTTP_PASSWORD, false, -1, true);
  RegisterString("URL", IDP_HTTP_URL, true, -1, false);
  RegisterIPPort("HTTP Port", IDP_HTTP_PORT, 80);
  RegisterBool("Use Proxy", IDP_HTTP_USE_PROXY);
  RegisterString("Proxy User", IDP_HTTP_PROXY_USER, true, -1, false);
  RegisterString("Proxy Pass", IDP_HTTP_PROXY_PASS, false, -1, true);
  RegisterString("Proxy Address", IDP_HTTP_PROXY_ADDRESS, true, -1, false);
  RegisterIPPort("Proxy Port", IDP_HTTP_PROXY_PORT, 80);

  put_AcceptCode3024158(true);
  put_Secured4148(false);
  put_UseProxy4153(false);
  // One call fetches all four values, so address, port, user and password come from the same
  // cached set. They are filled in although "Use Proxy" starts as false, and are then in place
  // when a user turns it on.
  const ProxyDefaults proxy = CurrentProxyDefaults();
  put_ProxyAddress4156(proxy.address);
  put_ProxyPort4157(proxy.port);
  put_ProxyUser4154(proxy.user);
  put_ProxyPass4155(proxy.password);
  put_URL4151("/");
}

DiskSpaceData::DiskSpaceData() {
  RegisterNumber("Fail Condition", IDP_DISK_FAIL_CONDITION, ptLong, false);
  RegisterNumber("Size Type", IDP_DISK_SIZE_TYPE, ptLong, false);
  RegisterNumber("Size Low", IDP_DISK_SIZE_LOW, ptDouble, false);
  RegisterString("Resource Name", IDP_DISK_RESOURCE_NAME, true, -1, false);
  // A new check starts as "Less" than 0 in "KB": condition 0, size type 1, size 0.0, read with the
  // texts registered below.
  put_FailCondition4167(0);
  put_SizeType4316(1);
  put_SizeLow4165(0.0);
  static std::once_flag texts;
  // call_once lets one thread register the texts while others constructing the same class wait for
  // it. Should the registration throw, the flag stays unset and the next construction tries again.
  std::call_once(texts, [] {
    RegisterTexts(IDP_DISK_FAIL_CONDITION, {{0, "Less"}, {1, "More"}});
    RegisterTexts(IDP_DISK_SIZE_TYPE, {{0, "Bytes"}, {1, "KB"}, {2, "MB"}, {3, "GB"}, {4, "%"}});
  });
}

ExternalData::ExternalData() {
  RegisterNumber("Check Type", IDP_EXT_CHECK_TYPE, ptLong, false);
  RegisterNumber("Priority", IDP_EXT_PRIORITY, ptByte, false);
  RegisterNumber("Window show state", IDP_EXT_WINDOW_SHOW_STATE, ptLong, false);
  RegisterNumber("Error Level", IDP_EXT_ERROR_LEVEL, ptLong, false);
  RegisterNumber("Hide Console", IDP_EXT_HIDE_CONSOLE, ptLong, false);
  RegisterString("Command", IDP_EXT_COMMAND, true, 260, false);
  RegisterString("Directory", IDP_EXT_DIRECTORY, true, 260, false);
  RegisterBool("Terminate On Stoppage", IDP_EXT_TERMINATE_ON_STOPPAGE);
  RegisterBool("Use Startup Dir", IDP_EXT_USE_STARTUP_DIR);
  put_CheckType4210(0);
  put_Priority4204(1);
  // 10 is the "Default" entry of the texts below. The codes there have gaps (5 and 7 to 9 have no
  // text), so they cannot be used as positions in a list.
  put_WindowShowState4212(10);
  put_ErrorLevel4209(0);
  put_HideConsole4211(0);
  put_TerminateOnStoppage4208(true);
  put_UseStartupDir4205(false);
  static std::once_flag texts;
  std::call_once(texts, [] {
    RegisterTexts(IDP_EXT_CHECK_TYPE, kCheckTypeTexts);
    RegisterTexts(IDP_EXT_PRIORITY, {{0, "High"}, {1, "Normal"}, {2, "Low"}});
    RegisterTexts(IDP_EXT_WINDOW_SHOW_STATE, {{0, "Hide"},
                                              {1, "Activate"},
                                              {2, "Minimize And Activate"},
                                              {3, "Maximize And Activate"},
                                              {4, "Show And No Activate"},
                                              {6, "Minimize And Not Activate"},
                                              {10, "Default"}});
  });
}

DbData::DbData() {
  RegisterNumber("Check Type", IDP_DB_CHECK_TYPE, ptByte, false);
  RegisterNumber("Engine", IDP_DB_ENGINE, ptByte, false);
  RegisterString("Database Name", IDP_DB_DATABASE_NAME, true, 100, false);
  RegisterString("DB Login Name", IDP_DB_LOGIN_NAME, false, 100, false);
  RegisterString("DB Password", IDP_DB_PASSWORD, false, 100, true);
  RegisterString("DB Result", IDP_DB_RESULT, true, 100, false);
  RegisterBool("Use Windows Security", IDP_DB_USE_WINDOWS_SECURITY);
  RegisterBool("Run SQL Script", IDP_DB_RUN_SQL_SCRIPT);
  RegisterBool("Fail If No Records In Result", IDP_DB_FAIL_IF_NO_RECORDS);
  // RegisterString returns the registered property, so the flag is set on the one in the bag. The
  // source code of a script and the event description are marked the same way.
  RegisterString("SQL Script", IDP_DB_SQL_SCRIPT, true, 10000, false).longText = true;
  // No values are put in this constructor, so a new database check starts with whatever
  // registration gives each property.
  static std::once_flag texts;
  std::call_once(texts, [] {
    RegisterTexts(IDP_DB_CHECK_TYPE, kCheckTypeTexts);
    RegisterTexts(IDP_DB_ENGINE, {{0, "ODBC"}, {1, "MSSQL"}, {2, "ORACLE"}, {3, "MySQL"}, {4, "Sybase SQL Anywere"}});
  });
}

ScriptData::ScriptData() {
  // The third argument is a text here, where the other classes pass true or false: it is the
  // content a new script starts with. "MainFunction" has to name a function that the source
  // defines, as "Run" does in the defaults.
  RegisterString("ScriptLanguage", IDP_SCRIPT_LANGUAGE, kDefaultScriptLanguage, 200, false);
  RegisterString("SourceCode", IDP_SCRIPT_SOURCE_CODE, kDefaultScriptSource, 99999, false).longText = true;
  RegisterString("MainFunction", IDP_SCRIPT_MAIN_FUNCTION, kDefaultScriptFunction, 100, false);
}

AddinModuleData::AddinModuleData() {
  RegisterString("ModuleCLSID", IDP_ADDIN_MODULE_CLSID, false, -1, false);
  RegisterBool("_ErrorLogged", IDP_ADDIN_ERROR_LOGGED);
}

ProcessCheckData::ProcessCheckData() {
  RegisterString("Process Name", IDP_PROCESS_NAME, true, -1, false);
  RegisterNumber("Process ID", IDP_PROCESS_ID, ptLong, false);
  RegisterNumber("Check Using", IDP_PROCESS_CHECK_USING, ptByte, false);
  // Checks by "Name" at first, code 1 in the texts below.
  put_CheckUsing4163(1);
  static std::once_flag texts;
  std::call_once(texts, [] { RegisterTexts(IDP_PROCESS_CHECK_USING, {{0, "ID"}, {1, "Name"}, {2, "ID And Name"}}); });
}

EventLogData::EventLogData() {
  RegisterNumber("Description Search Type", IDP_EVL_SEARCH_TYPE, ptLong, false);
  RegisterNumber("Fail Condition", IDP_EVL_FAIL_CONDITION, ptLong, false);
  RegisterString("File Name", IDP_EVL_FILE_NAME, true, 260, false);
  RegisterBool("Use Event ID", IDP_EVL_USE_EVENT_ID);
  RegisterNumber("Event ID", IDP_EVL_EVENT_ID, ptLong, false);
  RegisterBool("Use Event Source", IDP_EVL_USE_EVENT_SOURCE);
  RegisterString("Event Src", IDP_EVL_EVENT_SOURCE, true, 100, false);
  RegisterBool("Use Event Category", IDP_EVL_USE_EVENT_CATEGORY);
  RegisterNumber("Event Category", IDP_EVL_EVENT_CATEGORY, ptLong, false);
  RegisterBool("Use Event Description", IDP_EVL_USE_EVENT_DESCRIPTION);
  RegisterString("Event Description", IDP_EVL_EVENT_DESCRIPTION, true, 10000, false).longText = true;
  RegisterNumber("Type Error", IDP_EVL_TYPE_ERROR, ptLong, false);
  RegisterNumber("Type Sucess", IDP_EVL_TYPE_SUCCESS, ptLong, false);
  RegisterNumber("Type Info", IDP_EVL_TYPE_INFO, ptLong, false);
  RegisterNumber("Type Warning", IDP_EVL_TYPE_WARNING, ptLong, false);
  RegisterNumber("Type Audit Fail", IDP_EVL_TYPE_AUDIT_FAIL, ptLong, false);
  RegisterNumber("Type Audit Success", IDP_EVL_TYPE_AUDIT_SUCCESS, ptLong, false);
  RegisterNumber("_LastCheckTime", IDP_EVL_LAST_CHECK_TIME, ptLong, false);
  put_DescriptionSearchType4344(0);
  put_FailCondition4400(0);
  put_FileName4335("Application");
  // The four Use switches start off and all six record types start at 1, so a new check is
  // narrowed neither by id, source, category or description nor by record type.
  put_UseEventID4336(false);
  put_UseEventSource4338(false);
  put_UseEventCategory4340(false);
  put_UseEventDescription4342(false);
  put_TypeError4345(1);
  put_TypeSucess4351(1);
  put_TypeInfo4346(1);
  put_TypeWarning4347(1);
  put_TypeAuditFail4348(1);
  put_TypeAuditSuccess4349(1);
  // This makes the starting state depend on when the object is built: two new objects can differ
  // in this one value.
  put_LastCheckTime4350(static_cast<int32_t>(std::time(nullptr)));
  static std::once_flag texts;
  std::call_once(texts, [] {
    RegisterTexts(IDP_EVL_SEARCH_TYPE, {{0, "All Words"}, {1, "Any Word"}, {2, "Regular Expression"}});
    RegisterTexts(IDP_EVL_FAIL_CONDITION, {{0, "On Correspond"}, {1, "On Don't Correspond"}});
  });
}

NtServiceData::NtServiceData() {
  RegisterString("Service Name", IDP_NTS_SERVICE_NAME, true, 100, false);
  RegisterNumber("Fail Condition", IDP_NTS_FAIL_CONDITION, ptLong, false);
  // 1 is "Stopped" in the texts registered below.
  put_FailCondition4160(1);
  static std::once_flag texts;
  std::call_once(texts, [] { RegisterTexts(IDP_NTS_FAIL_CONDITION, {{0, "Running"}, {1, "Stopped"}, {2, "Paused"}}); });
}

// ---- the type table -----------------------------------------------------------------------------

DataClass CheckTypeDataClass(int32_t objectType) {
  switch (objectType) {
    case 1:
      return dcPing;
    case 2:
      return dcPort;
    case 3:
      return dcFtp;
    case 4:
      return dcHttp;
    case 5:
      return dcDiskSpace;
    case 6:
      return dcExternal;
    case 7:
      return dcDb;
    case 8:
      return dcScript;
    case 9:
      return dcAddinModule;
    case 10:
      return dcProcessCheck;
    case 11:
      return dcEventLog;
    case 12:
      return dcNtService;
    default:
      // Zero is no named enumerator, but it is a valid value because the enum has a fixed
      // underlying type. ItemDataClasses relies on it to recognise a number without a check type.
      return static_cast<DataClass>(0);
  }
}

uint32_t ItemDataClasses(int32_t objectType) {
  // Groups and filters are settled before the lookup, since CheckTypeDataClass gives 0 for them
  // and they would end up with no classes.
  if (objectType == 0) return dcTypename | dcGroup | dcPersistent;
  if (objectType == 13) return dcTypename | dcGroup | dcPersistent | dcFilter;
  const DataClass own = CheckTypeDataClass(objectType);
  // A known check type gets the common set plus its own bit: for type 4 that is 0x3F5 | 0x2000 =
  // 0x23F5. An unknown number gives 0, not the common set alone.
  return own == 0 ? 0 : kCheckCommonClasses | own;
}

// The caller owns the object. BaseData is a virtual base, so static_cast cannot lead back to the
// concrete class; use dynamic_cast or read the properties through the bag. Creating type 4 can
// read the proxy settings and type 11 takes the current time.
std::unique_ptr<BaseData> NewCheckTypeData(int32_t objectType) {
  switch (objectType) {
    case 1:
      return std::make_unique<PingData>();
    case 2:
      return std::make_unique<PortData>();
    case 3:
      return std::make_unique<FtpData>();
    case 4:
      return std::make_unique<HttpData>();
    case 5:
      return std::make_unique<DiskSpaceData>();
    case 6:
      return std::make_unique<ExternalData>();
    case 7:
      return std::make_unique<DbData>();
    case 8:
      return std::make_unique<ScriptData>();
    case 9:
      return std::make_unique<AddinModuleData>();
    case 10:
      return std::make_unique<ProcessCheckData>();
    case 11:
      return std::make_unique<EventLogData>();
    case 12:
      return std::make_unique<NtServiceData>();
    default:
      return nullptr;
  }
}

}  // namespace _data
