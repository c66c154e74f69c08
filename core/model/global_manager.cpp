#include "core/model/global_manager.h"

#include <algorithm>
#include <mutex>

#include "core/model/alert_manager.h"
#include "core/model/check_runner.h"
#include "core/model/check_types.h"
#include "core/model/filter_item.h"
#include "core/model/group_item.h"
#include "core/model/notification_sink.h"
#include "core/model/proto_item.h"
#include "core/model/recent_event_log.h"
#include "core/model/run_tasks.h"
#include "platform/logger/logger_manager.h"
#include "system/text.h"

GlobalManager* g_manager = nullptr;

// ---- construction ---------------------------------------------------------------------------

GlobalManager::GlobalManager(bool, bool)
    : runner_(std::make_unique<CCheckRunner>()), repository_(std::make_unique<AlertManager>(nullptr)) {
  MakeRoots();
  EnsureSinkWnd();
  recentLog_ = std::make_unique<RecentEventLog>();
  Logger::LoggerManager::GetInstance()->RegisterLogger(recentLog_.get());
}

GlobalManager::~GlobalManager() {
  Logger::LoggerManager::GetInstance()->RemoveLogger(recentLog_.get());
  // Items may still be held elsewhere; they must not reach a gone manager's
  // sink through a stale pointer, so they are detached first.
  std::vector<ItemPtr> items;
  {
    std::lock_guard<std::mutex> guard(mapLock_);
    items_.ForEach([&](uint32_t, ItemPtr& item) { items.push_back(item); });
    RemoveAllFromMap();
    rootGroup_ = nullptr;
    rootFilter_ = nullptr;
  }
  for (ItemPtr& item : items) item->SetAttached(false);
  items.clear();
  DestroySinkWnd();
}

void GlobalManager::MakeRoots() {
  ItemPtr group = CreateItem(otGroup);
  group->put_TypeID4318(otGroup);
  group->put_TypeName4317(ObjectTypeName(otGroup));
  group->set_id(kRootGroupId);
  group->set_parent_id(kNoParent);
  group->as_group()->put_name("Groups");
  ItemPtr filter = CreateItem(otFilter);
  filter->put_TypeID4318(otFilter);
  filter->put_TypeName4317(ObjectTypeName(otFilter));
  filter->set_id(kRootFilterId);
  filter->set_parent_id(kNoParent);
  filter->as_group()->put_name("Filters");
  StoreItem(group);
  StoreItem(filter);
  std::lock_guard<std::mutex> guard(mapLock_);
  rootGroup_ = group;
  rootFilter_ = filter;
}

// ---- the container lock ---------------------------------------------------------------------

void GlobalManager::LockManager() const {
  Synchronized::Lock();
  if (lockDepth_++ == 0) lockOwner_.store(std::this_thread::get_id());
}

void GlobalManager::UnlockManager() const {
  std::vector<std::function<void()>> deferred;
  if (--lockDepth_ == 0) {
    lockOwner_.store(std::thread::id());
    deferred.swap(deferred_);
  }
  Synchronized::Unlock();
  for (auto& work : deferred) {
    try {
      work();
    } catch (const std_error::Error& error) {
      LogError(error, 0);
    }
  }
}

void GlobalManager::DeferUntilUnlocked(std::function<void()> work) {
  if (IsLockedByCurrentThread()) {
    deferred_.push_back(std::move(work));
    return;
  }
  work();
}

// ---- the factory ----------------------------------------------------------------------------

ObjectType GlobalManager::Int2ObjectType(int value) {
  return value >= 0 && value < kObjectTypeCount ? static_cast<ObjectType>(value) : otInvalid;
}

ItemPtr GlobalManager::CreateItem(ObjectType type) {
  if (Int2ObjectType(type) == otInvalid) throw std_error::Error("Invalid item type.", 0, std_error::SEVERITY_ERROR);
  return ItemPtr(ItemClassOf(type)(*this));
}

// ---- the item map ---------------------------------------------------------------------------

ItemPtr GlobalManager::FindItem(uint32_t id) const {
  std::lock_guard<std::mutex> guard(mapLock_);
  const ItemPtr* item = items_.Find(id);
  return item != nullptr ? *item : ItemPtr();
}

