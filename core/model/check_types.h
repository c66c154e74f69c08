// The twelve check classes, one per check type (ObjectType 1 to 12), as the
// container's factory builds them. Each is a check made of its type's
// settings, with what makes its type: the display name, the short
// description the lists show, popup actions and the test (RunCheck). The
// tests live with the check engine (core/engine/*_check.cpp); a type whose
// test is not built yet throws "not available yet".
//
// Settings pages are the GUI's: it builds them by type id.
#pragma once

#include <map>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

#include "core/model/check_data.h"
#include "core/model/proto_item.h"
#include "platform/com/com.h"

// The display name of a check type: "PING", "PORT", "FTP", "HTTP", "Disk
// space", "External", "DB", "Script", "Custom check", "Process", "EventLog",
// "NT Service"; empty for any other type.
const char* CheckTypeDisplayName(int32_t type);

// A check's "Timeout" (seconds) in milliseconds; never negative, and a huge
// value waits as long as an int can say rather than wrapping.
int CheckTimeoutMs(int32_t seconds);

// The popup action of the FTP and HTTP checks.
inline constexpr const char* kViewLinkAction = "View link in browser";

// Opens a link with the desktop's default handler. Tests put in their own.
using LinkOpener = void (*)(const std::string& link);
// Installs an opener (null: the desktop's); returns the previous one.
LinkOpener SetLinkOpener(LinkOpener opener);

// A check whose settings are Data.
template <class Data, ObjectType Type>
class CheckProto : public IProtoItem, public virtual Data {
 public:
  explicit CheckProto(GlobalManager& manager);

  ObjectType type_id() const override { return Type; }
  std::string GetTypeName() const override { return CheckTypeDisplayName(Type); }
  // Until the type's test is built: "The <type> check is not available yet."
  void RunCheck() override;
};

// ICMP echo, or IPX echo for any "Ping Type" but 0.
class PingProto : public CheckProto<_data::PingData, otPing> {
 public:
  using CheckProto::CheckProto;
  // "IP ping", or "IPX ping" for any "Ping Type" but 0.
  std::string GetCheckTypeString() const override;
  void RunCheck() override;
};

// A TCP connection to "Port".
class PortProto : public CheckProto<_data::PortData, otPort> {
 public:
  using CheckProto::CheckProto;
  // "Port Name" when it is not empty, else the number.
  std::string GetShortDescription() const override;
  void RunCheck() override;
};

class FtpProto : public CheckProto<_data::FtpData, otFtp> {
 public:
  using CheckProto::CheckProto;
  // "user@host:port" when "FTP Secured", else "host:port".
  std::string GetShortDescription() const override;
  void GetPopupActions(std::vector<std::string>& actions) const override;
  // kViewLinkAction in any letter case opens GetLink(); other texts do nothing.
  void RunPopupAction(const std::string& action) override;
  // "ftp://" Address, then "FTP File Path" with a "/" put in front when it
  // has none (an empty path adds nothing).
  std::string GetLink() const;
  // Logs in (the account when "FTP Secured", else anonymous) and looks for
  // "FTP File Path".
  void RunCheck() override;
};

class HttpProto : public CheckProto<_data::HttpData, otHttp> {
 public:
  using CheckProto::CheckProto;
  // "HTTPS" when "Is HTTPS" is set, else "HTTP".
  std::string GetTypeName() const override;
  // "user@host:port" when "Secured", else "host:port".
  std::string GetShortDescription() const override;
  void GetPopupActions(std::vector<std::string>& actions) const override;
  void RunPopupAction(const std::string& action) override;
  // "http://" or "https://", Address, then "URL" as stored ("HTTP Port" is
  // not part of it).
  std::string GetLink() const;
  // One GET of "URL", directly or through the proxy, with the credentials
  // the settings give.
  void RunCheck() override;
};

class DiskSpaceProto : public CheckProto<_data::DiskSpaceData, otDiskSpace> {
 public:
  using CheckProto::CheckProto;
  // "<path> not less <threshold>" ("not more" when "Fail Condition" is not 0).
  std::string GetShortDescription() const override;
  // The path measured: "Resource Name" with environment variables replaced
  // when it is a local path (it holds ":\" or begins with "/"), else the
  // share "\\<Address>\<name>\".
  std::string BuildDiskPath() const;
  // "Size Low" and its unit: "10%", "1.5GB", "512Bytes".
  std::string FormatSizeText() const;
  // Compares the free space of the path with "Size Low".
  void RunCheck() override;
};

class ExternalProto : public CheckProto<_data::ExternalData, otExternal> {
 public:
  using CheckProto::CheckProto;
  // "Command" with environment variables and the check's texts expanded.
  std::string GetShortDescription() const override;
  // Runs "Command" within "Timeout" and judges its exit code.
  void RunCheck() override;
};

