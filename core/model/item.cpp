#include "core/model/item.h"

#include <algorithm>

#include "core/model/archive.h"
#include "core/model/global_manager.h"
#include "core/model/proto_item.h"
#include "core/model/xml_saver.h"

// ---- IBaseItem ------------------------------------------------------------------------------

void IBaseItem::OnIdChange(uint32_t oldId, uint32_t newId) {
  if (parent_id() == oldId) set_parent_id(newId);
}

void IBaseItem::Delete() { manager_.DeleteItem(id()); }

void IBaseItem::SaveBaseRecord(_data::Archive& archive) const { archive << id() << parent_id(); }

void IBaseItem::LoadBaseRecord(_data::Archive& archive) {
  const uint32_t id = archive.ReadU32();
  const uint32_t parent = archive.ReadU32();
  set_id(id);
  set_parent_id(parent);
}

// ---- ChildList ------------------------------------------------------------------------------

bool ChildList::Add(uint32_t id) {
  if (!index_.insert(id).second) return false;
  ids_.push_back(id);
  return true;
}

bool ChildList::Remove(uint32_t id) {
  if (index_.erase(id) == 0) return false;
  ids_.erase(std::find(ids_.begin(), ids_.end(), id));
  return true;
}

bool ChildList::Replace(uint32_t oldId, uint32_t newId) {
  if (!Contains(oldId)) return false;
  if (oldId == newId) return true;
  Remove(newId);
  *std::find(ids_.begin(), ids_.end(), oldId) = newId;
  index_.erase(oldId);
  index_.insert(newId);
  return true;
}

void ChildList::Clear() {
  ids_.clear();
  index_.clear();
}

void ChildList::Save(_data::Archive& archive) const {
  archive << static_cast<uint32_t>(ids_.size());
  for (uint32_t id : ids_) archive << id;
}

void ChildList::Load(_data::Archive& archive) {
  const uint32_t count = archive.ReadU32();
  archive.CheckCount(count, sizeof(uint32_t));
  ChildList loaded;
  for (uint32_t i = 0; i < count; ++i) loaded.Add(archive.ReadU32());
  *this = std::move(loaded);
}

// ---- IGroupItem -----------------------------------------------------------------------------

IGroupItem::IGroupItem(const IGroupItem& other) : _data::BaseData(other), _data::GroupData(other), name_(other.get_name()) {}

IGroupItem& IGroupItem::operator=(const IGroupItem& other) {
  if (this != &other) {
    _data::GroupData::operator=(other);
    put_name(other.get_name());
  }
  return *this;
}

std::string IGroupItem::get_name() const {
  std::lock_guard<std::mutex> guard(nameLock_);
  return name_;
}

void IGroupItem::put_name(const std::string& name) {
  std::lock_guard<std::mutex> guard(nameLock_);
  name_ = name;
}

void IGroupItem::StartInternal(bool recursive) {
  std::set<uint32_t> visited;
  StartBounded(recursive, visited);
}

void IGroupItem::StopInternal(bool recursive) {
  std::set<uint32_t> visited;
  StopBounded(recursive, visited);
}

void IGroupItem::StartBounded(bool recursive, std::set<uint32_t>& visited) {
  visited.insert(GroupId());
  for (uint32_t id : get_childs()) DoStartChild(id, recursive, visited);
}

void IGroupItem::StopBounded(bool recursive, std::set<uint32_t>& visited) {
  visited.insert(GroupId());
  for (uint32_t id : get_childs()) DoStopChild(id, recursive, visited);
}

void IGroupItem::DoStartChild(uint32_t id, bool recursive, std::set<uint32_t>& visited) {
  ItemPtr item = (*this)[id];
  if (!item) return;
  if (IGroupItem* group = item->as_group()) {
    if (recursive && visited.count(id) == 0) group->StartBounded(true, visited);
    return;
  }
  if (IProtoItem* proto = item->as_proto(); proto != nullptr && proto->get_State4541() == stHold) return;
  item->Start();
}

void IGroupItem::DoStopChild(uint32_t id, bool recursive, std::set<uint32_t>& visited) {
  ItemPtr item = (*this)[id];
  if (!item) return;
  if (IGroupItem* group = item->as_group()) {
    if (recursive && visited.count(id) == 0) group->StopBounded(true, visited);
    return;
  }
  item->Stop();
}

bool IGroupItem::CheckIsSubgroup(uint32_t id) const {
  ItemPtr item = (*this)[id];
  return item && item->is_group();
}

bool IGroupItem::HasSubGroups() const {
  const ChildList children = get_childs();
  return std::any_of(children.begin(), children.end(), [this](uint32_t id) { return CheckIsSubgroup(id); });
}

void IGroupItem::SaveXML(_data::XmlSaver& saver) const {
  std::set<uint32_t> visited;
  SaveXMLBounded(saver, visited);
}

void IGroupItem::SaveXMLBounded(_data::XmlSaver& saver, std::set<uint32_t>& visited) const {
  visited.insert(GroupId());
  saver.AddTimeStampNode();
  saver.SetProperty("name", get_name());
  if (saver.get_SaveGroupPropsPROP_XML_SAVE_GROUP_PROPS()) _data::BaseData::SaveXML(saver);
  for (uint32_t id : get_childs()) {
    ItemPtr item = (*this)[id];
    if (!item) continue;
    if (IGroupItem* group = item->as_group()) {
      if (visited.count(id) != 0) continue;
      saver.AddNodePush("Group");
      saver.SetProperty("id", id);
      group->SaveXMLBounded(saver, visited);
      saver.NodePop();
    } else if (item->is_proto()) {
      saver.AddNodePush("Check");
      saver.SetProperty("id", id);
      item->SaveXML(saver);
      saver.NodePop();
    }
  }
}

void IGroupItem::Save(_data::Archive& archive) const { archive.WriteString(get_name()); }

void IGroupItem::Load(_data::Archive& archive) { put_name(archive.ReadString()); }
