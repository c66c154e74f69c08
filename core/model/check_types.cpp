#include "core/model/check_types.h"

#include <algorithm>
#include <atomic>
#include <climits>

#include "system/info.h"
#include "system/text.h"
#include "system/utils.h"

namespace {

void OpenWithDesktop(const std::string& link) { bastrel::Utils::ShellOpenFile(link.c_str()); }

std::atomic<LinkOpener> g_opener{&OpenWithDesktop};

void OpenLink(const std::string& link) { g_opener.load()(link); }

}  // namespace

const char* CheckTypeDisplayName(int32_t type) {
  static constexpr const char* kNames[kObjectTypeCount] = {
      "",   "PING",   "PORT",         "FTP",     "HTTP",     "Disk space", "External",
      "DB", "Script", "Custom check", "Process", "EventLog", "NT Service", ""};
  return type >= 0 && type < kObjectTypeCount ? kNames[type] : "";
}

int CheckTimeoutMs(int32_t seconds) {
  return static_cast<int>(std::clamp<int64_t>(static_cast<int64_t>(seconds) * 1000, 0, INT_MAX));
}

LinkOpener SetLinkOpener(LinkOpener opener) { return g_opener.exchange(opener != nullptr ? opener : &OpenWithDesktop); }

// ---- the common part ------------------------------------------------------------------------

template <class Data, ObjectType Type>
CheckProto<Data, Type>::CheckProto(GlobalManager& manager) : IProtoItem(manager) {
  // Checks of the local machine start out naming it.
  switch (Type) {
    case otDiskSpace:
    case otDatabase:
    case otAddin:
    case otProcess:
    case otEventLog:
    case otNtService: {
      std::string computer;
      if (bastrel::Info::GetComputerNameA(computer) != 0) this->put_Address4120(computer);
      break;
    }
    case otScript:
      this->put_Address4120("localhost");
      break;
    default:
      break;
  }
}

template <class Data, ObjectType Type>
void CheckProto<Data, Type>::RunCheck() {
  throw std_error::Error(bastrel::Format("The %s check is not available yet.", CheckTypeDisplayName(Type)), 0,
                         std_error::SEVERITY_ERROR);
}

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

// ---- ping and port (their tests are in core/engine) -----------------------------------------

std::string PingProto::GetCheckTypeString() const { return get_PingType4131() == 0 ? "IP ping" : "IPX ping"; }

std::string PortProto::GetShortDescription() const {
  const std::string name = get_PortName4141();
  return name.empty() ? bastrel::Format("%d", get_Port4141()) : name;
}

// ---- FTP and HTTP ---------------------------------------------------------------------------

std::string FtpProto::GetShortDescription() const {
  if (get_FTPSecured4143()) {
    return bastrel::Format("%s@%s:%d", get_FTPUserName4144().c_str(), get_Address4120().c_str(), get_FTPPort4147());
  }
  return bastrel::Format("%s:%d", get_Address4120().c_str(), get_FTPPort4147());
}

void FtpProto::GetPopupActions(std::vector<std::string>& actions) const { actions.emplace_back(kViewLinkAction); }

void FtpProto::RunPopupAction(const std::string& action) {
  if (bastrel::EqualsNoCase(action, kViewLinkAction)) OpenLink(GetLink());
}

std::string FtpProto::GetLink() const {
  std::string path = get_FTPFilePath4146();
  if (!path.empty() && path[0] != '/') path.insert(path.begin(), '/');
  return bastrel::Format("ftp://%s%s", get_Address4120().c_str(), path.c_str());
}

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
  if (host.compare(0, 2, "\\\\") != 0) host.insert(0, host.compare(0, 1, "\\") == 0 ? "\\" : "\\\\");
  std::string share = name;
  if (share.empty() || share.front() != '\\') share.insert(share.begin(), '\\');
  if (share.back() != '\\') share += '\\';
  return host + share;
}

std::string DiskSpaceProto::FormatSizeText() const {
  static constexpr const char* kUnits[] = {"Bytes", "KB", "MB", "GB", "%"};
  const int32_t type = get_SizeType4316();
  return bastrel::Format("%g%s", get_SizeLow4165(), type >= 0 && type <= 4 ? kUnits[type] : "");
}

std::string DiskSpaceProto::GetShortDescription() const {
  return bastrel::Format("%s %s %s", BuildDiskPath().c_str(), get_FailCondition4167() != 0 ? "not more" : "not less",
                         FormatSizeText().c_str());
}

std::string ExternalProto::GetShortDescription() const {
  std::string command = bastrel::Utils::ReplaceEnvironmentVariables(get_Command4206().c_str(), 0);
  FormatMessage(command);
  return command;
}

std::string DbProto::GetShortDescription() const {
  const uint8_t engine = get_Engine4300();
  return bastrel::Format("%s:%s", engine == 0 ? "ODBC" : engine == 1 ? "MSSQL" : "", get_DatabaseName4301().c_str());
}

std::string ScriptProto::GetShortDescription() const {
  return bastrel::Format("%s(func:%s)", get_ScriptLanguage4313().c_str(), get_MainFunction4315().c_str());
}

std::string ProcessProto::GetShortDescription() const {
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
  const std::pair<bool, const char*> types[] = {
      {get_TypeError4345() != 0, "Error"},         {get_TypeSucess4351() != 0, "Success"},
      {get_TypeInfo4346() != 0, "Information"},    {get_TypeWarning4347() != 0, "Warning"},
      {get_TypeAuditFail4348() != 0, "Audit Failure"}, {get_TypeAuditSuccess4349() != 0, "Audit Success"},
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
    const int32_t search = get_DescriptionSearchType4344();
    const char* how = search == 1 ? "Any phrase" : search == 2 ? "Regular expression" : "All phrases";
    text += bastrel::Format(";descr:%s[%s]", get_EventDescription4343().c_str(), how);
  }
  return text;
}

std::string NtServiceProto::GetShortDescription() const { return get_ServiceName4159(); }
