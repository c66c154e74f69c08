// The service control manager's calls, on systemd.
//
// A service is the unit "<name>.service" (a name that already ends in
// ".service" is taken as the unit's name). Services are found by name
// without regard to case when no unit has the exact name, as service names
// are case-insensitive to their users.
//
// Status of a unit (ActiveState, the freezer and the pending job) as the
// service's current state:
//   inactive, failed, maintenance       -> stopped (1)
//     ... with a start job queued        -> start pending (2)
//   activating                          -> start pending (2)
//   deactivating                        -> stop pending (3)
//     active with a stop job queued      -> stop pending (3)
//   active, reloading, refreshing       -> running (4)
//     freezer thawing                    -> continue pending (5)
//     freezer freezing                   -> pause pending (6)
//     freezer frozen                     -> paused (7)
//   anything else                       -> 0 (unknown)
// A stopped service's exit codes come from the unit's Result (a unit that
// failed is stopped, and says why here):
//   success (or none)                   -> 0, 0
//   exit-code with a non-zero status    -> 1066 (service-specific), ExecMainStatus
//   timeout                             -> 1053, 0
//   any other (signal, core-dump, ...)  -> 1067 (terminated unexpectedly), 0
//
// Controls: stop is StopUnit, pause FreezeUnit, continue ThawUnit (the
// cgroup freezer). Start arguments have no counterpart under systemd and are
// ignored. Installing a service writes its unit file (unit_file.h) and
// reloads systemd; deleting it removes the file and reloads. Only this
// computer: another computer's manager cannot be opened (error 50 with a
// text that says so).
//
// The calls keep the Win32 shape that callers rely on: a handle or true on
// success; null or false on failure with the thread's last error set
// (bastrel::GetLastError; a SystemError() built then carries the code and
// text). Handles are checked: a closed or foreign one fails with 6.
#pragma once

#include <cstdint>
#include <string>

#include "platform/services/systemd_manager.h"
#include "system/adv_api32.h"

namespace services {

using bastrel::EnumServiceStatus;
using bastrel::ServiceHandle;
using bastrel::ServiceStatus;

enum : uint32_t {
  // Service types and start types.
  SERVICE_WIN32_OWN_PROCESS = 0x10,
  SERVICE_WIN32_SHARE_PROCESS = 0x20,
  SERVICE_WIN32 = 0x30,
  SERVICE_INTERACTIVE_PROCESS = 0x100,
  SERVICE_AUTO_START = 2,
  SERVICE_DEMAND_START = 3,
  SERVICE_DISABLED = 4,
  SERVICE_ERROR_NORMAL = 1,

  // States.
  SERVICE_STOPPED = 1,
  SERVICE_START_PENDING = 2,
  SERVICE_STOP_PENDING = 3,
  SERVICE_RUNNING = 4,
  SERVICE_CONTINUE_PENDING = 5,
  SERVICE_PAUSE_PENDING = 6,
  SERVICE_PAUSED = 7,

  // Enumeration filters.
  SERVICE_ACTIVE = 1,
  SERVICE_INACTIVE = 2,
  SERVICE_STATE_ALL = 3,

  // Controls, and the ones a service accepts.
  SERVICE_CONTROL_STOP = 1,
  SERVICE_CONTROL_PAUSE = 2,
  SERVICE_CONTROL_CONTINUE = 3,
  SERVICE_CONTROL_INTERROGATE = 4,
  SERVICE_ACCEPT_STOP = 1,
  SERVICE_ACCEPT_PAUSE_CONTINUE = 2,

