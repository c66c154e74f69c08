// GlobalManager: the one container of all items of a process (the tree of
// groups and checks, the tree of filters, the alert repository) and the
// road by which item events reach the host.
#pragma once

#include <atomic>
#include <chrono>
#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <set>
#include <string>
#include <thread>
#include <vector>

#include "core/model/collection.h"
#include "core/model/global_manager_events.h"
#include "core/model/id_collection.h"
#include "core/model/item.h"
#include "core/model/item_data.h"
#include "core/model/object_types.h"
#include "core/model/status_texts.h"
#include "system/synchronized.h"

class AlertManager;
class CCheckRunner;
class NotificationSink;
class IAlertItem;
class RecentEventLog;
namespace _data {
class XmlSaver;
class XmlSaverData;
}  // namespace _data
namespace bastrel {
class CTime;
}  // namespace bastrel

// Makes a new, empty item of one type for a container. The item type table
// (check_types.cpp) names each type's class.
using ItemCreator = ICommonItem* (*)(GlobalManager& manager);

// Locking policy.
//
// Locks, in the order they may be taken (a thread holding one may take the
// ones below it, never one above):
//   1. the container lock (the Synchronized base, re-entrant; taken through
//      ManagerLock): serialises the tree operations (new, copy, move, delete,
//      reset, merge, initial update, terminate) and is held across their
//      calls into items;
//   2. a check's own lock (its Synchronized base): its dependency lists;
//   3. the item map lock (mapLock_): the item collection, the two roots and
//      the quarantine of freed ids; held only to look up or change the map,
//      never across a call that may block or take a lock above it;
//   4. leaves: a group's child list, a property bag, an alert list, the sink
//      lock (sinkLock_, the event queue), the runner's lock.
// Look-ups (GetItem, GetStatus, GetState, GetEditMode, GetItemPath, ...) take
// only the map lock, and firing an event only the sink lock, so a check's
// worker thread never needs the container lock.
//
// Nobody waits for a worker thread while holding the container lock: the
// tree operations stop the checks they remove before they take it, and a
// check stopped while this thread holds it (re-entrant calls from items)
// only asks its worker to stop; the wait, and the rest of the stop, run when
// the outermost ManagerLock on this thread is released (DeferUntilUnlocked).
//
// Counters and flags read across threads (fire lock, autosave, passive,
// terminating, listener) are atomic.
class GlobalManager : public bastrel::Synchronized,
                      public virtual _data::LogData,
                      public virtual _data::PersistentData,
                      public ISerializable {
 public:
  // Takes the container lock; the outermost release on a thread runs the
  // work deferred meanwhile (DeferUntilUnlocked).
  class ManagerLock {
   public:
    explicit ManagerLock(const GlobalManager& manager) : manager_(manager) { manager_.LockManager(); }
    ~ManagerLock() { manager_.UnlockManager(); }
    ManagerLock(const ManagerLock&) = delete;
    ManagerLock& operator=(const ManagerLock&) = delete;

   private:
    const GlobalManager& manager_;
  };

  // The two flags are kept for the callers' sake and not used. The manager's
  // events go to the calling thread.
  explicit GlobalManager(bool = true, bool = false);
  ~GlobalManager() override;
  GlobalManager(const GlobalManager&) = delete;
  GlobalManager& operator=(const GlobalManager&) = delete;

  // The host's listener; null drops every event at its source.
  std::atomic<IGlobalManagerEvents*> listener{nullptr};

  // ---- the factory ----

  // The class a container builds for type; returns the previous one. Tests
  // and benchmarks put their own in.
  static ItemCreator RegisterItemClass(ObjectType type, ItemCreator creator);
  // value itself for 0..13, else otInvalid.
  static ObjectType Int2ObjectType(int value);
  // A new item of type, not stored and without an id. Any other type throws
  // std_error::Error "Invalid item type.".
  ItemPtr CreateItem(ObjectType type);

  // ---- identifiers and the tree ----

  // The smallest id from 1 up that no item holds and that no event still on
  // its way to the host may name.
  uint32_t GenNewId() const;
  // A new item of type under the group or filter parent; throws when parent
  // is neither.
  uint32_t NewItem(uint32_t parent, ObjectType type);
  // A new item like source (its properties; a group's name; a check's alerts
  // and dependencies) under parent, without children.
  uint32_t CreateLike(uint32_t parent, uint32_t source);
  // CreateLike, and for a group with recursive its subtree as it was when the
  // copy began.
  uint32_t Copy(uint32_t parent, uint32_t source, bool recursive);
  // Copies the children of the group source under the group destination
  // (GroupItem::CopyFrom). Items made by the copy under way are never copied
  // again, and each source group is copied once, so copying a group into its
  // own subtree, or a damaged tree that loops, ends.
  void CopyChildren(uint32_t destination, uint32_t source, bool recursive);
  // Moves id with its subtree under the group parent. Nothing happens when
  // either is absent; moving a root, or into the item itself or its subtree,
  // or under an item that is not a group throws std_error::Error.
  void Move(uint32_t parent, uint32_t id);
  // Stops and deletes id with its subtree; false for a root or an absent id.
  bool DeleteItem(uint32_t id);
  // Stops and removes every item, then makes new roots.
  void Reset();
  // Moves items whose parent is missing or that hang in a loop back under
  // the root group (filters under the root filter), with a log line for
  // each, and drops child ids that name no item; so every walk of the tree
  // ends. Loaders call it after installing a tree. Returns the number of
  // items moved.
  int RepairTree();

  // ---- look-ups ----

  ItemPtr GetItem(uint32_t id) const;
  virtual ItemPtr operator[](uint32_t id) const { return GetItem(id); }
  // Throw std_error::InternalError for an absent id or another kind of item.
  IProtoItem* GetProto(uint32_t id) const;
  IGroupItem* GetGroup(uint32_t id) const;
  ItemPtr TopItem() const;
  ItemPtr TopFilterItem() const;
  unsigned GetCount() const;
  unsigned GetTypeCount(ObjectType type) const;
  // A check's "Persistent Status" or "Status"; 0 for an absent id or an item
  // that is not a check.
  ObjectStatus GetStatus(uint32_t id, bool persistent) const;
  // A check's "State"; stStopped for an absent id or a non-check.
  ObjectState GetState(uint32_t id) const;
  // Whether the check's property sheet is open; true for an absent id, false
  // for a non-check.
  bool GetEditMode(uint32_t id) const;
  // "Groups\Web\name": the names from the root down; empty for an absent id.
  std::string GetItemPath(uint32_t id) const;
  void GetItemPath(std::string& path, uint32_t id) const { path = GetItemPath(id); }
  // Every id held, in id order.
  std::vector<uint32_t> GetIds() const;

  CCheckRunner& GetRunner() { return *runner_; }
  AlertManager& GetRepository() { return *repository_; }

  // Joins the group tree of other into this one: groups of equal name at the
  // same place are joined, every check gets a fresh id and its dependencies
  // follow it. Filters are not merged.
  void Merge(GlobalManager& other);

  // ---- events (all may be called on any thread; none blocks) ----

  // Queues one event for the host unless the manager terminates, fires are
  // locked, there is no sink or there is no listener.
  void Fire_OnEvent(uint32_t message, uint32_t wParam, uint32_t lParam);
  void Fire_OnNewItem(uint32_t id);
  void Fire_OnGroupRenamed(uint32_t id);
  void Fire_OnDeleteItem(uint32_t id, uint32_t parent);
  void Fire_OnFilterItemAppeared(uint32_t filter, uint32_t item);
  void Fire_OnFilterItemGone(uint32_t filter, uint32_t item);
  void Fire_OnFilterGone(uint32_t filter);
  void Fire_OnFilterRefresh(uint32_t filter);
  // packed: the new value in bits 0-7 and the persistent status in bits 8-15.
  // An event is queued only when old differs from the new value; the filters
  // hear of the change either way (on the host thread).
  void Fire_OnStatusChanged(uint32_t id, int32_t old, int32_t packed);
  void Fire_OnStateChanged(uint32_t id, int32_t old, int32_t packed);
  // Nothing at all while terminating or while fires are locked.
  void Fire_OnPropChanged(uint32_t id);
  // Asks the host to save once: 1 when a request was queued, 0 when one is
  // already pending or the request was dropped (a dropped request does not
  // block later ones).
  int CmdAutosave();
  // Re-arms (false) or blocks (true) autosave requests.
  void BlockAutoSave(bool pending);
  // Tells the host that the statistics of id changed; returns 1.
  int CmdUpdateStat(uint32_t id);
  // While the guard lives every event is dropped.
  CIncrementer LockFires();

  // ---- the host's side of the sink ----

  // Hands the events queued so far to the listener (and the filters), in
  // posting order, and runs the runner's due timers. Must be called on the
  // thread that created the manager; returns the number of events handled.
  int DispatchEvents();
  // The same, stopping once the time given has passed (events left wait for
  // the next call; the descriptor stays readable), so that a burst of
  // thousands of changes never holds the host's loop for long.
  int DispatchEvents(std::chrono::steady_clock::time_point until);
  // Readable while events wait; -1 when there is no sink.
  int GetEventFd() const;
  // Waits up to timeoutMs for a queued event; true when one waits.
  bool WaitForEvents(int timeoutMs) const;
  size_t GetPendingEventCount() const;

  // ---- passive mode, initial update and termination ----

  void SetPassiveMode(bool passive);
  bool GetPassiveMode() const { return passive_.load(); }
  // Starts the runner's timer and lets every item perform its initial update
  // (in active mode, started checks begin to run). Of the checks that fail
  // to start with one error text the first kStartFailuresLogged are logged,
  // the rest counted in one more line.
  void FireInitialUpdate();
  static constexpr size_t kStartFailuresLogged = 10;
  // The same a part at a time, for a host whose thread must stay responsive
  // while thousands of checks start (each start makes a worker thread):
  // made, it starts the runner's timer and takes the items there are now;
  // each Step updates items until the time given has passed. Items that
  // left the container meanwhile are passed over. The owner calls Step on
  // the manager's thread until it returns true, or drops it (a document
  // replaced), and drops it before the manager goes.
  class InitialUpdate {
   public:
    explicit InitialUpdate(GlobalManager& manager);
    ~InitialUpdate();
    InitialUpdate(const InitialUpdate&) = delete;
    InitialUpdate& operator=(const InitialUpdate&) = delete;
    // True once every item was updated (the summary of failed starts is
    // then logged).
    bool Step(std::chrono::steady_clock::time_point until);
    size_t Remaining() const { return items_.size() - next_; }

   private:
    GlobalManager& manager_;
    std::vector<ItemPtr> items_;
    size_t next_ = 0;
    // Each error text of a failed start, with the checks that failed so.
    std::vector<std::pair<std::string, size_t>> failures_;
  };
  // Whether an InitialUpdate is under way (it takes the container lock at
  // each step: a long save now would hold those steps up).
  bool IsStarting() const { return initialUpdates_.load() > 0; }
  // No event is queued from now on; the sink is destroyed.
  void BeginTerminate();
  int IsTerminating() const;
  // Stops every check and waits for their workers; from kParallelStopFrom
  // checks on, the stops are shared among a few threads.
  void ContinueTerminate();
  static constexpr size_t kParallelStopFrom = 1000;
  // Removes every item.
  void EndTerminate();
  void Terminate();

  // ---- the container lock ----

  bool IsLockedByCurrentThread() const { return lockOwner_.load() == std::this_thread::get_id(); }
  // Runs work now, or, while this thread holds the container lock, when its
  // outermost ManagerLock is released.
  void DeferUntilUnlocked(std::function<void()> work);

  // ---- LogData ----

  std::string EngineName() const override { return "Global"; }
  char SourceType() const override { return 'G'; }

 private:
  void LockManager() const;
  void UnlockManager() const;

  void MakeRoots();
  ItemPtr FindItem(uint32_t id) const;
  void StoreItem(const ItemPtr& item);
  void RemoveFromMap(uint32_t id);
  // Empties the map; the caller holds mapLock_.
  void RemoveAllFromMap();
  // Marks id as maybe free for GenNewId; the caller holds mapLock_.
  void LowerFreeHint(uint32_t id) const;
  void QuarantineId(uint32_t id);
  bool IsQuarantined(uint32_t id) const;
  // Every item of the subtree of id (id itself first), each once.
  std::vector<ItemPtr> CollectSubtree(uint32_t id) const;
  // Stops every check of the subtree of id, outside the container lock.
  void StopSubtree(uint32_t id);
  bool IsInSubtree(uint32_t root, uint32_t id) const;

  // The items of the group tree nested too deep for an export to show.
  std::set<uint32_t> TooDeepToShow() const;
  // The group named name below destination, made when there is none.
  ItemPtr MergeGroup(const ItemPtr& destination, const std::string& name);
  // Merges the check from (childId in other) into destination.
  void MergeCheck(const ItemPtr& destination, uint32_t childId, const ItemPtr& child, std::map<uint32_t, uint32_t>& ids,
                  GlobalManager& other);
  // The subtree of id (what it owns), each item after its own children.
  std::vector<ItemPtr> CollectSubtreeDeepestFirst(uint32_t id) const;
  // Tells each of told that item goes and removes it from the map.
  void DeleteOne(const ItemPtr& item, const std::vector<ItemPtr>& told);
  void DoCopyDeps(id_collection& out, const id_collection& source, std::map<uint32_t, uint32_t>& ids,
                  GlobalManager& other);
  // Fire_OnEvent's work; false when the event was dropped.
  bool PostEvent(uint32_t message, uint32_t wParam, uint32_t lParam);
  void EnsureSinkWnd();
  void DestroySinkWnd();
  void HandleSinkMessage(uint32_t message, uint32_t wParam, uint32_t lParam);
  void NotifyFilters(uint32_t id);
  void QueueFilterUpdate(uint32_t id);

  // The container lock's bookkeeping, touched only by the thread holding it.
  mutable int lockDepth_ = 0;
  mutable std::vector<std::function<void()>> deferred_;
  mutable std::atomic<std::thread::id> lockOwner_{};

  std::unique_ptr<CCheckRunner> runner_;
  std::atomic<bool> autosavePending_{false};
  std::atomic<int32_t> fireLock_{0};

  mutable std::mutex sinkLock_;
  std::unique_ptr<NotificationSink> sink_;
  std::thread::id sinkThread_;
  std::atomic<uint64_t> dispatched_{0};

  mutable std::mutex mapLock_;
  _data::Collection<ItemPtr> items_;
  ItemPtr rootGroup_;
  ItemPtr rootFilter_;
  // Freed ids and the last event sequence that may still name them.
  mutable std::map<uint32_t, uint64_t> quarantine_;
  // GenNewId's start: every id below it is in use or quarantined.
  mutable uint32_t freeHint_ = 1;
  // The dispatch sequence at which GenNewId last dropped ended quarantines.
  mutable uint64_t purgedAt_ = 0;

  std::unique_ptr<AlertManager> repository_;

  std::atomic<bool> terminated_{false};
  std::atomic<int> initialUpdates_{0};
  std::atomic<int32_t> resetting_{0};
  std::atomic<bool> passive_{false};

  // Ids being deleted (DeleteItem of a group deletes its children, which may
  // name the group again in a damaged tree).
  std::set<uint32_t> deleting_;
  // The copy under way: the ids it made and the source groups it copied.
  struct CopyRun {
    std::set<uint32_t> created;
    std::set<uint32_t> sources;
  };
  CopyRun* copyRun_ = nullptr;

  // ==== The data file (global_manager_file.cpp) ====
 public:
  // The manager's part of a data file, after the document comment that the
  // host writes (little-endian):
  //   u32 version, always 0
  //   the manager's own property bag ("Log Enabled")
  //   u32 n, then n x { u32 ObjectType, the item's own record }
  // Every group and check is written, and of the filters the permanent ones
  // and the filter root. The container lock is held for the whole write.
  void Save(_data::Archive& archive) const override;
  // Reads a whole data file into a private collection first; only when all
  // of it was read does it stop and replace the current tree (then starts the
  // checks unless passive). Refused, with the current tree untouched: a
  // version other than 0 ("Invalid file version."), an unknown type code
  // ("Invalid item type."; records carry no length, so nothing after it could
  // be trusted), a record that fails, a root of the wrong kind, an item id
  // 0 or 0xFFFFFFFF ("Invalid item id."), a group that lists itself. A second
  // record with an id already read is dropped with "Duplicate item id. Item
  // ignored." in the log. A file without a root group or filter root gets a
  // new one; items without a place in the tree go under their root.
  void Load(_data::Archive& archive) override;
  // Throws std_error::Error "Invalid file version." for any version but 0.
  static void ValidateVersion(uint32_t version);
  // Loads the archive into a private passive manager and merges its group
  // tree into this one; a load error reaches the caller before anything is
  // merged.
  void Merge(_data::Archive& archive);
  // A whole ".kvd" file: the document comment, then the manager. Saving
  // replaces the file atomically: it is always the old or the new one; a new
  // file is its owner's alone (0600), an existing one keeps its mode.
  void SaveDataFile(const std::string& path, const std::string& comment = {}) const;
  // Returns the file's comment. Besides what Load refuses, a file is
  // refused that is not a regular file, that holds nothing but zero bytes,
  // or that has bytes after its last record (damaged: ArchiveException).
  // Every error names the path; its class and code stay those of the cause.
  std::string LoadDataFile(const std::string& path);
  void MergeDataFile(const std::string& path);

 private:
  // Whether an item is written to the data file.
  static bool MustBeSaved(uint32_t id, const ItemPtr& item);
  // Empty items built ahead on helper threads while a large file is read.
  class ItemStock;
  // Reads one item record (type code and record) into a new item, taken
  // from stock when there is one.
  ItemPtr DoLoadItem(_data::Archive& archive, ItemStock* stock);
  // Replaces the tree by loaded items and makes the missing roots.
  void InstallLoadedItems(const std::vector<ItemPtr>& items);
  // Load's work; toEnd: the archive must end where the model does.
  void LoadModel(_data::Archive& archive, bool toEnd);
  // The data file at path, opened and checked; its comment read.
  static _data::Archive OpenDataFile(const std::string& path, std::string& comment);
  // ==== end of the data file ====

  // ==== Exports, reports, the recent-event log and the alert repository ====
  // (global_manager_export.cpp and repository_entry.cpp)
 public:
  // Holds the fires locked (LockFires) for an export, so that no item event
  // is posted meanwhile, without losing an autosave request: when the last
  // export lock of the manager goes and a check's state changed while it
  // lived, the host is asked to save once. Exports take one themselves;
  // hosts hold one (rather than a bare LockFires) around a whole export.
  class ExportLock {
   public:
    explicit ExportLock(GlobalManager& manager);
    ~ExportLock();
    ExportLock(const ExportLock&) = delete;
    ExportLock& operator=(const ExportLock&) = delete;

   private:
    GlobalManager& manager_;
    std::unique_ptr<CIncrementer> fires_;
  };

  // The tree as XML text: root "Checks" holding "TimeStamp", the root
  // group's "Group" and the recent events' "Logs".
  // A tree deeper than an export can show (_data::kMaxExportDepth) is
  // exported without its deepest groups, and an error in the log says so.
  std::string AsXML(const _data::XmlSaverData& options);
  // The HTML site in folder (made when missing): index.htm, item<id>.htm for
  // every group and check, log.htm and the pictures and style sheet.
  // refresh > 0 makes every page reload index.htm after that many seconds.
  // stoppedAt, when not 0, is when the monitoring stopped: times.js then
  // has every page say so, and the pages keep what they showed.
  void AsHTML(const std::string& folder, int refresh, const _data::XmlSaverData& options, time_t stoppedAt = 0);
  // index.wml in folder, for small devices.
  void AsWML(const std::string& folder, const _data::XmlSaverData& options);
  // report.htm (the summary) and report_item<id>.htm per check of the group
  // id (kNoParent: the root group; sub-groups when recursive) over [from,
  // to]; a null bound means all time.
  void ReportHTML(const bastrel::CTime* from, const bastrel::CTime* to, const std::string& folder, int refresh,
                  const _data::XmlSaverData& options, uint32_t id, bool recursive);
  // "All Time" when a bound is missing, one date for one day, else
  // "<from> - <to>"; dates "%d %b %Y".
  static std::string GetReportPeriodStr(const bastrel::CTime* from, const bastrel::CTime* to);
  // The most recent events of the process, the "Logs" of the exports.
  RecentEventLog& GetRecentLog() { return *recentLog_; }

  // The alert repository file ("Program"/"Alert Repository" of the
  // "Application" settings). Failures are shown and logged, never thrown.
  // Asks whether to pick a file (open: an open dialog, else a save dialog);
  // 1 with path set and stored in the settings when one was chosen, else 0.
  static int QueryForAlertReposFile(int open, const char* question, std::string& path);
  void SaveAlertRepository();
  void LoadAlertRepository();
  // Runs the repository editor on a copy; after OK the copy replaces the
  // repository, which is then saved.
  void EditAlertRepository();
  // 1 with alerts replaced by the chosen ones (shared with the repository)
  // after OK, else 0 with alerts unchanged.
  int SelectAlerts(void* parent, std::vector<stdl::aptr<IAlertItem>>& alerts);

 private:
  // part: as IGroupItem::SaveXML takes it, for the groups right below the top one.
  void GenerateXML(_data::XmlSaver& saver, const IGroupItem::SavePart& part = nullptr);
  // The state of every check by id, to tell after an export whether one
  // changed.
  std::vector<std::pair<uint32_t, int32_t>> SnapshotStates() const;
  void BeginExport();
  void EndExport();

  std::unique_ptr<RecentEventLog> recentLog_;
  // Guards the two below; taken before the item map lock, under no other
  // lock of the manager.
  std::mutex exportLock_;
  int exportDepth_ = 0;
  std::vector<std::pair<uint32_t, int32_t>> exportStates_;
  // What the last HTML exports into a few folders wrote and from what, so
  // that the next one makes again only the pages whose inputs changed
  // (global_manager_export.cpp); the newest last.
  struct SiteMemory;
  std::mutex siteLock_;  // guards siteMemory_, held for a whole HTML export
  std::vector<std::shared_ptr<SiteMemory>> siteMemory_;
  // ==== end of exports, reports, the recent-event log and the alert repository ====
};

// The process's manager, set by the host after it made one.
extern GlobalManager* g_manager;
