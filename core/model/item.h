// The item interfaces: IBaseItem is what every group, check and filter is,
// ICommonItem the type the container hands items out as, IGroupItem the
// interface of groups and filters (the folders of the tree).
//
// Items are owned by their GlobalManager and shared through
// stdl::aptr<ICommonItem>; an item lives until its last handle goes.
#pragma once

#include <atomic>
#include <cstdint>
#include <functional>
#include <mutex>
#include <set>
#include <string>
#include <unordered_set>
#include <vector>

#include "core/model/item_data.h"
#include "core/model/object_types.h"
#include "core/model/serializable.h"
#include "system/aptr.h"

namespace _data {
class XmlSaver;
}

class GlobalManager;
class IGroupItem;
class IProtoItem;
class IFilterItem;

constexpr uint32_t kNoParent = 0xFFFFFFFF;
constexpr uint32_t kRootGroupId = 1;
constexpr uint32_t kRootFilterId = 0xFFFFFFFE;

// The base of every item: its id, its parent's id and the operations through
// which the container, the GUI and the service drive it without knowing its
// kind.
//
// Record layout (little-endian): u32 id, u32 parent id.
//
// Load and Save read and write an item's whole record. They are declared
// here rather than inherited, since every item class is an ISerializable
// through one of its other parts already (a group's IGroupItem, a check's
// statistics), which then dispatches to these same overriders.
class IBaseItem : public virtual _data::TypenameData {
 public:
  explicit IBaseItem(GlobalManager& manager) : manager_(manager) {}
  IBaseItem(const IBaseItem&) = delete;
  IBaseItem& operator=(const IBaseItem&) = delete;
  ~IBaseItem() override = default;

  GlobalManager& GetManager() const { return manager_; }
  uint32_t id() const { return id_.load(std::memory_order_acquire); }
  uint32_t parent_id() const { return parentId_.load(std::memory_order_acquire); }
  // Given by the container.
  void set_id(uint32_t id) { id_.store(id, std::memory_order_release); }
  void set_parent_id(uint32_t id) { parentId_.store(id, std::memory_order_release); }

  // Whether the container holds the item. An item that was deleted (or never
  // stored) fires no events any more: its id may belong to another item soon.
  bool IsAttached() const { return attached_.load(std::memory_order_acquire); }
  void SetAttached(bool attached) { attached_.store(attached, std::memory_order_release); }

  // A number the views keep with the item (its tree node).
  intptr_t GetNodeTag() const { return nodeTag_.load(std::memory_order_relaxed); }
  void SetNodeTag(intptr_t tag) { nodeTag_.store(tag, std::memory_order_relaxed); }

  virtual void OnInitialUpdate() = 0;
  // The parent id follows a renumbered parent.
  virtual void OnIdChange(uint32_t oldId, uint32_t newId);
  virtual void OnDeleteItem(uint32_t id) = 0;
  // Many items go at once (ids, in the order they go; going holds the
  // same): OnDeleteItem for each id the item may refer to. By default
  // every one; checks and filters pass over the ids they do not hold, so
  // that deleting a large group is not told to every item that stays once
  // per item that goes.
  virtual void OnDeleteItems(const std::vector<uint32_t>& ids, const std::set<uint32_t>& going);
  virtual void Start() = 0;
  virtual void Stop() = 0;
  virtual void Hold(bool on) = 0;
  // Opens the item's property sheet; parent is the parent window. True when
  // the user confirmed it.
  virtual bool OnProperties(void* parent, bool newItem, bool hostFlag) = 0;
  virtual bool is_group() const { return as_group() != nullptr; }
  virtual bool is_proto() const { return as_proto() != nullptr; }
  virtual bool is_filter() const { return as_filter() != nullptr; }
  virtual ObjectType type_id() const = 0;
  virtual IGroupItem* as_group() const { return nullptr; }
  virtual IProtoItem* as_proto() const { return nullptr; }
  virtual IFilterItem* as_filter() const { return nullptr; }
  virtual std::string name() const = 0;

  virtual void Load(_data::Archive& archive) = 0;
  virtual void Save(_data::Archive& archive) const = 0;

  // Asks the container to delete this item.
  void Delete();

 protected:
  void SaveBaseRecord(_data::Archive& archive) const;
  void LoadBaseRecord(_data::Archive& archive);

