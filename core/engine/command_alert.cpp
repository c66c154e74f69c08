// The command alert: starts a program through the process launcher, in a
// process group of its own, optionally as another user, and waits for it
// when asked to.
#include "core/engine/program_launch.h"
#include "core/engine/safe_thread.h"
#include "core/engine/type_runs.h"
#include "system/utils.h"

void RunExecuteCommandAlert(ExecuteCommandAlert& alert) {
  if (!SafeThread::ShouldContinue()) throw std_error::TerminateEvent();

  // The program never reads the monitor's input; "HideConsole" takes its
  // output away too. ("WndShowState" has no window to apply to here.)
  ProgramStart start;
  // Named items go into the words after the command is split: a value
  // (an error text from a server, say) never adds arguments.
  start.arguments = SplitCommand(alert.get_Command4136(),
                                 [&alert](const std::string& reference) { return alert.ProcessNamedItems(reference); });
  if (alert.get_UseStartupDir4140()) start.directory = alert.ProcessNamedItems(alert.get_Directory4137());
  start.priority = alert.get_Priority4139();
  start.hideConsole = alert.get_HideConsole4141() != 0;
  if (alert.get_ThreadSecured4132()) {
    start.runAs = true;
    start.user = alert.get_ThreadUserName4134();
    start.domain = alert.get_ThreadUserDomain4133();
    start.password = alert.get_ThreadUserPassword4135();
  }
  const bastrel::ProcessInformation started = StartProgram(start);

  // A repository alert (no check) never waits. The exit code is not looked
  // at; a stop of the check ends the wait and leaves the program running.
  if (alert.get_Blocked4138() && alert.owner() != nullptr && started.process) {
    if (SafeThread::WaitForProcess(*started.process, -1) < 0) throw std_error::TerminateEvent();
  }
}
