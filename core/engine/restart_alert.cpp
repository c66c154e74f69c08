// The restart alert: asks logind to restart this computer.
//
// Windows first enabled the shutdown privileges of the process token; here
// logind (with polkit) decides who may restart, so there is nothing to enable
// and a refusal comes back from the request itself.
#include "core/engine/safe_thread.h"
#include "core/engine/type_runs.h"
#include "platform/services/restart_computer.h"
#include "system/last_error.h"
#include "system/system_error.h"

namespace {

// The longest a restart may be announced ahead, as Windows allows: ten years.
constexpr int32_t kMaxTimeoutSeconds = 10 * 365 * 24 * 60 * 60;

}  // namespace

void RunRestartComputerAlert(RestartComputerAlert& alert) {
  if (!SafeThread::ShouldContinue()) throw std_error::TerminateEvent();

  const std::string message = alert.ProcessNamedItems(alert.get_Message4173());
  const std::string computer = alert.ProcessNamedItems(alert.get_ComputerName4171());
  // A negative time-out is no count of seconds: refused, as the system
  // refuses one beyond its limit, rather than read as some other time.
  const int32_t timeout = alert.get_Timeout4172();
  if (timeout < 0 || timeout > kMaxTimeoutSeconds) throw bastrel::SystemError(bastrel::ERR_INVALID_PARAMETER);
  // An empty message is none: users are told nothing beyond the restart.
  services::RestartComputer(computer, message, static_cast<uint32_t>(timeout), alert.get_Forcible4330());
}
