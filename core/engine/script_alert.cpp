// The script alert: runs the main function of its script; the value it
// returns is of no interest.
#include "core/engine/script_host.h"
#include "core/model/alert_types.h"

void RunScriptAlert::Run() {
  ScriptHost host(*this);
  host.Run();
}

std::string RunScriptAlert::GetInfo() const { return get_MainFunction4315(); }
