/*
 * Implements what items share: the id record, the ordered child list, and the walk over a group's
 * subtree. Starting, stopping and XML export all run on WalkBelow and differ in the callbacks,
 * which decide whether a sub-group is entered. The walk works on copies of the child lists and
 * resolves each id only when it is reached, so an id that no longer resolves is passed over.
 */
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

void IBaseItem::OnDeleteItems(const std::vector<uint32_t>& ids, const std::set<uint32_t>&) {
  for (uint32_t id : ids) OnDeleteItem(id);
}

void IBaseItem::Delete() { manager_.DeleteItem(id()); }

void IBaseItem::SaveBaseRecord(_data::Archive& archive) const { archive << id() << parent_id(); }

void IBaseItem::LoadBaseRecord(_data::Archive& archive) {
  const uint32_t id = archive.ReadU32();
  const uint32_t parent = archive.ReadU32();
  // Set only after both reads, so a read that throws leaves the old ids in place.
  set_id(id);
  set_parent_id(parent);
}

// ---- ChildList ------------------------------------------------------------------------------

bool ChildList::Add(uint32_t id) {
  // index_ answers whether an id is held and ids_ keeps the order; both must hold the same ids.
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
  // Without this exit Remove(newId) would take out oldId itself, and the find below would return
  // end().
  if (oldId == newId) return true;
  // Keeps newId from appearing twice. With 5, 7, 9, Replace(5, 9) first drops 9, then writes 9
  // over 5, which gives 9, 7.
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

IGroupItem::IGroupItem(const IGroupItem& other)
    : _data::BaseData(other), _data::GroupData(other), name_(other.get_name()) {}

IGroupItem& IGroupItem::operator=(const IGroupItem& other) {
  if (this != &other) {
    _data::GroupData::operator=(other);
    // get_name returns a copy and releases the other's name lock before put_name takes this one's,
    // so the two name locks are not held together.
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

void IGroupItem::WalkBelow(const WalkEnter& enter, const WalkLeave& leave) const {
  struct Frame {
    ItemPtr group;  // empty for this group
    ChildList children;
    size_t next = 0;
  };
  std::set<uint32_t> entered{GroupId()};
  std::vector<Frame> stack;
  stack.push_back({ItemPtr(), get_childs(), 0});
  while (!stack.empty()) {
    Frame& frame = stack.back();
    if (frame.next == frame.children.ids().size()) {
      // The handle is moved out because pop_back destroys the frame that held it. It is empty for
      // the starting group, so leave is not called for that one.
      ItemPtr done = std::move(frame.group);
      stack.pop_back();
      if (done && leave) leave(done);
      continue;
    }
    // next moves on before enter runs. The frame reference must not be used after the push_back
    // below, which may move the frames.
    const uint32_t id = frame.children.ids()[frame.next++];
    ItemPtr item = (*this)[id];
    if (!item) continue;
    IGroupItem* group = item->as_group();
    // Only groups already entered are barred. One that enter turned down is offered again if
    // another list holds it too.
    if (group != nullptr && entered.count(id) != 0) continue;
    // Taken before the push: a child of the starting group sees one frame and gets level 1, a
    // grandchild gets level 2.
    const size_t level = stack.size();
    if (!enter(item, level) || group == nullptr) continue;
    entered.insert(id);
    ChildList children = group->get_childs();
    stack.push_back({std::move(item), std::move(children), 0});
  }
}

void IGroupItem::StartInternal(bool recursive) {
  WalkBelow([&](const ItemPtr& item, size_t) {
    // A sub-group's own Start is not called, so the flag of the group where the walk began decides
    // for the whole subtree, not the sub-group's "RecursiveStart".
    if (item->as_group() != nullptr) return recursive;
    if (IProtoItem* proto = item->as_proto(); proto != nullptr && proto->get_State4541() == stHold) return false;
    item->Start();
    return false;
  });
}

void IGroupItem::StopInternal(bool recursive) {
  WalkBelow([&](const ItemPtr& item, size_t) {
    if (item->as_group() != nullptr) return recursive;
    // Held checks are stopped as well, unlike in StartInternal, which passes over them.
    item->Stop();
    return false;
  });
}

bool IGroupItem::CheckIsSubgroup(uint32_t id) const {
  ItemPtr item = (*this)[id];
  return item && item->is_group();
}

bool IGroupItem::HasSubGroups() const {
  const ChildList children = get_childs();
  return std::any_of(children.begin(), children.end(), [this](uint32_t id) { return CheckIsSubgroup(id); });
}

namespace {

void SaveGroupHead(_data::XmlSaver& saver, const IGroupItem& group) {
  saver.AddTimeStampNode();
  saver.SetProperty("name", group.get_name());
  // The qualified call writes only the property bag. A virtual call would land in
  // IGroupItem::SaveXML and export the whole subtree from here.
  if (saver.get_SaveGroupPropsPROP_XML_SAVE_GROUP_PROPS()) group._data::BaseData::SaveXML(saver);
}

}  // namespace

void IGroupItem::SaveXML(_data::XmlSaver& saver) const { SaveXML(saver, nullptr); }

void IGroupItem::SaveXML(_data::XmlSaver& saver, const SavePart& part) const {
  SaveGroupHead(saver, *this);
  WalkBelow(
      [&](const ItemPtr& item, size_t level) {
        if (IGroupItem* group = item->as_group()) {
          // Readers and style sheets recurse per level: a deeper group is
          // left out, and the saver says so.
          if (saver.GetDepth() >= _data::kMaxExportDepth) {
            saver.MarkCut();
            return false;
          }
          // Asked before the "Group" node is pushed, since part writes an element of its own in
          // that place.
          if (level == 1 && part && part(item, saver)) return false;
          saver.AddNodePush("Group");
          saver.SetProperty("id", item->id());
          SaveGroupHead(saver, *group);
          // The node stays open so that the children are written into it; the leave callback pops
          // it afterwards. A path that returns false gets no such call and must leave no node
          // open.
          return true;
        }
        if (item->is_proto()) {
          saver.AddNodePush("Check");
          saver.SetProperty("id", item->id());
          item->SaveXML(saver);
          saver.NodePop();
        }
        return false;
      },
      [&](const ItemPtr&) { saver.NodePop(); });
}

void IGroupItem::Save(_data::Archive& archive) const { archive.WriteString(get_name()); }

void IGroupItem::Load(_data::Archive& archive) { put_name(archive.ReadString()); }
