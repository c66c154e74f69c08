/*
 * Ties each alert type to its texts, its class and the action it performs, and implements the
 * alert classes. AlertManager gets a type's creator through AlertClassOf, and the alert made with
 * it looks up its action in the same table each time Run is called. Actions start out null and are
 * registered separately, so alerts can be created, loaded and saved before any action exists. The
 * class and action columns are guarded by g_type_lock, while the fixed texts are read without it.
 * The rest turns settings into caption texts and argument lists, and connects the custom alert to
 * its add-in component.
 */
#include "core/model/alert_types.h"

#include <atomic>
#include <mutex>
#include <utility>

#include "core/model/addin_component.h"
#include "core/model/proto_item.h"
#include "platform/logger/logger_manager.h"
#include "system/text.h"
#include "system/utils.h"

namespace {

// Wraps a constructor in a plain function, because a constructor's address cannot be stored as an
// AlertCreator. The caller takes over the new object.
template <class T>
IAlertItem* Create(const IProtoItem* owner) {
  return new T(owner);
}

// One alert type. The texts are fixed; the class and the action change under
// g_type_lock (a test may put in its own class, the engine its actions).
struct AlertTypeRow {
  AlertType type;
  const char* typeName;     // "Type Name" given at creation or load
  const char* displayName;  // GetTypeName
  int pageIndex;            // GetTypeIndex
  AlertCreator create;
  // Null until RegisterAlertRun sets it; Run reports an error as long as it is.
  AlertRun run = nullptr;
};

std::mutex g_type_lock;
// Rows must stay in the order of the enum, since the type is used as the index. The page index is
// independent of it: atPlaySound is row 0 but page 2.
AlertTypeRow g_types[kAlertTypeCount] = {
    {atPlaySound, "Sound", "Play Sound", 2, &Create<PlaySoundAlert>},
    {atExecuteCommand, "External Command", "Execute command", 0, &Create<ExecuteCommandAlert>},
    {atSendMail, "Send Mail", "Send mail", 1, &Create<SendMailAlert>},
    {atSyslog, "SysLog", "Write to SysLog", 3, &Create<SyslogAlert>},
    {atRunScript, "Script", "Run Script", 4, &Create<RunScriptAlert>},
    {atAddin, "CustomCOM", "Custom alert", 5, &Create<CustomAlert>},
    {atEventLog, "Event Log", "Write to NT EventLog File", 6, &Create<EventLogAlert>},
    {atRestartComputer, "Restart Computer", "Restart Computer", 7, &Create<RestartComputerAlert>},
    {atNtService, "NT Service state", "NT Service", 8, &Create<NtServiceAlert>},
    // The SQL script alert never had a "Type Name".
    {atSqlScript, "", "Excecute SQL script", 9, &Create<SqlScriptAlert>},
};

// The row of a type; null outside the table.
AlertTypeRow* RowOf(int32_t type) {
  if (type < 0 || type >= kAlertTypeCount) return nullptr;
  AlertTypeRow& row = g_types[type];
  // A misplaced row stops the lookup here instead of quietly giving one type the texts and class
  // of another.
  if (row.type != type) throw std_error::InternalError("The alert type table is out of order");
  return &row;
}

}  // namespace

const char* AlertTypeName(int32_t type) {
  const AlertTypeRow* row = RowOf(type);
  // An empty string instead of null lets callers build a std::string from the result without a
  // test.
  return row != nullptr ? row->typeName : "";
}

const char* AlertDisplayName(int32_t type) {
  const AlertTypeRow* row = RowOf(type);
  return row != nullptr ? row->displayName : "";
}

int AlertTypeIndex(int32_t type) {
  const AlertTypeRow* row = RowOf(type);
  return row != nullptr ? row->pageIndex : -1;
}