class DbProto : public CheckProto<_data::DbData, otDatabase> {
 public:
  using CheckProto::CheckProto;
  // "ODBC:<database>", "MSSQL:<database>", or ":<database>" for another engine.
  std::string GetShortDescription() const override;
  // Connects by "Engine" (0 ODBC, 1 SQL Server; any other passes), runs
  // "SQL Script" when "Run SQL Script" is set, keeps the fields of the first
  // row and compares the first with "DB Result" by "Check Type".
  void RunCheck() override;
  // The base's values, then "Field_<name>" for every field of the last row
  // read (kept after a failed comparison, for the failure's alerts).
  void OnBeforeProcessing(INamedItemCollector& collector) const override;

 private:
  // Written by the test, read while texts are expanded (possibly elsewhere).
  mutable std::mutex fieldsLock_;
  std::map<std::string, std::string> fields_;
};

class ScriptProto : public CheckProto<_data::ScriptData, otScript> {
 public:
  using CheckProto::CheckProto;
  // "<language>(func:<function>)".
  std::string GetShortDescription() const override;
  // Runs "MainFunction" and judges the value it returns.
  void RunCheck() override;
};

class AddinComponent;

// The add-in check: its test belongs to an add-in object made from
// "ModuleCLSID"; the check keeps the add-in's state in its record (after the
// common record: u32 count, then the add-in's bytes).
class CustomProto : public CheckProto<_data::AddinModuleData, otAddin> {
 public:
  explicit CustomProto(GlobalManager& manager);
  ~CustomProto() override;

  // The add-in's display name.
  std::string GetTypeName() const override;
  // The add-in's summary of its target.
  std::string GetShortDescription() const override;
  // Log events go out under "Custom check".
  std::string EngineName() const override { return "Custom check"; }
  // The add-in's object for the settings page; throws InternalError "Unable
  // to create check. Try to reinstall it." when there is none.
  ComPtr<IUnknown> GetSettingsObject() const;
  // Starts, then asks the add-in for a new baseline (its errors ignored).
  void Start() override;
  // Asks the add-in to end a running test (its errors ignored), then stops.
  void Stop() override;
  // The add-in's test; a missing add-in ends the worker (TerminateEvent).
  void RunCheck() override;
  void Load(_data::Archive& archive) override;
  void Save(_data::Archive& archive) const override;
  // The properties, then the add-in's state of other (an add-in check).
  void UpdateFrom(const _data::BaseData& other) override;
  void AssignFrom(const _data::BaseData& other) override;
  AddinComponent& addin() const { return *addin_; }

 private:
  std::unique_ptr<AddinComponent> addin_;
};

class ProcessProto : public CheckProto<_data::ProcessCheckData, otProcess> {
 public:
  using CheckProto::CheckProto;
  // "ID:<pid>", "image:<name>" or "image:<name>;ID:<pid>" by "Check Using".
  std::string GetShortDescription() const override;
  // Fails with "process not found" unless the machine's process list holds
  // the process by id (0), image name (1) or both (2).
  void RunCheck() override;
};

class EventLogProto : public CheckProto<_data::EventLogData, otEventLog> {
 public:
  using CheckProto::CheckProto;
  // "file:<log>;type(s):<types>" and the criteria in use.
  std::string GetShortDescription() const override;
  // Records logged before the start are not judged.
  void Start() override;
  // Fails on the first record newer than "_LastCheckTime" that matches the
  // filter ("Fail Condition" 0) or does not (1).
  void RunCheck() override;
  // Whether the type switches take records of this event type.
  bool IsEventTypeSelected(uint16_t eventType) const;
  // Whether a description holds "Event Description" as "Description Search
  // Type" says: every phrase (one a line), any phrase, or the regular
  // expression (which throws "Invalid regular expression" when it is none).
  bool MatchDescription(const std::string& description) const;

  // The wall clock (seconds since 1970) the check reads; tests put in their
  // own. Null puts the system's back; returns the previous one.
  using WallClock = int64_t (*)();
  static WallClock SetWallClock(WallClock clock);

 private:
  // Records of the second "_LastCheckTime" ended on that the last test has
  // already seen, so that records logged later in that same second are
  // still judged.
  std::mutex seenLock_;
  bool seenValid_ = false;
  int32_t seenTime_ = 0;
  std::vector<uint32_t> seenRecords_;
};

class NtServiceProto : public CheckProto<_data::NtServiceData, otNtService> {
 public:
  using CheckProto::CheckProto;
  // "Service Name".
  std::string GetShortDescription() const override;
  // Fails when the service is in the state "Fail Condition" names (0
  // running, 1 stopped, 2 paused); pending states always pass.
  void RunCheck() override;
};
