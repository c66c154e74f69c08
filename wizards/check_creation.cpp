#include "wizards/check_creation.h"

#include <unordered_map>

#include "core/model/global_manager.h"
#include "core/model/group_item.h"
#include "core/model/proto_item.h"
#include "system/error.h"

namespace fennick {

namespace {

// What a check changes by running or by the user's description: not part of
// what makes two checks the same.
_data::Collection<uint32_t> RunTimeProperties() {
  _data::Collection<uint32_t> excluded;
  for (uint32_t id : {_data::IDP_DESCRIPTION, 4125u /* last error */, 4401u /* statistics saved */, 4540u /* status */,
                      4541u /* state */, 4542u /* persistent status */}) {
    excluded.add(id, id);
  }
  return excluded;
}

// The checks of the top-level group named name in manager, by address (a
// group of thousands is searched once per machine).
using ChecksByAddress = std::unordered_multimap<std::string, ItemPtr>;

ChecksByAddress ChecksOfGroup(const GlobalManager& manager, const std::string& name) {
  ChecksByAddress checks;
  const ItemPtr top = manager.TopItem();
  if (!top || top->as_group() == nullptr) return checks;
  for (uint32_t id : top->as_group()->get_childs()) {
    const ItemPtr group = manager.GetItem(id);
    if (!group || !group->is_group() || group->is_filter() || group->as_group()->get_name() != name) continue;
    for (uint32_t child : group->as_group()->get_childs()) {
      ItemPtr check = manager.GetItem(child);
      if (check && check->is_proto()) checks.emplace(check->as_proto()->get_Address4120(), check);
    }
    break;  // the merge joins the first of that name
  }
  return checks;
}

bool AlreadyThere(const ChecksByAddress& existing, const IProtoItem& candidate) {
  static const _data::Collection<uint32_t> excluded = RunTimeProperties();
  const auto [begin, end] = existing.equal_range(candidate.get_Address4120());
  for (auto it = begin; it != end; ++it) {
    const IProtoItem* check = it->second->as_proto();
    if (check->type_id() == candidate.type_id() && candidate.IsEqual(*check, excluded)) return true;
  }
  return false;
}

// Every item of scratch but the template goes.
void EmptyScratch(GlobalManager& scratch, uint32_t templateId) {
  const ItemPtr top = scratch.TopItem();
  if (!top || top->as_group() == nullptr) return;
  const ChildList children = top->as_group()->get_childs();
  for (uint32_t id : children.ids()) {
    if (id != templateId) scratch.DeleteItem(id);
  }
}

}  // namespace

void SetMachine(GlobalManager& manager, uint32_t check, const MachineEntry& machine) {
  IProtoItem* proto = manager.GetProto(check);
  if (proto->get_Address4120() != machine.address) proto->put_Address4120(machine.address);
  if (proto->get_Description4121() != machine.description) proto->put_Description4121(machine.description);
}

CreationResult CreateChecks(GlobalManager& scratch, GlobalManager& destination, uint32_t templateId,
                            const std::vector<MachineGroup>& groups, std::atomic<int>* created) {
  CreationResult result;
  EmptyScratch(scratch, templateId);
  const uint32_t root = scratch.TopItem()->id();
  // A template the user asked to start ("Start check on creation") makes
  // copies that the merge starts in the document, as a new check is started
  // when its dialog closes. The copy does not take the template's run state.
  const ObjectState state = scratch.GetItem(templateId) ? scratch.GetProto(templateId)->state() : stStopped;
  const bool start = state == stStarted || state == stScheduled;
  for (const MachineGroup& machines : groups) {
    uint32_t group = 0;
    try {
      group = scratch.NewItem(root, otGroup);
      scratch.GetGroup(group)->put_name(machines.name);
    } catch (const std_error::Error& error) {
      result.errors.push_back(machines.name + ": " + error.Message());
      continue;
    }
    const ChecksByAddress existing = ChecksOfGroup(destination, machines.name);
    for (const MachineEntry& machine : machines.machines) {
      try {
        const uint32_t check = scratch.Copy(group, templateId, true);
        SetMachine(scratch, check, machine);
        if (AlreadyThere(existing, *scratch.GetProto(check))) {
          scratch.DeleteItem(check);
          ++result.skipped;
          continue;
        }
        // In scratch this only records the state; nothing runs there.
        if (start) scratch.GetProto(check)->Start();
        ++result.created;
        if (created != nullptr) created->store(result.created);
      } catch (const std_error::Error& error) {
        result.errors.push_back(machine.address + ": " + error.Message());
      }
    }
  }
  const unsigned before = destination.GetCount();
  // The template is not one of the new checks.
  scratch.DeleteItem(templateId);
  try {
    destination.Merge(scratch);
  } catch (const std_error::Error& error) {
    result.errors.push_back(error.Message());
  }
  result.changed = destination.GetCount() != before;
  // The merge copies: what stayed in scratch must not be merged again.
  EmptyScratch(scratch, 0);
  return result;
}

}  // namespace fennick
