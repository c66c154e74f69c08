#include "core/model/filter_item.h"

#include "core/model/archive.h"
#include "core/model/global_manager.h"

IFilterItem::IFilterItem() {
  _data::NumberProperty& group = RegisterNumber("Filter GroupID", IDP_FILTER_GROUPID, _data::ptLong, false);
  group.value.Set<int32_t>(-1);
  RegisterBool("Filter Recursive", IDP_FILTER_RECURSIVE);
  RegisterBool("Filter Hidden", IDP_FILTER_HIDDEN);
  RegisterBool("Filter ReadOnly", IDP_FILTER_READONLY);
  RegisterBool("Filter Permanent", IDP_FILTER_PERMANENT);
  RegisterBool("Filter Top", IDP_FILTER_TOP);
}

FilterItem::FilterItem(GlobalManager& manager) : ICommonItem(manager) {}

void FilterItem::OnDeleteItem(uint32_t id) {
  try {
    if (id != this->id()) {
      bool removed = false;
      {
        std::lock_guard<std::mutex> guard(childLock_);
        removed = children_.Remove(id);
      }
      if (removed) GetManager().Fire_OnFilterItemGone(this->id(), id);
      return;
    }
    for (uint32_t child : get_childs()) {
      ItemPtr item = GetManager().GetItem(child);
      if (item && item->is_filter()) {
        GetManager().DeleteItem(child);
      } else {
        std::lock_guard<std::mutex> guard(childLock_);
        children_.Remove(child);
      }
    }
  } catch (std_error::Error& error) {
    error.Clarify("Failed to delete group.");
    throw;
  }
}

ChildList FilterItem::get_childs() const {
  std::lock_guard<std::mutex> guard(childLock_);
  return children_;
}

ItemPtr FilterItem::operator[](uint32_t id) const { return GetManager().GetItem(id); }

void FilterItem::OnNewChild(uint32_t id) {
  std::lock_guard<std::mutex> guard(childLock_);
  children_.Add(id);
}

void FilterItem::Save(_data::Archive& archive) const {
  SaveBaseRecord(archive);
  SaveProperties(archive);
  IGroupItem::Save(archive);
  SaveProperties(archive);
  archive << static_cast<uint32_t>(0);
  ChildList permanent;
  for (uint32_t child : get_childs()) {
    ItemPtr item = GetManager().GetItem(child);
    if (item && item->is_filter() && item->as_filter()->get_PermanentIDP_FILTER_PERMANENT()) permanent.Add(child);
  }
  permanent.Save(archive);
}

void FilterItem::Load(_data::Archive& archive) {
  LoadBaseRecord(archive);
  LoadProperties(archive);
  IGroupItem::Load(archive);
  LoadProperties(archive);
  if (archive.ReadU32() != 0) throw std_error::Error("Filter conditions cannot be read yet.", 0, std_error::SEVERITY_ERROR);
  ChildList children;
  children.Load(archive);
  put_PermanentIDP_FILTER_PERMANENT(true);
  std::lock_guard<std::mutex> guard(childLock_);
  children_ = std::move(children);
}
