// Alerts: what a check does when it fails or is restored. Every check owns
// an ordered list of them (AlertManager); the container keeps one more list
// without an owner, the alert repository, from which alerts are copied.
#pragma once

#include <cstdint>
#include <mutex>
#include <string>
#include <vector>

#include "core/model/alert_data.h"
#include "core/model/item_data.h"
#include "core/model/serializable.h"
#include "system/aptr.h"

class IProtoItem;
class AlertManager;

// The kind of an alert; also its record tag in files.
enum AlertType : int32_t {
  atPlaySound = 0,
  atExecuteCommand = 1,
  atSendMail = 2,
  atSyslog = 3,
  atRunScript = 4,
  atAddin = 5,
  atEventLog = 6,
  atRestartComputer = 7,
  atNtService = 8,
  atSqlScript = 9,
};

constexpr int kAlertTypeCount = 10;

// The "Type Name" an alert of this type gets when it is made or loaded:
// "Sound", "External Command", ...; empty for the SQL script alert and any
// value outside the table.
const char* AlertTypeName(int32_t type);

// Expands the texts of an alert: global variables, then the named values of
// the first item, of the second item when it is another one, then
// environment variables. The items are the check that owns the alert (both
// null for the repository's alerts).
class AlertMessageFormatter {
 public:
  AlertMessageFormatter(const IProtoItem* first, const IProtoItem* second) : first_(first), second_(second) {}
  explicit AlertMessageFormatter(const IProtoItem* item) : first_(item), second_(nullptr) {}
  virtual ~AlertMessageFormatter() = default;

  virtual std::string ProcessNamedItems(const std::string& text) const;
  // A message of the check: ProcessNamedItems, then the check's placeholders
  // (%h, %d, %p, %s, ...; IProtoItem::FillPlaceholders) filled from the
  // first item. Without one they stay as written.
  std::string FormatCheckMessage(const std::string& text) const;

 protected:
  const IProtoItem* first_;
  const IProtoItem* second_;
};

// One alert.
//
// Record layout: the property bag (the add-in alert adds its add-in state).
class IAlertItem : public AlertMessageFormatter,
                   public virtual _data::AlertItemData,
                   public virtual ISerializable,
                   public virtual _data::PersistentData {
 public:
  explicit IAlertItem(const IProtoItem* owner) : AlertMessageFormatter(owner, owner) {}

  // The check whose list holds the alert; null for the repository's alerts.
  const IProtoItem* owner() const { return first_; }
  // Makes the alert expand its texts with another check (or none), as a
  // dialog does with the alert of a temporary list it tests for a check.
  // Only for an alert that is not running: its list's lock does not cover it.
  void SetOwner(const IProtoItem* owner) {
    first_ = owner;
    second_ = owner;
  }

  virtual AlertType type_id() const = 0;
  // Performs the alert's action; throws on failure.
  virtual void Run() = 0;
  // The type's display name ("Play Sound", "Send mail", ...).
  virtual std::string GetTypeName() const = 0;
  // One line that tells the target.
  virtual std::string GetInfo() const = 0;
  // Called in this order before Run; nothing in every type so far.
  virtual void OnBeforeRun() {}
  virtual void OnPrepareRun() {}
  // The type's index in the alert pages.
  virtual int GetTypeIndex() const = 0;

  // "<display type name> [<info>]".
  std::string GetCaption() const;

  // "Description" is written only when the saver asks for alert
  // descriptions.
  void OnSaveElement(uint32_t id, const _data::IXmlWriter& property, _data::XmlSaver* saver) const override;

  void Load(_data::Archive& archive) override { LoadProperties(archive); }
  void Save(_data::Archive& archive) const override { SaveProperties(archive); }
};

// What an alert throws to end its run without anything being logged.
class ErrorNoLogging : public std_error::Error {
 public:
  ErrorNoLogging() : std_error::Error("", 0, std_error::SEVERITY_SUCCESS) {}
};

// Makes a new alert of one type for a list.
using AlertCreator = IAlertItem* (*)(const IProtoItem* owner);

// Record layout (little-endian): i32 count N, then N records from the LAST
// alert to the first: i32 AlertType, then the alert's record. Loading puts
// them back in list order; "Type ID" and "Type Name" always come from the
// type, never from the file. A load that fails leaves the list as it was.
//
// The owner is fixed at construction: the alerts of a check's list always
// expand their texts with that check, whatever list is assigned to it.
//
// The list has a lock of its own, held only to read or change the list:
// alerts run outside it, from a snapshot of the handles.
class AlertManager : public virtual _data::LogData, public virtual ISerializable {
 public:
  explicit AlertManager(IProtoItem* owner = nullptr);
  // Same owner, copies of the alerts.
  AlertManager(const AlertManager& other);
  // Copies of the other's alerts and its log settings; the owner stays.
  AlertManager& operator=(const AlertManager& other);
  ~AlertManager() override = default;

  // The class an alert type is made of; returns the previous one.
  static AlertCreator RegisterAlertClass(AlertType type, AlertCreator creator);

  IProtoItem* parent() const { return owner_; }
  // A snapshot of the handles, in run order.
  std::vector<stdl::aptr<IAlertItem>> items() const;
  int GetCount() const;
  // The alert at index; empty outside the list.
  stdl::aptr<IAlertItem> operator[](int index) const;

  // A new alert of type at the end ("Invalid alert type." for an unknown
  // type).
  stdl::aptr<IAlertItem> Add(AlertType type);
  // A new alert of source's type holding source's settings, at the end.
  stdl::aptr<IAlertItem> AddCopy(const stdl::aptr<IAlertItem>& source);
  // Copies of all alerts of other, at the end.
  void Add(const AlertManager& other);
  void DeleteAt(int index);
  void Clear();
  bool MoveUp(int index);
  bool MoveDown(int index);
  // False, changing nothing, when either index is outside the list.
  bool Exchange(int a, int b);

  // Runs, in list order, every alert marked for failure (when first is
  // false, only those also marked for every failure). Whatever an alert
  // throws is logged under its caption and the next alert runs; nothing
  // reaches the caller. A stop of the check's worker (TerminateEvent) ends
  // the run quietly.
  void Fire_Failed(bool first);
  // Runs every alert marked for restoration.
  void Fire_Restored();
  void LogRun(const stdl::aptr<IAlertItem>& alert);

  void Load(_data::Archive& archive) override;
  void Save(_data::Archive& archive) const override;
  // The list's own properties, then one "Alert" element per alert in list
  // order.
  void SaveXML(_data::XmlSaver& saver) const override;
  // The alert repository file: one list record and nothing else. The file
  // is replaced whole or not at all. A file that cannot be read, or that is
  // damaged (short, an unknown type, bytes after the list), is refused with
  // an error naming it, and the list stays as it was.
  void Save(const char* file) const;
  void Load(const char* file);

  std::string EngineName() const override { return "ALERT"; }
  char SourceType() const override { return 'A'; }

 private:
  stdl::aptr<IAlertItem> CreateItem(AlertType type) const;
  void Fire(bool failure, bool first);
  void LogFailure(const IAlertItem& alert, const std_error::Error& error, uint32_t ownerId) const;

  IProtoItem* owner_;
  mutable std::mutex lock_;
  std::vector<stdl::aptr<IAlertItem>> alerts_;
};
