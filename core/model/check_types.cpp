/*
 * Holds what differs between the item types: a table with the names, starting address, creating
 * function and test of each, and the texts, links and extra state of the check classes. A check's
 * RunCheck looks up the test registered for its type and runs it on itself, so a type cannot be
 * tested until RegisterCheckRun has supplied one. The descriptions are built from the check's
 * current fields on each call. Three checks carry state of their own: the database check its named
 * fields, the event-log check its seen records, and the custom check an add-in object that follows
 * it through start, stop, load, save and copying.
 */
#include "core/model/check_types.h"

#include <algorithm>
#include <atomic>
#include <climits>
#include <ctime>
#include <utility>

#include "core/model/addin_component.h"
#include "core/model/filter_item.h"
#include "core/model/group_item.h"
#include "core/model/status_texts.h"
#include "system/info.h"
#include "system/text.h"
#include "system/utils.h"

namespace {

void OpenWithDesktop(const std::string& link) { bastrel::Utils::ShellOpenFile(link.c_str()); }

// Not null at any time, since SetLinkOpener turns null into OpenWithDesktop; OpenLink therefore
// calls it without a test.
std::atomic<LinkOpener> g_opener{&OpenWithDesktop};

void OpenLink(const std::string& link) { g_opener.load()(link); }

template <class T>
ICommonItem* Create(GlobalManager& manager) {
  return new T(manager);
}

// The "Address" a new check starts out with: checks of the local machine
// name it.
enum class NewAddress { kNone, kComputerName, kLocalhost };

// One item type. The texts are fixed; the class and the test change under
// g_type_lock (a test may put in its own class, the engine its tests).
struct ItemTypeRow {
  // Must equal the row's index in g_types; RowOf checks this on each lookup.
  ObjectType type;
  const char* typeName;     // "Type Name" given at creation or load
  const char* displayName;  // GetTypeName of a check type
  NewAddress address;
  // Stays non-null, as RegisterItemClass refuses a null creator.
  ItemCreator create;
  // Null until RegisterCheckRun supplies a test; until then RunCheck throws.
  CheckRun run = nullptr;
};

// Guards only create and run. The other columns do not change after start-up and are read without
// it.
std::mutex g_type_lock;
// Indexed by the type's number, so the rows must stand in the order of the ObjectType values, and
// a new type needs its row at the matching place.
ItemTypeRow g_types[kObjectTypeCount] = {
    {otGroup, "Group", "", NewAddress::kNone, &Create<GroupItem>},
    {otPing, "Ping", "PING", NewAddress::kNone, &Create<PingProto>},
    {otPort, "Port", "PORT", NewAddress::kNone, &Create<PortProto>},
    {otFtp, "Ftp", "FTP", NewAddress::kNone, &Create<FtpProto>},
    {otHttp, "Http", "HTTP", NewAddress::kNone, &Create<HttpProto>},
    {otDiskSpace, "Disk Space", "Disk space", NewAddress::kComputerName, &Create<DiskSpaceProto>},
    {otExternal, "External Command", "External", NewAddress::kNone, &Create<ExternalProto>},
    {otDatabase, "Database", "DB", NewAddress::kComputerName, &Create<DbProto>},
    {otScript, "Script", "Script", NewAddress::kLocalhost, &Create<ScriptProto>},
    {otAddin, "CustomCOM", "Custom check", NewAddress::kComputerName, &Create<CustomProto>},
    {otProcess, "NT Process", "Process", NewAddress::kComputerName, &Create<ProcessProto>},
    {otEventLog, "NT EventLog", "EventLog", NewAddress::kComputerName, &Create<EventLogProto>},
    {otNtService, "NT Service", "NT Service", NewAddress::kComputerName, &Create<NtServiceProto>},
    {otFilter, "", "", NewAddress::kNone, &Create<FilterItem>},
};

// The row of a type; null outside the table.
ItemTypeRow* RowOf(int32_t type) {
  if (type < 0 || type >= kObjectTypeCount) return nullptr;
  ItemTypeRow& row = g_types[type];
  // Catches a row that was added or moved out of order, which would otherwise give a type the
  // class and the test of another.
  if (row.type != type) throw std_error::InternalError("The item type table is out of order");
  return &row;
}

}  // namespace

const char* ObjectTypeName(int32_t type) {
  const ItemTypeRow* row = RowOf(type);
  return row != nullptr ? row->typeName : "";
}

