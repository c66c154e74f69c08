/*
 * Gives systemd's services the shape of the Win32 service control functions. OpenSCManager
 * connects to the bus and returns a manager handle; OpenService and CreateService take it, share
 * its connection and return service handles, which later calls look up in one locked table. The
 * work runs inside Guarded, which turns an exception into a failure result and the thread's last
 * error. UnitOfService and Resolve lead from a service name to a unit, and StatusOfUnit translates
 * the state of a unit into a service status.
 */
#include "platform/services/service_control_manager.h"

#include <unistd.h>

#include <cstring>
#include <mutex>
#include <new>
#include <unordered_map>
#include <vector>

#include "platform/services/unit_file.h"
#include "system/last_error.h"
#include "system/local_computer.h"
#include "system/system_error.h"
#include "system/text.h"

namespace services {

// One service of an enumeration walk.
struct WalkRecord {
  std::string name;
  std::string displayName;
  ServiceStatus status;
};

}  // namespace services

// What a handle stands for: a manager (the connection its services share)
// or one service of it.
struct bastrel::ServiceHandleObject {
  // This flag, the rights, the bus and the unit are set before Register publishes the object and
  // do not change afterwards, so calls read them without a lock.
  bool manager = false;
  uint32_t access = 0;
  // A service holds its own reference to the manager's connection, so closing the manager's handle
  // does not cut off the services opened through it.
  std::shared_ptr<services::SystemBus> bus;
  std::string unit;  // a service's unit

  // A manager's enumeration walk, kept between its pages.
  std::mutex walkLock;
  // Guarded by walkLock. Pages are cut from this one snapshot; with a new list for each page, a
  // service that comes or goes would shift the positions that resume handles count.
  std::vector<services::WalkRecord> walk;
};