void GlobalManager::StoreItem(const ItemPtr& item) {
  {
    std::lock_guard<std::mutex> guard(mapLock_);
    items_.add(item->id(), item);
    quarantine_.erase(item->id());
  }
  item->SetAttached(true);
}

void GlobalManager::RemoveFromMap(uint32_t id) {
  ItemPtr item;
  {
    std::lock_guard<std::mutex> guard(mapLock_);
    if (ItemPtr* found = items_.Find(id)) item = *found;
    items_.Remove(id);
    LowerFreeHint(id);
  }
  if (item) item->SetAttached(false);
  QuarantineId(id);
}

void GlobalManager::RemoveAllFromMap() {
  items_.RemoveAll();
  freeHint_ = 1;
}

void GlobalManager::LowerFreeHint(uint32_t id) const { freeHint_ = std::min(freeHint_, std::max<uint32_t>(id, 1)); }

void GlobalManager::QuarantineId(uint32_t id) {
  uint64_t last = 0;
  {
    std::lock_guard<std::mutex> guard(sinkLock_);
    if (sink_) last = sink_->LastPosted();
  }
  std::lock_guard<std::mutex> guard(mapLock_);
  if (last > dispatched_.load()) quarantine_[id] = last;
}

bool GlobalManager::IsQuarantined(uint32_t id) const {
  auto found = quarantine_.find(id);
  if (found == quarantine_.end()) return false;
  if (found->second > dispatched_.load()) return true;
  quarantine_.erase(found);
  LowerFreeHint(id);
  return false;
}

uint32_t GlobalManager::GenNewId() const {
  std::lock_guard<std::mutex> guard(mapLock_);
  // Every id below the hint is in use or was quarantined when last looked
  // at, so the walk starts there: filling a tree of N items costs N log N,
  // not N squared. Quarantines that ended since are handed back first.
  const uint64_t dispatched = dispatched_.load();
  if (dispatched != purgedAt_) {
    purgedAt_ = dispatched;
    for (auto it = quarantine_.begin(); it != quarantine_.end();) {
      if (it->second > dispatched) {
        ++it;
        continue;
      }
      LowerFreeHint(it->first);
      it = quarantine_.erase(it);
    }
  }
  uint32_t id = freeHint_;
  const auto& map = items_.GetMap();
  auto used = map.lower_bound(id);
  for (;;) {
    if (used != map.end() && used->first == id) {
      ++used;
    } else if (!IsQuarantined(id)) {
      break;
    }
    ++id;
  }
  freeHint_ = id;
  return id;
}

std::vector<uint32_t> GlobalManager::GetIds() const {
  std::lock_guard<std::mutex> guard(mapLock_);
  std::vector<uint32_t> ids;
  ids.reserve(items_.size());
  for (const auto& entry : items_) ids.push_back(entry.first);
  return ids;
}

// ---- the tree ---------------------------------------------------------------------------------

uint32_t GlobalManager::NewItem(uint32_t parent, ObjectType type) {
  ManagerLock lock(*this);
  ItemPtr parentItem = FindItem(parent);
  if (!parentItem) throw std_error::Error("The parent item does not exist.", 0, std_error::SEVERITY_ERROR);
  IGroupItem* group = parentItem->as_group();
  if (group == nullptr) throw std_error::Error("The parent item is not a group.", 0, std_error::SEVERITY_ERROR);

  const uint32_t id = GenNewId();
  ItemPtr item = CreateItem(type);
  item->put_TypeID4318(static_cast<uint8_t>(type));
  item->put_TypeName4317(ObjectTypeName(type));
  item->set_id(id);
  item->set_parent_id(parent);
  StoreItem(item);
  group->OnNewChild(id);
  Fire_OnNewItem(id);
  return id;
}

