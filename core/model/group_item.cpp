/*
 * Links a folder's own child list to the container that holds the items: starting, stopping,
 * deleting, creating and copying children all go through ids the container resolves. childLock_ is
 * held only for work on the list itself, so no container call is made under it. Save and Load go
 * through the same four parts in the same order, and a change to one needs the matching change in
 * the other.
 */
#include "core/model/group_item.h"

#include "core/model/archive.h"
#include "core/model/global_manager.h"

GroupItem::GroupItem(GlobalManager& manager) : ICommonItem(manager) {}

void GroupItem::OnIdChange(uint32_t oldId, uint32_t newId) {
  IBaseItem::OnIdChange(oldId, newId);
  std::lock_guard<std::mutex> guard(childLock_);
  children_.Replace(oldId, newId);
}

void GroupItem::OnDeleteItem(uint32_t id) {
  try {
    if (id != this->id()) {
      std::lock_guard<std::mutex> guard(childLock_);
      children_.Remove(id);
      return;
    }
    Stop();
    // get_childs returns a copy, so the loop stays valid when a deletion takes an id out of
    // children_.
    for (uint32_t child : get_childs()) GetManager().DeleteItem(child);
  } catch (std_error::Error& error) {
    error.Clarify("Failed to delete group.");
    throw;
  }
}

void GroupItem::Start() { StartInternal(get_RecursiveStart4190()); }

void GroupItem::Stop() { StopInternal(get_RecursiveStop4191()); }

ChildList GroupItem::get_childs() const {
  std::lock_guard<std::mutex> guard(childLock_);
  return children_;
}

ItemPtr GroupItem::operator[](uint32_t id) const { return GetManager().GetItem(id); }

uint32_t GroupItem::NewItem(ObjectType type) { return GetManager().NewItem(id(), type); }

void GroupItem::CopyFrom(uint32_t source, bool recursive) { GetManager().CopyChildren(id(), source, recursive); }

void GroupItem::OnNewChild(uint32_t id) {
  std::lock_guard<std::mutex> guard(childLock_);
  children_.Add(id);
}

void GroupItem::Save(_data::Archive& archive) const {
  SaveBaseRecord(archive);
  SaveProperties(archive);
  IGroupItem::Save(archive);
  get_childs().Save(archive);
}

void GroupItem::Load(_data::Archive& archive) {
  LoadBaseRecord(archive);
  LoadProperties(archive);
  IGroupItem::Load(archive);
  // Read into a local list without the lock: a read that throws leaves children_ as it was.
  ChildList children;
  children.Load(archive);
  std::lock_guard<std::mutex> guard(childLock_);
  children_ = std::move(children);
}
