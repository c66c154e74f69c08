// The command alert: starts a program through the process launcher, in a
// process group of its own, optionally as another user, and waits for it
// when asked to.
#include "core/engine/safe_thread.h"
#include "core/model/alert_types.h"
#include "system/process_launcher.h"
#include "system/security.h"
#include "system/utils.h"

uint32_t ExecuteCommandAlert::PriorityClass(int32_t priority) {
  switch (priority) {
    case 0:
      return bastrel::HIGH_PRIORITY_CLASS;
    case 1:
      return bastrel::NORMAL_PRIORITY_CLASS;
    default:
      return bastrel::IDLE_PRIORITY_CLASS;
  }
}

std::string ExecuteCommandAlert::GetInfo() const {
  return bastrel::Utils::ReplaceEnvironmentVariables(get_Command4136().c_str(), 0);
}

void ExecuteCommandAlert::Run() {
  if (!SafeThread::ShouldContinue()) throw std_error::TerminateEvent();

  // The program never reads the monitor's input; "HideConsole" takes its
  // output away too. ("WndShowState" has no window to apply to here.)
  bastrel::StartupInfo startup;
  startup.stdInput = bastrel::StdStream::Null;
  if (get_HideConsole4141() != 0) {
    startup.stdOutput = bastrel::StdStream::Null;
    startup.stdError = bastrel::StdStream::Null;
  }

  const std::string directory = ProcessNamedItems(get_Directory4137());
  const std::string command = ProcessNamedItems(get_Command4136());
  const char* startIn = get_UseStartupDir4140() && !directory.empty() ? directory.c_str() : nullptr;
  const uint32_t flags = PriorityClass(get_Priority4139());

  bastrel::ProcessInformation started;
  if (get_ThreadSecured4132()) {
    // The whole text is the command line here too, so that a command with
    // arguments starts as the other user just as it does unsecured.
    bastrel::ProcessSecurity security;
    security.CreateProccess(get_ThreadUserName4134().c_str(), get_ThreadUserDomain4133().c_str(),
                            get_ThreadUserPassword4135().c_str(), nullptr, command.c_str(), flags, nullptr, startIn,
                            startup, started);
  } else {
    bastrel::CreateProcess(nullptr, command.c_str(), flags, nullptr, startIn, startup, started);
  }

  // A repository alert (no check) never waits. The exit code is not looked
  // at; a stop of the check ends the wait and leaves the program running.
  if (get_Blocked4138() && first_ != nullptr && started.process) {
    if (SafeThread::WaitForProcess(*started.process, -1) < 0) throw std_error::TerminateEvent();
  }
}