uint32_t GlobalManager::CreateLike(uint32_t parent, uint32_t source) {
  ManagerLock lock(*this);
  ItemPtr sourceItem = FindItem(source);
  if (!sourceItem) throw std_error::Error("The item to copy does not exist.", 0, std_error::SEVERITY_ERROR);
  const uint32_t id = NewItem(parent, sourceItem->type_id());
  ItemPtr item = FindItem(id);
  if (copyRun_ != nullptr) copyRun_->created.insert(id);

  item->UpdateFrom(*sourceItem);
  if (IGroupItem* group = item->as_group(); group != nullptr && sourceItem->is_group()) {
    group->put_name(sourceItem->as_group()->get_name());
  }
  if (IProtoItem* proto = item->as_proto(); proto != nullptr && sourceItem->is_proto()) {
    IProtoItem* from = sourceItem->as_proto();
    proto->SetAlerts(from->GetAlerts());
    proto->SetDepsOk(from->GetDepsOk());
    proto->SetDepsFail(from->GetDepsFail());
  }
  return id;
}

uint32_t GlobalManager::Copy(uint32_t parent, uint32_t source, bool recursive) {
  ManagerLock lock(*this);
  CopyRun run;
  CopyRun* outer = std::exchange(copyRun_, copyRun_ != nullptr ? copyRun_ : &run);
  try {
    const uint32_t id = CreateLike(parent, source);
    if (recursive && FindItem(id)->is_group()) CopyChildren(id, source, true);
    copyRun_ = outer;
    return id;
  } catch (...) {
    copyRun_ = outer;
    throw;
  }
}

void GlobalManager::CopyChildren(uint32_t destination, uint32_t source, bool recursive) {
  ManagerLock lock(*this);
  CopyRun run;
  CopyRun* outer = std::exchange(copyRun_, copyRun_ != nullptr ? copyRun_ : &run);
  struct Restore {
    GlobalManager* manager;
    CopyRun* outer;
    ~Restore() { manager->copyRun_ = outer; }
  } restore{this, outer};

  // Depth first in child order, each copy made before the next sibling's,
  // on a stack of its own: a tree of any depth is copied.
  struct Frame {
    uint32_t destination;
    ChildList children;
    size_t next = 0;
  };
  std::vector<Frame> stack;
  auto open = [&](uint32_t into, uint32_t from) {
    ItemPtr sourceItem = FindItem(from);
    ItemPtr destinationItem = FindItem(into);
    if (!sourceItem || !destinationItem || !sourceItem->is_group() || !destinationItem->is_group()) return;
    if (!copyRun_->sources.insert(from).second) return;
    stack.push_back({into, sourceItem->as_group()->get_childs(), 0});
  };
  open(destination, source);
  while (!stack.empty()) {
    Frame& frame = stack.back();
    if (frame.next == frame.children.ids().size()) {
      stack.pop_back();
      continue;
    }
    const uint32_t child = frame.children.ids()[frame.next++];
    const uint32_t into = frame.destination;
    if (copyRun_->created.count(child) != 0 || !FindItem(child)) continue;
    const uint32_t copy = CreateLike(into, child);
    if (recursive && FindItem(copy)->is_group()) open(copy, child);
  }
}

bool GlobalManager::IsInSubtree(uint32_t root, uint32_t id) const {
  for (const ItemPtr& item : CollectSubtree(root)) {
    if (item->id() == id) return true;
  }
  return false;
}

void GlobalManager::Move(uint32_t parent, uint32_t id) {
  ManagerLock lock(*this);
  ItemPtr item = FindItem(id);
  ItemPtr target = FindItem(parent);
  if (!item || !target) return;
  if (id == kRootGroupId || id == kRootFilterId) {
    throw std_error::Error("The root of a tree cannot be moved.", 0, std_error::SEVERITY_ERROR);
  }
  if (!target->is_group()) throw std_error::Error("The target item is not a group.", 0, std_error::SEVERITY_ERROR);
  if (IsInSubtree(id, parent)) {
    throw std_error::Error("An item cannot be moved into itself.", 0, std_error::SEVERITY_ERROR);
  }

  const uint32_t oldParent = item->parent_id();
  Fire_OnDeleteItem(id, oldParent);
  if (ItemPtr old = FindItem(oldParent)) old->OnDeleteItem(id);
  item->set_parent_id(parent);
  target->as_group()->OnNewChild(id);
  Fire_OnNewItem(id);
}

