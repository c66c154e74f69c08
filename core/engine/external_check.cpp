// The external program check: runs "Command" through the process launcher
// (no shell; a process group of its own), waits for it within "Timeout" and
// judges its exit code against "Error Level".
//
// On Linux "Hide Console" sends output and errors to the null device (input
// always is); the window's show state has nothing to apply to. A program
// that a signal ended reads 128 plus the signal's number, as a shell shows it.
#include <algorithm>

#include "core/engine/program_launch.h"
#include "core/engine/safe_thread.h"
#include "core/engine/type_runs.h"
#include "core/model/named_items.h"
#include "system/file_system.h"
#include "system/last_error.h"
#include "system/system_error.h"
#include "system/text.h"
#include "system/utils.h"

namespace {

// The program is looked at after this much waiting even with a time-out of
// 0, and a time-out ends it at the first look past its end.
constexpr int64_t kFirstLookMs = 100;
// What an ended program's exit code reads.
constexpr uint32_t kKilledExitCode = 0xFFFFFFFF;

[[noreturn]] void Fail(const std::string& text) { throw std_error::Error(text, 0, std_error::SEVERITY_ERROR); }

}  // namespace

void RunExternalCheck(ExternalProto& check) {
  // Asked to stop before anything started: nothing to start.
  if (!SafeThread::ShouldContinue()) throw std_error::TerminateEvent();

  ProgramStart start;
  // Environment variables, named items and the check's placeholders go into
  // the words after the command is split: a value (the last error, say)
  // never adds arguments.
  start.arguments = SplitCommand(
      check.get_Command4206(),
      [&check](const std::string& reference) {
        return ProcessItemNamedItems(check, bastrel::Utils::ReplaceEnvironmentVariables(reference.c_str(), 0));
      },
      [&check](char letter, std::string& value) {
        const std::string placeholder{'%', letter};
        value = placeholder;
        check.FormatMessage(value);
        return value != placeholder;
      });
  const std::string directory = bastrel::Utils::ReplaceEnvironmentVariables(check.get_Directory4207().c_str(), 0);
  if (check.get_UseStartupDir4205() && !directory.empty())
    start.directory = bastrel::FileSystem::LocalPath(directory.c_str());
  start.priority = check.get_Priority4204();
  start.hideConsole = check.get_HideConsole4211() != 0;
  // A secured check starts the program as its account through a logon of
  // its own; any other program runs as this thread's account (the check's
  // own too while the worker runs a secured test).
  if (check.get_ThreadSecured4132() && check.get_ThreadSecurityType4530() != 1) {
    start.runAs = true;
    start.user = check.get_ThreadUserName4134();
    start.domain = check.get_ThreadUserDomain4133();
    start.password = check.get_ThreadUserPassword4135();
  }
  const bastrel::ProcessInformation started = StartProgram(start);
  if (!started.process) throw bastrel::SystemError(bastrel::ERR_INVALID_HANDLE);
  bastrel::ChildProcess& program = *started.process;

  const int64_t limit = std::max<int64_t>(CheckTimeoutMs(check.get_Timeout4123()), kFirstLookMs);
  const int waited = SafeThread::WaitForProcess(program, limit);
  if (waited == SafeThread::kWaitTimeout) {
    program.Terminate(kKilledExitCode);
    Fail("Command was terminated due to timeout expiration");
  }
  if (waited < 0) {
    if (check.get_TerminateOnStoppage4208()) {
      program.Terminate(kKilledExitCode);
      // Ended by the stop, so no result: the stop's wake-up can reach this
      // wait before the worker sees the stop itself, and a failure thrown
      // then would be counted as one.
      throw std_error::TerminateEvent();
    }
    // Left to finish, however long that takes: the worker stays with it
    // (a stopper gives up on it after its bound, and the check can start
    // again meanwhile) and nothing of what it finds counts after a stop.
    program.Wait(-1);
  }

  uint32_t exitCode = 0;
  if (!program.GetExitCode(exitCode)) throw bastrel::SystemError(bastrel::ERR_INVALID_HANDLE);
  const int32_t returned = static_cast<int32_t>(exitCode);
  const int32_t level = check.get_ErrorLevel4209();
  switch (check.get_CheckType4210()) {
    case 0:
      if (returned < level)
        Fail(bastrel::Format("Returned error level (%d) is less then specified (%d).", returned, level));
      break;
    case 1:
      if (returned > level)
        Fail(bastrel::Format("Returned error level (%d) is more then specified (%d).", returned, level));
      break;
    case 2:
      if (returned == level)
        Fail(bastrel::Format("Returned error level (%d) is equal to specified (%d).", returned, level));
      break;
    case 3:
      if (returned != level) {
        Fail(bastrel::Format("Returned error level (%d) is not equal to specified (%d).", returned, level));
      }
      break;
    default:
      break;
  }
}
