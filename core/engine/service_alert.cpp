// The service alert: starts, stops, pauses or continues a service through
// service control and waits until the service has left the pending state.
#include "core/engine/safe_thread.h"
#include "core/engine/service_control.h"
#include "core/engine/type_runs.h"
#include "system/text.h"

void RunNtServiceAlert(NtServiceAlert& alert) {
  if (!SafeThread::ShouldContinue()) throw std_error::TerminateEvent();

  try {
    ntservman::ServiceManager manager(alert.ProcessNamedItems(alert.get_ComputerName4169()), services::GENERIC_ALL);
    ntservman::Service service;
    manager.OpenService(alert.ProcessNamedItems(alert.get_ServiceName4168()), services::GENERIC_ALL, service);
    switch (alert.get_Status4329()) {
      case 0: {
        const std::vector<std::string> arguments = alert.StartArguments();
        if (alert.get_StopFirst4170()) {
          ntservman::ServiceInfo info;
          service.QueryStatus(info);
          if (info.GetCurrentState() == services::SERVICE_RUNNING) service.Stop(true);
        }
        // Arguments have no place under systemd: service control logs them
        // as ignored.
        service.Start(arguments, true);
        break;
      }
      case 1:
        service.Stop(true);
        break;
      case 2:
        service.Pause(true);
        break;
      case 3:
        service.Continue(true);
        break;
      default:
        break;
    }
  } catch (const ntservman::ServiceError& error) {
    throw std_error::Error(error.Message(), 0, std_error::SEVERITY_ERROR);
  }
}
