// The service check: reads one service's state through service control and
// fails when it is the state named as the failure.
#include "core/engine/safe_thread.h"
#include "core/engine/service_control.h"
#include "core/engine/type_runs.h"

namespace {

// How long a failed status query waits before it asks once more.
constexpr uint32_t kRequeryWaitMs = 1000;

[[noreturn]] void Fail(const char* text) { throw std_error::Error(text, 0, std_error::SEVERITY_ERROR); }

}  // namespace

void RunNtServiceCheck(NtServiceProto& check) {
  ntservman::ServiceInfo info;
  try {
    // Read access is all a check needs; the handles close as they go.
    ntservman::ServiceManager manager(check.get_Address4120(), services::GENERIC_READ);
    ntservman::Service service;
    manager.OpenService(check.get_ServiceName4159(), services::GENERIC_READ, service);
    try {
      service.QueryStatus(info);
    } catch (const ntservman::ServiceError&) {
      // One more chance for a manager that was briefly busy; a stop of the
      // check ends the wait, and the test with it.
      if (!SafeThread::Sleep(kRequeryWaitMs)) throw std_error::TerminateEvent();
      service.QueryStatus(info);
    }
  } catch (const ntservman::ServiceError& error) {
    throw std_error::InternalError(error.Message());
  }

  switch (check.get_FailCondition4160()) {
    case 0:
      if (info.GetCurrentState() == services::SERVICE_RUNNING) Fail("Service is started");
      break;
    case 1:
      if (info.GetCurrentState() == services::SERVICE_STOPPED) Fail("Service is stopped");
      break;
    case 2:
      if (info.GetCurrentState() == services::SERVICE_PAUSED) Fail("Service is paused");
      break;
    default:
      break;
  }
}
