// The process check: does a process of the configured image name and/or id
// run on the machine, as its performance data lists them.
#include "core/model/check_types.h"
#include "processes/process_manager.h"

void ProcessProto::RunCheck() {
  int using_ = get_CheckUsing4163();
  // An unknown way of looking is a fault of the settings, not of the machine.
  if (using_ < 0 || using_ > 2) throw std_error::Error("process not found", 0, std_error::SEVERITY_ERROR);
  kestrin::ProcessManager manager(get_Address4120());
  manager.Refresh();
  bool found = false;
  auto id = static_cast<unsigned long>(static_cast<uint32_t>(get_ProcessID4162()));
  switch (using_) {
    case 0:
      found = manager.CheckProcessExists(id);
      break;
    case 1:
      found = manager.CheckProcessExists(get_ProcessName4161());
      break;
    default:
      found = manager.CheckProcessExists(get_ProcessName4161(), id);
      break;
  }
  if (!found) throw std_error::Error("process not found", 0, std_error::SEVERITY_ERROR);
}