std::vector<ItemPtr> GlobalManager::CollectSubtree(uint32_t id) const {
  std::vector<ItemPtr> result;
  std::set<uint32_t> seen;
  // Each id with the group that listed it. Only what a group owns (children
  // that name it as their parent) is its subtree: a filter lists the checks
  // it shows, which belong to their own groups.
  std::vector<std::pair<uint32_t, uint32_t>> pending{{id, kNoParent}};
  while (!pending.empty()) {
    const auto [next, lister] = pending.back();
    pending.pop_back();
    ItemPtr item = FindItem(next);
    if (!item || (lister != kNoParent && item->parent_id() != lister)) continue;
    if (!seen.insert(next).second) continue;
    result.push_back(item);
    if (IGroupItem* group = item->as_group()) {
      const ChildList children = group->get_childs();
      for (auto it = children.ids().rbegin(); it != children.ids().rend(); ++it) pending.emplace_back(*it, next);
    }
  }
  return result;
}

void GlobalManager::StopSubtree(uint32_t id) {
  std::vector<ItemPtr> checks = CollectSubtree(id);
  checks.erase(std::remove_if(checks.begin(), checks.end(), [](const ItemPtr& item) { return !item->is_proto(); }),
               checks.end());
  // Every worker is asked first: they then wind down side by side while
  // the stops below wait for them.
  for (const ItemPtr& item : checks) item->as_proto()->RequestStop();
  // What a stop does once its worker ended (the check's state, status and
  // statistics) is done on a few threads when there are many: one thread
  // would do it for 100,000 checks one after another.
  const auto stop = [&](size_t from, size_t to) {
    for (size_t i = from; i < to; ++i) {
      try {
        checks[i]->Stop();
      } catch (const std_error::Error& error) {
        LogError(error, checks[i]->id());
      }
    }
  };
  if (checks.size() < kParallelStopFrom) {
    stop(0, checks.size());
    return;
  }
  constexpr size_t kRun = 256;
  RunTasks((checks.size() + kRun - 1) / kRun,
           [&](size_t run) { stop(run * kRun, std::min(checks.size(), (run + 1) * kRun)); });
}

std::vector<ItemPtr> GlobalManager::CollectSubtreeDeepestFirst(uint32_t id) const {
  // Each item after everything it owns, siblings in child order, so that a
  // group is empty by the time it goes.
  std::vector<ItemPtr> result;
  std::set<uint32_t> seen;
  struct Frame {
    ItemPtr item;
    ChildList children;
    size_t next = 0;
  };
  std::vector<Frame> stack;
  auto open = [&](uint32_t next, uint32_t lister) {
    ItemPtr item = FindItem(next);
    if (!item || (lister != kNoParent && item->parent_id() != lister)) return;
    if (!seen.insert(next).second) return;
    IGroupItem* group = item->as_group();
    stack.push_back({item, group != nullptr ? group->get_childs() : ChildList(), 0});
  };
  open(id, kNoParent);
  while (!stack.empty()) {
    Frame& frame = stack.back();
    if (frame.next == frame.children.ids().size()) {
      result.push_back(std::move(frame.item));
      stack.pop_back();
      continue;
    }
    const uint32_t child = frame.children.ids()[frame.next++];
    open(child, frame.item->id());
  }
  return result;
}

void GlobalManager::DeleteOne(const ItemPtr& item, const std::vector<ItemPtr>& told) {
  const uint32_t id = item->id();
  deleting_.insert(id);
  struct Done {
    std::set<uint32_t>& deleting;
    uint32_t id;
    ~Done() { deleting.erase(id); }
  } done{deleting_, id};
  for (const ItemPtr& each : told) each->OnDeleteItem(id);
  RemoveFromMap(id);
}

