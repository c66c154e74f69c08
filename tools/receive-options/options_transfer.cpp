/*
 * Packs settings and files into one block of bytes, unpacks it again, and runs a command on
 * another machine over ssh with such bytes as its input. Encode and Decode are the two ends of the
 * package, FormatStep and ParseSteps the two ends of the answer that comes back. RunRemote starts
 * the words built by SshCommand as a child process, serves its three pipes under one deadline and
 * leaves the result in a RemoteRun, which Failure turns into one line. SshCommand and
 * ConfiguredMachines both start from BaseCommand, so the machines listed and the connections made
 * follow the same environment variable. Nothing is kept between calls.
 */
#include "tools/receive-options/options_transfer.h"

#include <fcntl.h>
#include <poll.h>
#include <pthread.h>
#include <pwd.h>
#include <signal.h>
#include <unistd.h>

#include <cerrno>
#include <chrono>
#include <cstdlib>
#include <fstream>
#include <sstream>

#include "system/error.h"
#include "system/info.h"
#include "system/process_launcher.h"

namespace transfer {

namespace {

// The line break is part of the comparison in Decode, so a first line that merely begins with this
// text, such as "corvane-options 10", does not match.
constexpr const char* kMagic = "corvane-options 1\n";

// The length counts the bytes alone, not the line break after them: "service" under the tag kind
// becomes "kind 7\nservice\n". Because the length rules, the bytes may hold line breaks or zeros
// without any escaping.
void AddRecord(std::string& out, const char* tag, const std::string& bytes) {
  out += tag;
  out += ' ';
  out += std::to_string(bytes.size());
  out += '\n';
  out += bytes;
  out += '\n';
}

// Folds only A to Z, whatever the locale, and leaves the bytes of UTF-8 sequences untouched.
std::string Lower(std::string text) {
  for (char& c : text) c = static_cast<char>(c >= 'A' && c <= 'Z' ? c - 'A' + 'a' : c);
  return text;
}

std::string LastLine(const std::string& text) {
  std::istringstream in(text);
  std::string line, last;
  while (std::getline(in, line)) {
    while (!line.empty() && (line.back() == '\r' || line.back() == ' ')) line.pop_back();
    // Blank lines never replace the last one found, so trailing empty lines do not hide a message;
    // text with nothing but blanks gives an empty string.
    if (!line.empty()) last = line;
  }
  return last;
}

std::string HomeFolder() {
  struct passwd pw, *found = nullptr;
  char buffer[4096];
  // pw_dir points into the local buffer; the conversion to std::string copies it before the buffer
  // goes. HOME counts only when the user has no passwd entry.
  if (getpwuid_r(getuid(), &pw, buffer, sizeof buffer, &found) == 0 && found != nullptr) return pw.pw_dir;
  const char* home = getenv("HOME");
  return home != nullptr ? home : "";
}

std::vector<std::string> BaseCommand() {
  const char* own = getenv("CORVANE_SSH_COMMAND");
  if (own != nullptr && *own != '\0') {
    // A variable that splits into no words at all falls through to plain ssh, so the result has at
    // least one word and word 0 is the program.
    std::vector<std::string> words = bastrel::SplitCommandLine(own);
    if (!words.empty()) return words;
  }
  return {"ssh"};
}

// Writes what it can without blocking; false once the reader has gone.
bool WriteSome(int fd, const std::string& input, size_t& written) {
  // A reader that went away must not end the monitor with SIGPIPE: the
  // signal is held for this thread and taken back afterwards.
  sigset_t pipeSignal, old;
  sigemptyset(&pipeSignal);
  sigaddset(&pipeSignal, SIGPIPE);
  pthread_sigmask(SIG_BLOCK, &pipeSignal, &old);
  const ssize_t n = ::write(fd, input.data() + written, input.size() - written);
  // Kept at once, since the signal calls below may change errno before it is judged.
  const int err = errno;
  if (n < 0 && err == EPIPE) {
    // With a zero timeout this takes the pending SIGPIPE without waiting. It has to happen before
    // the old mask returns, or the signal would be delivered at that moment.
    const timespec none{0, 0};
    sigtimedwait(&pipeSignal, nullptr, &none);
  }
  pthread_sigmask(SIG_SETMASK, &old, nullptr);
  if (n > 0) written += static_cast<size_t>(n);
  // A full pipe or an interrupted call is no failure: written stays as it was and the caller tries
  // again from the same offset.
  return n >= 0 || err == EAGAIN || err == EINTR;
}

// The keys of .reg text, in order, each with its values' names as written
// (quoted and escaped, or "@"); continuation lines are skipped.
std::vector<std::pair<std::string, std::vector<std::string>>> KeysAndNames(const std::string& text) {
  std::vector<std::pair<std::string, std::vector<std::string>>> keys;
  std::istringstream in(text);
  std::string line;
  while (std::getline(in, line)) {
    if (!line.empty() && line.back() == '\r') line.pop_back();
    if (line.size() > 2 && line.front() == '[' && line.back() == ']') {
      keys.emplace_back(line.substr(1, line.size() - 2), std::vector<std::string>());
    } else if (!keys.empty() && line.compare(0, 2, "@=") == 0) {
      keys.back().second.emplace_back("@");
    } else if (!keys.empty() && !line.empty() && line.front() == '"') {
      // Starts behind the opening quote and steps over a backslash together with the character
      // after it, so an escaped quote does not end the name: "a\"b"="1" gives "a\"b" with its
      // quotes. A name without a closing quote is dropped.
      size_t at = 1;
      while (at < line.size() && line[at] != '"') at += line[at] == '\\' ? 2 : 1;
      if (at < line.size()) keys.back().second.push_back(line.substr(0, at + 1));
    }
  }
  return keys;
}

}  // namespace

// Compares keys and value names without regard to ASCII case; data is not looked at, so a value
// that only changed yields nothing. If before has [K] with "A" and "B" as well as [K\Sub], and
// after has [K] with "a", the result is [K] with "B"=- followed by [-K\Sub].
std::string Deletions(const std::string& before, const std::string& after) {
  const auto old = KeysAndNames(before);
  const auto now = KeysAndNames(after);
  // A key is there too when a key below it is.
  auto present = [&now](const std::string& key) {
    for (const auto& entry : now) {
      const std::string& other = entry.first;
      // The character behind the prefix must be a backslash, so that Software2 does not make
      // Software present.
      if (other.size() >= key.size() && Lower(other.substr(0, key.size())) == Lower(key) &&
          (other.size() == key.size() || other[key.size()] == '\\'))
        return true;
    }
    return false;
  };
  std::string out;
  for (const auto& [key, names] : old) {
    const std::vector<std::string>* kept = nullptr;
    for (const auto& [other, otherNames] : now)
      if (Lower(other) == Lower(key)) kept = &otherNames;
    if (kept == nullptr && present(key)) continue;
    if (kept == nullptr) {
      // Its parent's deletion takes it already.
      bool parentGone = false;
      // Looks at every old key above this one, at any depth. When K and K\Sub have both gone, only
      // [-K] is written.
      for (const auto& entry : old) {
        const std::string& parent = entry.first;
        parentGone = parentGone || (key.size() > parent.size() && key[parent.size()] == '\\' &&
                                    Lower(key.substr(0, parent.size())) == Lower(parent) && !present(parent));
      }
      if (!parentGone) out += "[-" + key + "]\n\n";
      continue;
    }
    std::string gone;
    for (const std::string& name : names) {
      bool found = false;
      for (const std::string& other : *kept) found = found || Lower(other) == Lower(name);
      // The name still carries its quotes and escapes, or is a bare @, so it can be written back
      // as it stands.
      if (!found) gone += name + "=-\n";
    }
    if (!gone.empty()) out += "[" + key + "]\n" + gone + "\n";
  }
  return out;
}

std::string AutostartPath() {
  const char* config = getenv("XDG_CONFIG_HOME");
  // A relative or empty XDG_CONFIG_HOME is ignored, as the XDG base directory rules ask.
  const std::string home = config != nullptr && config[0] == '/' ? config : HomeFolder() + "/.config";
  return home + "/autostart/corvane.desktop";
}

std::string AutostartEntry(const std::string& program) { return bastrel::AutostartEntryText("corvane", program); }

const char* KindName(Kind kind) { return kind == Kind::kService ? "service" : "application"; }

// Matches the exact lower-case names that KindName gives; kind is left untouched when the name is
// unknown.
bool KindFromName(const std::string& name, Kind& kind) {
  if (name == "application") {
    kind = Kind::kApplication;
  } else if (name == "service") {
    kind = Kind::kService;
  } else {
    return false;
  }
  return true;
}

std::string KindKey(Kind kind) {
  return kind == Kind::kService ? "HKEY_LOCAL_MACHINE\\SYSTEM\\CurrentControlSet\\Services\\Corvane\\Parameters"
                                : "HKEY_CURRENT_USER\\Software\\Halvex\\Corvane";
}

std::string Encode(const OptionsPackage& package) {
  std::string out = kMagic;
  AddRecord(out, "kind", KindName(package.kind));
  // Optional parts are left out rather than sent empty, so Decode keeps their defaults; for
  // autostart that preserves the difference between "off" and "not sent".
  if (!package.registry.empty()) AddRecord(out, "registry", package.registry);
  for (const auto& [path, data] : package.files) {
    // Each path goes directly before its data, because Decode joins a data record to the path last
    // read.
    AddRecord(out, "path", path);
    AddRecord(out, "data", data);
  }
  if (package.autostart) AddRecord(out, "autostart", *package.autostart ? "on" : "off");
  if (package.restart) AddRecord(out, "restart", std::string());
  AddRecord(out, "end", std::string());
  return out;
}

// Reads record by record and succeeds only at an end record that follows a kind and leaves no path
// waiting for its data. The package is filled along the way, so after a false result it may hold a
// part of the input and must not be used.
bool Decode(const std::string& bytes, OptionsPackage& package, std::string& error) {
  package = OptionsPackage();
  const std::string magic = kMagic;
  if (bytes.compare(0, magic.size(), magic) != 0) {
    error = "the input is not a settings package";
    return false;
  }
  size_t at = magic.size();
  bool kindSeen = false;
  std::string pendingPath;
  bool havePath = false;
  while (at < bytes.size()) {
    const size_t eol = bytes.find('\n', at);
    // A head cut off before its line break leaves the loop and is reported as an incomplete
    // package.
    if (eol == std::string::npos) break;
    const std::string head = bytes.substr(at, eol - at);
    const size_t blank = head.find(' ');
    // A head without a blank gives the whole head as tag and an empty number, which the check
    // below refuses.
    const std::string tag = head.substr(0, blank);
    char* end = nullptr;
    const std::string number = blank == std::string::npos ? std::string() : head.substr(blank + 1);
    const unsigned long long length = strtoull(number.c_str(), &end, 10);
    // The order matters: the length is first held against the bytes that remain, so the unsigned
    // subtraction after it cannot wrap, and only then is the closing line break looked up. With 8
    // bytes left, a length of 7 passes if the eighth is a line break, while 8 fails for want of
    // one.
    if (number.empty() || end == nullptr || *end != '\0' || length > bytes.size() - eol - 1 ||
        bytes.size() - eol - 1 - length < 1 || bytes[eol + 1 + length] != '\n') {
      error = "a record of the package is damaged";
      return false;
    }
    const std::string value = bytes.substr(eol + 1, length);
    at = eol + 1 + length + 1;
    if (tag == "kind") {
      if (!KindFromName(value, package.kind)) {
        error = "unknown kind of settings \"" + value + "\"";
        return false;
      }
      kindSeen = true;
    } else if (tag == "registry") {
      package.registry = value;
    } else if (tag == "path") {
      if (value.empty() || value[0] != '/') {
        error = "a file's path is not absolute: \"" + value + "\"";
        return false;
      }
      pendingPath = value;
      havePath = true;
    } else if (tag == "data") {
      if (!havePath) {
        error = "a file without its path";
        return false;
      }
      package.files.emplace_back(pendingPath, value);
      havePath = false;
    } else if (tag == "autostart") {
      if (value != "on" && value != "off") {
        error = "unknown autostart setting \"" + value + "\"";
        return false;
      }
      package.autostart = value == "on";
    } else if (tag == "restart") {
      package.restart = true;
    } else if (tag == "end") {
      if (!kindSeen || havePath) break;
      return true;
    } else {
      error = "unknown record \"" + tag + "\"";
      return false;
    }
  }
  error = "the package is incomplete; nothing was changed";
  return false;
}

std::string FormatStep(const StepResult& step) {
  // Tabs separate the fields and line breaks the steps, so either one inside a text would make
  // ParseSteps split it in the wrong place.
  auto clean = [](std::string text) {
    for (char& c : text)
      if (c == '\n' || c == '\r' || c == '\t') c = ' ';
    return text;
  };
  switch (step.outcome) {
    case StepResult::kDone:
      return "done\t" + clean(step.step) + "\n";
    case StepResult::kSkipped:
      return "skipped\t" + clean(step.step) + "\t" + clean(step.message) + "\n";
    case StepResult::kFailed:
      break;
  }
  return "failed\t" + clean(step.step) + "\t" + clean(step.message) + "\n";
}

std::vector<StepResult> ParseSteps(const std::string& answer) {
  std::vector<StepResult> steps;
  std::istringstream in(answer);
  std::string line;
  while (std::getline(in, line)) {
    const size_t tab = line.find('\t');
    if (tab == std::string::npos) continue;
    StepResult step;
    const std::string outcome = line.substr(0, tab);
    const size_t second = line.find('\t', tab + 1);
    // For "failed\tcopying settings\tno space" the tabs are at 6 and 23, which gives 23 - 6 - 1 =
    // 16 characters of step. The message is all that follows the second tab.
    step.step = line.substr(tab + 1, second == std::string::npos ? std::string::npos : second - tab - 1);
    if (second != std::string::npos) step.message = line.substr(second + 1);
    if (outcome == "done") {
      step.outcome = StepResult::kDone;
    } else if (outcome == "skipped") {
      step.outcome = StepResult::kSkipped;
    } else if (outcome == "failed") {
      step.outcome = StepResult::kFailed;
    } else {
      // Other output that happens to contain a tab is not taken for a step.
      continue;
    }
    steps.push_back(std::move(step));
  }
  return steps;
}

std::string RemoteRun::Failure() const {
  // Asked before the exit code, which is still 0 when nothing ran and would read as success.
  if (!started) return errors.empty() ? std::string("ssh could not be started") : errors;
  if (timedOut) return "no answer within the time limit";
  if (exitCode == 0) return std::string();
  std::string last = LastLine(errors);
  if (last.empty()) last = "the command ended with code " + std::to_string(exitCode);
  return last;
}

std::vector<std::string> SshCommand(const std::string& machine, const std::vector<std::string>& remote) {
  std::vector<std::string> words = BaseCommand();
  // Given first, so that they win over any configuration file.
  for (const char* option : {"BatchMode=yes", "StrictHostKeyChecking=yes", "ConnectTimeout=15"}) {
    words.emplace_back("-o");
    words.emplace_back(option);
  }
  // No terminal is asked for, so the package's bytes pass unaltered. The "--" after it ends ssh's
  // options, and the next word can only be the machine.
  words.emplace_back("-T");
  words.emplace_back("--");
  words.push_back(machine);
  // ssh joins these words with blanks and hands them to the remote shell, so a word with
  // characters special to that shell must come already quoted.
  for (const std::string& word : remote) words.push_back(word);
  return words;
}

bool ValidMachineName(const std::string& machine) {
  if (machine.empty() || machine[0] == '-') return false;
  for (const unsigned char c : machine)
    if (c <= ' ' || c == 0x7f) return false;
  return true;
}

// Feeds the input and drains both outputs in one poll loop, since serving them in turn could leave
// both sides waiting on full pipes. A bad name or a failed start returns early with started false
// and the reason in errors.
RemoteRun RunRemote(const std::string& machine, const std::vector<std::string>& remote, const std::string& input,
                    int64_t timeoutMs) {
  RemoteRun run;
  if (!ValidMachineName(machine)) {
    run.errors = "\"" + machine + "\" is not a machine name";
    return run;
  }
  bastrel::ProcessInformation info;
  bastrel::StartupInfo streams;
  streams.stdInput = bastrel::StdStream::Pipe;
  streams.stdOutput = bastrel::StdStream::Pipe;
  streams.stdError = bastrel::StdStream::Pipe;
  try {
    bastrel::CreateProcess(SshCommand(machine, remote), 0, nullptr, nullptr, streams, info);
  } catch (const std_error::Error& error) {
    run.errors = std::string("ssh could not be started: ") + error.Message();
    return run;
  }
  run.started = true;
  bastrel::ChildProcess& child = *info.process;
  int in = child.TakePipe(0);
  int out = child.TakePipe(1);
  int err = child.TakePipe(2);
  // Without this, a write larger than the room in the pipe would block and the deadline would not
  // be noticed.
  if (in >= 0) fcntl(in, F_SETFL, fcntl(in, F_GETFL) | O_NONBLOCK);
  size_t written = 0;
  // With nothing to send, the remote command should see the end of its input at once.
  if (in >= 0 && input.empty()) {
    ::close(in);
    in = -1;
  }
  const auto deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds(timeoutMs);
  char buffer[16384];
  // Only the outputs keep the loop going; input still unsent when both have closed is given up.
  while (out >= 0 || err >= 0) {
    const auto left =
        std::chrono::duration_cast<std::chrono::milliseconds>(deadline - std::chrono::steady_clock::now()).count();
    if (left <= 0) {
      run.timedOut = true;
      break;
    }
    // Built anew each round: poll passes over a descriptor of -1, so closed pipes need no special
    // case, and revents starts at 0 when a signal interrupts the call.
    pollfd fds[3] = {{out, POLLIN, 0}, {err, POLLIN, 0}, {in, POLLOUT, 0}};
    if (::poll(fds, 3, static_cast<int>(left)) < 0 && errno != EINTR) break;
    if (in >= 0 && (fds[2].revents & (POLLOUT | POLLERR | POLLHUP)) != 0) {
      // Closing after the last byte is what tells the other side that the input is complete.
      if (!WriteSome(in, input, written) || written == input.size()) {
        ::close(in);
        in = -1;
      }
    }
    for (int i = 0; i < 2; ++i) {
      int& fd = i == 0 ? out : err;
      if (fd < 0 || (fds[i].revents & (POLLIN | POLLHUP | POLLERR)) == 0) continue;
      // One read per round and pipe; after a hang-up the remaining data still comes first, and the
      // pipe is closed only when a read returns 0 or a real error.
      const ssize_t n = ::read(fd, buffer, sizeof buffer);
      if (n > 0) {
        (i == 0 ? run.output : run.errors).append(buffer, static_cast<size_t>(n));
      } else if (n == 0 || (errno != EINTR && errno != EAGAIN)) {
        ::close(fd);
        fd = -1;
      }
    }
  }
  // Comes before the wait below, so that a child still reading or writing finds its pipes closed
  // instead of blocking on them.
  for (int fd : {in, out, err})
    if (fd >= 0) ::close(fd);
  if (!run.timedOut) {
    // A process can close its outputs and run on, so its end is awaited too, but only for what is
    // left of the same limit.
    const auto left =
        std::chrono::duration_cast<std::chrono::milliseconds>(deadline - std::chrono::steady_clock::now()).count();
    run.timedOut = child.Wait(left > 0 ? left : 0) != bastrel::ChildProcess::Exited;
  }
  if (run.timedOut) {
    try {
      child.Terminate(255);
    } catch (const std_error::Error&) {
    }
    // This wait is bounded as well; a timed-out run can therefore return up to five seconds past
    // the limit.
    child.Wait(5000);
  }
  uint32_t code = 255;
  if (child.GetExitCode(code)) run.exitCode = code;
  // Overrides whatever code the ended process left, so that a timeout cannot look like success.
  if (run.timedOut) run.exitCode = 255;
  return run;
}

// Reads only the Host lines of the text itself; Include and Match lines are passed over. "Host web
// *.lan !old Web" gives just "web".
std::vector<std::string> MachinesOfConfig(const std::string& text) {
  std::vector<std::string> machines;
  std::istringstream in(text);
  std::string line;
  while (std::getline(in, line)) {
    std::istringstream words(line);
    std::string keyword;
    if (!(words >> keyword) || keyword[0] == '#') continue;
    // "Host=name" is allowed as well as "Host name".
    std::string rest;
    const size_t equals = keyword.find('=');
    if (equals != std::string::npos) {
      rest = keyword.substr(equals + 1);
      keyword.resize(equals);
    }
    if (Lower(keyword) != "host") continue;
    std::vector<std::string> names;
    if (!rest.empty()) names.push_back(rest);
    std::string name;
    while (words >> name) names.push_back(name);
    for (const std::string& n : names) {
      // A word beginning with # turns the rest of the line into a comment.
      if (n.empty() || n[0] == '#') break;
      if (n.find_first_of("*?!") != std::string::npos || !ValidMachineName(n)) continue;
      bool seen = false;
      // Compared without case; the first spelling is the one kept.
      for (const std::string& m : machines) seen = seen || Lower(m) == Lower(n);
      if (!seen) machines.push_back(n);
    }
  }
  return machines;
}

std::vector<std::string> ConfiguredMachines() {
  std::string file;
  const std::vector<std::string> words = BaseCommand();
  // Word 0 is the program itself. Both "-F file" and "-Ffile" are understood, and the first one
  // found decides.
  for (size_t i = 1; i < words.size(); ++i) {
    if (words[i] == "-F" && i + 1 < words.size()) {
      file = words[i + 1];
      break;
    }
    if (words[i].rfind("-F", 0) == 0 && words[i].size() > 2) {
      file = words[i].substr(2);
      break;
    }
  }
  if (file.empty()) file = HomeFolder() + "/.ssh/config";
  std::ifstream in(file);
  // A configuration that cannot be opened means no machines, not an error.
  if (!in) return {};
  std::stringstream text;
  text << in.rdbuf();
  return MachinesOfConfig(text.str());
}

}  // namespace transfer
