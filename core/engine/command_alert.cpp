// The command alert: starts a program through the process launcher, in a
// process group of its own, optionally as another user, and waits for it
// when asked to.
#include "core/engine/program_launch.h"
#include "core/engine/safe_thread.h"
#include "core/model/alert_types.h"
#include "system/utils.h"

uint32_t ExecuteCommandAlert::PriorityClass(int32_t priority) { return PriorityClassOf(priority); }

std::string ExecuteCommandAlert::GetInfo() const {
  return bastrel::Utils::ReplaceEnvironmentVariables(get_Command4136().c_str(), 0);
}

void ExecuteCommandAlert::Run() {
  if (!SafeThread::ShouldContinue()) throw std_error::TerminateEvent();

  // The program never reads the monitor's input; "HideConsole" takes its
  // output away too. ("WndShowState" has no window to apply to here.)
  ProgramStart start;
  // Named items go into the words after the command is split: a value
  // (an error text from a server, say) never adds arguments.
  start.arguments =
      SplitCommand(get_Command4136(), [this](const std::string& reference) { return ProcessNamedItems(reference); });
  if (get_UseStartupDir4140()) start.directory = ProcessNamedItems(get_Directory4137());
  start.priority = get_Priority4139();
  start.hideConsole = get_HideConsole4141() != 0;
  if (get_ThreadSecured4132()) {
    start.runAs = true;
    start.user = get_ThreadUserName4134();
    start.domain = get_ThreadUserDomain4133();
    start.password = get_ThreadUserPassword4135();
  }
  const bastrel::ProcessInformation started = StartProgram(start);

  // A repository alert (no check) never waits. The exit code is not looked
  // at; a stop of the check ends the wait and leaves the program running.
  if (get_Blocked4138() && first_ != nullptr && started.process) {
    if (SafeThread::WaitForProcess(*started.process, -1) < 0) throw std_error::TerminateEvent();
  }
}
