// Settings and files sent to another machine, and the way there.
//
// The monitor reaches other machines with OpenSSH alone: the `ssh` client
// in batch mode, with the user's keys, agent and known hosts (a host whose
// key is not known is refused, never accepted), runs corvane-receive-options
// there. That program reads a package from its standard input, does the
// other side's work and answers one line per step. No port of our own
// listens anywhere.
//
// The package, as bytes: the line "corvane-options 1", then records
// "<tag> <length>\n<bytes>\n" with the tags kind ("application" or
// "service"), registry (.reg text, deletions included), path and data (one
// pair per file), autostart ("on" or "off": whether the monitor starts with
// the user's desktop session, kept as an XDG autostart entry, not in the
// hive), restart (empty) and, last, end (empty). A package without its end
// record is refused whole, so a cut connection changes nothing.
//
// The answer: "done\t<step>", "skipped\t<step>\t<why>" or
// "failed\t<step>\t<message>" per line; the first failure ends the run.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <utility>
#include <vector>

namespace transfer {

enum class Kind { kApplication, kService };

// Where each kind's settings live on every machine.
const char* KindName(Kind kind);
bool KindFromName(const std::string& name, Kind& kind);
// "HKEY_CURRENT_USER\Software\Halvex\Corvane" or the service's parameters.
std::string KindKey(Kind kind);

struct OptionsPackage {
  Kind kind = Kind::kApplication;
  std::string registry;
  std::vector<std::pair<std::string, std::string>> files;  // path, bytes
  std::optional<bool> autostart;                           // not sent: left alone
  bool restart = false;
};

// The deletions that turn .reg text `before` into `after`, as .reg text
// without its header: "[-KEY]" for a key that went, "name"=- for a value
// that went from a key that stayed. Empty when nothing went.
std::string Deletions(const std::string& before, const std::string& after);

std::string Encode(const OptionsPackage& package);
bool Decode(const std::string& bytes, OptionsPackage& package, std::string& error);

// The steps' texts, as the report shows them.
inline constexpr const char* kStepConnecting = "Connecting to registry";
inline constexpr const char* kStepSettings = "copying settings";
inline constexpr const char* kStepAutostart = "copying autostart entry";
inline constexpr const char* kStepRestartService = "restarting service";
inline constexpr const char* kStepRestartSoftware = "restarting software";

// The user's XDG autostart entry of the monitor
// ($XDG_CONFIG_HOME/autostart/corvane.desktop), and its text for the
// program at `program`, as the monitor's own options page writes it.
std::string AutostartPath();
std::string AutostartEntry(const std::string& program);

struct StepResult {
  enum Outcome { kDone, kSkipped, kFailed } outcome = kDone;
  std::string step;
  std::string message;
};
std::string FormatStep(const StepResult& step);
// The answer's lines; a line of another form is dropped.
std::vector<StepResult> ParseSteps(const std::string& answer);

// ---- The ssh side ----

// What one run of a command on another machine gave.
struct RemoteRun {
  bool started = false;   // ssh itself ran
  bool timedOut = false;  // ended by the time limit
  uint32_t exitCode = 0;  // ssh's: 255 when it could not connect
  std::string output;
  std::string errors;
  // Why the run failed, in a line: ssh's own last message, the time limit,
  // or what the command wrote to its errors; empty when it succeeded.
  std::string Failure() const;
};

// The ssh command: CORVANE_SSH_COMMAND's words when set (like other tools'
// *_SSH_COMMAND, e.g. "ssh -F file"), else "ssh"; then the options that no
// configuration may weaken (batch mode, strict host keys, a connection
// time limit), the machine and the remote command.
std::vector<std::string> SshCommand(const std::string& machine, const std::vector<std::string>& remote);

// Whether a machine name may be handed to ssh: no option, blank or control
// character.
bool ValidMachineName(const std::string& machine);

// Runs the remote command with input on its standard input; ends it after
// timeoutMs. Never throws for the remote side's failures.
RemoteRun RunRemote(const std::string& machine, const std::vector<std::string>& remote, const std::string& input,
                    int64_t timeoutMs);

// The machines an ssh configuration names: every Host pattern without
// wildcards or negation, in file order, each once. The file is the one given
// by -F in CORVANE_SSH_COMMAND when there is one, else ~/.ssh/config.
std::vector<std::string> ConfiguredMachines();
std::vector<std::string> MachinesOfConfig(const std::string& text);

}  // namespace transfer
