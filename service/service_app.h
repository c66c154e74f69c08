// The service program: its command line, ServiceMain and the process entry.
#pragma once

#include <string>
#include <vector>

#include "service/service_module.h"

// Process exit statuses (the README lists them).
enum ServiceExitStatus : int {
  kExitStopped = 0,        // stopped on request
  kExitFileError = 1,      // the start-up file cannot be opened or read
  kExitArchiveError = 2,   // the start-up file is damaged
  kExitError = 3,          // any other error of the system (e.g. "Invalid file version.")
  kExitFailure = 4,        // any other failure
  kExitInstallFailed = 5,  // -Service:Install or -Service:Uninstall failed
  kExitUsage = 64,         // a bad command line
};

// What the program's command line asks for. Anything it does not know is
// refused before anything is done: a typing error must not start a second
// service or pass for a successful installation.
struct ProgramCommand {
  enum Kind { kRun, kServiceOptions, kHelp, kVersion, kMakeExample, kBad };
  Kind kind = kRun;
  std::string error;  // kBad: what is wrong, for the user
  std::string file;   // kMakeExample
  int port = 1;       // kMakeExample: a closed port on 127.0.0.1
};
ProgramCommand ReadProgramCommandLine(const std::vector<std::string>& args);
// The text of --help, for the program named program.
std::string UsageText(const std::string& program);
// The text of --version.
std::string VersionText();

class ServiceModule : public ntservman::CServiceModule {
 public:
  ServiceModule() : CServiceModule("Corvane") {}
};

// Carries out every service option of args (args[0] is the program) and
// returns true when there was none, i.e. the program runs as the service.
// failed is set when an installation or removal failed.
bool ParseServiceCommandLine(ntservman::CServiceModule& module, const std::vector<std::string>& args,
                             bool* failed = nullptr);

// The service's life from start-up to stopped; returns the exit status.
int ServiceMain(ServiceModule& module, int argc, const char* const* argv);

// The process entry: the command line, then the service in the foreground
// with signals as its controls.
int RunService(int argc, char** argv);

// Writes the example data file: checks of this machine that run anywhere.
// closedPort is a port on 127.0.0.1 nobody listens on.
void MakeExampleFile(const std::string& path, int closedPort);