bool GlobalManager::DeleteItem(uint32_t id) {
  if (id == kRootGroupId || id == kRootFilterId || !FindItem(id)) return false;
  // Checks are stopped (and their workers waited for) before the lock is
  // taken, unless this thread holds it already.
  if (!IsLockedByCurrentThread()) StopSubtree(id);

  ManagerLock lock(*this);
  ItemPtr item = FindItem(id);
  if (!item || deleting_.count(id) != 0) return false;

  // Nothing recurses, so a tree of any depth goes: the item and what it owns
  // are stopped and reported gone parents first; the checks and filters
  // that stay are told of what goes (each of the ids it holds); then what it
  // owns goes, deepest first, each told to its own group and to itself (so
  // a group is empty when it goes); the item itself last, told to all. One
  // told that cannot let go stops the delete there.
  for (const ItemPtr& each : CollectSubtree(id)) {
    each->Stop();
    Fire_OnDeleteItem(each->id(), each->parent_id());
  }
  std::vector<ItemPtr> doomed = CollectSubtreeDeepestFirst(id);
  doomed.pop_back();  // the item itself
  if (!doomed.empty()) {
    std::set<uint32_t> going;
    for (const ItemPtr& each : doomed) going.insert(each->id());
    // Of the items that stay, a plain group lists only its own children,
    // none of which goes here; the others (checks for their dependencies,
    // filters for their members) are told.
    std::vector<ItemPtr> staying;
    {
      std::lock_guard<std::mutex> guard(mapLock_);
      items_.ForEach([&](uint32_t key, ItemPtr& each) {
        if (going.count(key) == 0 && (each->as_group() == nullptr || each->is_filter())) staying.push_back(each);
      });
    }
    try {
      // Once per item that stays, not once per pair: a group of thousands
      // of checks goes in time that grows with the tree, not its square.
      std::vector<uint32_t> order;
      order.reserve(doomed.size());
      for (const ItemPtr& each : doomed) order.push_back(each->id());
      {
        deleting_.insert(going.begin(), going.end());
        struct Done {
          std::set<uint32_t>& deleting;
          const std::set<uint32_t>& going;
          ~Done() {
            for (uint32_t id : going) deleting.erase(id);
          }
        } done{deleting_, going};
        for (const ItemPtr& each : staying) each->OnDeleteItems(order, going);
      }
      std::vector<ItemPtr> told;
      for (const ItemPtr& each : doomed) {
        told.clear();
        if (ItemPtr parent = FindItem(each->parent_id()); parent && going.count(parent->id()) != 0) {
          told.push_back(parent);
        }
        told.push_back(each);
        DeleteOne(each, told);
      }
    } catch (std_error::Error& error) {
      error.Clarify("Failed to delete group.");
      throw;
    }
  }
  std::vector<ItemPtr> snapshot;
  {
    std::lock_guard<std::mutex> guard(mapLock_);
    items_.ForEach([&](uint32_t, ItemPtr& each) { snapshot.push_back(each); });
  }
  DeleteOne(item, snapshot);
  return true;
}

void GlobalManager::Reset() {
  resetting_.fetch_add(1);
  struct Done {
    std::atomic<int32_t>& resetting;
    ~Done() { resetting.fetch_sub(1); }
  } done{resetting_};

  if (!IsLockedByCurrentThread()) StopSubtree(kRootGroupId);
  std::vector<ItemPtr> removed;
  {
    ManagerLock lock(*this);
    if (ItemPtr root = TopItem()) {
      root->as_group()->put_RecursiveStop4191(true);
      root->Stop();
    }
    {
      std::lock_guard<std::mutex> guard(mapLock_);
      items_.ForEach([&](uint32_t, ItemPtr& item) { removed.push_back(item); });
      RemoveAllFromMap();
      rootGroup_ = nullptr;
      rootFilter_ = nullptr;
    }
    for (const ItemPtr& item : removed) {
      item->SetAttached(false);
      if (item->id() != kRootGroupId && item->id() != kRootFilterId) QuarantineId(item->id());
    }
  }
  removed.clear();
  ManagerLock lock(*this);
  MakeRoots();
}

