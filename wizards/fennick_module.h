// The library's state that lasts from one wizard to the next while the
// library stays loaded: the scratch manager the Add New Checks wizard
// builds its checks in, the template check, the check type chosen last and
// the machine groups of the first page. The caller's manager is known only
// for the length of one entry-point call.
#pragma once

#include <cstdint>
#include <functional>
#include <memory>
#include <vector>

#include "core/model/object_types.h"
#include "wizards/domain_source.h"
#include "wizards/machine_groups.h"

class AlertManager;
class GlobalManager;
namespace _data {
class BaseData;
}

namespace fennick {

class Module {
 public:
  static Module& Get();

  // The manager of the running entry point; null between calls.
  GlobalManager* Current() const { return current_; }
  // Made on first use, passive: none of its checks ever runs.
  GlobalManager& Scratch();

  // The template check in the scratch manager, 0 for none.
  uint32_t templateId = 0;
  ObjectType checkType = otPing;
  std::vector<MachineGroup> machineGroups;
  // Where the machine-sources step finds domains and their machines (DNS-SD
  // and the hosts file unless replaced).
  std::function<std::shared_ptr<DomainSource>()> domainSource = [] {
    return std::shared_ptr<DomainSource>(MakeDnsSdSource());
  };

  // The Change Properties wizard's choice: checks (0) or alerts (1), the
  // check and alert types taking part, and the chosen items (selection
  // keys, property_change.h).
  int changeMode = 0;
  std::vector<int> checkTypes;
  std::vector<int> alertTypes;
  // The add-ins taking part (registry names, GetAddinList): an add-in check
  // or alert is of a chosen type only when its class is among them.
  std::vector<std::string> checkAddins;
  std::vector<std::string> alertAddins;
  std::vector<uint64_t> selection;

  // The alerts the Add New Alerts wizard appends, kept from one run to the
  // next; they belong to no check. Made on first use.
  AlertManager& NewAlerts();

  // Sets the current manager for the guard's lifetime.
  class CurrentScope {
   public:
    explicit CurrentScope(GlobalManager* manager) { Get().current_ = manager; }
    ~CurrentScope() { Get().current_ = nullptr; }
    CurrentScope(const CurrentScope&) = delete;
    CurrentScope& operator=(const CurrentScope&) = delete;
  };

  // Ends the scratch manager and forgets the template (at unload).
  void Shutdown();
  ~Module();

 private:
  Module() = default;
  GlobalManager* current_ = nullptr;
  std::unique_ptr<GlobalManager> scratch_;
  std::unique_ptr<AlertManager> newAlerts_;
};

// The empty bag the wizard pages copy: they hold their own values, not an
// item's.
_data::BaseData* EmptyBag();

}  // namespace fennick
