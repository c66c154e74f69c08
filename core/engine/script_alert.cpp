// The script alert: runs the main function of its script; the value it
// returns is of no interest.
#include "core/engine/script_host.h"
#include "core/engine/type_runs.h"

void RunRunScriptAlert(RunScriptAlert& alert) {
  ScriptHost host(alert);
  host.Run();
}