int GlobalManager::RepairTree() {
  ManagerLock lock(*this);
  int moved = 0;
  // Child ids that name no item, or an item that names another parent, go.
  for (uint32_t id : GetIds()) {
    ItemPtr item = FindItem(id);
    IGroupItem* group = item ? item->as_group() : nullptr;
    if (group == nullptr) continue;
    for (uint32_t child : group->get_childs()) {
      ItemPtr childItem = FindItem(child);
      // The checks a filter shows are not its own.
      if (childItem && item->is_filter() && !childItem->is_filter()) continue;
      if (!childItem || childItem->parent_id() != id || child == id) item->OnDeleteItem(child);
    }
  }
  // Every item must reach its root through its parents. What is known to
  // reach it stays so (items only ever move to a root), so a deep tree is
  // walked up once, not once per item.
  std::set<uint32_t> reaching;
  for (uint32_t id : GetIds()) {
    if (id == kRootGroupId || id == kRootFilterId) continue;
    ItemPtr item = FindItem(id);
    if (!item) continue;
    std::set<uint32_t> path{id};
    uint32_t parent = item->parent_id();
    bool reaches = false;
    while (true) {
      if (parent == kRootGroupId || parent == kRootFilterId || reaching.count(parent) != 0) {
        reaches = true;
        break;
      }
      ItemPtr up = FindItem(parent);
      if (!up || !up->is_group() || !path.insert(parent).second) break;
      parent = up->parent_id();
    }
    if (reaches) reaching.insert(path.begin(), path.end());
    reaching.insert(id);  // as it is, or moved to its root below
    ItemPtr parentItem = FindItem(item->parent_id());
    const bool listed = parentItem && parentItem->is_group() && parentItem->as_group()->get_childs().Contains(id);
    if (reaches && listed) continue;

    const uint32_t root = item->is_filter() ? kRootFilterId : kRootGroupId;
    if (parentItem && parentItem->is_group()) parentItem->OnDeleteItem(id);
    item->set_parent_id(root);
    FindItem(root)->as_group()->OnNewChild(id);
    LogMessage(std_error::SEVERITY_WARNING, 0,
               bastrel::Format("Item %u had no place in the tree; it was moved to \"%s\".", id,
                               FindItem(root)->name().c_str()),
               0, id);
    ++moved;
  }
  return moved;
}

// ---- look-ups ---------------------------------------------------------------------------------

ItemPtr GlobalManager::GetItem(uint32_t id) const { return FindItem(id); }

IProtoItem* GlobalManager::GetProto(uint32_t id) const {
  ItemPtr item = FindItem(id);
  if (!item) throw std_error::InternalError("GlobalManager::GetProto - item not found");
  IProtoItem* proto = item->as_proto();
  if (proto == nullptr) throw std_error::InternalError("GlobalManager::GetProto - item is not check");
  return proto;
}

IGroupItem* GlobalManager::GetGroup(uint32_t id) const {
  ItemPtr item = FindItem(id);
  if (!item) throw std_error::InternalError("GlobalManager::GetGroup - item not found");
  IGroupItem* group = item->as_group();
  if (group == nullptr) throw std_error::InternalError("GlobalManager::GetGroup - item is not group");
  return group;
}

ItemPtr GlobalManager::TopItem() const {
  std::lock_guard<std::mutex> guard(mapLock_);
  return rootGroup_;
}

ItemPtr GlobalManager::TopFilterItem() const {
  std::lock_guard<std::mutex> guard(mapLock_);
  return rootFilter_;
}

unsigned GlobalManager::GetCount() const {
  std::lock_guard<std::mutex> guard(mapLock_);
  return static_cast<unsigned>(items_.size());
}

unsigned GlobalManager::GetTypeCount(ObjectType type) const {
  std::lock_guard<std::mutex> guard(mapLock_);
  unsigned count = 0;
  for (const auto& entry : items_) {
    if (entry.second->type_id() == type) ++count;
  }
  return count;
}

ObjectStatus GlobalManager::GetStatus(uint32_t id, bool persistent) const {
  ItemPtr item = FindItem(id);
  IProtoItem* proto = item ? item->as_proto() : nullptr;
  if (proto == nullptr) return osNotChecked;
  return persistent ? proto->persistent_status() : proto->status();
}

ObjectState GlobalManager::GetState(uint32_t id) const {
  ItemPtr item = FindItem(id);
  IProtoItem* proto = item ? item->as_proto() : nullptr;
  return proto != nullptr ? proto->state() : stStopped;
}

