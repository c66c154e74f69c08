/*
 * Turns a command line into words with their values filled in, and starts a program from such
 * words under the current account or another. SplitCommand comes first: its result has the form
 * StartProgram takes as arguments. StartProgram gets its creation flags from PriorityClassOf and
 * keeps no state between calls.
 */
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
    // The words are the program and its arguments here too, so that a
    // command with arguments starts as the other user just as it does
    // otherwise.
    bastrel::Security logon;
    // A logon that throws ends the start here, before any process is made.
    logon.Logon(start.user.c_str(), start.domain.c_str(), start.password.c_str(), bastrel::Security::LOGON_LOCAL);
    bastrel::CreateProcessAsUser(logon.GetHandle(), start.arguments, flags, nullptr, startIn, startup, started);
  } else {
    bastrel::CreateProcess(start.arguments, flags, nullptr, startIn, startup, started);
  }
  return started;
}

std::vector<std::string> SplitCommand(const std::string& commandLine, const NamedItemExpander& named,
                                      const PlaceholderExpander& placeholder) {
  return bastrel::SplitCommandLine(commandLine, [&](std::string_view text, std::string& value) -> size_t {
    const size_t close = text.find('%', 1);
    // A "%%" has its close at 1 and so is never looked up as a name.
    if (close != std::string_view::npos && close > 1) {
      const std::string reference(text.substr(0, close + 1));
      value = named(reference);
      // An unchanged text falls through to the placeholder: in "%a to %b" the reference "%a to %"
      // names nothing, so 'a' is tried and 2 characters are consumed.
      if (value != reference) return reference.size();
    }
    if (placeholder && text.size() > 1 && placeholder(text[1], value)) return 2;
    return 0;
  });
}