namespace services {

namespace {

using bastrel::ServiceHandleObject;

constexpr const char* kServiceSuffix = ".service";

// The open handles; a handle is usable while it is here. Callers get a
// strong reference, so a handle closed on another thread never dies under
// a call.
std::mutex g_handlesLock;
std::unordered_map<ServiceHandle, std::shared_ptr<ServiceHandleObject>>& Handles() {
  // Allocated once and not deleted, so that a call made while the process exits still finds the
  // table. Callers hold g_handlesLock.
  static auto* handles = new std::unordered_map<ServiceHandle, std::shared_ptr<ServiceHandleObject>>();
  return *handles;
}

ServiceHandle Register(std::shared_ptr<ServiceHandleObject> object) {
  // The object's address is the handle. It is taken before the move below empties the pointer.
  ServiceHandle handle = object.get();
  std::lock_guard<std::mutex> guard(g_handlesLock);
  Handles().emplace(handle, std::move(object));
  return handle;
}

// Fails with ERR_INVALID_HANDLE for a handle that is closed or unknown, and for one of the other
// kind, such as a service where a manager is needed. The handle is only compared as a key and not
// dereferenced, so a closed one can be looked up.
std::shared_ptr<ServiceHandleObject> Find(ServiceHandle handle, bool manager) {
  {
    std::lock_guard<std::mutex> guard(g_handlesLock);
    auto it = Handles().find(handle);
    if (it != Handles().end() && it->second->manager == manager) return it->second;
  }
  Fail(bastrel::ERR_INVALID_HANDLE);
}

// All the rights asked for have to be there, not just one of them.
void Require(const ServiceHandleObject& handle, uint32_t rights) {
  if ((handle.access & rights) != rights) Fail(bastrel::ERR_ACCESS_DENIED);
}

// Replaces generic rights by the specific ones they stand for, since Require compares specific
// bits. Connecting is added in any case: a manager opened with access 0 can open services, but
// EnumServicesStatus refuses it.
uint32_t ManagerRights(uint32_t access) {
  uint32_t rights = access & ~(GENERIC_READ | GENERIC_WRITE | GENERIC_EXECUTE | GENERIC_ALL | MAXIMUM_ALLOWED);
  if (access & GENERIC_READ) rights |= READ_CONTROL | SC_MANAGER_ENUMERATE_SERVICE | 0x10;
  if (access & GENERIC_WRITE) rights |= READ_CONTROL | SC_MANAGER_CREATE_SERVICE | 0x20;
  if (access & GENERIC_EXECUTE) rights |= READ_CONTROL | SC_MANAGER_CONNECT | 0x8;
  if (access & (GENERIC_ALL | MAXIMUM_ALLOWED)) rights |= SC_MANAGER_ALL_ACCESS;
  return rights | SC_MANAGER_CONNECT;
}

// Works as ManagerRights does but adds nothing of its own. A service opened with GENERIC_READ
// alone can be queried, while StartService and DeleteService refuse it.
uint32_t ServiceRights(uint32_t access) {
  uint32_t rights = access & ~(GENERIC_READ | GENERIC_WRITE | GENERIC_EXECUTE | GENERIC_ALL | MAXIMUM_ALLOWED);
  if (access & GENERIC_READ)
    rights |=
        READ_CONTROL | SERVICE_QUERY_CONFIG | SERVICE_QUERY_STATUS | SERVICE_INTERROGATE | SERVICE_ENUMERATE_DEPENDENTS;
  if (access & GENERIC_WRITE) rights |= READ_CONTROL | SERVICE_CHANGE_CONFIG;
  if (access & GENERIC_EXECUTE)
    rights |= READ_CONTROL | SERVICE_START | SERVICE_STOP | SERVICE_PAUSE_CONTINUE | SERVICE_USER_DEFINED_CONTROL;
  if (access & (GENERIC_ALL | MAXIMUM_ALLOWED)) rights |= SERVICE_ALL_ACCESS;
  return rights;
}

bool EndsWith(const std::string& text, const char* suffix) {
  // The lengths are compared first, because size() - n would wrap around for a text shorter than
  // the suffix.
  const size_t n = strlen(suffix);
  return text.size() >= n && text.compare(text.size() - n, n, suffix) == 0;
}

// The service's name as users give it: the unit's without ".service".
std::string ServiceNameOf(const std::string& unit) {
  return EndsWith(unit, kServiceSuffix) ? unit.substr(0, unit.size() - strlen(kServiceSuffix)) : unit;
}

// The unit of a name, found without regard to case when no unit has the
// exact name; a service that does not exist fails with 1060.
UnitState Resolve(SystemdManager& systemd, const char* name) {
  // A null name counts as an empty one, for which UnitOfService gives no unit.
  const std::string unit = UnitOfService(name ? name : "");
  if (unit.empty()) Fail(ERR_INVALID_NAME);
  // The exact name is asked for first, which spares the whole list in the usual case.
  UnitState state = systemd.GetState(unit);
  if (state.loadState != "not-found") return state;
  for (const UnitListEntry& entry : systemd.ListServices()) {
    // The exact name has just been answered with "not-found"; only spellings that differ in case
    // are of interest, such as ssh.service for SSH.
    if (entry.id == unit || !bastrel::EqualsNoCase(entry.id, unit)) continue;
    // A listed unit need not be loaded, so its state is asked for as well, and the search goes on
    // if it is not found.
    state = systemd.GetState(entry.id);
    if (state.loadState != "not-found") return state;
  }
  Fail(ERR_SERVICE_DOES_NOT_EXIST);
}

// The user a service runs as: none (root) for the system's own account.
std::string UserOfAccount(const char* account) {
  // The part before the last backslash is dropped before the names are compared: "NT
  // AUTHORITY\LocalService" gives nobody, and ".\backup" gives backup. A null account counts as
  // the system's own.
  std::string user = account ? bastrel::Trim(account) : std::string();
  const size_t slash = user.find_last_of('\\');
  if (slash != std::string::npos) user = user.substr(slash + 1);
  if (user.empty() || bastrel::EqualsNoCase(user, "LocalSystem")) return std::string();
  if (bastrel::EqualsNoCase(user, "LocalService") || bastrel::EqualsNoCase(user, "NetworkService")) return "nobody";
  return user;
}

// Runs a call in the Win32 shape: its result, or failed with the thread's
// last error set from what was thrown.
template <typename Result, typename Call>
Result Guarded(Result failed, Call call) {
  // An error code of 0 would look like success to a caller that reads the last error, so it is
  // replaced. bad_alloc has to be caught before std::exception, its base, or it would be reported
  // as an internal error.
  try {
    return call();
  } catch (const std_error::Error& e) {
    bastrel::SetLastErrorText(e.Code() != 0 ? e.Code() : bastrel::ERR_INTERNAL_ERROR, e.Message());
  } catch (const std::bad_alloc&) {
    bastrel::SetLastError(bastrel::ERR_NOT_ENOUGH_MEMORY);
  } catch (const std::exception& e) {
    bastrel::SetLastErrorText(bastrel::ERR_INTERNAL_ERROR, e.what());
  }
  return failed;
}

}  // namespace

// "Spooler" gives "Spooler.service", and a name that already has the suffix stays as it is. An
// empty result means that the name cannot be a unit.
std::string UnitOfService(const std::string& name) {
  std::string unit = name;
  if (!EndsWith(unit, kServiceSuffix)) unit += kServiceSuffix;
  // A unit as long as the suffix had no name before it. The limit of 255 includes the suffix,
  // which leaves 247 characters for the name.
  if (unit.size() == strlen(kServiceSuffix) || unit.size() > 255 || unit.front() == '.') return std::string();
  // A slash is not among the allowed characters, so a name cannot carry a path.
  for (char c : unit) {
    const bool ok = (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') || c == ':' ||
                    c == '-' || c == '_' || c == '.' || c == '\\' || c == '@';
    if (!ok) return std::string();
  }
  return unit;
}

// Works on the given state alone and asks systemd nothing. The current state is settled first,
// because the exit codes and the accepted controls depend on it. Empty fields count as nothing to
// report, so a caller may fill in only a part of the unit.
ServiceStatus StatusOfUnit(const UnitState& unit) {
  ServiceStatus status{};
  status.serviceType = SERVICE_WIN32_OWN_PROCESS;
  const std::string& active = unit.activeState;
  // A unit that is down but has a start waiting is reported as starting, so StartService does not
  // queue a second start for it.
  const bool startQueued = unit.jobType == "start" || unit.jobType == "restart" || unit.jobType == "reload-or-start" ||
                           unit.jobType == "try-restart";
  if (active == "inactive" || active == "failed" || active == "maintenance") {
    status.currentState = startQueued ? SERVICE_START_PENDING : SERVICE_STOPPED;
  } else if (active == "activating") {
    status.currentState = SERVICE_START_PENDING;
  } else if (active == "deactivating") {
    status.currentState = SERVICE_STOP_PENDING;
  } else if (active == "active" || active == "reloading" || active == "refreshing") {
    // A queued stop outranks the freezer: a frozen service about to be stopped is stop pending,
    // not paused.
    if (unit.jobType == "stop")
      status.currentState = SERVICE_STOP_PENDING;
    else if (unit.freezerState == "frozen")
      status.currentState = SERVICE_PAUSED;
    else if (unit.freezerState == "freezing")
      status.currentState = SERVICE_PAUSE_PENDING;
    else if (unit.freezerState == "thawing")
      status.currentState = SERVICE_CONTINUE_PENDING;
    else
      status.currentState = SERVICE_RUNNING;
  } else {
    // An active state not named above gives 0, which is none of the Win32 service states.
    status.currentState = 0;
  }

  if (status.currentState == SERVICE_STOPPED) {
    // A main process that exited with 3 gives ERR_SERVICE_SPECIFIC_ERROR, with the 3 in
    // serviceSpecificExitCode. One ended by a signal has the result "signal" and reaches the last
    // branch.
    if (unit.result == "exit-code" && unit.execMainStatus != 0) {
      status.win32ExitCode = ERR_SERVICE_SPECIFIC_ERROR;
      status.serviceSpecificExitCode = static_cast<uint32_t>(unit.execMainStatus);
    } else if (unit.result == "timeout") {
      status.win32ExitCode = ERR_SERVICE_REQUEST_TIMEOUT;
    } else if (!unit.result.empty() && unit.result != "success") {
      status.win32ExitCode = ERR_PROCESS_ABORTED;
    }
  } else if (status.currentState == SERVICE_RUNNING || status.currentState == SERVICE_PAUSED) {
    // In the pending states the field stays 0, as the service takes no control until it has
    // settled.
    status.controlsAccepted = SERVICE_ACCEPT_STOP | SERVICE_ACCEPT_PAUSE_CONTINUE;
  }
  return status;
}

ServiceHandle OpenSCManager(const char* machine, const char* database, uint32_t access) {
  return Guarded<ServiceHandle>(nullptr, [&] {
    if (!bastrel::IsLocalComputer(machine))
      Fail(bastrel::ERR_NOT_SUPPORTED, std::string("The services of another computer (") + machine +
                                           ") cannot be controlled: services are controlled through systemd on "
                                           "this computer only.");
    // A null or empty database name stands for the active database.
    if (database != nullptr && *database != '\0' && !bastrel::EqualsNoCase(database, "ServicesActive"))
      Fail(ERR_DATABASE_DOES_NOT_EXIST);
    auto object = std::make_shared<ServiceHandleObject>();
    object->manager = true;
    object->access = ManagerRights(access);
    object->bus = SystemBus::Connect();
    // Ask once, so that a bus without systemd fails here and not later.
    {
      auto lock = object->bus->Lock();
      BusError error;
      BusMessage reply;
      const int r = sd_bus_get_property(object->bus->Get(), "org.freedesktop.systemd1", "/org/freedesktop/systemd1",
                                        "org.freedesktop.systemd1.Manager", "Version", error.get(), reply.out(), "s");
      if (r < 0) FailFromBus(error, r, "Opening the service manager (systemd) on " + object->bus->Where());
    }
    // Registered last, so that a failure above leaves no handle behind.
    return Register(std::move(object));
  });
}

ServiceHandle OpenService(ServiceHandle manager, const char* name, uint32_t access) {
  return Guarded<ServiceHandle>(nullptr, [&] {
    // No Require is needed here, since ManagerRights gives each manager the right to connect.
    auto owner = Find(manager, true);
    SystemdManager systemd(owner->bus);
    const UnitState state = Resolve(systemd, name);
    auto object = std::make_shared<ServiceHandleObject>();
    object->access = ServiceRights(access);
    object->bus = owner->bus;
    // The id found by Resolve is kept, not the name asked for, so later calls need no search
    // without regard to case.
    object->unit = state.id;
    return Register(std::move(object));
  });
}

ServiceHandle CreateService(ServiceHandle manager, const char* name, const char* displayName, uint32_t access,
                            uint32_t serviceType, uint32_t startType, uint32_t /*errorControl*/, const char* binaryPath,
                            const char* /*loadOrderGroup*/, uint32_t* tagId, const char* /*dependencies*/,
                            const char* account, const char* /*password*/) {
  return Guarded<ServiceHandle>(nullptr, [&] {
    auto owner = Find(manager, true);
    Require(*owner, SC_MANAGER_CREATE_SERVICE);
    const std::string unit = UnitOfService(name ? name : "");
    if (unit.empty()) Fail(ERR_INVALID_NAME);
    // The range leaves automatic, manual and disabled start; the boot and system start of drivers
    // have smaller numbers in Win32. A service type without one of the two process bits is refused
    // too.
    if (binaryPath == nullptr || *binaryPath == '\0' ||
        (serviceType & (SERVICE_WIN32_OWN_PROCESS | SERVICE_WIN32_SHARE_PROCESS)) == 0 ||
        startType < SERVICE_AUTO_START || startType > SERVICE_DISABLED)
      Fail(bastrel::ERR_INVALID_PARAMETER);
    // Load order tags are not handed out; 0 says that the service has none.
    if (tagId != nullptr) *tagId = 0;

    SystemdManager systemd(owner->bus);
    // Both questions are needed: a file can lie in the directory before systemd has read it, and
    // systemd can know a unit that was installed elsewhere.
    if (UnitFile::Exists(unit) || systemd.GetState(unit).loadState != "not-found") Fail(ERR_SERVICE_EXISTS);

    UnitFileSettings settings;
    settings.description = displayName != nullptr && *displayName != '\0' ? displayName : ServiceNameOf(unit);
    settings.command = binaryPath;
    settings.user = UserOfAccount(account);
    settings.autoStart = startType == SERVICE_AUTO_START;
    // The order matters: systemd learns of the new file only through Reload, and enabling comes
    // after that.
    UnitFile::Write(unit, settings);
    try {
      systemd.Reload();
      if (settings.autoStart) systemd.EnableUnitFiles({unit});
    } catch (...) {
      // A service systemd does not know is not installed: no file is left
      // behind to make the next attempt find it "already there".
      try {
        UnitFile::Remove(unit);
        systemd.Reload();
      } catch (const std_error::Error&) {
      }
      // Passes on the first error. One from the clean-up is swallowed above, so that it does not
      // hide the cause.
      throw;
    }
    auto object = std::make_shared<ServiceHandleObject>();
    object->access = ServiceRights(access);
    object->bus = owner->bus;
    object->unit = unit;
    return Register(std::move(object));
  });
}

bool CloseServiceHandle(ServiceHandle handle) {
  return Guarded<bool>(false, [&] {
    std::shared_ptr<ServiceHandleObject> object;  // released outside the lock
    {
      std::lock_guard<std::mutex> guard(g_handlesLock);
      auto it = Handles().find(handle);
      if (it != Handles().end()) {
        // Dropping the last reference may close the bus connection, which would hold up all other
        // calls if it happened under the lock. A call still running on another thread keeps its
        // own reference.
        object = std::move(it->second);
        Handles().erase(it);
      }
    }
    // A second close of the same handle finds no entry and ends here.
    if (!object) Fail(bastrel::ERR_INVALID_HANDLE);
    return true;
  });
}

bool DeleteService(ServiceHandle service) {
  return Guarded<bool>(false, [&] {
    auto object = Find(service, false);
    Require(*object, DELETE_ACCESS);
    SystemdManager systemd(object->bus);
    // Without a unit file there are two cases. If systemd does not know the unit either, the
    // service is already gone, for instance deleted through another handle. If it does, the unit
    // was installed elsewhere and is left alone.
    if (!UnitFile::Exists(object->unit)) {
      if (systemd.GetState(object->unit).loadState == "not-found") Fail(ERR_SERVICE_MARKED_FOR_DELETE);
      Fail(bastrel::ERR_ACCESS_DENIED, "The service \"" + ServiceNameOf(object->unit) + "\" is not installed in " +
                                           UnitFile::Directory() + "; only services installed there can be removed.");
    }
    try {
      // Comes before the file is removed, so that the links made by enabling do not stay behind
      // without a target.
      systemd.DisableUnitFiles({object->unit});
    } catch (const std_error::Error&) {
      // Never enabled: nothing to undo.
    }
    UnitFile::Remove(object->unit);
    // Lets systemd forget the removed file; without it the unit would still be known and
    // CreateService would find the name taken.
    systemd.Reload();
    return true;
  });
}

bool GetServiceDisplayName(ServiceHandle manager, const char* name, char* buffer, uint32_t* size) {
  return Guarded<bool>(false, [&] {
    auto owner = Find(manager, true);
    if (size == nullptr) Fail(bastrel::ERR_INVALID_PARAMETER);
    SystemdManager systemd(owner->bus);
    const UnitState state = Resolve(systemd, name);
    const std::string display = state.description.empty() ? ServiceNameOf(state.id) : state.description;
    // The size must exceed the length by one for the terminating zero: "Web Server" has 10
    // characters and needs 11. The size reported back is 10 either way, so a caller adds one
    // before it allocates.
    if (buffer == nullptr || *size <= display.size()) {
      *size = static_cast<uint32_t>(display.size());
      Fail(bastrel::ERR_INSUFFICIENT_BUFFER);
    }
    memcpy(buffer, display.c_str(), display.size() + 1);
    *size = static_cast<uint32_t>(display.size());
    return true;
  });
}

bool EnumServicesStatus(ServiceHandle manager, uint32_t serviceType, uint32_t serviceState, EnumServiceStatus* services,
                        uint32_t bufferSize, uint32_t* bytesNeeded, uint32_t* servicesReturned,
                        uint32_t* resumeHandle) {
  return Guarded<bool>(false, [&] {
    auto owner = Find(manager, true);
    Require(*owner, SC_MANAGER_ENUMERATE_SERVICE);
    // Records are built directly in the caller's buffer, so it must be aligned for them. Null
    // passes this test, which lets a caller ask for the needed size first.
    if (bytesNeeded == nullptr || servicesReturned == nullptr || serviceState < SERVICE_ACTIVE ||
        serviceState > SERVICE_STATE_ALL || reinterpret_cast<uintptr_t>(services) % alignof(EnumServiceStatus) != 0)
      Fail(bastrel::ERR_INVALID_PARAMETER);
    *bytesNeeded = 0;
    *servicesReturned = 0;
    // With a size of 0 no record fits, so nothing is written through the null pointer.
    if (services == nullptr) bufferSize = 0;

    // Held to the end of the call, because the records are copied out of the walk that another
    // thread with the same manager could otherwise replace.
    std::lock_guard<std::mutex> guard(owner->walkLock);
    // The resume handle counts from 1, so that it is never 0 while a walk
    // has more to give.
    const bool begin = resumeHandle == nullptr || *resumeHandle == 0;
    size_t next = begin ? 0 : *resumeHandle - 1;
    // A first call takes a new list. So does a resumed call whose walk is no longer kept; it goes
    // on at the same position in the new one.
    if (begin || owner->walk.empty()) {
      owner->walk.clear();
      if (serviceType & SERVICE_WIN32) {
        SystemdManager systemd(owner->bus);
        for (const UnitListEntry& entry : systemd.ListServices()) {
          // The list already has the fields that decide the current state, which spares one
          // GetState call per service.
          UnitState state;
          state.activeState = entry.activeState;
          state.freezerState = entry.freezerState;
          state.jobType = entry.jobType;
          WalkRecord record{ServiceNameOf(entry.id), entry.description, StatusOfUnit(state)};
          if (record.displayName.empty()) record.displayName = record.name;
          // The list's exit codes are not read; they stay 0.
          const bool stopped = record.status.currentState == SERVICE_STOPPED;
          // Whatever is not stopped counts as active, the pending and paused states included.
          if ((stopped && (serviceState & SERVICE_INACTIVE)) || (!stopped && (serviceState & SERVICE_ACTIVE)))
            owner->walk.push_back(std::move(record));
        }
      }
    }

    // Records from the front of the buffer, their texts from its end.
    char* base = reinterpret_cast<char*>(services);
    // If a record took 48 bytes and its two texts 12 with their zeros, the first one in a buffer
    // of 200 would move front to 48 and back to 188. The page is full when the two would cross.
    size_t front = 0;
    size_t back = bufferSize;
    const size_t count = owner->walk.size();
    for (; next < count; ++next) {
      const WalkRecord& record = owner->walk[next];
      const size_t texts = record.name.size() + 1 + record.displayName.size() + 1;
      // A record goes in together with its texts or not at all. Written as a sum, the test cannot
      // wrap below zero.
      if (front + sizeof(EnumServiceStatus) + texts > back) break;
      back -= texts;
      char* name = base + back;
      memcpy(name, record.name.c_str(), record.name.size() + 1);
      char* display = name + record.name.size() + 1;
      memcpy(display, record.displayName.c_str(), record.displayName.size() + 1);
      EnumServiceStatus* out = reinterpret_cast<EnumServiceStatus*>(base + front);
      // Both pointers lead into the caller's buffer, so the records stay usable after the walk is
      // cleared.
      out->serviceName = name;
      out->displayName = display;
      out->status = record.status;
      front += sizeof(EnumServiceStatus);
      ++*servicesReturned;
    }
    if (next < count) {
      // Counts only the records that are left, each with two terminating zeros.
      size_t needed = 0;
      for (size_t i = next; i < count; ++i)
        needed += sizeof(EnumServiceStatus) + owner->walk[i].name.size() + owner->walk[i].displayName.size() + 2;
      *bytesNeeded = static_cast<uint32_t>(needed);
      // next counts from 0 and the handle from 1: after five records the handle is 6, and the next
      // call starts again at index 5.
      if (resumeHandle != nullptr) *resumeHandle = static_cast<uint32_t>(next + 1);
      // Reports a failure although the page is good; the records and counts written so far stay as
      // they are.
      Fail(bastrel::ERR_MORE_DATA);
    }
    owner->walk.clear();
    if (resumeHandle != nullptr) *resumeHandle = 0;
    return true;
  });
}

bool ControlService(ServiceHandle service, uint32_t control, ServiceStatus* status) {
  return Guarded<bool>(false, [&] {
    auto object = Find(service, false);
    if (status == nullptr) Fail(bastrel::ERR_INVALID_PARAMETER);
    // Rights are checked before systemd is asked anything, and each control needs its own.
    switch (control) {
      case SERVICE_CONTROL_STOP:
        Require(*object, SERVICE_STOP);
        break;
      case SERVICE_CONTROL_PAUSE:
      case SERVICE_CONTROL_CONTINUE:
        Require(*object, SERVICE_PAUSE_CONTINUE);
        break;
      case SERVICE_CONTROL_INTERROGATE:
        Require(*object, SERVICE_INTERROGATE);
        break;
      default:
        // Win32 leaves 128 to 255 to a service's own controls; other unknown numbers are plain bad
        // parameters.
        if (control < 128 || control > 255) Fail(bastrel::ERR_INVALID_PARAMETER);
        Require(*object, SERVICE_USER_DEFINED_CONTROL);
        Fail(ERR_INVALID_SERVICE_CONTROL,
             "A service's own control (" + std::to_string(control) + ") has no counterpart under systemd.");
    }
    SystemdManager systemd(object->bus);
    const uint32_t state = StatusOfUnit(systemd.GetState(object->unit)).currentState;
    // Holds for an interrogation too; QueryServiceStatus is the call that answers for a stopped
    // service.
    if (state == SERVICE_STOPPED) Fail(ERR_SERVICE_NOT_ACTIVE);
    const bool pausing = state == SERVICE_PAUSED || state == SERVICE_PAUSE_PENDING;
    try {
      // An interrogation takes neither branch and only gets the status read at the end.
      if (control == SERVICE_CONTROL_STOP) {
        systemd.StopUnit(object->unit);
      } else if (control == SERVICE_CONTROL_PAUSE || control == SERVICE_CONTROL_CONTINUE) {
        if (state == SERVICE_START_PENDING || state == SERVICE_STOP_PENDING) Fail(ERR_SERVICE_CANNOT_ACCEPT_CTRL);
        // Pausing a paused service or continuing a running one sends nothing to systemd and still
        // succeeds.
        if (control == SERVICE_CONTROL_PAUSE && !pausing) systemd.FreezeUnit(object->unit);
        if (control == SERVICE_CONTROL_CONTINUE && pausing) systemd.ThawUnit(object->unit);
      }
    } catch (const bastrel::SystemError& e) {
      // Only systemd's "not supported" is reworded as a control the service does not take; other
      // errors, such as the refusal for a pending state above, pass unchanged.
      if (e.Code() != bastrel::ERR_NOT_SUPPORTED) throw;
      Fail(ERR_INVALID_SERVICE_CONTROL,
           std::string("The service cannot be paused or continued: systemd cannot freeze it (") + e.Message() + ").");
    }
    *status = StatusOfUnit(systemd.GetState(object->unit));
    return true;
  });
}

bool StartService(ServiceHandle service, uint32_t argc, const char** argv) {
  return Guarded<bool>(false, [&] {
    auto object = Find(service, false);
    Require(*object, SERVICE_START);
    if (argc > 0 && argv == nullptr) Fail(bastrel::ERR_INVALID_PARAMETER);
    SystemdManager systemd(object->bus);
    const uint32_t state = StatusOfUnit(systemd.GetState(object->unit)).currentState;
    // Tested before the next line, which would otherwise call a stopping service already running.
    if (state == SERVICE_STOP_PENDING) Fail(ERR_SERVICE_CANNOT_ACCEPT_CTRL);
    // Start pending, paused and pause pending count as running here as well.
    if (state != SERVICE_STOPPED) Fail(ERR_SERVICE_ALREADY_RUNNING);
    systemd.StartUnit(object->unit);
    return true;
  });
}

bool QueryServiceStatus(ServiceHandle service, ServiceStatus* status) {
  return Guarded<bool>(false, [&] {
    auto object = Find(service, false);
    if (status == nullptr) Fail(bastrel::ERR_INVALID_PARAMETER);
    // The right is needed even for a plain look: a handle opened with access 0 is refused.
    Require(*object, SERVICE_QUERY_STATUS);
    *status = StatusOfUnit(SystemdManager(object->bus).GetState(object->unit));
    return true;
  });
}

}  // namespace services
