// systemd's manager as this layer uses it: units loaded by name, their
// state, the jobs that start, stop, freeze and thaw them, the list of
// service units and unit files, reloading, and enabling unit files.
#pragma once

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "platform/services/system_bus.h"

namespace services {

// What systemd tells of one unit.
struct UnitState {
  std::string id;  // the unit's name, "sshd.service"
  std::string description;
  std::string loadState;    // loaded, not-found, masked, error, bad-setting
  std::string activeState;  // active, reloading, inactive, failed, activating, deactivating, ...
  std::string subState;
  std::string freezerState;    // running, freezing, frozen, thawing; empty from a systemd without a freezer
  std::string jobType;         // the pending job's type (start, stop, ...); empty when none is queued
  std::string result;          // the service's Result: success, exit-code, signal, timeout, ...
  int32_t execMainStatus = 0;  // the main process's exit status (or signal number)
};

// One service of the list.
struct UnitListEntry {
  std::string id;
  std::string description;  // empty for a unit file systemd has not loaded
  std::string loadState;    // empty for a unit file systemd has not loaded
  std::string activeState;
  std::string freezerState;  // read for active units only
  std::string jobType;
  std::string unitPath;
};

class SystemdManager {
 public:
  explicit SystemdManager(std::shared_ptr<SystemBus> bus) : bus_(std::move(bus)) {}

  // The unit's object path, loading the unit when systemd has not yet; a
  // unit without a file comes back with the load state "not-found".
  std::string LoadUnit(const std::string& unit);
  // The unit's state, read fresh (loads the unit as LoadUnit does).
  UnitState GetState(const std::string& unit);

  // Queue a job for the unit (mode "replace"); they return once queued.
  void StartUnit(const std::string& unit);
  void StopUnit(const std::string& unit);
  // Pause and continue: the cgroup freezer. They return once done.
  void FreezeUnit(const std::string& unit);
  void ThawUnit(const std::string& unit);

  // The loaded service units (units without a file left out), then the
  // service unit files systemd has not loaded (templates left out), sorted
  // by name.
  std::vector<UnitListEntry> ListServices();

  // Re-reads every unit file (daemon-reload); returns when done.
  void Reload();
  void EnableUnitFiles(const std::vector<std::string>& units);
  void DisableUnitFiles(const std::vector<std::string>& units);

 private:
  void CallUnitMethod(const char* method, const std::string& unit, bool withMode);

  std::shared_ptr<SystemBus> bus_;
};

}  // namespace services