const char* CheckTypeDisplayName(int32_t type) {
  const ItemTypeRow* row = RowOf(type);
  return row != nullptr ? row->displayName : "";
}

ItemCreator ItemClassOf(ObjectType type) {
  // Looked up before the lock is taken: RowOf reads only the fixed type column.
  ItemTypeRow* row = RowOf(type);
  if (row == nullptr) throw std_error::Error("Invalid item type.", 0, std_error::SEVERITY_ERROR);
  std::lock_guard<std::mutex> guard(g_type_lock);
  return row->create;
}

ItemCreator GlobalManager::RegisterItemClass(ObjectType type, ItemCreator creator) {
  ItemTypeRow* row = RowOf(type);
  if (row == nullptr || creator == nullptr) {
    throw std_error::InternalError("GlobalManager::RegisterItemClass - invalid type");
  }
  std::lock_guard<std::mutex> guard(g_type_lock);
  // The former creator is returned so that the caller can put it back later.
  return std::exchange(row->create, creator);
}

CheckRun RegisterCheckRun(ObjectType type, CheckRun run) {
  // Types that are not checks have no test and are refused here. Unlike a creator, a null run is
  // accepted and makes the type unavailable again.
  ItemTypeRow* row = IsCheckType(type) ? RowOf(type) : nullptr;
  if (row == nullptr) throw std_error::InternalError("RegisterCheckRun - invalid type");
  std::lock_guard<std::mutex> guard(g_type_lock);
  return std::exchange(row->run, run);
}

int CheckTimeoutMs(int32_t seconds) {
  // Multiplied in 64 bits, as the product may not fit an int: 3,000,000 seconds make 3,000,000,000
  // ms, which is cut to INT_MAX (2,147,483,647). Negative seconds give 0.
  return static_cast<int>(std::clamp<int64_t>(static_cast<int64_t>(seconds) * 1000, 0, INT_MAX));
}

LinkOpener SetLinkOpener(LinkOpener opener) { return g_opener.exchange(opener != nullptr ? opener : &OpenWithDesktop); }

// ---- the common part ------------------------------------------------------------------------

template <class Data, ObjectType Type>
CheckProto<Data, Type>::CheckProto(GlobalManager& manager) : IProtoItem(manager) {
  // Type is one of the types instantiated below, each of which has a row, so the result is not
  // tested for null here.
  switch (RowOf(Type)->address) {
    case NewAddress::kComputerName: {
      std::string computer;
      // If the computer name cannot be read, the address is left as the base class set it.
      if (bastrel::Info::GetComputerNameA(computer) != 0) this->put_Address4120(computer);
      break;
    }
    case NewAddress::kLocalhost:
      this->put_Address4120("localhost");
      break;
    case NewAddress::kNone:
      break;
  }
}

template <class Data, ObjectType Type>
void CheckProto<Data, Type>::RunCheck() {
  CheckRun run;
  {
    // Only the pointer is copied under the lock. The test itself runs without it, so a long test
    // does not hold up other checks or a registration.
    std::lock_guard<std::mutex> guard(g_type_lock);
    run = RowOf(Type)->run;
  }
  if (run == nullptr) {
    throw std_error::Error(
        bastrel::Format("The check engine is not available: the %s check cannot run.", CheckTypeDisplayName(Type)), 0,
        std_error::SEVERITY_ERROR);
  }
  run(*this);
}

// The template's members are defined in this source file, so each check class has to be
// instantiated here; a new check type needs a line of its own for its constructor and RunCheck to
// link.
template class CheckProto<_data::PingData, otPing>;
template class CheckProto<_data::PortData, otPort>;
template class CheckProto<_data::FtpData, otFtp>;
template class CheckProto<_data::HttpData, otHttp>;
template class CheckProto<_data::DiskSpaceData, otDiskSpace>;
template class CheckProto<_data::ExternalData, otExternal>;
template class CheckProto<_data::DbData, otDatabase>;
template class CheckProto<_data::ScriptData, otScript>;
template class CheckProto<_data::AddinModuleData, otAddin>;
template class CheckProto<_data::ProcessCheckData, otProcess>;
template class CheckProto<_data::EventLogData, otEventLog>;
template class CheckProto<_data::NtServiceData, otNtService>;

// ---- ping and port -------------------------------------------------------------------------

std::string PingProto::GetCheckTypeString() const { return get_PingType4131() == 0 ? "IP ping" : "IPX ping"; }

