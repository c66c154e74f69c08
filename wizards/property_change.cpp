/*
 * Works out which properties a set of checks or alerts share, keeps the edits to them, and writes
 * the edits back; it also adds and removes alerts in bulk. Build fills a bag with the common
 * properties and a state for each, Change and Undo edit that bag, and Apply copies only the
 * changed properties into the items. Items are named by 64-bit keys, resolved afresh by each
 * operation, so an item that has gone is skipped. Writers take the check's lock before they touch
 * it or its alerts.
 */
#include "wizards/property_change.h"

#include <set>

#include "core/model/alert_manager.h"
#include "core/model/global_manager.h"
#include "core/model/proto_item.h"

namespace fennick {

namespace {

// The check a key names; null for a group, a filter or an id gone.
IProtoItem* CheckOf(const GlobalManager& manager, ChangeMode mode, uint64_t key) {
  // For checks the leaf half of the key is the check's id. For alerts the parent half is, and the
  // leaf is the alert's place in that check.
  const ItemPtr item = manager.GetItem(mode == ChangeMode::kChecks ? KeyLeaf(key) : KeyParent(key));
  return item ? item->as_proto() : nullptr;
}

// The bag a key names: the check's, or its alert's; null when there is none.
_data::BaseData* BagOf(IProtoItem* check, ChangeMode mode, uint64_t key, stdl::aptr<IAlertItem>& alert) {
  if (check == nullptr) return nullptr;
  if (mode == ChangeMode::kChecks) return check;
  const int index = static_cast<int>(KeyLeaf(key));
  // The leaf is unsigned: 0xFFFFFFFF would turn into index -1 and pass the comparison with the
  // count, so large values are refused first.
  if (KeyLeaf(key) > 0x7FFFFFFFu || index >= check->GetAlerts().GetCount()) return nullptr;
  alert = check->GetAlerts()[index];
  return alert.get();
}

// Copies property id (number or text, as from holds it) into to.
void CopyProperty(const _data::BaseData& from, uint32_t id, _data::BaseData& to) {
  _data::BaseData one;
  one.AssignFrom(from);
  for (const auto& entry : from.GetNumberProps()) {
    if (entry.first != id) one.Remove(entry.first);
  }
  for (const auto& entry : from.GetStringProps()) {
    if (entry.first != id) one.Remove(entry.first);
  }
  to.AppendWith(one);
}

}  // namespace

// Keeps the intersection of the items' properties, with the first item's values. If the first has
// 10=5 and 11=7 and the second has 10=8 and no 11, then 11 is dropped and 10 stays as 5 with same
// set to false.
void CommonProperties::Build(const GlobalManager& manager, ChangeMode mode, const std::vector<uint64_t>& keys) {
  bag_.RemoveAll();
  states_.clear();
  bool first = true;
  for (uint64_t key : keys) {
    stdl::aptr<IAlertItem> alert;
    const _data::BaseData* item = BagOf(CheckOf(manager, mode, key), mode, key, alert);
    if (item == nullptr) continue;
    if (first) {
      bag_.AssignFrom(*item);
      // The bare index is enough to create a default State; an id held as both number and text
      // gets one entry.
      for (const auto& entry : bag_.GetNumberProps()) states_[entry.first];
      for (const auto& entry : bag_.GetStringProps()) states_[entry.first];
      first = false;
      continue;
    }
    for (auto it = states_.begin(); it != states_.end();) {
      const uint32_t id = it->first;
      const uint16_t kind = bag_.TypeOf(id);
      // A property counts as common only if it is stored the same way everywhere, numbers of the
      // same kind included. Otherwise one new value could not suit all items.
      if (item->TypeOf(id) != kind ||
          ((kind & 1) != 0 && item->GetNumberProp(id).kind != bag_.GetNumberProp(id).kind)) {
        bag_.Remove(id);
        bag_.Remove(id);  // both stores when it had both
        it = states_.erase(it);
        continue;
      }
      // Each item is compared with the first one's value, which does not change here; if all equal
      // it, they equal each other.
      if (((kind & 1) != 0 && !(item->GetNumberProp(id) == bag_.GetNumberProp(id))) ||
          ((kind & 2) != 0 && !(item->GetStringProp(id) == bag_.GetStringProp(id)))) {
        it->second.same = false;
      }
      ++it;
    }
  }
}

bool CommonProperties::Same(uint32_t id) const {
  auto found = states_.find(id);
  return found != states_.end() && found->second.same;
}

bool CommonProperties::Changed(uint32_t id) const {
  auto found = states_.find(id);
  return found != states_.end() && found->second.changed;
}

bool CommonProperties::AnyChanged() const {
  for (const auto& entry : states_) {
    if (entry.second.changed) return true;
  }
  return false;
}

// Must run before the edit. The index would create a missing state, so both Change methods check
// the id first. After 5 is changed to 8 and then 9, Undo gives 5.
void CommonProperties::Remember(uint32_t id) {
  State& state = states_[id];
  if (state.changed) return;  // Undo goes back to before the first change
  state.before = std::make_unique<_data::BaseData>();
  CopyProperty(bag_, id, *state.before);
  state.changed = true;
}

void CommonProperties::Change(const _data::NumberProperty& value) {
  if (states_.count(value.id) == 0 || (bag_.TypeOf(value.id) & 1) == 0) return;
  Remember(value.id);
  // Only the value is taken over; the rest of the property stays as the bag has it. Entering the
  // old value still counts as a change, which is how the first item's value can be given to all.
  bag_.EditNumberProp(value.id, [&](_data::NumberProperty& property) { property.value = value.value; });
}

void CommonProperties::Change(uint32_t id, const _data::StringProperty& value) {
  if (states_.count(id) == 0 || (bag_.TypeOf(id) & 2) == 0) return;
  Remember(id);
  bag_.EditStringProp(id, [&](_data::StringProperty& property) { property.value = value.value; });
}

void CommonProperties::Undo(uint32_t id) {
  auto found = states_.find(id);
  if (found == states_.end() || !found->second.changed) return;
  bag_.AppendWith(*found->second.before);
  found->second.before.reset();
  // same is left alone, so a property that differed among the items shows as differing again.
  found->second.changed = false;
}

int CommonProperties::Apply(GlobalManager& manager, ChangeMode mode, const std::vector<uint64_t>& keys,
                            std::atomic<int>* written) const {
  _data::BaseData changes;
  for (const auto& entry : states_) {
    // Unchanged properties stay out of changes, so each item keeps its own values for them.
    if (entry.second.changed) CopyProperty(bag_, entry.first, changes);
  }
  int count = 0;
  for (uint64_t key : keys) {
    IProtoItem* check = CheckOf(manager, mode, key);
    if (check == nullptr) continue;
    // Locked before BagOf, so the alert's place is looked up under the lock. In alert mode a check
    // with three chosen alerts is locked, and counted, three times.
    stdl::aptr<IProtoItem::PropertyLock> lock = check->OnPropChange();
    lock->lock();
    stdl::aptr<IAlertItem> alert;
    _data::BaseData* item = BagOf(check, mode, key, alert);
    if (item == nullptr) continue;
    if (mode == ChangeMode::kChecks) {
      check->UpdateFrom(changes);
    } else {
      item->UpdateFrom(changes);
    }
    ++count;
    if (written != nullptr) written->store(count);
  }
  return count;
}

int RemoveAlerts(GlobalManager& manager, const std::vector<uint64_t>& keys) {
  // Places are sorted from high to low because a deletion shifts those after it. To remove 1 and
  // 3, 3 goes first; the other way round, 3 would by then be the former 4. The set also drops
  // duplicate keys, which would delete a second alert.
  std::map<uint32_t, std::set<uint32_t, std::greater<>>> byCheck;
  for (uint64_t key : keys) byCheck[KeyParent(key)].insert(KeyLeaf(key));
  int removed = 0;
  for (const auto& [id, places] : byCheck) {
    // Only the parent half matters to CheckOf in this mode, so the leaf can be 0.
    IProtoItem* check = CheckOf(manager, ChangeMode::kAlerts, SelectionKey(id, 0));
    if (check == nullptr) continue;
    stdl::aptr<IProtoItem::PropertyLock> lock = check->OnPropChange();
    lock->lock();
    AlertManager& alerts = check->GetAlerts();
    for (uint32_t place : places) {
      if (place >= static_cast<uint32_t>(alerts.GetCount())) continue;
      alerts.DeleteAt(static_cast<int>(place));
      ++removed;
    }
  }
  return removed;
}

int AddAlerts(GlobalManager& manager, const std::vector<uint64_t>& keys, const AlertManager& alerts) {
  if (alerts.GetCount() == 0) return 0;
  std::set<uint32_t> done;
  int changed = 0;
  for (uint64_t key : keys) {
    IProtoItem* check = CheckOf(manager, ChangeMode::kChecks, key);
    // A check named by several keys gets the alerts once. The result counts checks, not alerts:
    // two alerts added to three checks give 3.
    if (check == nullptr || !done.insert(check->id()).second) continue;
    stdl::aptr<IProtoItem::PropertyLock> lock = check->OnPropChange();
    lock->lock();
    check->GetAlerts().Add(alerts);
    ++changed;
  }
  return changed;
}

}  // namespace fennick