AlertCreator AlertClassOf(AlertType type) {
  AlertTypeRow* row = RowOf(type);
  if (row == nullptr) throw std_error::Error("Invalid alert type.", 0, std_error::SEVERITY_ERROR);
  std::lock_guard<std::mutex> guard(g_type_lock);
  // The pointer is copied under the lock, so the creator itself is called after the lock is
  // released.
  return row->create;
}

AlertCreator AlertManager::RegisterAlertClass(AlertType type, AlertCreator creator) {
  AlertTypeRow* row = RowOf(type);
  // A null creator is refused because CreateItem calls what it gets without testing it.
  if (row == nullptr || creator == nullptr) {
    throw std_error::InternalError("AlertManager::RegisterAlertClass - invalid type");
  }
  std::lock_guard<std::mutex> guard(g_type_lock);
  // Returning the previous class lets the caller put it back later.
  return std::exchange(row->create, creator);
}

AlertRun RegisterAlertRun(AlertType type, AlertRun run) {
  AlertTypeRow* row = RowOf(type);
  if (row == nullptr) throw std_error::InternalError("RegisterAlertRun - invalid type");
  std::lock_guard<std::mutex> guard(g_type_lock);
  // Unlike a creator, a null action is accepted: it takes the action away again, and Run then
  // throws.
  return std::exchange(row->run, run);
}

template <class Data, AlertType Type>
void TypedAlert<Data, Type>::Run() {
  AlertRun run;
  {
    std::lock_guard<std::mutex> guard(g_type_lock);
    // Only the lookup is locked. Calling the action under the lock would make every other alert
    // wait for it, and would deadlock if the action registered or created an alert.
    run = RowOf(Type)->run;
  }
  if (run == nullptr) {
    // When the alert was started by AlertManager::Fire, this error ends up in the log under the
    // alert's caption and the next alert still runs.
    throw std_error::Error(
        bastrel::Format("The check engine is not available: the \"%s\" alert cannot run.", AlertDisplayName(Type)), 0,
        std_error::SEVERITY_ERROR);
  }
  run(*this);
}

// The body of Run is defined in this source file, so each type needs its instantiation here to
// link. A new type also needs a table row, an enum value and a higher kAlertTypeCount.
template class TypedAlert<_data::PlaySoundAlertItemData, atPlaySound>;
template class TypedAlert<_data::ExecuteCommandAlertItemData, atExecuteCommand>;
template class TypedAlert<_data::SendMailAlertItemData, atSendMail>;
template class TypedAlert<_data::SyslogAlertItemData, atSyslog>;
template class TypedAlert<_data::RunScriptAlertItemData, atRunScript>;
template class TypedAlert<_data::AddinAlertItemData, atAddin>;
template class TypedAlert<_data::EventLogAlertItemData, atEventLog>;
template class TypedAlert<_data::RestartComputerAlertItemData, atRestartComputer>;
template class TypedAlert<_data::NtServiceAlertItemData, atNtService>;
template class TypedAlert<_data::SqlScriptAlertItemData, atSqlScript>;

// ---- info texts and the pieces of the settings ----------------------------------------------

std::string PlaySoundAlert::GetInfo() const { return get_Filename4130(); }

std::string ExecuteCommandAlert::GetInfo() const {
  // Only environment variables are expanded for the caption; named values and global variables
  // show as written.
  return bastrel::Utils::ReplaceEnvironmentVariables(get_Command4136().c_str(), 0);
}

// Empty pieces are dropped but blanks are kept: "a;;b; c;" gives "a", "b" and " c".
std::vector<std::string> SendMailAlert::SplitSemicolonList(const std::string& text) {
  std::vector<std::string> pieces;
  size_t begin = 0;
  for (;;) {
    const size_t end = text.find(';', begin);
    const std::string piece = text.substr(begin, end == std::string::npos ? std::string::npos : end - begin);
    if (!piece.empty()) pieces.push_back(piece);
    if (end == std::string::npos) return pieces;
    // May equal the text's length after a trailing semicolon; substr still allows that position
    // and returns an empty piece.
    begin = end + 1;
  }
}

