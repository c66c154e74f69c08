/*
 * Asks logind over the system bus to restart this computer: by a scheduled restart, by one that
 * respects inhibitors, or by a plain reboot. RestartComputer tries them in that order, and the
 * first call that applies and succeeds ends it. The bus stays locked from the optional wall
 * message to the last call, and failures leave as exceptions through FailRestart.
 */
#include "platform/services/restart_computer.h"

#include <time.h>

#include "platform/services/service_control_manager.h"
#include "platform/services/system_bus.h"
#include "system/last_error.h"
#include "system/local_computer.h"
#include "system/system_error.h"

namespace services {

namespace {

constexpr const char* kDestination = "org.freedesktop.login1";
constexpr const char* kPath = "/org/freedesktop/login1";
constexpr const char* kManager = "org.freedesktop.login1.Manager";
// logind's flag that makes even a root caller respect inhibitors.
constexpr uint64_t kCheckInhibitors = 1;

// Both of these bus errors mean that the caller lacks the right, so they become one privilege
// error; others keep the general mapping.
[[noreturn]] void FailRestart(const BusError& error, int r, const std::string& what) {
  if (error.HasName("org.freedesktop.DBus.Error.AccessDenied") ||
      error.HasName("org.freedesktop.DBus.Error.InteractiveAuthorizationRequired"))
    Fail(bastrel::ERR_PRIVILEGE_NOT_HELD);
  FailFromBus(error, r, what);
}

}  // namespace

void RestartComputer(const std::string& computer, const std::string& message, uint32_t timeoutSeconds, bool forcible) {
  if (!bastrel::IsLocalComputer(computer))
    Fail(bastrel::ERR_NOT_SUPPORTED,
         "Another computer (" + computer + ") cannot be restarted: only this computer is restarted, through logind.");
  auto bus = SystemBus::Connect();
  auto lock = bus->Lock();
  sd_bus* b = bus->Get();

  if (!message.empty()) {
    // This error is dropped unread; the calls below start with one of their own.
    BusError error;
    sd_bus_call_method(b, kDestination, kPath, kManager, "SetWallMessage", error.get(), nullptr, "sb", message.c_str(),
                       1);
  }

  BusError error;
  int r = 0;
  if (timeoutSeconds > 0) {
    timespec now{};
    clock_gettime(CLOCK_REALTIME, &now);
    // logind wants a point in time in microseconds, not a delay: 30 seconds from 1000.5 s gives
    // 1030500000. The cast comes before the sum, so the arithmetic is done in 64 bits.
    const uint64_t when =
        (static_cast<uint64_t>(now.tv_sec) + timeoutSeconds) * 1000000ull + static_cast<uint64_t>(now.tv_nsec) / 1000;
    r = sd_bus_call_method(b, kDestination, kPath, kManager, "ScheduleShutdown", error.get(), nullptr, "st", "reboot",
                           when);
    if (r < 0) FailRestart(error, r, "Scheduling the restart");
    return;
  }
  if (!forcible) {
    r = sd_bus_call_method(b, kDestination, kPath, kManager, "RebootWithFlags", error.get(), nullptr, "t",
                           kCheckInhibitors);
    if (r >= 0) return;
    // Only a missing method falls through to Reboot. If a refusal did so too, an inhibitor would
    // have no effect.
    if (!error.HasName("org.freedesktop.DBus.Error.UnknownMethod")) FailRestart(error, r, "Restarting the computer");
  }
  BusError plain;
  r = sd_bus_call_method(b, kDestination, kPath, kManager, "Reboot", plain.get(), nullptr, "b", 0);
  if (r < 0) FailRestart(plain, r, "Restarting the computer");
}

}  // namespace services