bool GlobalManager::GetEditMode(uint32_t id) const {
  ItemPtr item = FindItem(id);
  if (!item) return true;
  IProtoItem* proto = item->as_proto();
  return proto != nullptr && proto->IsEditMode();
}

std::string GlobalManager::GetItemPath(uint32_t id) const {
  ItemPtr item = FindItem(id);
  if (!item) return {};
  // Names are gathered upwards and joined once: a path as deep as the tree
  // costs its length, not its length times its depth.
  std::vector<std::string> names{item->name()};
  std::set<uint32_t> seen{id};
  uint32_t parent = item->parent_id();
  while (parent != kNoParent && seen.insert(parent).second) {
    ItemPtr up = FindItem(parent);
    if (!up) break;
    names.push_back(up->name());
    parent = up->parent_id();
  }
  std::string path;
  for (auto name = names.rbegin(); name != names.rend(); ++name) {
    if (!path.empty() || name != names.rbegin()) path += '\\';
    path += *name;
  }
  return path;
}

// ---- merge ------------------------------------------------------------------------------------

void GlobalManager::Merge(GlobalManager& other) {
  if (&other == this) return;
  ManagerLock lock(*this);
  std::map<uint32_t, uint32_t> ids;
  std::set<uint32_t> visited;
  // Depth first in child order on a stack of its own: a source tree of any
  // depth merges.
  struct Frame {
    ItemPtr destination;
    ChildList children;
    size_t next = 0;
  };
  std::vector<Frame> stack;
  auto open = [&](const ItemPtr& destination, const ItemPtr& source) {
    if (!destination || !source || !destination->is_group() || !source->is_group()) return;
    if (!visited.insert(source->id()).second) return;
    stack.push_back({destination, source->as_group()->get_childs(), 0});
  };
  open(TopItem(), other.TopItem());
  while (!stack.empty()) {
    Frame& frame = stack.back();
    if (frame.next == frame.children.ids().size()) {
      stack.pop_back();
      continue;
    }
    const uint32_t childId = frame.children.ids()[frame.next++];
    const ItemPtr destination = frame.destination;
    ItemPtr child = other.GetItem(childId);
    if (!child) continue;
    if (child->is_group() && !child->is_filter()) {
      open(MergeGroup(destination, child->as_group()->get_name()), child);
    } else if (child->is_proto()) {
      MergeCheck(destination, childId, child, ids, other);
    }
  }
}

ItemPtr GlobalManager::MergeGroup(const ItemPtr& destination, const std::string& name) {
  for (uint32_t id : destination->as_group()->get_childs()) {
    ItemPtr candidate = FindItem(id);
    if (candidate && candidate->is_group() && !candidate->is_filter() && candidate->as_group()->get_name() == name) {
      return candidate;
    }
  }
  ItemPtr match = FindItem(NewItem(destination->id(), otGroup));
  match->as_group()->put_name(name);
  return match;
}

void GlobalManager::MergeCheck(const ItemPtr& destination, uint32_t childId, const ItemPtr& child,
                               std::map<uint32_t, uint32_t>& ids, GlobalManager& other) {
  IProtoItem& from = *child->as_proto();
  uint32_t id = 0;
  if (auto found = ids.find(childId); found != ids.end() && found->second != 0) {
    id = found->second;
    Move(destination->id(), id);
  } else {
    id = NewItem(destination->id(), child->type_id());
    ids[childId] = id;
  }
  IProtoItem* proto = GetProto(id);
  proto->UpdateFrom(from);
  proto->SetAlerts(from.GetAlerts());
  id_collection depsOk;
  id_collection depsFail;
  DoCopyDeps(depsOk, from.GetDepsOk(), ids, other);
  DoCopyDeps(depsFail, from.GetDepsFail(), ids, other);
  proto->SetDepsOk(depsOk);
  proto->SetDepsFail(depsFail);
  const ObjectState state = from.state();
  if (state == stStarted || state == stScheduled) {
    try {
      proto->Start();
    } catch (const std_error::Error& error) {
      LogError(error, id);
    }
  }
}

