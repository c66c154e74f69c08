// GroupItem: the ordinary folder of the tree, object type 0 "Group".
#pragma once

#include <mutex>

#include "core/model/item.h"

// Record layout, in order: the item record (u32 id, u32 parent id); the
// property bag; the group's name; the child ids (u32 count, count x u32, in
// child order).
class GroupItem : public ICommonItem, public IGroupItem, public virtual _data::PersistentData {
 public:
  explicit GroupItem(GlobalManager& manager);

  void OnInitialUpdate() override {}
  // The parent id and the child list follow a renumbered item.
  void OnIdChange(uint32_t oldId, uint32_t newId) override;
  // Its own id: stops and deletes its children through the container;
  // another id: drops it from the children.
  void OnDeleteItem(uint32_t id) override;
  // "RecursiveStart" / "RecursiveStop" decide whether sub-groups follow.
  void Start() override;
  void Stop() override;
  void Hold(bool /*on*/) override {}
  bool OnProperties(void* /*parent*/, bool /*newItem*/, bool /*hostFlag*/) override { return true; }
  ObjectType type_id() const override { return otGroup; }
  IGroupItem* as_group() const override { return const_cast<GroupItem*>(this); }
  std::string name() const override { return get_name(); }

  ChildList get_childs() const override;
  ItemPtr operator[](uint32_t id) const override;
  uint32_t NewItem(ObjectType type) override;
  void CopyFrom(uint32_t source, bool recursive) override;
  std::string type() const override { return "Group"; }
  void OnNewChild(uint32_t id) override;

  void Load(_data::Archive& archive) override;
  void Save(_data::Archive& archive) const override;

 private:
  uint32_t GroupId() const override { return id(); }

  mutable std::mutex childLock_;
  ChildList children_;
};
