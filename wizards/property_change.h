// The work behind the Change Properties wizard: the properties that every
// chosen check (or every chosen alert) has, the user's changes to them with
// one step of Undo, and writing the changes into the items.
//
// An item is named by a 64-bit key: the parent's id in the high half and
// the leaf's in the low half (a check's id under its group; in alert mode
// an alert's index under its check's id), so ids of any size can be chosen.
#pragma once

#include <atomic>
#include <cstdint>
#include <map>
#include <memory>
#include <vector>

#include "core/model/base_data.h"

class AlertManager;
class GlobalManager;

namespace fennick {

enum class ChangeMode { kChecks = 0, kAlerts = 1 };

constexpr uint64_t SelectionKey(uint32_t parent, uint32_t leaf) { return (uint64_t{parent} << 32) | leaf; }
constexpr uint32_t KeyParent(uint64_t key) { return static_cast<uint32_t>(key >> 32); }
constexpr uint32_t KeyLeaf(uint64_t key) { return static_cast<uint32_t>(key); }

class CommonProperties {
 public:
  // The properties every item of keys has with the same kind of value,
  // with the first item's values; keys that lead to no check (a group) or
  // no alert are left out. "Same" tells whether all items agree.
  void Build(const GlobalManager& manager, ChangeMode mode, const std::vector<uint64_t>& keys);

  const _data::BaseData& Bag() const { return bag_; }
  bool Same(uint32_t id) const;
  bool Changed(uint32_t id) const;
  bool AnyChanged() const;

  // The user's new value for one property of the bag (a number or a text).
  void Change(const _data::NumberProperty& value);
  void Change(uint32_t id, const _data::StringProperty& value);
  // Puts the property back as it was before the user first changed it and
  // marks it unchanged: what the list then shows is what Finish writes
  // (nothing). Nothing happens for a property that is not changed.
  void Undo(uint32_t id);

  // Writes the changed properties into every item of keys that still
  // exists, each check under its property lock (an alert under its check's),
  // and returns the number written; written counts as it goes.
  int Apply(GlobalManager& manager, ChangeMode mode, const std::vector<uint64_t>& keys,
            std::atomic<int>* written = nullptr) const;

 private:
  struct State {
    bool changed = false;
    bool same = true;
    // The property before the user's first change.
    std::unique_ptr<_data::BaseData> before;
  };
  void Remember(uint32_t id);

  _data::BaseData bag_;
  std::map<uint32_t, State> states_;
};

// Deletes the alerts keys name (check id, alert index), each check's from
// the last place to the first so that no deletion moves an alert still to
// be deleted, under the check's property lock. Keys whose check is gone,
// or whose parent is no check, are skipped. Returns the number deleted.
int RemoveAlerts(GlobalManager& manager, const std::vector<uint64_t>& keys);

// Appends copies of alerts to every check keys name (group id, check id),
// each under its property lock, once per check however often it is named.
// Keys whose leaf is a group or gone are skipped. Returns the number of
// checks that took alerts (0 when alerts is empty).
int AddAlerts(GlobalManager& manager, const std::vector<uint64_t>& keys, const AlertManager& alerts);

}  // namespace fennick