std::string PortProto::GetShortDescription() const {
  // The port's name is preferred; the number appears only when the name is empty.
  const std::string name = get_PortName4141();
  return name.empty() ? bastrel::Format("%d", get_Port4141()) : name;
}

// ---- FTP and HTTP ---------------------------------------------------------------------------

std::string FtpProto::GetShortDescription() const {
  // With a login the user name is put in front, as in user@host:21.
  if (get_FTPSecured4143()) {
    return bastrel::Format("%s@%s:%d", get_FTPUserName4144().c_str(), get_Address4120().c_str(), get_FTPPort4147());
  }
  return bastrel::Format("%s:%d", get_Address4120().c_str(), get_FTPPort4147());
}

void FtpProto::GetPopupActions(std::vector<std::string>& actions) const { actions.emplace_back(kViewLinkAction); }

void FtpProto::RunPopupAction(const std::string& action) {
  // Compared without regard to case; an action other than the one GetPopupActions offers is
  // ignored.
  if (bastrel::EqualsNoCase(action, kViewLinkAction)) OpenLink(GetLink());
}

std::string FtpProto::GetLink() const {
  std::string path = get_FTPFilePath4146();
  // Separates host and path: "pub/a.txt" becomes "/pub/a.txt". An empty path stays empty, so the
  // link ends with the host.
  if (!path.empty() && path[0] != '/') path.insert(path.begin(), '/');
  return bastrel::Format("ftp://%s%s", get_Address4120().c_str(), path.c_str());
}

// Depends on the check's own setting, so one item type shows under two names.
std::string HttpProto::GetTypeName() const { return get_IsHTTPS4381() ? "HTTPS" : "HTTP"; }

std::string HttpProto::GetShortDescription() const {
  if (get_Secured4148()) {
    return bastrel::Format("%s@%s:%d", get_HTTPUserName4149().c_str(), get_Address4120().c_str(), get_HTTPPort4152());
  }
  return bastrel::Format("%s:%d", get_Address4120().c_str(), get_HTTPPort4152());
}

void HttpProto::GetPopupActions(std::vector<std::string>& actions) const { actions.emplace_back(kViewLinkAction); }

void HttpProto::RunPopupAction(const std::string& action) {
  if (bastrel::EqualsNoCase(action, kViewLinkAction)) OpenLink(GetLink());
}

std::string HttpProto::GetLink() const {
  return bastrel::Format("http%s://%s%s", get_IsHTTPS4381() ? "s" : "", get_Address4120().c_str(),
                         get_URL4151().c_str());
}

// ---- the checks of a machine ----------------------------------------------------------------

std::string DiskSpaceProto::BuildDiskPath() const {
  const std::string name = bastrel::Utils::ReplaceEnvironmentVariables(get_ResourceName4164().c_str(), 0);
  if (name.find(":\\") != std::string::npos || (!name.empty() && name[0] == '/')) return name;
  std::string host = get_Address4120();
  while (!host.empty() && host.back() == '\\') host.pop_back();
  // Brings the host to exactly two leading backslashes when it has none or one: "srv" and "\srv"
  // both become "\\srv". With the resource name "data" the result is "\\srv\data\".
  if (host.compare(0, 2, "\\\\") != 0) host.insert(0, host.compare(0, 1, "\\") == 0 ? "\\" : "\\\\");
  std::string share = name;
  // An empty name becomes a single backslash here, so share.back() below is valid and no second
  // one is added.
  if (share.empty() || share.front() != '\\') share.insert(share.begin(), '\\');
  if (share.back() != '\\') share += '\\';
  return host + share;
}

std::string DiskSpaceProto::FormatSizeText() const {
  static constexpr const char* kUnits[] = {"Bytes", "KB", "MB", "GB", "%"};
  const int32_t type = get_SizeType4316();
  // Size 10 with type 3 gives "10GB"; a type outside 0 to 4 gives the number without a unit.
  return bastrel::Format("%g%s", get_SizeLow4165(), type >= 0 && type <= 4 ? kUnits[type] : "");
}

std::string DiskSpaceProto::GetShortDescription() const {
  return bastrel::Format("%s %s %s", BuildDiskPath().c_str(), get_FailCondition4167() != 0 ? "not more" : "not less",
                         FormatSizeText().c_str());
}

std::string ExternalProto::GetShortDescription() const {
  // Environment variables are replaced first, so FormatMessage works on the expanded command.
  std::string command = bastrel::Utils::ReplaceEnvironmentVariables(get_Command4206().c_str(), 0);
  FormatMessage(command);
  return command;
}

