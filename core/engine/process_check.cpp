// The process check: does a process of the configured image name and/or id
// run on the machine, as its performance data lists them.
#include "core/engine/type_runs.h"
#include "processes/process_manager.h"

void RunProcessCheck(ProcessProto& check) {
  int using_ = check.get_CheckUsing4163();
  // An unknown way of looking is a fault of the settings, not of the machine.
  if (using_ < 0 || using_ > 2) throw std_error::Error("process not found", 0, std_error::SEVERITY_ERROR);
  kestrin::ProcessManager manager(check.get_Address4120());
  manager.RefreshProcessList();
  bool found = false;
  auto id = static_cast<unsigned long>(static_cast<uint32_t>(check.get_ProcessID4162()));
  switch (using_) {
    case 0:
      found = manager.CheckProcessExists(id);
      break;
    case 1:
      found = manager.CheckProcessExists(check.get_ProcessName4161());
      break;
    default:
      found = manager.CheckProcessExists(check.get_ProcessName4161(), id);
      break;
  }
  if (!found) throw std_error::Error("process not found", 0, std_error::SEVERITY_ERROR);
}
