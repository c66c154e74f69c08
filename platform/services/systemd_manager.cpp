/*
 * Talks to systemd's manager object over D-Bus, on one bus connection shared through bus_. The
 * calls made here run under the bus lock; a failed call is reported through FailFromBus with a
 * text naming the action, and a failure to build or parse a message goes to CheckMessage. Reading
 * a unit takes two stages: its name is turned into an object path, then properties are read at
 * that path. The service list merges the loaded units with the unit files on disk, and a set of
 * names already seen keeps the second source from repeating the first.
 */
#include "platform/services/systemd_manager.h"

#include <algorithm>
#include <cstring>
#include <set>

namespace services {

namespace {

constexpr const char* kDestination = "org.freedesktop.systemd1";
constexpr const char* kPath = "/org/freedesktop/systemd1";
constexpr const char* kManager = "org.freedesktop.systemd1.Manager";
constexpr const char* kUnit = "org.freedesktop.systemd1.Unit";
constexpr const char* kService = "org.freedesktop.systemd1.Service";
constexpr const char* kJob = "org.freedesktop.systemd1.Job";

// The read cursor must stand on a variant holding a string; another type ends in CheckMessage. The
// text belongs to the message, so it is copied into the returned string.
std::string ReadVariantString(sd_bus_message* m) {
  const char* s = nullptr;
  CheckMessage(sd_bus_message_enter_container(m, 'v', "s"), "unit property");
  CheckMessage(sd_bus_message_read(m, "s", &s), "unit property");
  CheckMessage(sd_bus_message_exit_container(m), "unit property");
  return s ? s : "";
}

// A call with a list of strings, then further plain arguments.
sd_bus_message* NewCall(sd_bus* bus, const char* member) {
  // The new message carries one reference, which passes to the caller; the callers put it into a
  // BusMessage at once so that it is released on every way out.
  sd_bus_message* m = nullptr;
  CheckMessage(sd_bus_message_new_method_call(bus, &m, kDestination, kPath, kManager, member), member);
  return m;
}

// An empty vector still writes an array, of length zero. The D-Bus signature needs the argument to
// be there even when it has nothing to say.
void AppendStrings(sd_bus_message* m, const std::vector<std::string>& strings) {
  CheckMessage(sd_bus_message_open_container(m, 'a', "s"), "string list");
  for (const std::string& s : strings) CheckMessage(sd_bus_message_append(m, "s", s.c_str()), "string list");
  CheckMessage(sd_bus_message_close_container(m), "string list");
}

}  // namespace

std::string SystemdManager::LoadUnit(const std::string& unit) {
  auto lock = bus_->Lock();
  BusError error;
  BusMessage reply;
  const int r = sd_bus_call_method(bus_->Get(), kDestination, kPath, kManager, "LoadUnit", error.get(), reply.out(),
                                   "s", unit.c_str());
  if (r < 0) FailFromBus(error, r, "Loading " + unit);
  // The path points into the reply; the returned std::string copies it before the reply is
  // released.
  const char* path = nullptr;
  CheckMessage(sd_bus_message_read(reply.get(), "o", &path), "LoadUnit");
  return path;
}

UnitState SystemdManager::GetState(const std::string& unit) {
  // LoadUnit takes the bus lock itself and gives it back, so it runs before this method takes its
  // own.
  const std::string path = LoadUnit(unit);
  auto lock = bus_->Lock();
  UnitState state;
  // Kept outside the block because the job is asked for its type only after the property reply has
  // been read to its end.
  uint32_t jobId = 0;
  std::string jobPath;
  {
    BusError error;
    BusMessage reply;
    // GetAll brings the properties of the Unit interface in one reply, so these fields describe
    // the same moment.
    const int r = sd_bus_call_method(bus_->Get(), kDestination, path.c_str(), "org.freedesktop.DBus.Properties",
                                     "GetAll", error.get(), reply.out(), "s", kUnit);
    if (r < 0) FailFromBus(error, r, "Reading the state of " + unit);
    sd_bus_message* m = reply.get();
    CheckMessage(sd_bus_message_enter_container(m, 'a', "{sv}"), "unit properties");
    for (;;) {
      // Entering returns 1 for an entry, 0 at the end of the array and a negative value on
      // failure, so the check comes first and zero then ends the loop.
      int more = sd_bus_message_enter_container(m, 'e', "sv");
      CheckMessage(more, "unit properties");
      if (more == 0) break;
      const char* key = nullptr;
      CheckMessage(sd_bus_message_read(m, "s", &key), "unit properties");
      std::string* text = nullptr;
      if (strcmp(key, "Id") == 0)
        text = &state.id;
      else if (strcmp(key, "Description") == 0)
        text = &state.description;
      else if (strcmp(key, "LoadState") == 0)
        text = &state.loadState;
      else if (strcmp(key, "ActiveState") == 0)
        text = &state.activeState;
      else if (strcmp(key, "SubState") == 0)
        text = &state.subState;
      else if (strcmp(key, "FreezerState") == 0)
        text = &state.freezerState;
      if (text != nullptr) {
        *text = ReadVariantString(m);
      } else if (strcmp(key, "Job") == 0) {
        // The Job property is a pair of id and object path; the id is 0 when no job is queued,
        // which is why jobId is tested below before the path is used.
        const char* p = nullptr;
        CheckMessage(sd_bus_message_enter_container(m, 'v', "(uo)"), "unit job");
        CheckMessage(sd_bus_message_read(m, "(uo)", &jobId, &p), "unit job");
        CheckMessage(sd_bus_message_exit_container(m), "unit job");
        jobPath = p ? p : "";
      } else {
        // A value nobody wants must still be consumed: sd-bus refuses to leave a container that
        // has unread content.
        CheckMessage(sd_bus_message_skip(m, "v"), "unit properties");
      }
      CheckMessage(sd_bus_message_exit_container(m), "unit properties");
    }
    CheckMessage(sd_bus_message_exit_container(m), "unit properties");
  }
  if (state.id.empty()) state.id = unit;
  // For a unit without a file the service properties are not asked for; result, jobType and
  // execMainStatus keep their defaults.
  if (state.loadState == "not-found") return state;

  // These two belong to the Service interface, so the GetAll above did not bring them.
  state.result = bus_->GetString(kDestination, path, kService, "Result");
  state.execMainStatus = bus_->GetInt32(kDestination, path, kService, "ExecMainStatus");
  if (jobId != 0 && !jobPath.empty()) {
    // The job may end between the two reads; then there is none.
    BusError error;
    char* type = nullptr;
    if (sd_bus_get_property_string(bus_->Get(), kDestination, jobPath.c_str(), kJob, "JobType", error.get(), &type) >=
        0) {
      state.jobType = type ? type : "";
      // sd-bus allocates this string for the caller, unlike the ones read out of a message.
      free(type);
    }
  }
  return state;
}

// The argument list must match the method's signature. With withMode, StopUnit sends
// ("web.service", "replace"); without it, FreezeUnit sends ("web.service") alone.
void SystemdManager::CallUnitMethod(const char* method, const std::string& unit, bool withMode) {
  auto lock = bus_->Lock();
  BusError error;
  BusMessage reply;
  const int r = withMode ? sd_bus_call_method(bus_->Get(), kDestination, kPath, kManager, method, error.get(),
                                              reply.out(), "ss", unit.c_str(), "replace")
                         : sd_bus_call_method(bus_->Get(), kDestination, kPath, kManager, method, error.get(),
                                              reply.out(), "s", unit.c_str());
  if (r < 0) FailFromBus(error, r, std::string(method) + " of " + unit);
}

void SystemdManager::StartUnit(const std::string& unit) { CallUnitMethod("StartUnit", unit, true); }
void SystemdManager::StopUnit(const std::string& unit) { CallUnitMethod("StopUnit", unit, true); }
void SystemdManager::FreezeUnit(const std::string& unit) { CallUnitMethod("FreezeUnit", unit, false); }
void SystemdManager::ThawUnit(const std::string& unit) { CallUnitMethod("ThawUnit", unit, false); }

std::vector<UnitListEntry> SystemdManager::ListServices() {
  auto lock = bus_->Lock();
  std::vector<UnitListEntry> list;
  // Names from the first listing, used to drop the same units from the second.
  std::set<std::string> seen;
  {
    BusMessage call;
    *call.out() = NewCall(bus_->Get(), "ListUnitsByPatterns");
    // The first list filters by state, and an empty one filters nothing; the second holds the name
    // patterns.
    AppendStrings(call.get(), {});
    AppendStrings(call.get(), {"*.service"});
    BusError error;
    BusMessage reply;
    const int r = sd_bus_call(bus_->Get(), call.get(), 0, error.get(), reply.out());
    if (r < 0) FailFromBus(error, r, "Listing the services");
    sd_bus_message* m = reply.get();
    CheckMessage(sd_bus_message_enter_container(m, 'a', "(ssssssouso)"), "unit list");
    for (;;) {
      const char *id, *description, *load, *active, *sub, *following, *path, *jobType, *jobPath;
      uint32_t jobId = 0;
      const int more = sd_bus_message_read(m, "(ssssssouso)", &id, &description, &load, &active, &sub, &following,
                                           &path, &jobId, &jobType, &jobPath);
      CheckMessage(more, "unit list");
      if (more == 0) break;
      // Recorded before the not-found test, so a skipped stub cannot come back through the unit
      // files.
      seen.insert(id);
      if (strcmp(load, "not-found") == 0) continue;
      list.push_back({id, description, load, active, "", jobId != 0 ? jobType : "", path});
    }
    CheckMessage(sd_bus_message_exit_container(m), "unit list");
  }
  {
    BusMessage call;
    *call.out() = NewCall(bus_->Get(), "ListUnitFilesByPatterns");
    AppendStrings(call.get(), {});
    AppendStrings(call.get(), {"*.service"});
    BusError error;
    BusMessage reply;
    const int r = sd_bus_call(bus_->Get(), call.get(), 0, error.get(), reply.out());
    if (r < 0) FailFromBus(error, r, "Listing the service unit files");
    sd_bus_message* m = reply.get();
    CheckMessage(sd_bus_message_enter_container(m, 'a', "(ss)"), "unit file list");
    for (;;) {
      const char *path, *fileState;
      const int more = sd_bus_message_read(m, "(ss)", &path, &fileState);
      CheckMessage(more, "unit file list");
      if (more == 0) break;
      const char* slash = strrchr(path, '/');
      // "/usr/lib/systemd/system/ssh.service" becomes "ssh.service"; a path without a slash is
      // taken whole.
      const std::string id = slash ? slash + 1 : path;
      // A template ("name@.service") is no service of its own.
      if (id.find("@.") != std::string::npos || !seen.insert(id).second) continue;
      // The unit path stays empty; being "inactive", the entry is passed over by the freezer loop,
      // which would need that path.
      list.push_back({id, "", "", "inactive", "", "", ""});
    }
    CheckMessage(sd_bus_message_exit_container(m), "unit file list");
  }
  // The freezer tells a paused unit from a running one.
  for (UnitListEntry& entry : list) {
    if (entry.activeState != "active" && entry.activeState != "reloading") continue;
    BusError error;
    char* state = nullptr;
    // A failed read is tolerated and leaves freezerState empty.
    if (sd_bus_get_property_string(bus_->Get(), kDestination, entry.unitPath.c_str(), kUnit, "FreezerState",
                                   error.get(), &state) >= 0) {
      entry.freezerState = state ? state : "";
      free(state);
    }
  }
  std::sort(list.begin(), list.end(), [](const UnitListEntry& a, const UnitListEntry& b) { return a.id < b.id; });
  return list;
}

void SystemdManager::Reload() {
  auto lock = bus_->Lock();
  BusError error;
  BusMessage reply;
  const int r = sd_bus_call_method(bus_->Get(), kDestination, kPath, kManager, "Reload", error.get(), reply.out(), "");
  if (r < 0) FailFromBus(error, r, "Reloading the service manager");
}

void SystemdManager::EnableUnitFiles(const std::vector<std::string>& units) {
  auto lock = bus_->Lock();
  BusMessage call;
  *call.out() = NewCall(bus_->Get(), "EnableUnitFiles");
  AppendStrings(call.get(), units);
  // Runtime and force are both false: the links outlast a reboot, and existing links that conflict
  // are not replaced.
  CheckMessage(sd_bus_message_append(call.get(), "bb", 0, 0), "EnableUnitFiles");
  BusError error;
  BusMessage reply;
  const int r = sd_bus_call(bus_->Get(), call.get(), 0, error.get(), reply.out());
  // Only the first unit is named in the failure text; the test for an empty list keeps front()
  // from being called on it.
  if (r < 0) FailFromBus(error, r, "Enabling " + (units.empty() ? std::string() : units.front()));
}

void SystemdManager::DisableUnitFiles(const std::vector<std::string>& units) {
  auto lock = bus_->Lock();
  BusMessage call;
  *call.out() = NewCall(bus_->Get(), "DisableUnitFiles");
  AppendStrings(call.get(), units);
  // Disabling takes the runtime flag only, false here as in enabling.
  CheckMessage(sd_bus_message_append(call.get(), "b", 0), "DisableUnitFiles");
  BusError error;
  BusMessage reply;
  const int r = sd_bus_call(bus_->Get(), call.get(), 0, error.get(), reply.out());
  if (r < 0) FailFromBus(error, r, "Disabling " + (units.empty() ? std::string() : units.front()));
}

}  // namespace services