std::string DbProto::GetShortDescription() const {
  const uint8_t engine = get_Engine4300();
  // An engine other than 0 or 1 leaves the part before the colon empty.
  return bastrel::Format("%s:%s", engine == 0 ? "ODBC" : engine == 1 ? "MSSQL" : "", get_DatabaseName4301().c_str());
}

std::string ScriptProto::GetShortDescription() const {
  return bastrel::Format("%s(func:%s)", get_ScriptLanguage4313().c_str(), get_MainFunction4315().c_str());
}

std::string ProcessProto::GetShortDescription() const {
  // Shows what the process is looked up by: 0 the ID, 1 the image name, any other value both.
  switch (get_CheckUsing4163()) {
    case 0:
      return bastrel::Format("ID:%d", get_ProcessID4162());
    case 1:
      return bastrel::Format("image:%s", get_ProcessName4161().c_str());
    default:
      return bastrel::Format("image:%s;ID:%d", get_ProcessName4161().c_str(), get_ProcessID4162());
  }
}

std::string EventLogProto::GetShortDescription() const {
  // The order here is the order in the text. With Error and Warning selected, the file "System"
  // and event ID 7 in use, the result is "file:System;type(s):Error,Warning;id:7".
  const std::pair<bool, const char*> types[] = {
      {get_TypeError4345() != 0, "Error"},
      {get_TypeSucess4351() != 0, "Success"},
      {get_TypeInfo4346() != 0, "Information"},
      {get_TypeWarning4347() != 0, "Warning"},
      {get_TypeAuditFail4348() != 0, "Audit Failure"},
      {get_TypeAuditSuccess4349() != 0, "Audit Success"},
  };
  std::string text = "file:" + get_FileName4335() + ";type(s):";
  bool first = true;
  for (const auto& [selected, name] : types) {
    if (!selected) continue;
    if (!first) text += ',';
    text += name;
    first = false;
  }
  if (get_UseEventID4336()) text += bastrel::Format(";id:%d", get_EventID4337());
  if (get_UseEventSource4338()) text += ";src:" + get_EventSrc4339();
  if (get_UseEventCategory4340()) text += bastrel::Format(";cat:%d", get_EventCategory4341());
  if (get_UseEventDescription4342()) {
    text += bastrel::Format(";descr:%s[%s]", get_EventDescription4343().c_str(),
                            SearchType2String(get_DescriptionSearchType4344()));
  }
  return text;
}

std::string NtServiceProto::GetShortDescription() const { return get_ServiceName4159(); }

// ---- the database check's fields ------------------------------------------------------------

void DbProto::OnBeforeProcessing(INamedItemCollector& collector) const {
  IProtoItem::OnBeforeProcessing(collector);
  std::lock_guard<std::mutex> guard(fieldsLock_);
  // The prefix sets the fields apart from the names the base class adds: "size" is offered as
  // "Field_size". fieldsLock_ is held throughout, so the collector must not call SetField or
  // ClearFields on this check.
  for (const auto& [name, value] : fields_) collector.add("Field_" + name, value);
}

void DbProto::ClearFields() {
  std::lock_guard<std::mutex> guard(fieldsLock_);
  fields_.clear();
}

void DbProto::SetField(const std::string& name, const std::string& value) {
  std::lock_guard<std::mutex> guard(fieldsLock_);
  // A name set twice keeps the later value. Names from an earlier test stay until ClearFields is
  // called.
  fields_[name] = value;
}

// ---- the event-log check's clock and bookkeeping --------------------------------------------

namespace {

int64_t SystemSeconds() { return static_cast<int64_t>(std::time(nullptr)); }

std::atomic<EventLogProto::WallClock> g_clock{&SystemSeconds};

}  // namespace

EventLogProto::WallClock EventLogProto::SetWallClock(WallClock clock) {
  // Null restores the system clock, so Now can call the pointer without a test. The former clock
  // is returned for putting back.
  return g_clock.exchange(clock != nullptr ? clock : &SystemSeconds);
}

int64_t EventLogProto::Now() { return g_clock.load()(); }

bool EventLogProto::IsEventTypeSelected(uint16_t eventType) const {
  // These are the Windows event type values. They are compared whole and not as bit flags, so a
  // combined value such as 3 matches nothing.
  switch (eventType) {
    case 0:
      return get_TypeSucess4351() != 0;
    case 1:
      return get_TypeError4345() != 0;
    case 2:
      return get_TypeWarning4347() != 0;
    case 4:
      return get_TypeInfo4346() != 0;
    case 8:
      return get_TypeAuditSuccess4349() != 0;
    case 16:
      return get_TypeAuditFail4348() != 0;
    default:
      return false;
  }
}

