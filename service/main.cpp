// wardel: the unattended service. Without arguments it runs in the
// foreground as the service; "-Service:Install" and "-Service:Uninstall"
// install and remove its unit; "--make-example FILE [PORT]" writes the
// example data file. Anything else is refused (exit 64).
#include <cstdio>
#include <string>
#include <vector>

#include "service/service_app.h"
#include "system/error.h"

int main(int argc, char** argv) {
  const std::vector<std::string> args(argv, argv + argc);
  std::string program = argc > 0 && argv[0][0] != '\0' ? argv[0] : "wardel";
  program = program.substr(program.rfind('/') + 1);
  const ProgramCommand command = ReadProgramCommandLine(args);
  switch (command.kind) {
    case ProgramCommand::kBad:
      fprintf(stderr, "%s: %s\nTry \"%s --help\".\n", program.c_str(), command.error.c_str(), program.c_str());
      return kExitUsage;
    case ProgramCommand::kHelp:
      fputs(UsageText(program).c_str(), stdout);
      return fflush(stdout) == 0 ? 0 : kExitFailure;
    case ProgramCommand::kVersion:
      fputs(VersionText().c_str(), stdout);
      return fflush(stdout) == 0 ? 0 : kExitFailure;
    case ProgramCommand::kMakeExample:
      try {
        MakeExampleFile(command.file, command.port);
        return 0;
      } catch (const std_error::Error& error) {
        fprintf(stderr, "%s: %s\n", command.file.c_str(), error.Message());
        return kExitFailure;
      }
    case ProgramCommand::kRun:
    case ProgramCommand::kServiceOptions:
      break;
  }
  return RunService(argc, argv);
}