std::string SendMailAlert::OneLine(const std::string& text) {
  std::string line;
  line.reserve(text.size());
  for (size_t i = 0; i < text.size(); ++i) {
    if (text[i] == '\r' || text[i] == '\n') {
      // Skips the second half of a CR LF pair, so "a\r\nb" becomes "a b" with one space, while two
      // separate line feeds give two.
      if (text[i] == '\r' && i + 1 < text.size() && text[i + 1] == '\n') ++i;
      line += ' ';
    } else {
      line += text[i];
    }
  }
  return line;
}

std::string SendMailAlert::GetInfo() const { return get_MailTo4177(); }

std::string RestartComputerAlert::GetInfo() const { return get_ComputerName4171(); }

const char* NtServiceAlert::ActionName(int32_t status) {
  switch (status) {
    case 1:
      return "Stop";
    case 2:
      return "Pause";
    case 3:
      return "Continue";
    default:
      // Covers 0 and every other value outside 1 to 3.
      return "Run";
  }
}

std::string NtServiceAlert::GetInfo() const {
  std::string info = "Service:" + get_ServiceName4168();
  const std::string computer = get_ComputerName4169();
  // The computer is left out when not set: "Service:Spooler;Stop" as against
  // "Service:Spooler;PC1;Stop".
  if (!computer.empty()) info += ";" + computer;
  return info + ";" + ActionName(get_Status4329());
}

std::vector<std::string> NtServiceAlert::StartArguments() const {
  std::vector<std::string> arguments;
  const std::string text = get_Arguments4142();
  size_t begin = 0;
  for (;;) {
    const size_t end = text.find('\n', begin);
    const std::string line = text.substr(begin, end == std::string::npos ? std::string::npos : end - begin);
    // Expansion follows the split into lines, so a value containing a line break stays within one
    // argument. The test for empty comes after it, so a line whose variables expand to nothing
    // adds no argument.
    std::string argument = bastrel::Trim(ProcessNamedItems(line));
    if (!argument.empty()) arguments.push_back(std::move(argument));
    if (end == std::string::npos) return arguments;
    begin = end + 1;
  }
}

std::string SyslogAlert::GetInfo() const { return get_SLServer4184(); }

std::string EventLogAlert::GetInfo() const {
  const int32_t type = get_EventType4332();
  // Any type other than 1, 2 or 3 is shown as "Success". A full text reads
  // "Type:Error;Computer:PC1;Source:App;ID:7".
  const char* name = type == 1 ? "Error" : type == 2 ? "Warning" : type == 3 ? "Information" : "Success";
  std::string info = std::string("Type:") + name;
  const std::string computer = get_ComputerName4174();
  if (!computer.empty()) info += ";Computer:" + computer;
  info += ";Source:" + get_EventSource4331();
  info += bastrel::Format(";ID:%d", static_cast<int>(get_EventID4334()));
  return info;
}

std::string RunScriptAlert::GetInfo() const { return get_MainFunction4315(); }

std::string SqlScriptAlert::GetInfo() const {
  const uint8_t engine = get_Engine4600();
  // An engine above 2 gets an empty label, so the text then starts with the colon; engine 1 with
  // database Sales gives "MSSQL:Sales".
  const char* label = engine == 0 ? "ODBC" : engine == 1 ? "MSSQL" : engine == 2 ? "ORACLE" : "";
  return bastrel::Format("%s:%s", label, get_DatabaseName4601().c_str());
}

// ---- the add-in alert -----------------------------------------------------------------------

// Lives inside its alert: the count never frees it.
class CustomAlert::Site final : public IAddinAlertSite {
 public:
  // Only stores the reference: the alert is still under construction at this point, so nothing may
  // be called on it yet.
  explicit Site(const CustomAlert& alert) : alert_(alert) {}

