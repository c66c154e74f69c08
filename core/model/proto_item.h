// IProtoItem: what every check is, whatever it tests. It holds the check's
// settings and run-time state as properties, its two dependency lists, its
// alerts and its statistics; it turns the commands Start, Stop, Hold, Check
// Now and Continue into worker-thread starts and stops in active mode, or
// into plain state changes in passive mode; it reports every change to its
// container; and it writes itself to the data file and to XML.
#pragma once

#include <atomic>
#include <cstdint>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

#include "core/model/alert_manager.h"
#include "core/model/global_manager_events.h"
#include "core/model/id_collection.h"
#include "core/model/item.h"
#include "core/model/item_data.h"
#include "core/model/named_items.h"
#include "core/model/scheduler.h"
#include "core/model/statistics.h"
#include "core/model/status_texts.h"
#include "system/aptr.h"
#include "system/synchronized.h"

class ICheckThread;

// Record layout, in order (little-endian):
//   u32 id, u32 parent id
//   the property bag ("Statistics Saved" is 1 in every record written)
//   u32 State
//   the "if OK" dependency ids, then the "if Error" ones (u32 count, ids)
//   the alert list
//   the statistics history (read only when "Statistics Saved" is set)
//
// Threads: commands come from the GUI or the service, status and state
// changes and the alerts from the worker. The check's own lock (its
// Synchronized base) guards the dependency lists and keeps each status or
// state change whole; property reads and writes go through the bag's own
// lock. Neither is held while the check calls into its container, except to
// queue an event.
class IProtoItem : public ICommonItem,
                   public IStatistics,
                   public INamedItemProcessor,
                   public virtual _data::LogData,
                   public bastrel::Synchronized,
                   public IScheduler,
                   public virtual _data::ProtoData,
                   public virtual _data::SecuredData,
                   public virtual _data::ThreadData,
                   public virtual _data::PersistentData {
 public:
  using PropertyLock = std::unique_lock<std::recursive_mutex>;

  explicit IProtoItem(GlobalManager& manager);
  // Marks the check as dying (no more status or state changes, no events)
  // and stops it.
  ~IProtoItem() override;

  // ---- state and status ----

  // Sets "Status" (and "Persistent Status" for OK and Error) and reports the
  // change with the persistent status from before it.
  void SetStatus(ObjectStatus status);
  // Reports the change, then sets "State"; autosave asks the host to save.
  void SetState(ObjectState state, bool autosave = false);
  ObjectStatus persistent_status() const { return static_cast<ObjectStatus>(get_PersistentStatus4542()); }
  ObjectState state() const { return static_cast<ObjectState>(get_State4541()); }
  ObjectStatus status() const { return static_cast<ObjectStatus>(get_Status4540()); }

  // ---- commands ----

  void Start() override;
  // Starts again without clearing the rest of the last interval.
  void ContinueTimeout();
  virtual void CheckNow();
  void Stop() override;
  // Asks the worker to stop and returns at once; a Stop still follows. Who
  // stops many checks asks every worker first, so that they end together
  // rather than one after another.
  void RequestStop();
  void Hold(bool on) override;
  void OnInitialUpdate() override;

  // ---- dependencies ----

  void SetDepsOk(const id_collection& ids);
  void SetDepsFail(const id_collection& ids);
  id_collection GetDepsOk() const;
  id_collection GetDepsFail() const;
  // Whether every "if OK" dependency last ended OK and every "if Error" one
  // in Error. pending is set when a dependency has no result yet but is
  // running; the test then fails without being an error.
  bool IsDependentOk(bool& pending) const;
  void OnDeleteItem(uint32_t id) override;
  // Told of the ids among its dependencies only.
  void OnDeleteItems(const std::vector<uint32_t>& ids, const std::set<uint32_t>& going) override;
  void OnIdChange(uint32_t oldId, uint32_t newId) override;

  // ---- failure and restoration (on the worker thread) ----

  // Counts the failure, runs the failure alerts (status "alerting on
  // failure" meanwhile) and puts the status back.
  virtual void OnFailed(bool first);
  virtual void OnRestored();
  // A copy of the alert list, or the list itself for the engine's use.
  AlertManager& GetAlerts() { return *alerts_; }
  const AlertManager& GetAlerts() const { return *alerts_; }
  // Replaces the alerts by copies of list's.
  void SetAlerts(const AlertManager& list);

  // ---- texts ----

  // Named items of the check, then the placeholders %h %d %p %s %e %t %D.
  virtual void FormatMessage(std::string& text) const;
  // Only the placeholders: %h the address, %d the description, %p the type
  // text, %s the status text (with the last error when failed), %e the last
  // error, %t the last check's time, %D now; any other "%" stays.
  std::string FillPlaceholders(const std::string& text) const;
  void OnBeforeProcessing(INamedItemCollector& collector) const override;
  // "<type name> [<short description>]".
  virtual std::string GetCheckTypeString() const;
  // The check's target as the lists show it; the base gives "Address".
  virtual std::string GetShortDescription() const;
  // The popup menu's extra actions of a check type, and running one.
  virtual void GetPopupActions(std::vector<std::string>& actions) const;
  virtual void RunPopupAction(const std::string& action);
  // When the last attempt began (seconds since 1970; 0 never).
  virtual int64_t GetLastCheckTime() const { return lastCheckTime_.load(); }
  void SetLastCheckTime(int64_t when) { lastCheckTime_.store(when); }
  // The check type's display name ("PING", "HTTP", ...).
  virtual std::string GetTypeName() const = 0;
  // The check type's test: returns when the target is sound, throws a
  // std_error::Error whose message becomes "Last Error" when it is not.
  virtual void RunCheck() = 0;

  // "Address", or "NewItem" when it is empty.
  std::string name() const override;
  std::string EngineName() const override { return GetCheckTypeString(); }
  char SourceType() const override { return 'C'; }

  // ---- copying and comparing ----

  // Takes every property of other; a running check is restarted.
  void AssignFrom(const _data::BaseData& other) override;
  // Takes the properties other shares with it; state, status and persistent
  // status stay, and a running check is restarted.
  void UpdateFrom(const _data::BaseData& other) override;
  // Same type and equal properties, "Address" and "Description" aside.
  bool operator==(const IProtoItem& other) const;

  // ---- the property sheet ----

  bool OnProperties(void* parent, bool newItem, bool hostFlag) override;
  // As OnProperties; pingSettings asks for the ping check's Settings page
  // even where it has no choice to offer (the wizard's template shows every
  // setting of its type).
  bool EditProperties(void* parent, bool newItem, bool hostFlag, bool pingSettings);
  bool IsEditMode() const { return editMode_.load() != 0; }
  // A lock that the holder takes for as long as it changes properties; it
  // is handed out not yet locked.
  stdl::aptr<PropertyLock> OnPropChange();

  // ---- XML ----

  void SaveXML(_data::XmlSaver& saver) const override;
  void SaveParentXml(_data::XmlSaver& saver) const;
  void SaveShortXML(_data::XmlSaver& saver) const;

  // ---- data file ----

  void Load(_data::Archive& archive) override;
  void Save(_data::Archive& archive) const override;

  // ---- for the worker ----

  bool IsDestroying() const { return destroying_.load(); }
  bool GetFirstFailure() const { return firstFailure_.load(); }
  void SetFirstFailure(bool first) { firstFailure_.store(first); }

  IProtoItem* as_proto() const override { return const_cast<IProtoItem*>(this); }

 protected:
  // What a check that stops itself (the add-in check) must also do.
  void FinishStop();
  void DoCheckDependency(uint32_t id, ObjectStatus expected, bool& ok, bool& pending, bool& stop) const;
  void SaveCollectionToXML(_data::XmlSaver& saver, const char* element, const id_collection& ids) const;

 private:
  // The worker thread, made on first use; throws when no engine is there.
  std::shared_ptr<ICheckThread> Thread();
  std::shared_ptr<ICheckThread> CurrentThread() const;
  void StartWorker(bool keepRemainingWait);
  bool IsPassive() const;
  bool CanFire() const;

  std::atomic<bool> destroying_{false};
  std::atomic<int32_t> editMode_{0};
  std::recursive_mutex propertyLock_;
  id_collection depsOk_;
  id_collection depsFail_;
  std::unique_ptr<AlertManager> alerts_;
  std::atomic<int64_t> lastCheckTime_{0};
  std::atomic<bool> firstFailure_{true};
  mutable std::mutex threadLock_;
  std::shared_ptr<ICheckThread> thread_;
};