  // Access rights.
  SC_MANAGER_CONNECT = 0x1,
  SC_MANAGER_CREATE_SERVICE = 0x2,
  SC_MANAGER_ENUMERATE_SERVICE = 0x4,
  SC_MANAGER_ALL_ACCESS = 0xF003F,
  SERVICE_QUERY_CONFIG = 0x1,
  SERVICE_CHANGE_CONFIG = 0x2,
  SERVICE_QUERY_STATUS = 0x4,
  SERVICE_ENUMERATE_DEPENDENTS = 0x8,
  SERVICE_START = 0x10,
  SERVICE_STOP = 0x20,
  SERVICE_PAUSE_CONTINUE = 0x40,
  SERVICE_INTERROGATE = 0x80,
  SERVICE_USER_DEFINED_CONTROL = 0x100,
  SERVICE_ALL_ACCESS = 0xF01FF,
  DELETE_ACCESS = 0x10000,
  READ_CONTROL = 0x20000,
  STANDARD_RIGHTS_REQUIRED = 0xF0000,
  GENERIC_READ = 0x80000000,
  GENERIC_WRITE = 0x40000000,
  GENERIC_EXECUTE = 0x20000000,
  GENERIC_ALL = 0x10000000,
  MAXIMUM_ALLOWED = 0x02000000,

  // Error numbers of service control.
  ERR_DEPENDENT_SERVICES_RUNNING = 1051,
  ERR_INVALID_SERVICE_CONTROL = 1052,
  ERR_SERVICE_REQUEST_TIMEOUT = 1053,
  ERR_SERVICE_ALREADY_RUNNING = 1056,
  ERR_SERVICE_DISABLED = 1058,
  ERR_SERVICE_DOES_NOT_EXIST = 1060,
  ERR_SERVICE_CANNOT_ACCEPT_CTRL = 1061,
  ERR_SERVICE_NOT_ACTIVE = 1062,
  ERR_DATABASE_DOES_NOT_EXIST = 1065,
  ERR_SERVICE_SPECIFIC_ERROR = 1066,
  ERR_PROCESS_ABORTED = 1067,
  ERR_SERVICE_MARKED_FOR_DELETE = 1072,
  ERR_SERVICE_EXISTS = 1073,
  ERR_INVALID_NAME = 123,
  ERR_RPC_SERVER_UNAVAILABLE = 1722,
};

// The unit of a service name; empty when the name cannot be a unit's.
std::string UnitOfService(const std::string& name);
// A unit's state as the service's status record.
ServiceStatus StatusOfUnit(const UnitState& unit);

ServiceHandle OpenSCManager(const char* machine, const char* database, uint32_t access);
ServiceHandle OpenService(ServiceHandle manager, const char* name, uint32_t access);
// Writes and loads the unit of a new service: Type=notify, the binary path
// as its command, started at boot for SERVICE_AUTO_START (enabled) and on
// demand otherwise, run as root for no account or LocalSystem, else as the
// account's user (the password has no use and is ignored).
ServiceHandle CreateService(ServiceHandle manager, const char* name, const char* displayName, uint32_t access,
                            uint32_t serviceType, uint32_t startType, uint32_t errorControl, const char* binaryPath,
                            const char* loadOrderGroup, uint32_t* tagId, const char* dependencies, const char* account,
                            const char* password);
bool CloseServiceHandle(ServiceHandle handle);
// Removes the unit file of a service that was installed in the unit folder
// (disabling it first) and reloads systemd; a running service runs on until
// it stops. A unit installed elsewhere (by the system's packages) is refused.
bool DeleteService(ServiceHandle service);
// The display name (the unit's Description, or its name when it has none).
// size counts characters without the terminator on the way out; a buffer
// that is too small fails with 122 and the size needed.
bool GetServiceDisplayName(ServiceHandle manager, const char* name, char* buffer, uint32_t* size);
// The services, paged: as many records as fit in the buffer (the texts
// packed at its end); when not all fit, false with 234 (more data), the
// bytes the rest need, and a resume handle to go on from. The list is taken
// when a walk begins (resume handle 0), so the pages of one walk agree.
bool EnumServicesStatus(ServiceHandle manager, uint32_t serviceType, uint32_t serviceState, EnumServiceStatus* services,
                        uint32_t bufferSize, uint32_t* bytesNeeded, uint32_t* servicesReturned, uint32_t* resumeHandle);
bool ControlService(ServiceHandle service, uint32_t control, ServiceStatus* status);
// Queues the start (the arguments are ignored); a service that is not
// stopped fails with 1056 (1061 while it stops).
bool StartService(ServiceHandle service, uint32_t argc, const char** argv);
bool QueryServiceStatus(ServiceHandle service, ServiceStatus* status);

}  // namespace services
