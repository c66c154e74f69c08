#include "core/engine/program_launch.h"

#include "system/security.h"

uint32_t PriorityClassOf(int32_t priority) {
  switch (priority) {
    case 0:
      return bastrel::HIGH_PRIORITY_CLASS;
    case 1:
      return bastrel::NORMAL_PRIORITY_CLASS;
    default:
      return bastrel::IDLE_PRIORITY_CLASS;
  }
}

bastrel::ProcessInformation StartProgram(const ProgramStart& start) {
  bastrel::StartupInfo startup;
  startup.stdInput = bastrel::StdStream::Null;
  if (start.hideConsole) {
    startup.stdOutput = bastrel::StdStream::Null;
    startup.stdError = bastrel::StdStream::Null;
  }
  const char* startIn = start.directory.empty() ? nullptr : start.directory.c_str();
  const uint32_t flags = PriorityClassOf(start.priority);

  bastrel::ProcessInformation started;
  if (start.runAs) {
    // The whole text is the command line here too, so that a command with
    // arguments starts as the other user just as it does otherwise.
    bastrel::ProcessSecurity security;
    security.CreateProccess(start.user.c_str(), start.domain.c_str(), start.password.c_str(), nullptr,
                            start.command.c_str(), flags, nullptr, startIn, startup, started);
  } else {
    bastrel::CreateProcess(nullptr, start.command.c_str(), flags, nullptr, startIn, startup, started);
  }
  return started;
}