void GlobalManager::DoCopyDeps(id_collection& out, const id_collection& source, std::map<uint32_t, uint32_t>& ids,
                               GlobalManager& other) {
  for (const auto& entry : source) {
    const uint32_t sourceId = entry.first;
    if (auto found = ids.find(sourceId); found != ids.end()) {
      if (found->second != 0) out.Insert(found->second);
      continue;
    }
    ItemPtr item = other.GetItem(sourceId);
    if (!item || !item->is_proto()) {
      ids[sourceId] = 0;
      continue;
    }
    const uint32_t id = NewItem(kRootGroupId, item->type_id());
    ids[sourceId] = id;
    out.Insert(id);
  }
}

// ---- passive mode, initial update, termination ----------------------------------------------

void GlobalManager::SetPassiveMode(bool passive) {
  const bool was = passive_.exchange(passive);
  if (was == passive) return;
  if (was) runner_->KillTimer(CCheckRunner::kPoolTimer);
}

void GlobalManager::FireInitialUpdate() { InitialUpdate(*this).Step(std::chrono::steady_clock::time_point::max()); }

GlobalManager::InitialUpdate::InitialUpdate(GlobalManager& manager) : manager_(manager) {
  ManagerLock lock(manager_);
  manager_.runner_->SetTimer(CCheckRunner::kPoolTimer, 1000);
  std::lock_guard<std::mutex> guard(manager_.mapLock_);
  manager_.items_.ForEach([&](uint32_t, ItemPtr& item) { items_.push_back(item); });
  ++manager_.initialUpdates_;
}

GlobalManager::InitialUpdate::~InitialUpdate() { --manager_.initialUpdates_; }

bool GlobalManager::InitialUpdate::Step(std::chrono::steady_clock::time_point until) {
  ManagerLock lock(manager_);
  // Checks that cannot start all fail alike once the system lets no more
  // workers be made: each text is logged for the first few checks and then
  // counted, not written 100,000 times. Each check keeps it as its own
  // "Last Error".
  while (next_ < items_.size()) {
    const ItemPtr& item = items_[next_++];
    if (!item->IsAttached()) continue;
    const uint32_t id = item->id();
    try {
      item->OnInitialUpdate();
    } catch (const std_error::Error& error) {
      const std::string text = error.Message();
      auto seen =
          std::find_if(failures_.begin(), failures_.end(), [&](const auto& entry) { return entry.first == text; });
      if (seen == failures_.end()) seen = failures_.insert(failures_.end(), {text, 0});
      if (++seen->second <= kStartFailuresLogged) manager_.LogError(error, id);
    }
    if (next_ < items_.size() && std::chrono::steady_clock::now() >= until) return false;
  }
  for (const auto& [text, count] : failures_) {
    if (count <= kStartFailuresLogged) continue;
    manager_.LogMessage(std_error::SEVERITY_ERROR, 0,
                        bastrel::Format("%zu more checks failed to start alike (each one's Last Error says so): %s",
                                        count - kStartFailuresLogged, text.c_str()),
                        0, 0);
  }
  failures_.clear();
  // The items are let go here: a dropped document's are not kept alive.
  items_.clear();
  next_ = 0;
  return true;
}

void GlobalManager::BeginTerminate() {
  terminated_.store(true);
  DestroySinkWnd();
}

int GlobalManager::IsTerminating() const { return terminated_.load() || resetting_.load() > 0 ? 1 : 0; }

void GlobalManager::ContinueTerminate() {
  if (!IsLockedByCurrentThread()) StopSubtree(kRootGroupId);
  ManagerLock lock(*this);
  if (ItemPtr root = TopItem()) {
    root->as_group()->put_RecursiveStop4191(true);
    root->Stop();
  }
}

void GlobalManager::EndTerminate() {
  std::vector<ItemPtr> removed;
  {
    ManagerLock lock(*this);
    std::lock_guard<std::mutex> guard(mapLock_);
    items_.ForEach([&](uint32_t, ItemPtr& item) { removed.push_back(item); });
    RemoveAllFromMap();
  }
  for (const ItemPtr& item : removed) item->SetAttached(false);
}

void GlobalManager::Terminate() {
  BeginTerminate();
  ContinueTerminate();
  EndTerminate();
}