 private:
  GlobalManager& manager_;
  std::atomic<uint32_t> id_{0};
  std::atomic<uint32_t> parentId_{kNoParent};
  std::atomic<bool> attached_{false};
  std::atomic<intptr_t> nodeTag_{0};
};

// The type of every handle the container hands out.
class ICommonItem : public IBaseItem {
 public:
  using IBaseItem::IBaseItem;
};

using ItemPtr = stdl::aptr<ICommonItem>;

// The ids of a group's children in the order they were added, so views, XML
// and exports come out the same every time. An id is held at most once.
//
// Record layout (little-endian): u32 count, then count x u32 id, in list
// order (the same record as an id set, so files read either way).
class ChildList : public ISerializable {
 public:
  ChildList() = default;

  bool Contains(uint32_t id) const { return index_.count(id) != 0; }
  int size() const { return static_cast<int>(ids_.size()); }
  bool empty() const { return ids_.empty(); }
  // Appends id unless it is held; true when it was added.
  bool Add(uint32_t id);
  // True when id was held.
  bool Remove(uint32_t id);
  // Puts newId in oldId's place; a newId already held elsewhere is dropped
  // there first. False when oldId is not held.
  bool Replace(uint32_t oldId, uint32_t newId);
  void Clear();
  const std::vector<uint32_t>& ids() const { return ids_; }
  std::vector<uint32_t>::const_iterator begin() const { return ids_.begin(); }
  std::vector<uint32_t>::const_iterator end() const { return ids_.end(); }

  // A repeated id in a record is kept once. The whole record is read before
  // the list changes.
  void Load(_data::Archive& archive) override;
  void Save(_data::Archive& archive) const override;

 private:
  std::vector<uint32_t> ids_;
  std::unordered_set<uint32_t> index_;
};

// Groups and filters.
//
// Record layout: the name (archive string form).
class IGroupItem : public virtual ISerializable, public virtual _data::GroupData {
 public:
  IGroupItem() = default;
  IGroupItem(const IGroupItem& other);
  IGroupItem& operator=(const IGroupItem& other);
  ~IGroupItem() override = default;

  std::string get_name() const;
  void put_name(const std::string& name);

  // A copy of the child ids, in their order.
  virtual ChildList get_childs() const = 0;
  // The child (or any item) by id through the container; empty when absent.
  virtual ItemPtr operator[](uint32_t id) const = 0;
  // Makes a new child of type and returns its id.
  virtual uint32_t NewItem(ObjectType type) = 0;
  // Copies the children of the group source below this group.
  virtual void CopyFrom(uint32_t source, bool recursive) = 0;
  virtual std::string type() const = 0;
  virtual void OnNewChild(uint32_t id) = 0;

  // Walks the items below this group depth first in child order, with a
  // stack of its own rather than the call stack, so a tree of any depth is
  // walked. enter(item, level) is called for each item found (level 1 for a
  // child of this group); for a group, true walks its children next and then
  // calls leave(item). A group is entered at most once (this one counts as
  // entered), so a damaged tree that loops still ends.
  using WalkEnter = std::function<bool(const ItemPtr& item, size_t level)>;
  using WalkLeave = std::function<void(const ItemPtr& item)>;
  void WalkBelow(const WalkEnter& enter, const WalkLeave& leave = nullptr) const;

  // Starts the children: sub-groups only when recursive (and then their whole
  // subtree), never a held check.
  void StartInternal(bool recursive);
  // Stops the children, sub-groups only when recursive.
  void StopInternal(bool recursive);
  bool HasSubGroups() const;

  // Time stamp, "name", the group's properties when the saver asks for them,
  // then one "Group" or "Check" element per child in child order.
  void SaveXML(_data::XmlSaver& saver) const override;
  // The same, except that a group right below this one for which
  // part(group, saver) returns true has written its own element there and
  // is not walked: an export that makes that part of its page elsewhere.
  using SavePart = std::function<bool(const ItemPtr& group, _data::XmlSaver& saver)>;
  void SaveXML(_data::XmlSaver& saver, const SavePart& part) const;

  void Load(_data::Archive& archive) override;
  void Save(_data::Archive& archive) const override;

 protected:
  bool CheckIsSubgroup(uint32_t id) const;

 private:
  // The id of the item this group is (for the visited sets); kNoParent for a
  // group that is not an item.
  virtual uint32_t GroupId() const = 0;

  mutable std::mutex nameLock_;
  std::string name_;
};
