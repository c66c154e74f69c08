// The property vocabulary of items and alerts: every class's names, ids,
// kinds, initial values, limits and marks; which item and alert types combine
// which classes; the enumeration texts; defaults taken from the options.
#include <gtest/gtest.h>
#include <unistd.h>

#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <cstring>
#include <ctime>
#include <filesystem>
#include <map>
#include <memory>
#include <optional>
#include <set>
#include <string>
#include <type_traits>
#include <vector>

#include "core/model/alert_data.h"
#include "core/model/check_data.h"
#include "core/model/configurator.h"
#include "core/model/item_data.h"
#include "core/model/meta_property.h"
#include "core/model/scheduler.h"
#include "core/model/statistics.h"
#include "platform/logger/logger.h"
#include "platform/registry/registry.h"

namespace {

using namespace _data;
namespace fs = std::filesystem;

// The owner's half of LogData, for classes that hold it.
template <class T>
class Named : public T {
 public:
  // Fixed answers for the two members an owner has to supply. The schema checks never read them,
  // so their values don't matter here.
  std::string EngineName() const override { return "Tester"; }
  char SourceType() const override { return 'C'; }
};

// Builds one default-constructed T and hands it out as BaseData, so the tables below can treat all
// classes alike. T must therefore derive from BaseData, and an abstract T must become complete
// once Named adds its two overrides.
template <class T>
std::unique_ptr<BaseData> Make() {
  // The choice has to be made at compile time. With a plain if, both branches would be compiled
  // for each T, and make_unique of an abstract class does not compile.
  if constexpr (std::is_abstract_v<T>) {
    return std::make_unique<Named<T>>();
  } else {
    return std::make_unique<T>();
  }
}

// Shares the kind field with the NumberPropertyType values, so it must differ from all of them:
// ExpectHolds takes the text branch on this value alone.
constexpr int kString = 100;

// One expected property. Which fields count depends on kind: number, limited, minimum and maximum
// are read for numbers only, text, required, maxLength, password and longText for texts only. An
// id alone does not identify a row: 4141 stands for a port, a port name and the HideConsole flag
// of another class.
struct Row {
  // A single class bit. ExpectHolds tests it with & against a mask, so a row counts for each
  // combination that includes its class.
  uint32_t cls;
  uint32_t id;
  const char* name;
  int kind;                      // NumberPropertyType or kString
  std::optional<double> number;  // a number's initial value (none: checked elsewhere)
  const char* text;              // a text's initial value
  // When false, minimum and maximum are placeholders and are not compared.
  bool limited;
  int32_t minimum;
  int32_t maximum;
  bool required;
  // -1 stands for no length limit. For a number row the field holds 0 and is ignored.
  int maxLength;
  bool password;
  bool f2;
  bool longText;
};

// A number without limits. Passing std::nullopt as value leaves the initial value unchecked, for
// one that can't be written down in advance.
Row Num(uint32_t cls, uint32_t id, const char* name, NumberPropertyType kind, std::optional<double> value,
        bool f2 = false) {
  return {cls, id, name, kind, value, nullptr, false, 0, 0, false, 0, false, f2, false};
}
// A ptLong with an inclusive range, for example Interval: 60 at the start, 1 to 6000 allowed.
Row Lim(uint32_t cls, uint32_t id, const char* name, double value, int32_t minimum, int32_t maximum) {
  return {cls, id, name, ptLong, value, nullptr, true, minimum, maximum, false, 0, false, false, false};
}
Row Bool(uint32_t cls, uint32_t id, const char* name, bool value, bool f2 = false) {
  return {cls, id, name, ptBool, value ? 1.0 : 0.0, nullptr, true, 0, 1, false, 0, false, f2, false};
}
// A ptLong limited to 1 to 65535, so port 0 is outside the range.
Row Port(uint32_t cls, uint32_t id, const char* name, int32_t value) {
  return {cls, id, name, ptLong, double(value), nullptr, true, 1, 65535, false, 0, false, false, false};
}
// The flags are positional: to set f2 a row must also spell out password, and to set longText both
// of them. That is why some rows carry "false, F2" or "false, false, T".
Row Str(uint32_t cls, uint32_t id, const char* name, const char* value, bool required, int maxLength,
        bool password = false, bool f2 = false, bool longText = false) {
  return {cls, id, name, kString, std::nullopt, value, false, 0, 0, required, maxLength, password, f2, longText};
}
// An optional text that is neither a password nor marked f2. Here the sixth argument is longText,
// whereas in Str the sixth is required, so rows can't be switched between the two by changing the
// function name only.
Row Text(uint32_t cls, uint32_t id, const char* name, const char* value, int maxLength, bool longText = false) {
  return Str(cls, id, name, value, false, maxLength, false, false, longText);
}

// Readable names for the positional flags in the rows. They are all plain bools, so the compiler
// does not notice one put in the wrong position.
const bool Req = true, Opt = false, Pwd = true, F2 = true, T = true;

// With nothing configured and no mail account.
const std::vector<Row>& Schema() {
  // Built once, on the first call, and shared by all tests. The rows keep bare pointers to their
  // names and texts, so only literals or other data that lives as long as the program may be used
  // here.
  static const std::vector<Row> rows = {
      Bool(dcLog, 4101, "Log Enabled", true),
      Str(dcTypename, 4317, "Type Name", "", Opt, -1, false, F2),
      Num(dcTypename, 4318, "Type ID", ptByte, 0, F2),
      Bool(dcGroup, 4190, "RecursiveStart", false),
      Bool(dcGroup, 4191, "RecursiveStop", false),
      Bool(dcGroup, 4194, "Expanded", true, F2),
      Num(dcThread, 4100, "Thread Priority", ptByte, 0),
      Bool(dcSecured, 4132, "Thread Secured", false),
      Str(dcSecured, 4133, "Thread User Domain", "", Opt, -1),
      Str(dcSecured, 4134, "Thread User Name", "", Req, -1),
      Str(dcSecured, 4135, "Thread User Password", "", Opt, -1, Pwd),
      Num(dcSecured, 4530, "Thread Security Type", ptByte, 0),
      Str(dcProto, 4120, "Address", "localhost", Req, -1),
      Str(dcProto, 4121, "Description", "", Opt, -1),
      Str(dcProto, 4125, "Last Error", "", Opt, -1, false, F2),
      Lim(dcProto, 4122, "Interval", 60, 1, 6000),
      Lim(dcProto, 4123, "Timeout", 60, 0, 6000),
      Lim(dcProto, 4124, "Retry Count", 1, 1, 100),
      Lim(dcProto, 4290, "Interval On Error", 60, 1, 6000),
      Lim(dcProto, 4292, "Interval Between Attempts", 0, 0, 6000),
      Bool(dcProto, 4291, "Interval On Error As Ok", true),
      Bool(dcProto, 4401, "Statistics Saved", false, F2),
      Num(dcProto, 4540, "Status", ptLong, 0, F2),
      Num(dcProto, 4542, "Persistent Status", ptLong, 0, F2),
      Num(dcProto, 4541, "State", ptLong, 0, F2),
      Num(dcStatistic, 4320, "StatStartTime", ptTime, 0),
      Num(dcStatistic, 4321, "LastFailTime", ptTime, 0),
      Num(dcStatistic, 4322, "LastBackupTime", ptTime, 0),
      Num(dcStatistic, 4323, "MaxFailTime", ptLong, 0),
      Num(dcStatistic, 4324, "MinFailTime", ptLong, 0),
      Num(dcStatistic, 4325, "CommonFailTime", ptLong, 0),
      Num(dcStatistic, 4326, "CommonBackupTime", ptLong, 0),
      Num(dcStatistic, 4327, "FailCount", ptLong, 0),
      Num(dcStatistic, 4328, "BackupCount", ptLong, 0),
      Str(dcScheduler, 4370, "Scheduler Periods", "", Opt, -1),
      Num(dcScheduler, 4371, "Scheduled Check State", ptLong, 0),
      // check types
      Lim(dcPing, 4131, "Ping Type", 0, 0, 1),
      Port(dcPort, 4141, "Port", 80),
      Str(dcPort, 4141, "Port Name", "", Opt, -1),
      Str(dcFtp, 4144, "FTP User Name", "Anonymous", Req, -1),
      Str(dcFtp, 4145, "FTP Password", kFtpAnonymousPassword, Opt, -1, Pwd),
      Str(dcFtp, 4146, "FTP File Path", "/", Req, -1),
      Bool(dcFtp, 4143, "FTP Secured", false),
      Port(dcFtp, 4147, "FTP Port", 21),
      Bool(dcHttp, 4148, "Secured", false),
      Bool(dcHttp, 4158, "Accept Code 302", true),
      Bool(dcHttp, 4381, "Is HTTPS", false),
      Str(dcHttp, 4149, "HTTP User Name", "", Req, -1),
      Str(dcHttp, 4150, "HTTP Password", "", Opt, -1, Pwd),
      Str(dcHttp, 4151, "URL", "/", Req, -1),
      Port(dcHttp, 4152, "HTTP Port", 80),
      Bool(dcHttp, 4153, "Use Proxy", false),
      Str(dcHttp, 4154, "Proxy User", "", Req, -1),
      Str(dcHttp, 4155, "Proxy Pass", "", Opt, -1, Pwd),
      Str(dcHttp, 4156, "Proxy Address", "", Req, -1),
      Port(dcHttp, 4157, "Proxy Port", 80),
      Num(dcDiskSpace, 4167, "Fail Condition", ptLong, 0),
      Num(dcDiskSpace, 4316, "Size Type", ptLong, 1),
      Num(dcDiskSpace, 4165, "Size Low", ptDouble, 0.0),
      Str(dcDiskSpace, 4164, "Resource Name", "", Req, -1),
      Num(dcExternal, 4210, "Check Type", ptLong, 0),
      Num(dcExternal, 4204, "Priority", ptByte, 1),
      Num(dcExternal, 4212, "Window show state", ptLong, 10),
      Num(dcExternal, 4209, "Error Level", ptLong, 0),
      Num(dcExternal, 4211, "Hide Console", ptLong, 0),
      Str(dcExternal, 4206, "Command", "", Req, 260),
      Str(dcExternal, 4207, "Directory", "", Req, 260),
      Bool(dcExternal, 4208, "Terminate On Stoppage", true),
      Bool(dcExternal, 4205, "Use Startup Dir", false),
      Num(dcDb, 4307, "Check Type", ptByte, 0),
      Num(dcDb, 4300, "Engine", ptByte, 0),
      Str(dcDb, 4301, "Database Name", "", Req, 100),
      Str(dcDb, 4302, "DB Login Name", "", Opt, 100),
      Str(dcDb, 4303, "DB Password", "", Opt, 100, Pwd),
      Str(dcDb, 4308, "DB Result", "", Req, 100),
      Bool(dcDb, 4304, "Use Windows Security", false),
      Bool(dcDb, 4305, "Run SQL Script", false),
      Bool(dcDb, 4309, "Fail If No Records In Result", false),
      Str(dcDb, 4306, "SQL Script", "", Req, 10000, false, false, T),
      Str(dcScript, 4313, "ScriptLanguage", "JScript", Req, 200),
      Str(dcScript, 4314, "SourceCode", kDefaultScriptSource, Req, 99999, false, false, T),
      Str(dcScript, 4315, "MainFunction", "Run", Req, 100),
      Str(dcAddinModule, 4380, "ModuleCLSID", "", Opt, -1),
      Bool(dcAddinModule, 4382, "_ErrorLogged", false),
      Str(dcProcessCheck, 4161, "Process Name", "", Req, -1),
      Num(dcProcessCheck, 4162, "Process ID", ptLong, 0),
      Num(dcProcessCheck, 4163, "Check Using", ptByte, 1),
      Num(dcEventLog, 4344, "Description Search Type", ptLong, 0),
      Num(dcEventLog, 4400, "Fail Condition", ptLong, 0),
      Str(dcEventLog, 4335, "File Name", "Application", Req, 260),
      Bool(dcEventLog, 4336, "Use Event ID", false),
      Num(dcEventLog, 4337, "Event ID", ptLong, 0),
      Bool(dcEventLog, 4338, "Use Event Source", false),
      Str(dcEventLog, 4339, "Event Src", "", Req, 100),
      Bool(dcEventLog, 4340, "Use Event Category", false),
      Num(dcEventLog, 4341, "Event Category", ptLong, 0),
      Bool(dcEventLog, 4342, "Use Event Description", false),
      Str(dcEventLog, 4343, "Event Description", "", Req, 10000, false, false, T),
      Num(dcEventLog, 4345, "Type Error", ptLong, 1),
      Num(dcEventLog, 4351, "Type Sucess", ptLong, 1),
      Num(dcEventLog, 4346, "Type Info", ptLong, 1),
      Num(dcEventLog, 4347, "Type Warning", ptLong, 1),
      Num(dcEventLog, 4348, "Type Audit Fail", ptLong, 1),
      Num(dcEventLog, 4349, "Type Audit Success", ptLong, 1),
      Num(dcEventLog, 4350, "_LastCheckTime", ptLong, std::nullopt),
      Str(dcNtService, 4159, "Service Name", "", Req, 100),
      Num(dcNtService, 4160, "Fail Condition", ptLong, 1),
      // alerts
      Bool(dcAlert, 4126, "ActivateOnFail", true),
      Bool(dcAlert, 4127, "ActivateOnEveryFail", true),
      Bool(dcAlert, 4128, "ActivateOnBackup", false),
      Str(dcAlert, 4319, "Description", "", Opt, -1, false, F2),
      Str(dcPlaySound, 4130, "Filename", "", Req, -1),
      Num(dcExecuteCommand, 4139, "Priority", ptByte, 1),
      Num(dcExecuteCommand, 4141, "HideConsole", ptLong, 0),
      Num(dcExecuteCommand, 4142, "WndShowState", ptLong, 10),
      Bool(dcExecuteCommand, 4140, "UseStartupDir", false),
      Str(dcExecuteCommand, 4136, "Command", "", Req, -1),
      Str(dcExecuteCommand, 4137, "Directory", "", Opt, -1),
      Bool(dcExecuteCommand, 4138, "Blocked", false),
      Str(dcSendMail, 4175, "SmtpServer", "", Req, -1),
      Port(dcSendMail, 4176, "SmtpPort", 25),
      Str(dcSendMail, 4177, "MailTo", "", Req, -1),
      Str(dcSendMail, 4178, "MailCc", "", Opt, -1),
      Str(dcSendMail, 4179, "MailBcc", "", Opt, -1),
      Str(dcSendMail, 4180, "MailFrom", "", Req, -1),
      Str(dcSendMail, 4181, "MailSubject", "", Req, -1),
      Str(dcSendMail, 4182, "MailBody", "", Opt, -1, false, false, T),
      Str(dcSendMail, 4192, "SmtpUser", "", Opt, -1),
      Str(dcSendMail, 4193, "SmtpPass", "", Opt, -1, Pwd),
      Lim(dcSendMail, 4183, "SmtpTimeout", 100, 0, 6000),
      Str(dcSyslog, 4184, "SLServer", "", Req, -1),
      Port(dcSyslog, 4185, "SLPort", 514),
      Num(dcSyslog, 4186, "DownFacility", ptLong, 10),
      Num(dcSyslog, 4187, "DownLevel", ptLong, 10),
      Num(dcSyslog, 4188, "UpFacility", ptLong, 10),
      Num(dcSyslog, 4189, "UpLevel", ptLong, 10),
      Str(dcSyslogMessage, 4129, "Message", "Check %h, %d [%p] is %s.", Req, -1),
      Text(dcEventLogAlert, 4174, "ComputerName", "", 255),
      Str(dcEventLogAlert, 4331, "EventSource", "Corvane Monitor", Req, 100),
      Text(dcEventLogAlert, 4333, "Message", "", -1, T),
      Num(dcEventLogAlert, 4332, "EventType", ptLong, 0),
      Num(dcEventLogAlert, 4334, "EventID", ptLong, 0),
      Text(dcRestartComputer, 4173, "Message", "", 255, T),
      Text(dcRestartComputer, 4171, "ComputerName", "", 100),
      Num(dcRestartComputer, 4172, "Timeout", ptLong, 0),
      Bool(dcRestartComputer, 4330, "Forcible", true),
      Text(dcNtServiceAlert, 4142, "Arguments", "", -1, T),
      Str(dcNtServiceAlert, 4168, "ServiceName", "", Req, 100),
      Text(dcNtServiceAlert, 4169, "ComputerName", "", 255),
      Bool(dcNtServiceAlert, 4170, "StopFirst", false),
      Num(dcNtServiceAlert, 4329, "Status", ptLong, 0),
      Num(dcSqlScript, 4600, "Engine", ptByte, 0),
      Str(dcSqlScript, 4601, "Database Name", "", Req, 100),
      Str(dcSqlScript, 4602, "DB Login Name", "", Opt, 100),
      Str(dcSqlScript, 4603, "DB Password", "", Opt, 100, Pwd),
      Bool(dcSqlScript, 4604, "Use Windows Security", false),
      Str(dcSqlScript, 4605, "SQL Script", "", Req, 10000, false, false, T),
  };
  return rows;
}

// Takes exactly one class bit. A combination, or a bit without a case such as dcPersistent or
// dcFilter, gives nullptr; the loop over all bits in EnumerationTextsAreRegisteredOnce relies on
// that. A class added to Schema() needs a case here too, or EveryClassRegistersItsTable stops at
// its null check.
std::unique_ptr<BaseData> MakeClass(uint32_t cls) {
  switch (cls) {
    case dcLog:
      return Make<LogData>();
    case dcTypename:
      return Make<TypenameData>();
    case dcGroup:
      return Make<GroupData>();
    case dcThread:
      return Make<ThreadData>();
    case dcSecured:
      return Make<SecuredData>();
    case dcProto:
      return Make<ProtoData>();
    case dcStatistic:
      return Make<StatisticData>();
    case dcScheduler:
      return Make<SchedulerData>();
    case dcPing:
      return Make<PingData>();
    case dcPort:
      return Make<PortData>();
    case dcFtp:
      return Make<FtpData>();
    case dcHttp:
      return Make<HttpData>();
    case dcDiskSpace:
      return Make<DiskSpaceData>();
    case dcExternal:
      return Make<ExternalData>();
    case dcDb:
      return Make<DbData>();
    case dcScript:
      return Make<ScriptData>();
    case dcAddinModule:
      return Make<AddinModuleData>();
    case dcProcessCheck:
      return Make<ProcessCheckData>();
    case dcEventLog:
      return Make<EventLogData>();
    case dcNtService:
      return Make<NtServiceData>();
    case dcAlert:
      return Make<AlertData>();
    case dcPlaySound:
      return Make<PlaySoundData>();
    case dcExecuteCommand:
      return Make<ExecuteCommandData>();
    case dcSendMail:
      return Make<SendMailData>();
    case dcSyslog:
      return Make<SyslogData>();
    case dcSyslogMessage:
      return Make<SyslogMessageData>();
    case dcEventLogAlert:
      return Make<EventLogAlertData>();
    case dcRestartComputer:
      return Make<RestartComputerData>();
    case dcNtServiceAlert:
      return Make<NtServiceAlertData>();
    case dcSqlScript:
      return Make<SqlScriptData>();
    default:
      return nullptr;
  }
}

// Maps an item type number to the class that combines its settings: 0 is the group, 1 to 12 are
// the checks. The numbers must follow those of ItemDataClasses, since the test compares the object
// made here with the mask returned there. Type 13 has a mask but no object here, so it gives
// nullptr.
std::unique_ptr<BaseData> MakeItem(int type) {
  switch (type) {
    case 0:
      return Make<GroupItemData>();
    case 1:
      return Make<PingCheckData>();
    case 2:
      return Make<PortCheckData>();
    case 3:
      return Make<FtpCheckData>();
    case 4:
      return Make<HttpCheckData>();
    case 5:
      return Make<DiskSpaceCheckData>();
    case 6:
      return Make<ExternalCheckData>();
    case 7:
      return Make<DbCheckData>();
    case 8:
      return Make<ScriptCheckData>();
    case 9:
      return Make<AddinCheckData>();
    case 10:
      return Make<ProcessCheckItemData>();
    case 11:
      return Make<EventLogCheckData>();
    case 12:
      return Make<NtServiceCheckData>();
    default:
      return nullptr;
  }
}

// The same mapping for alert types 0 to 9, which must follow the numbering of AlertDataClasses.
std::unique_ptr<BaseData> MakeAlert(int type) {
  switch (type) {
    case 0:
      return Make<PlaySoundAlertItemData>();
    case 1:
      return Make<ExecuteCommandAlertItemData>();
    case 2:
      return Make<SendMailAlertItemData>();
    case 3:
      return Make<SyslogAlertItemData>();
    case 4:
      return Make<RunScriptAlertItemData>();
    case 5:
      return Make<AddinAlertItemData>();
    case 6:
      return Make<EventLogAlertItemData>();
    case 7:
      return Make<RestartComputerAlertItemData>();
    case 8:
      return Make<NtServiceAlertItemData>();
    case 9:
      return Make<SqlScriptAlertItemData>();
    default:
      return nullptr;
  }
}

// The bag holds exactly the rows of the classes in mask, as registered.
void ExpectHolds(const BaseData& bag, uint32_t mask, const std::string& what) {
  // The failing lines are shared by dozens of calls, so the traces add which bag and, inside the
  // loop, which property a failure belongs to.
  SCOPED_TRACE(what);
  // Numbers and texts are counted apart because the bag keeps them in two collections, compared by
  // size at the end.
  size_t numbers = 0, strings = 0;
  for (const Row& row : Schema()) {
    if ((row.cls & mask) == 0) continue;
    SCOPED_TRACE(row.name);
    if (row.kind == kString) {
      ++strings;
      // The second argument selects the kind: 2 for a text, 1 for a number. Looking for the id
      // alone would not do, as 4141 in dcPort exists as both. A failed ASSERT leaves this helper
      // only; the calling test carries on with its next bag.
      ASSERT_TRUE(bag.Contains(row.id, 2));
      const StringProperty p = bag.GetStringProp(row.id);
      EXPECT_EQ(p.value, row.text);
      // A required text must have both marks set, so a notEmpty without validate counts as not
      // required.
      EXPECT_EQ(p.notEmpty && p.validate, row.required);
      EXPECT_EQ(p.maxLength, row.maxLength);
      // Validation is expected as soon as there is something to validate. "DB Login Name" is
      // optional but limited to 100, so validate is true; "Description" is optional with -1, so it
      // is false.
      EXPECT_EQ(p.validate, row.required || row.maxLength != -1);
      EXPECT_EQ(p.password, row.password);
      EXPECT_EQ(p.flag2, row.f2);
      EXPECT_EQ(p.longText, row.longText);
    } else {
      ++numbers;
      ASSERT_TRUE(bag.Contains(row.id, 1));
      const NumberProperty p = bag.GetNumberProp(row.id);
      EXPECT_EQ(p.kind, row.kind);
      EXPECT_EQ(p.id, row.id);
      EXPECT_EQ(p.limited, row.limited);
      EXPECT_EQ(p.flag2, row.f2);
      if (row.limited) {
        // The limits are stored in the property's own kind, so those of a bool are read as bytes
        // and the others as longs. The limited rows are made by Lim, Port and Bool, hence no other
        // kind reaches this point.
        const int32_t minimum = row.kind == ptBool ? p.minimum.AsByte() : p.minimum.AsLong();
        const int32_t maximum = row.kind == ptBool ? p.maximum.AsByte() : p.maximum.AsLong();
        EXPECT_EQ(minimum, row.minimum);
        EXPECT_EQ(maximum, row.maximum);
      }
      // Skipped for _LastCheckTime, which starts at the current time and is checked in
      // EveryClassRegistersItsTable.
      if (row.number) {
        double value = 0;
        switch (p.kind) {
          case ptByte:
            value = p.value.AsByte();
            break;
          case ptDouble:
            value = p.value.AsDouble();
            break;
          case ptBool:
            value = p.value.AsBool();
            break;
          // Covers ptLong and also ptTime, so the statistics times are compared as longs.
          default:
            value = p.value.AsLong();
            break;
        }
        // Exact comparison is fine: the expected values are small whole numbers, which a double
        // holds without rounding.
        EXPECT_EQ(value, *row.number);
      }
    }
    // A number and a text under one id keep the later name ("Port Name").
    if (row.id != IDP_PORT) {
      EXPECT_EQ(bag.GetPropertyName(row.id), row.name);
    }
  }
  // Each expected row was found above, so equal sizes also prove that the bag has no property
  // beyond them. This holds only while no two selected rows share both id and kind; such a pair
  // would be counted twice but stored once.
  EXPECT_EQ(bag.GetNumberProps().size(), numbers);
  EXPECT_EQ(bag.GetStringProps().size(), strings);
}

// Gives each test its own directory with its own user and machine hive files, so options written
// by one test do not become the defaults seen by the next.
class SchemaTest : public ::testing::Test {
 protected:
  void SetUp() override {
    // mkdtemp writes the generated name over the X characters, so this must be a writable array
    // and not a pointer to a literal.
    char dir[] = "/tmp/schematest.XXXXXX";
    ASSERT_NE(mkdtemp(dir), nullptr);
    dir_ = dir;
    // Both paths are set before the configurator gets its root below and before a test writes
    // keys, so that the hives in use are the ones in this test's directory. The last argument, 1,
    // replaces a value inherited from the environment.
    setenv("CORVANE_USER_HIVE", (dir_ + "/user.db").c_str(), 1);
    setenv("CORVANE_MACHINE_HIVE", (dir_ + "/machine.db").c_str(), 1);
    cfg::GetCfgr("Application").SetConfigRoot(HKEY_CURRENT_USER, "Software\\Halvex\\Corvane", nullptr);
  }
  // GoogleTest runs this even when SetUp or the test body failed fatally, so the variables do not
  // leak into the next test.
  void TearDown() override {
    unsetenv("CORVANE_USER_HIVE");
    unsetenv("CORVANE_MACHINE_HIVE");
    fs::remove_all(dir_);
  }

