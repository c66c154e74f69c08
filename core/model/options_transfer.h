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
// "service"; first), registry (.reg text, deletions included; right after
// the kind, when sent), path and data (one pair per file), autostart ("on"
// or "off": whether the monitor starts with the user's desktop session,
// kept as an XDG autostart entry, not in the hive), restart (empty) and,
// last, end (empty). A package without its end record is refused whole, so
// a cut connection changes nothing. Both sides stream it: files are read
// from disk as they are sent and written to disk as they arrive, and a
// package may hold at most kPackageLimit bytes.
//
// The answer: "done\t<step>", "skipped\t<step>\t<why>" or
// "failed\t<step>\t<message>" per line; the first failure ends the run.
#pragma once

#include <sys/types.h>

#include <cstddef>
#include <cstdint>
#include <functional>
#include <memory>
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

// The most a package may hold (4 GiB): more is refused before it is sent,
// and by the receiver as soon as a record's length says so.
inline constexpr uint64_t kPackageLimit = uint64_t{4} << 30;
inline constexpr const char* kPackageLimitText = "4 GiB";
// The settings' .reg text is parsed whole, so it has a bound of its own.
inline constexpr size_t kSettingsLimit = size_t{16} << 20;
inline constexpr size_t kPathLimit = 4096;

// A file the package carries, to be written at the same path there.
struct PackageFile {
  std::string path;
  std::string bytes;
  // The bytes are this machine's file at path, read as they are sent.
  bool local = false;
  bool operator==(const PackageFile&) const = default;
};

struct OptionsPackage {
  Kind kind = Kind::kApplication;
  std::string registry;
  std::vector<PackageFile> files;
  std::optional<bool> autostart;  // not sent: left alone
  bool restart = false;
};

// The deletions that turn .reg text `before` into `after`, as .reg text
// without its header: "[-KEY]" for a key that went, "name"=- for a value
// that went from a key that stayed. Empty when nothing went.
std::string Deletions(const std::string& before, const std::string& after);

// Bytes for a remote command's standard input, piece by piece.
class InputSource {
 public:
  virtual ~InputSource() = default;
  // The next piece; empty at the end. False when the rest cannot be had:
  // the input is then cut short, which the other side refuses whole.
  virtual bool Next(std::string& piece) = 0;
};

// A package's bytes, its local files read as they go.
class PackageStream : public InputSource {
 public:
  explicit PackageStream(const OptionsPackage& package);
  ~PackageStream() override;
  PackageStream(const PackageStream&) = delete;
  PackageStream& operator=(const PackageStream&) = delete;

  bool Next(std::string& piece) override;
  // Its length in bytes, the local files' as they were opened.
  uint64_t Size() const { return size_; }
  // The path of the file that takes the package past kPackageLimit (empty
  // when it stays within, or when the settings alone do).
  const std::string& PastLimit() const { return pastLimit_; }
  // Why the bytes could not all be had (a local file that cannot be read or
  // changed size while it was sent), and that file's path; empty when they
  // could.
  const std::string& Error() const { return error_; }
  const std::string& FailedPath() const { return failedPath_; }

 private:
  struct Part;
  std::vector<std::unique_ptr<Part>> parts_;
  size_t next_ = 0;
  uint64_t size_ = 0;
  std::string pastLimit_, error_, failedPath_;
};

std::string Encode(const OptionsPackage& package);

// What a package holds, as it is read. Each call answers empty to go on,
// or why the package is refused.
class PackageSink {
 public:
  virtual ~PackageSink() = default;
  virtual std::string OnKind(Kind kind) = 0;
  virtual std::string OnSettings(const std::string& text) = 0;
  // The index-th file (from 1): its path, absolute without ".." or a zero
  // byte, and the length of its bytes, which follow in pieces.
  virtual std::string OnFile(size_t index, const std::string& path, uint64_t size) = 0;
  virtual std::string OnData(const char* data, size_t size) = 0;
  virtual std::string OnFileEnd() = 0;
  virtual std::string OnAutostart(bool on) = 0;
  virtual std::string OnRestart() = 0;
};

// Bytes of a package: as read(2), the count read, 0 at the end, -1 when
// reading failed.
using ReadSome = std::function<ssize_t(char* buffer, size_t size)>;

// Reads a package as it comes, never holding more than a record's head,
// the settings or a path and a piece of a file, and hands its records to
// the sink in order. True once its end record was read; else `error` says
// why it was refused (a damaged or misplaced record, a file record whose
// path is relative or holds ".." or a zero byte, named by its number, a
// package past kPackageLimit, a cut one) or what the sink answered.
bool ReadPackage(const ReadSome& read, PackageSink& sink, std::string& error);
// The same over bytes in memory, the files' bytes kept.
bool Decode(const std::string& bytes, OptionsPackage& package, std::string& error);

// Text from the other side made fit for one answer line or a message:
// control characters (a zero byte included) are written as \xNN.
std::string Printable(const std::string& text);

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

// Runs the remote command with input on its standard input; ends it once
// nothing has moved either way (input taken, output given) for idleMs, so
// a large package takes as long as it needs while it goes on. Never throws
// for the remote side's failures.
RemoteRun RunRemote(const std::string& machine, const std::vector<std::string>& remote, InputSource& input,
                    int64_t idleMs);
RemoteRun RunRemote(const std::string& machine, const std::vector<std::string>& remote, const std::string& input,
                    int64_t idleMs);

// The machines an ssh configuration names: every Host pattern without
// wildcards or negation, in file order, each once. The file is the one given
// by -F in CORVANE_SSH_COMMAND when there is one, else ~/.ssh/config.
std::vector<std::string> ConfiguredMachines();
std::vector<std::string> MachinesOfConfig(const std::string& text);

}  // namespace transfer