EventLogProto::SeenRecords EventLogProto::GetSeenRecords() const {
  std::lock_guard<std::mutex> guard(seenLock_);
  // Returns a copy, which the caller can read without the lock. Reading, changing and storing it
  // again through SetSeenRecords is not one atomic step.
  return seen_;
}

void EventLogProto::SetSeenRecords(SeenRecords seen) {
  std::lock_guard<std::mutex> guard(seenLock_);
  seen_ = std::move(seen);
}

void EventLogProto::Start() {
  // Both the seen records and the last check time are reset before the base class starts the
  // check, so its first test begins from the moment of starting and not from an earlier run.
  SetSeenRecords({});
  // "_LastCheckTime" is a signed 32-bit number.
  put_LastCheckTime4350(static_cast<int32_t>(std::clamp<int64_t>(Now(), INT32_MIN, INT32_MAX)));
  IProtoItem::Start();
}

// ---- the add-in check -----------------------------------------------------------------------

CustomProto::CustomProto(GlobalManager& manager) : CheckProto(manager) {
  // The callback keeps a plain pointer to this check, so the component must not outlive it; the
  // destructor drops it first, while the rest of the check still exists. The id is read at each
  // message, so a later change of it is picked up.
  addin_ = std::make_unique<AddinComponent>(
      *this, ctCheckAddin, [this](std_error::ERRORSEVERITY severity, int32_t code, const std::string& message) {
        LogMessage(severity, code, message, 0, id());
      });
}

// The worker holds the check while it runs, so none runs now.
CustomProto::~CustomProto() { addin_.reset(); }

std::string CustomProto::GetTypeName() const { return addin_->GetName(); }

std::string CustomProto::GetShortDescription() const { return addin_->GetTargetText(); }

ComPtr<IUnknown> CustomProto::GetSettingsObject() const {
  ComPtr<IUnknown> object = addin_->GetObject();
  if (!object) throw std_error::InternalError("Unable to create check. Try to reinstall it.");
  return object;
}

void CustomProto::Start() {
  IProtoItem::Start();
  if (ComPtr<IAddinCheckRun> run = addin_->CheckRunInterface()) {
    // A failed Reset does not fail the start. SetErrorInfo clears the thread's COM error object,
    // so that a later failure is not reported with this one's text.
    if (FAILED(run->Reset())) SetErrorInfo(0, nullptr);
  }
}

void CustomProto::Stop() {
  // A running test must end before the worker can.
  if (ComPtr<IAddinCheckRun> run = addin_->CheckRunInterface()) {
    // A failure is dropped here too, so that the base class still gets to stop the worker.
    if (FAILED(run->Stop())) SetErrorInfo(0, nullptr);
  }
  IProtoItem::Stop();
}

void CustomProto::Load(_data::Archive& archive) {
  // The base part comes before the add-in's state, and Save writes them in the same order; change
  // both together.
  IProtoItem::Load(archive);
  addin_->Load(archive);
}

void CustomProto::Save(_data::Archive& archive) const {
  IProtoItem::Save(archive);
  addin_->Save(archive);
}

void CustomProto::UpdateFrom(const _data::BaseData& other) {
  // Taken before the base class overwrites the fields, as it is the only way to tell afterwards
  // whether the class changed.
  const std::string before = get_ModuleCLSID4380();
  IProtoItem::UpdateFrom(other);
  // An object of another class must not take this state.
  if (get_ModuleCLSID4380() != before) addin_->ReleaseObject();
  // Comes last, so the state goes to a component that no longer holds an object of the old class.
  // When other is plain data and not a CustomProto, only the fields are taken over.
  if (const auto* source = dynamic_cast<const CustomProto*>(&other)) addin_->CopyStateFrom(source->addin());
}

void CustomProto::AssignFrom(const _data::BaseData& other) {
  // Same steps as in UpdateFrom, around the base class's AssignFrom; keep the two alike.
  const std::string before = get_ModuleCLSID4380();
  IProtoItem::AssignFrom(other);
  if (get_ModuleCLSID4380() != before) addin_->ReleaseObject();
  if (const auto* source = dynamic_cast<const CustomProto*>(&other)) addin_->CopyStateFrom(source->addin());
}