  HRESULT QueryInterface(const IID& iid, void** object) override {
    if (!object) return E_POINTER;
    if (iid == IID_IUnknown || iid == IID_IAddinAlertSite) {
      *object = static_cast<IAddinAlertSite*>(this);
      // By COM's rules an interface pointer handed out carries a reference, which the receiver
      // gives back with Release.
      AddRef();
      return S_OK;
    }
    *object = nullptr;
    return E_NOINTERFACE;
  }
  uint32_t AddRef() override { return ++count_; }
  // Reaching zero deletes nothing, because site_ owns the object. An add-in must therefore not use
  // the site after its alert is gone, whatever references it holds.
  uint32_t Release() override { return --count_; }
  // Null text is treated as empty. The result is a BSTR that the add-in has to free, and it is
  // null if the expansion threw, although S_OK is returned.
  HRESULT ProcessNamedItems(const char* text, BSTR* result) override {
    if (!result) return E_POINTER;
    *result = nullptr;
    try {
      *result = SysAllocString(alert_.ProcessNamedItems(text ? text : "").c_str());
    } catch (...) {
      // Nothing may reach the add-in: it gets no text.
    }
    return S_OK;
  }

 private:
  const CustomAlert& alert_;
  std::atomic<uint32_t> count_{1};
};

// The site is made before the component, so it already exists when the component is given the
// alert. The callback keeps the owner pointer and reads the id at each message, so the check must
// outlive the alert; without an owner the id is 0.
CustomAlert::CustomAlert(const IProtoItem* owner) : TypedAlert(owner), site_(std::make_unique<Site>(*this)) {
  addin_ = std::make_unique<AddinComponent>(
      *this, ctAlertAddin, [owner](std_error::ERRORSEVERITY severity, int32_t code, const std::string& message) {
        Logger::LogEvent('A', "Custom alert", severity, code, message, 0, owner ? owner->id() : 0);
      });
}

// The component goes first, while the site and the alert's own data still exist, because the
// add-in object may use them as it shuts down.
CustomAlert::~CustomAlert() { addin_.reset(); }

IAddinAlertSite* CustomAlert::site() const { return site_.get(); }

// Taken from the component, not from the display name in the type table.
std::string CustomAlert::GetTypeName() const { return addin_->GetName(); }

std::string CustomAlert::GetInfo() const { return addin_->GetTargetText(); }

void CustomAlert::Load(_data::Archive& archive) {
  LoadProperties(archive);
  // Must follow the properties, in the same order Save writes them; the module's CLSID is then
  // already set when the add-in state is read.
  addin_->Load(archive);
}

void CustomAlert::Save(_data::Archive& archive) const {
  SaveProperties(archive);
  addin_->Save(archive);
}

void CustomAlert::UpdateFrom(const _data::BaseData& other) {
  // Noted before the base class overwrites it, as it is the only way to tell afterwards that the
  // module changed.
  const std::string before = get_ModuleCLSID4380();
  TypedAlert::UpdateFrom(other);
  // An object made from the previous module cannot serve the new one. It is released before the
  // state is copied, so the copied state meets the new CLSID.
  if (get_ModuleCLSID4380() != before) addin_->ReleaseObject();
  // Source data that is not a CustomAlert has no component, so only its properties are taken over.
  if (const auto* source = dynamic_cast<const CustomAlert*>(&other)) addin_->CopyStateFrom(source->addin());
}

// Follows the same steps as UpdateFrom, so that the component matches the CLSID whichever way the
// settings arrive; a change to one belongs in the other too.
void CustomAlert::AssignFrom(const _data::BaseData& other) {
  const std::string before = get_ModuleCLSID4380();
  TypedAlert::AssignFrom(other);
  if (get_ModuleCLSID4380() != before) addin_->ReleaseObject();
  if (const auto* source = dynamic_cast<const CustomAlert*>(&other)) addin_->CopyStateFrom(source->addin());
}
