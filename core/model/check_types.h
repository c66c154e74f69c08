// The twelve check classes, one per check type (ObjectType 1 to 12), as the
// container's factory builds them. Each is a check made of its type's
// settings, with what makes its type: the display name, the short
// description the lists show and popup actions. The item types are one table
// (check_types.cpp): per type its "Type Name", display name, class, the
// Address a new check gets, and its test, which the engine registers at
// start-up (RegisterCheckRun); the model itself runs no test.
//
// Settings pages are the GUI's: it builds them by type id.
#pragma once

#include <map>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

#include "core/model/check_data.h"
#include "core/model/global_manager.h"
#include "core/model/proto_item.h"
#include "platform/com/com.h"

// The display name of a check type: "PING", "PORT", "FTP", "HTTP", "Disk
// space", "External", "DB", "Script", "Custom check", "Process", "EventLog",
// "NT Service"; empty for any other type.
const char* CheckTypeDisplayName(int32_t type);

// The class the container builds for a type: the table's, unless one was
// registered (GlobalManager::RegisterItemClass).
ItemCreator ItemClassOf(ObjectType type);

// The test of a check type: returns when the target is sound, throws when it
// is not. The engine registers one per type; returns the previous one.
using CheckRun = void (*)(IProtoItem& check);
CheckRun RegisterCheckRun(ObjectType type, CheckRun run);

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
  // The type's registered test; without one (no engine) it fails.
  void RunCheck() override;
};

// ICMP echo, or IPX echo for any "Ping Type" but 0.
class PingProto : public CheckProto<_data::PingData, otPing> {
 public:
  using CheckProto::CheckProto;
  // "IP ping", or "IPX ping" for any "Ping Type" but 0.
  std::string GetCheckTypeString() const override;
};

// A TCP connection to "Port".
class PortProto : public CheckProto<_data::PortData, otPort> {
 public:
  using CheckProto::CheckProto;
  // "Port Name" when it is not empty, else the number.
  std::string GetShortDescription() const override;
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
};

class ExternalProto : public CheckProto<_data::ExternalData, otExternal> {
 public:
  using CheckProto::CheckProto;
  // "Command" with environment variables and the check's texts expanded.
  std::string GetShortDescription() const override;
};

class DbProto : public CheckProto<_data::DbData, otDatabase> {
 public:
  using CheckProto::CheckProto;
  // "ODBC:<database>", "MSSQL:<database>", or ":<database>" for another engine.
  std::string GetShortDescription() const override;
  // The base's values, then "Field_<name>" for every field of the last row
  // read (kept after a failed comparison, for the failure's alerts).
  void OnBeforeProcessing(INamedItemCollector& collector) const override;
  // The fields of the last row read, which the test keeps.
  void ClearFields();
  void SetField(const std::string& name, const std::string& value);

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
};

class EventLogProto : public CheckProto<_data::EventLogData, otEventLog> {
 public:
  using CheckProto::CheckProto;
  // "file:<log>;type(s):<types>" and the criteria in use.
  std::string GetShortDescription() const override;
  // Records logged before the start are not judged.
  void Start() override;
  // Whether the type switches take records of this event type.
  bool IsEventTypeSelected(uint16_t eventType) const;

  // Records of the second "_LastCheckTime" ended on that the last test has
  // already seen, so that records logged later in that same second are
  // still judged. Not valid until a test has run since the start.
  struct SeenRecords {
    bool valid = false;
    int32_t time = 0;
    std::vector<uint32_t> records;
  };
  SeenRecords GetSeenRecords() const;
  void SetSeenRecords(SeenRecords seen);

  // The wall clock (seconds since 1970) the check reads; tests put in their
  // own. Null puts the system's back; returns the previous one.
  using WallClock = int64_t (*)();
  static WallClock SetWallClock(WallClock clock);
  static int64_t Now();

 private:
  mutable std::mutex seenLock_;
  SeenRecords seen_;
};

class NtServiceProto : public CheckProto<_data::NtServiceData, otNtService> {
 public:
  using CheckProto::CheckProto;
  // "Service Name".
  std::string GetShortDescription() const override;
};
