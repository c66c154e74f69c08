// The service alert: starts, stops, pauses or continues a service through
// service control and waits until the service has left the pending state.
#include "core/engine/safe_thread.h"
#include "core/engine/service_control.h"
#include "core/model/alert_types.h"
#include "system/text.h"

const char* NtServiceAlert::ActionName(int32_t status) {
  switch (status) {
    case 1: return "Stop";
    case 2: return "Pause";
    case 3: return "Continue";
    default: return "Run";
  }
}

std::string NtServiceAlert::GetInfo() const {
  std::string info = "Service:" + get_ServiceName4168();
  const std::string computer = get_ComputerName4169();
  if (!computer.empty()) info += ";" + computer;
  return info + ";" + ActionName(get_Status4329());
}

std::vector<std::string> NtServiceAlert::StartArguments() const {
  std::vector<std::string> arguments;
  const std::string text = get_Arguments4142();
  size_t begin = 0;
  for (;;) {
    const size_t end = text.find('\n', begin);
    const std::string line = text.substr(begin, end == std::string::npos ? std::string::npos : end - begin);
    std::string argument = bastrel::Trim(ProcessNamedItems(line));
    if (!argument.empty()) arguments.push_back(std::move(argument));
    if (end == std::string::npos) return arguments;
    begin = end + 1;
  }
}

void NtServiceAlert::Run() {
  if (!SafeThread::ShouldContinue()) throw std_error::TerminateEvent();

  try {
    ntservman::ServiceManager manager(ProcessNamedItems(get_ComputerName4169()), services::GENERIC_ALL);
    ntservman::Service service;
    manager.OpenService(ProcessNamedItems(get_ServiceName4168()), services::GENERIC_ALL, service);
    switch (get_Status4329()) {
      case 0: {
        const std::vector<std::string> arguments = StartArguments();
        if (get_StopFirst4170()) {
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