  // Writes one text value under the current user's key, creating the key when needed. It returns
  // void because the ASSERT macros require that, and a failed one ends only this helper, not the
  // test that called it.
  static void SetUserText(const char* path, const char* name, const char* text) {
    HKEY key = nullptr;
    ASSERT_EQ(RegCreateKeyEx(HKEY_CURRENT_USER, path, KEY_ALL_ACCESS, &key, nullptr), 0u);
    // The size of a REG_SZ value includes the closing zero, hence the + 1: "work" is written as 5
    // bytes.
    ASSERT_EQ(RegSetValueEx(key, name, REG_SZ, reinterpret_cast<const unsigned char*>(text),
                            static_cast<uint32_t>(strlen(text) + 1)),
              0u);
    RegCloseKey(key);
  }

  std::string dir_;
};

// Checks each class on its own, before the tests below check combinations. The set reduces the
// rows to their distinct class bits, so a class with many rows is built once.
TEST_F(SchemaTest, EveryClassRegistersItsTable) {
  std::set<uint32_t> classes;
  for (const Row& row : Schema()) classes.insert(row.cls);
  for (uint32_t cls : classes) {
    std::unique_ptr<BaseData> bag = MakeClass(cls);
    ASSERT_NE(bag, nullptr) << cls;
    ExpectHolds(*bag, cls, "class bit " + std::to_string(cls));
  }
  // The event-log check starts reading at the time it was made.
  const time_t before = std::time(nullptr);
  EventLogData eventLog;
  // The initial value can't be known in advance, so it is bracketed by the clock read just before
  // construction and the clock read now.
  EXPECT_GE(eventLog.get_LastCheckTime4350(), before);
  EXPECT_LE(eventLog.get_LastCheckTime4350(), std::time(nullptr));
}

// Compares three things for each type: the mask from ItemDataClasses, the bag from
// NewCheckTypeData with only the type's own settings, and the full item class.
TEST_F(SchemaTest, ItemTypesCombineTheirClasses) {
  // dcPersistent has no rows in Schema(), so it adds nothing to the counts in ExpectHolds; its
  // presence in the mask is checked only here and through kCheckCommonClasses.
  EXPECT_EQ(ItemDataClasses(0), dcTypename | dcGroup | dcPersistent);
  EXPECT_EQ(ItemDataClasses(13), dcTypename | dcGroup | dcPersistent | dcFilter);
  // Numbers outside 0 to 13 give an empty mask instead of failing.
  EXPECT_EQ(ItemDataClasses(-1), 0u);
  EXPECT_EQ(ItemDataClasses(14), 0u);
  // A group and type 13 have no check settings of their own, so only 1 to 12 yield an object. The
  // loop below may therefore dereference the result for those types.
  EXPECT_EQ(NewCheckTypeData(0), nullptr);
  EXPECT_EQ(NewCheckTypeData(13), nullptr);
  std::set<uint32_t> ownClasses;
  for (int type = 0; type <= 12; ++type) {
    const uint32_t mask = ItemDataClasses(type);
    if (type > 0) {
      // A check's mask is the common classes plus one class of its own. Type 0 is left out because
      // a group lacks the common check classes.
      EXPECT_EQ(mask, kCheckCommonClasses | CheckTypeDataClass(type)) << type;
      ownClasses.insert(CheckTypeDataClass(type));
      ExpectHolds(*NewCheckTypeData(type), CheckTypeDataClass(type), "own settings of type " + std::to_string(type));
    }
    ExpectHolds(*MakeItem(type), mask, "item type " + std::to_string(type));
  }
  // Two types sharing a class would collapse into one entry of the set and give fewer than 12.
  EXPECT_EQ(ownClasses.size(), 12u);  // each check type has a class of its own
}

TEST_F(SchemaTest, AlertTypesCombineTheirClasses) {
  EXPECT_EQ(AlertDataClasses(10), 0u);
  EXPECT_EQ(NewAlertTypeData(-1), nullptr);
  // Unlike a check, an alert may have more than one class of its own: running a command adds
  // dcSecured for the account it runs under.
  EXPECT_EQ(AlertDataClasses(1), dcTypename | dcAlert | dcExecuteCommand | dcSecured);
  EXPECT_EQ(AlertDataClasses(5), dcTypename | dcAlert | dcSecured | dcAddinModule);
  for (int type = 0; type <= 9; ++type) {
    const uint32_t mask = AlertDataClasses(type);
    ExpectHolds(*MakeAlert(type), mask, "alert type " + std::to_string(type));
    // Removing the two classes common to alerts leaves the type's own ones. For type 1 that is
    // dcExecuteCommand | dcSecured, and both must be in the settings object.
    ExpectHolds(*NewAlertTypeData(type), mask & ~(dcTypename | dcAlert), "own alert settings " + std::to_string(type));
  }
}

TEST_F(SchemaTest, CopiesCarryTheWholeSet) {
  Named<HttpCheckData> check;
  // The three values come from three different classes, dcHttp, dcProto and dcStatistic, so a copy
  // that missed one of the bases would show. The last is set by id and read back through its
  // accessor.
  check.put_URL4151("/status");
  check.put_Interval4122(15);
  check.SetLong(IDP_STAT_FAIL_COUNT, 4);
  Named<HttpCheckData> copy(check);
  EXPECT_EQ(copy.get_URL4151(), "/status");
  EXPECT_EQ(copy.get_Interval4122(), 15);
  EXPECT_EQ(copy.get_statFailCount4327(), 4);
  // Built first and assigned afterwards, so this runs the assignment operator and not the copy
  // constructor, and the initial "/" has to be replaced.
  Named<HttpCheckData> assigned;
  assigned = check;
  EXPECT_EQ(assigned.get_URL4151(), "/status");
  // One bag: a property reached through two bases is one property.
  EXPECT_EQ(static_cast<ProtoData&>(check).GetString(IDP_HTTP_URL), "/status");
}

TEST_F(SchemaTest, EnumerationTextsAreRegisteredOnce) {
  // Visits all 32 bits: shifting the top bit out leaves 0 and ends the loop. The objects are
  // dropped at once, since constructing them is what registers the texts, and the registered texts
  // outlive them. Bits without a class return nullptr and do nothing.
  for (uint32_t cls = 1; cls != 0; cls <<= 1) MakeClass(cls);
  struct Text {
    uint32_t id;
    uint32_t value;
    const char* text;
  };
  // A value without a registered text comes back as its digits. 4100 with 7, 4542 with 1 and 4212
  // with 5 check that case. Both 4 and 5 of status 4540 read "Alerting".
  const Text texts[] = {
      {4100, 0, "Normal"},
      {4100, 1, "Low"},
      {4100, 7, "7"},
      {4530, 0, "NT Domain"},
      {4530, 1, "Windows Workgroup"},
      {4540, 0, "Not checked"},
      {4540, 1, "Checking"},
      {4540, 2, "OK"},
      {4540, 3, "Error"},
      {4540, 4, "Alerting"},
      {4540, 5, "Alerting"},
      {4542, 0, "Not checked"},
      {4542, 2, "OK"},
      {4542, 3, "Error"},
      {4542, 1, "1"},
      {4541, 0, "Stopped"},
      {4541, 1, "Started"},
      {4541, 2, "Scheduled"},
      {4541, 3, "Hold"},
      {4371, 0, "Stopped"},
      {4371, 1, "Runned"},
      {4167, 0, "Less"},
      {4167, 1, "More"},
      {4316, 0, "Bytes"},
      {4316, 1, "KB"},
      {4316, 2, "MB"},
      {4316, 3, "GB"},
      {4316, 4, "%"},
      {4210, 0, "Error If Less"},
      {4210, 1, "Error If More"},
      {4210, 2, "Error If Equal"},
      {4210, 3, "Error If Not Equal"},
      {4307, 0, "Error If Less"},
      {4307, 3, "Error If Not Equal"},
      {4204, 0, "High"},
      {4204, 1, "Normal"},
      {4204, 2, "Low"},
      {4212, 0, "Hide"},
      {4212, 1, "Activate"},
      {4212, 2, "Minimize And Activate"},
      {4212, 3, "Maximize And Activate"},
      {4212, 4, "Show And No Activate"},
      {4212, 5, "5"},
      {4212, 6, "Minimize And Not Activate"},
      {4212, 10, "Default"},
      {4300, 0, "ODBC"},
      {4300, 1, "MSSQL"},
      {4300, 2, "ORACLE"},
      {4300, 3, "MySQL"},
      {4300, 4, "Sybase SQL Anywere"},
      {4163, 0, "ID"},
      {4163, 1, "Name"},
      {4163, 2, "ID And Name"},
      {4344, 0, "All Words"},
      {4344, 1, "Any Word"},
      {4344, 2, "Regular Expression"},
      {4400, 0, "On Correspond"},
      {4400, 1, "On Don't Correspond"},
      {4160, 0, "Running"},
      {4160, 1, "Stopped"},
      {4160, 2, "Paused"},
  };
  for (const Text& t : texts) {
    stdl::aptr<MetaProperty> meta = g_meta_props.GetMeta(static_cast<int32_t>(t.id));
    // Kind 1 means that texts are registered for the id, kind 0, checked after the loop, that
    // there are none.
    EXPECT_EQ(meta->GetKind(), 1) << t.id;
    EXPECT_EQ(meta->GetText(t.value), t.text) << t.id << " " << t.value;
  }
  // Properties without texts have none registered.
  EXPECT_EQ(g_meta_props.GetMeta(4122)->GetKind(), 0);
  // A value shows its text through the property.
  ProcessCheckData process;
  // The initial value of this property is 1, which the table above maps to "Name".
  EXPECT_EQ(process.GetNumberProp(IDP_PROCESS_CHECK_USING).AsString(), "Name");

  // A further object of a class registers nothing again.
  stdl::aptr<MetaProperty> before = g_meta_props.GetMeta(IDP_STATUS);
  Make<ProtoData>();
  Make<ThreadData>();
  // Compares addresses, not contents: registering again would put a new object in place of the old
  // one even if the texts were equal.
  EXPECT_EQ(g_meta_props.GetMeta(IDP_STATUS).get(), before.get());
}

// Options are stored first and objects made afterwards, because a new object takes its initial
// values from the options. The chosen values differ from the built-in ones in Schema(), such as
// 3128 against 80 or 2525 against 25, so a default that ignored the options would show.
TEST_F(SchemaTest, DefaultsComeFromTheOptions) {
  cfg::Configurator& config = cfg::GetCfgr("Application");
  config.SetProxyAddress("proxy.example");
  config.SetProxyPort(3128);
  config.SetProxyUser("puser");
  config.SetProxyPassword("ppass");
  config.SetSmtpAddress("mail.example");
  config.SetSmtpPort(2525);
  config.SetSmtpTimeout(30);
  config.SetSmtpUser("muser");
  config.SetSmtpPassword("mpass");
  config.SetSyslogAddress("log.example");
  config.SetSyslogPort(1514);
  config.SetSyslogDownFacility(1);
  config.SetSyslogUpFacility(2);
  config.SetSyslogDownLevel(3);
  config.SetSyslogUpLevel(4);
  // The sender address is found in two steps: this value names the account, and the key of that
  // name under Accounts holds the address. With "work" the lookup ends at Accounts\work.
  SetUserText("Software\\Microsoft\\Internet Account Manager", "Default Mail Account", "work");
  SetUserText("Software\\Microsoft\\Internet Account Manager\\Accounts\\work", "SMTP Email Address",
              "monitor@example.org");

  HttpData http;
  EXPECT_EQ(http.get_ProxyAddress4156(), "proxy.example");
  EXPECT_EQ(http.get_ProxyPort4157(), 3128);
  EXPECT_EQ(http.get_ProxyUser4154(), "puser");
  EXPECT_EQ(http.get_ProxyPass4155(), "ppass");
  // Configuring a proxy fills in its fields but does not switch it on for new checks.
  EXPECT_FALSE(http.get_UseProxy4153());
  // Web checks made after the options change start with the new proxy.
  config.SetProxyAddress("other.example");
  // A new object is needed here. The one made above took its address when it was constructed.
  EXPECT_EQ(HttpData().get_ProxyAddress4156(), "other.example");

  SendMailData mail;
  EXPECT_EQ(mail.get_SmtpServer4175(), "mail.example");
  EXPECT_EQ(mail.get_SmtpPort4176(), 2525);
  EXPECT_EQ(mail.get_SmtpTimeout4183(), 30);
  EXPECT_EQ(mail.get_SmtpUser4192(), "muser");
  EXPECT_EQ(mail.get_SmtpPass4193(), "mpass");
  EXPECT_EQ(mail.get_MailFrom4180(), "monitor@example.org");

  SyslogData syslog;
  EXPECT_EQ(syslog.get_SLServer4184(), "log.example");
  EXPECT_EQ(syslog.get_SLPort4185(), 1514);
  // The four options were given the different values 1 to 4, so mixing up down with up, or
  // facility with level, would be noticed.
  EXPECT_EQ(syslog.get_DownFacility4186(), 1);
  EXPECT_EQ(syslog.get_UpFacility4188(), 2);
  EXPECT_EQ(syslog.get_DownLevel4187(), 3);
  EXPECT_EQ(syslog.get_UpLevel4189(), 4);

  // An account named by the default that has no address leaves the sender empty.
  SetUserText("Software\\Microsoft\\Internet Account Manager", "Default Mail Account", "gone");
  // No key exists for "gone", so the second step finds nothing. The new default must win over
  // "work", whose address is still stored.
  EXPECT_EQ(SendMailData().get_MailFrom4180(), "");
}

TEST_F(SchemaTest, PortNumberAndNameShareOneId) {
  PortData port;
  // 3 is the number bit 1 and the text bit 2 together, the same values that Contains takes as its
  // second argument.
  EXPECT_EQ(port.TypeOf(IDP_PORT), 3);
  EXPECT_EQ(port.GetPropertyName(IDP_PORT), "Port Name");
  port.put_PortName4141("http");
  // The two values are stored separately: setting the name to "http" leaves the number at 80, and
  // setting the number to 8080 leaves the name.
  EXPECT_EQ(port.get_Port4141(), 80);
  port.put_Port4141(8080);
  EXPECT_EQ(port.get_PortName4141(), "http");
}

// Setters go through the bag's change hooks.
class VetoingProto : public ProtoData {
 public:
  // Runs before a long is stored. Returning false drops the change, and since value is a
  // reference, the hook can also replace what gets stored.
  bool OnBeforeSetLong(uint32_t id, int32_t& value) override {
    // Counted before the veto, so refused changes are included in the total.
    ++calls;
    if (id == IDP_RETRY_COUNT && value > 10) return false;
    if (id == IDP_TIMEOUT) value = std::min(value, 30);
    return true;
  }
  int calls = 0;
};

TEST_F(SchemaTest, AccessorsGoThroughTheChangeHooks) {
  VetoingProto proto;
  proto.calls = 0;
  proto.put_Interval4122(60);  // unchanged: no hook
  EXPECT_EQ(proto.calls, 0);
  proto.put_RetryCount4124(50);  // vetoed
  // 50 is above the hook's limit of 10, so the initial 1 stays in place.
  EXPECT_EQ(proto.get_RetryCount4124(), 1);
  proto.put_Timeout4123(90);  // adjusted by the hook
  EXPECT_EQ(proto.get_Timeout4123(), 30);
  proto.put_IntervalOnErrorAsOk4291(false);  // a bool goes through the long hook
  // One call each for the retry count, the timeout and the bool. The unchanged interval added
  // none.
  EXPECT_EQ(proto.calls, 3);
}

TEST_F(SchemaTest, GroupFlagsAreIndependent) {
  GroupData group;
  group.put_RecursiveStop4191(true);
  // Expanded starts as true, so it must survive a change of its neighbour, and the stop flag must
  // survive the change back. A shared or overwritten flag would fail one of the two checks.
  EXPECT_TRUE(group.get_Expanded4194());
  group.put_Expanded4194(false);
  EXPECT_TRUE(group.get_RecursiveStop4191());
  EXPECT_FALSE(group.get_RecursiveStart4190());
}

TEST_F(SchemaTest, PassWaitIsNeverBelowOneSecond) {
  ProtoData proto;
  // The argument tells whether the pass succeeded: true takes Interval, and false takes Interval
  // On Error unless "Interval On Error As Ok" is set.
  EXPECT_EQ(proto.PassWaitSeconds(true), 60);
  proto.put_Interval4122(0);  // as an old file may hold it
  // An interval of 0 would make a check run again without a pause, so the result is raised to 1.
  EXPECT_EQ(proto.PassWaitSeconds(true), 1);
  // Shows which interval was used: Interval On Error is still 60 here, so a result of 1 can only
  // come from Interval.
  EXPECT_EQ(proto.PassWaitSeconds(false), 1);  // "Interval On Error As Ok" is set
  proto.put_IntervalOnErrorAsOk4291(false);
  EXPECT_EQ(proto.PassWaitSeconds(false), 60);
  proto.put_IntervalOnError4290(-5);
  // With the flag now off, the error interval applies, and its negative value is raised to 1 in
  // the same way.
  EXPECT_EQ(proto.PassWaitSeconds(false), 1);
  proto.put_Interval4122(120);
  EXPECT_EQ(proto.PassWaitSeconds(true), 120);
}

// ---- the log writer ----------------------------------------------------------------------------

class Collector : public Logger::CommonLogger {
 public:
  using Logger::CommonLogger::LogEvent;
  // Stores a copy of the item, so the test can look at it after the logging call has returned. The
  // lock keeps the list intact should items arrive from more than one thread.
  bool LogEvent(Logger::LogItem* item) override {
    std::lock_guard<std::mutex> guard(lock);
    items.push_back(*item);
    return true;
  }
  std::mutex lock;
  std::vector<Logger::LogItem> items;
};

// A log owner with known answers, which the test expects to find again as the category and type of
// the collected items.
class AlertList : public LogData {
 public:
  std::string EngineName() const override { return "ALERT"; }
  char SourceType() const override { return 'A'; }
};

TEST_F(SchemaTest, LogWriterIsGatedByLogEnabled) {
  Collector collector;
  // The manager is given the address of a local object, so the collector has to be removed again
  // before this test returns.
  ASSERT_TRUE(Logger::LoggerManager::GetInstance()->RegisterLogger(&collector));
  AlertList log;
  log.LogMessage(std_error::SEVERITY_SUCCESS, 7, "Alert ran", 0, 42);
  log.LogError(std_error::Error("Bad thing", 9, std_error::SEVERITY_ERROR), 43);
  // This form takes its own category text, which replaces the EngineName that the other two calls
  // report.
  log.LogEvent("Send mail [x]", std_error::Error("Mail failed", 11, std_error::SEVERITY_WARNING), 44);
  // From here on the same three kinds of call must leave no trace, which shows that each of them
  // looks at the switch itself.
  log.put_LogEnabled4101(false);
  log.LogMessage(std_error::SEVERITY_ERROR, 1, "hidden", 0, 45);
  log.LogError(std_error::Error("hidden", 1, std_error::SEVERITY_ERROR), 46);
  log.LogEvent("x", std_error::Error("hidden", 1, std_error::SEVERITY_ERROR), 47);
  // Removed before the checks below: a failed ASSERT returns at once and would otherwise leave the
  // manager with a pointer to a destroyed collector.
  Logger::LoggerManager::GetInstance()->RemoveLogger(&collector);

  // Six calls were made, three of them with logging off. The size is asserted fatally because the
  // lines below index into the list.
  ASSERT_EQ(collector.items.size(), 3u);
  const Logger::LogItem& message = collector.items[0];
  EXPECT_EQ(message.Type(), 'A');
  EXPECT_EQ(message.Category(), "ALERT");
  EXPECT_EQ(message.Severity(), std_error::SEVERITY_SUCCESS);
  EXPECT_EQ(message.Code(), 7);
  EXPECT_EQ(message.Message(), "Alert ran");
  EXPECT_EQ(message.Id(), 42u);
  EXPECT_EQ(collector.items[1].Category(), "ALERT");
  EXPECT_EQ(collector.items[1].Code(), 9);
  EXPECT_EQ(collector.items[1].Message(), "Bad thing");
  EXPECT_EQ(collector.items[1].Id(), 43u);
  EXPECT_EQ(collector.items[2].Category(), "Send mail [x]");
  EXPECT_EQ(collector.items[2].Severity(), std_error::SEVERITY_WARNING);
  EXPECT_EQ(collector.items[2].Id(), 44u);
}

}  // namespace
