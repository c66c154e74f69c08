/*
 * Runs pppd as a child process and turns what it logs into an ordered series of stage reports.
 * Dial checks the entry and the texts, starts pppd, writes the options into its standard input and
 * then hands the log to a reader thread. That thread waits on the log, on the end of the process
 * and on a request to quit, calls the notifier, and after the final report marks the connection
 * ended. The state shared between the reader and the callers is the hungUp flag, kept under a
 * lock, and the ended event; the destructor hangs up, kills if need be, and joins the reader
 * before the state goes away.
 */
#include "platform/ppp/pppd.h"

#include <dirent.h>
#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <csignal>
#include <cstdlib>
#include <ctime>
#include <mutex>
#include <thread>
#include <vector>

#include "system/event.h"
#include "system/process_launcher.h"
#include "system/text.h"

namespace ppp {

namespace {

// Bounds the unfinished line that ReadLog carries from one read to the next, so that output
// without a newline cannot grow the buffer without end.
constexpr size_t kMaxLogLine = 4096;

// The stages a dial passes in order. A stage pppd shows implies those before
// it that it did not show (a server that asks for no authentication still
// takes the dial through that stage).
constexpr uint32_t kStageOrder[] = {kAllDevicesConnected, kAuthenticate, kAuthenticated, kLogonNetwork, kConnected};
constexpr int kStageCount = static_cast<int>(std::size(kStageOrder));

// The result is compared with State::progress, so positions start at 0. -1 marks a stage outside
// the normal order, such as kAuthCallback, which ReportStage then reports by itself.
int OrderOf(uint32_t stage) {
  for (int i = 0; i < kStageCount; ++i)
    if (kStageOrder[i] == stage) return i;
  return -1;
}

// Counts UTF-8 characters by leaving out continuation bytes, those of the form 10xxxxxx. The two
// bytes C3 A9 count as one, because A9 & C0 is 80.
size_t Characters(std::string_view text) {
  size_t n = 0;
  for (const char c : text)
    if ((static_cast<unsigned char>(c) & 0xC0) != 0x80) ++n;
  return n;
}

// The cast matters where char is signed: a UTF-8 byte such as C3 would be negative there and pass
// for a control character.
bool HasControl(std::string_view text) {
  for (const char c : text)
    if (static_cast<unsigned char>(c) < 0x20 || c == 0x7F) return true;
  return false;
}

// The limit itself is allowed: with most at 256, 256 characters pass and 257 throw.
void CheckLength(std::string_view text, size_t most, const char* what) {
  if (Characters(text) > most)
    throw PppError(kTextTooLong, bastrel::Format("The %s is longer than %zu characters", what, most));
}

// One word of an options file, quoted: a backslash takes the next character
// as it is.
std::string Quoted(std::string_view text) {
  // For example, a"b\c becomes "a\"b\\c" with the outer quotes included.
  std::string out = "\"";
  for (const char c : text) {
    if (c == '"' || c == '\\') out += '\\';
    out += c;
  }
  return out + "\"";
}

// Writes all of text to a pipe whose reader may be gone: a SIGPIPE meant
// for this write is taken here, not delivered to the process.
bool WriteAll(int fd, std::string_view text) {
  sigset_t pipe, old;
  sigemptyset(&pipe);
  sigaddset(&pipe, SIGPIPE);
  // The mask is changed for this thread alone, so a broken pipe elsewhere in the process is
  // handled as before.
  pthread_sigmask(SIG_BLOCK, &pipe, &old);
  bool ok = true;
  while (!text.empty()) {
    const ssize_t n = write(fd, text.data(), text.size());
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) {
      ok = false;
      break;
    }
    // A pipe may take only part of the text, so the loop goes on with the rest.
    text.remove_prefix(static_cast<size_t>(n));
  }
  // The failed write left a SIGPIPE pending on this thread. It has to be consumed before the old
  // mask returns, or unblocking would deliver it; the zero timeout keeps the call from waiting.
  if (!ok && errno == EPIPE) {
    const timespec now{0, 0};
    sigtimedwait(&pipe, nullptr, &now);
  }
  pthread_sigmask(SIG_SETMASK, &old, nullptr);
  return ok;
}

}  // namespace

// ---- errors ----

PppError::PppError(uint32_t code, std::string detail)
    : SystemError(static_cast<int>(code)), detail_(std::move(detail)) {}

// The text is built on first use and kept in the object, so the returned pointer stays valid as
// long as the exception does. A detail takes the place of the general text for the code.
const char* PppError::Message() const {
  if (message_.empty()) message_ = detail_.empty() ? ErrorText(code_) : detail_;
  return message_.c_str();
}

// The index in the table is the exit status itself, so the order of the texts must not change:
// status 8 picks the connect script text.
std::string ErrorText(uint32_t code) {
  // pppd's exit statuses, as its manual lists them.
  static const char* const kStatus[] = {
      "The connection was ended",
      "pppd failed with a fatal error",
      "The dial-up entry cannot be read, or its options are not valid",
      "pppd is not set-user-ID root and the monitor does not run as root",
      "The kernel does not support PPP",
      "pppd was ended by a signal",
      "The serial port could not be locked",
      "The serial port could not be opened",
      "The connect script failed: the modem or the server did not answer",
      "The pty command of the dial-up entry could not be run",
      "The PPP negotiation failed",
      "The server failed or refused to authenticate itself",
      "The link was ended because it was idle",
      "The link was ended because the connect time limit was reached",
      "The server arranged to call back",
      "The server does not answer echo requests",
      "The modem hung up",
      "A serial loopback was detected",
      "The init script of the dial-up entry failed",
      "The authentication failed: the user name or the password is wrong",
  };
  if (code < std::size(kStatus)) return kStatus[code];
  switch (code) {
    case kEndedByPeer:
      return "The server ended the connection";
    case kNoEntry:
      return "No dial-up entry is chosen";
    case kBadEntry:
      return "The dial-up entry name is not valid";
    case kTextTooLong:
      return "A text is too long for the dial";
    case kBadText:
      return "The user name, domain or password holds a control character";
    case kNoPppd:
      return "pppd cannot be started";
    default:
      break;
  }
  // Covers 129 to 192, that is 128 plus a signal number from 1 to 64; 137 gives signal 9.
  if (code > 128 && code < 128 + 65) return bastrel::Format("pppd was ended by signal %u", code - 128);
  return bastrel::Format("pppd ended with status %u", code);
}

// ---- options and log ----

std::string OptionText(const DialParams& params) {
  // All checks come before any text is built, so a refused value never yields a partial option
  // list. Control characters are refused because a newline inside a value would break the form of
  // one option per line.
  CheckLength(params.userName, kMaxUserName, "user name");
  CheckLength(params.password, kMaxPassword, "password");
  CheckLength(params.domain, kMaxDomain, "domain");
  if (HasControl(params.userName) || HasControl(params.password) || HasControl(params.domain)) throw PppError(kBadText);
  std::string text;
  if (!params.userName.empty()) {
    // The separator is a single backslash here, and Quoted doubles it: OFFICE and bob are written
    // as "OFFICE\\bob". A domain without a user name is not sent at all.
    const std::string user = params.domain.empty() ? params.userName : params.domain + "\\" + params.userName;
    text += "user " + Quoted(user) + "\n";
  }
  if (!params.password.empty()) text += "password " + Quoted(params.password) + "\n";
  return text;
}

// Device and address lines must match at their start, so that "Disconnect: Connect: later" is no
// stage. Authentication lines begin with the protocol's name and are therefore searched as a
// whole.
uint32_t StageOfLogLine(std::string_view line) {
  const auto starts = [&](std::string_view head) { return line.substr(0, head.size()) == head; };
  const auto holds = [&](std::string_view part) { return line.find(part) != std::string_view::npos; };
  // The device is open and the connect script through; on a serial line
  // pppd says so first, on others it reports the link alone.
  if (starts("Serial connection established") || starts("Connect: ")) return kAllDevicesConnected;
  // Without debugging pppd says nothing when authentication begins, only
  // how it ended (PAP, CHAP or EAP).
  if (holds("authentication failed")) return kAuthenticate;
  if (holds("authentication succeeded")) return kAuthenticated;
  // The network protocol is up: the addresses are known.
  if (starts("local  IP address") || starts("local  LL address")) return kConnected;
  return 0;
}

// The environment is read at every call, so a change takes effect at the next dial. A variable set
// to an empty value counts as not set.
std::string PppdPath() {
  const char* path = std::getenv("CORVANE_PPPD");
  return path && *path ? path : "/usr/sbin/pppd";
}

std::string PeersFolder() {
  const char* path = std::getenv("CORVANE_PPP_PEERS");
  return path && *path ? path : "/etc/ppp/peers";
}

std::vector<std::string> ListEntries() {
  const std::string folder = PeersFolder();
  DIR* dir = opendir(folder.c_str());
  if (!dir) throw bastrel::SystemError::FromErrno(errno);
  std::vector<std::string> entries;
  errno = 0;
  while (const dirent* item = readdir(dir)) {
    const std::string name = item->d_name;
    if (name.empty() || name[0] == '.' || name.back() == '~') continue;
    struct stat info {};
    // stat follows symbolic links, so a link to a regular file is listed too, while folders and
    // broken links are left out.
    if (stat((folder + "/" + name).c_str(), &info) == 0 && S_ISREG(info.st_mode)) entries.push_back(name);
  }
  closedir(dir);
  std::sort(entries.begin(), entries.end());
  return entries;
}

// ---- the connection ----

struct Connection::State {
  Notifier notifier;
  std::shared_ptr<bastrel::ChildProcess> process;
  int log = -1;
  bastrel::WaitInterrupt quit;
  bastrel::Event ended{true};
  std::thread reader;
  std::mutex lock;
  // Guarded by lock. It is set before pppd is signalled and decides whether the end is reported as
  // asked for (error 0) or with a cause.
  bool hungUp = false;
  // A plain pointer, set by Dial before the reader starts. It stays good for the reader because
  // the destructor joins that thread first; a shared pointer here would keep the connection alive
  // for ever.
  Connection* self = nullptr;
  // Touched by the reader thread alone, so it needs no lock; -1 means that nothing was reported
  // yet.
  int progress = -1;  // the last stage of kStageOrder reported

  void Report(uint32_t stage, uint32_t error) { notifier(*self, stage, error); }

  // Reports every stage after the last one up to this one, and nothing for a stage already passed.
  // With progress at 0, "authentication succeeded" has order 2 and reports kAuthenticate, then
  // kAuthenticated; a second such line reports nothing.
  void ReportStage(uint32_t stage) {
    const int order = OrderOf(stage);
    if (order < 0) return Report(stage, 0);
    while (progress < order) Report(kStageOrder[++progress], 0);
  }

  // Reads what the log holds now; false at its end.
  bool ReadLog(std::string& pending) {
    char buffer[4096];
    for (;;) {
      const ssize_t n = read(log, buffer, sizeof buffer);
      if (n < 0 && errno == EINTR) continue;
      // EAGAIN means the pipe is empty for now, which relies on Dial having made it non-blocking.
      // Any other error counts as the end of the log.
      if (n < 0) return errno == EAGAIN;
      if (n == 0) return false;
      pending.append(buffer, static_cast<size_t>(n));
      size_t start = 0;
      for (size_t end; (end = pending.find('\n', start)) != std::string::npos; start = end + 1) {
        std::string_view line(pending.data() + start, end - start);
        if (!line.empty() && line.back() == '\r') line.remove_suffix(1);
        if (const uint32_t stage = StageOfLogLine(line)) ReportStage(stage);
      }
      // Drops the lines already handled and keeps an unfinished one, which the next read
      // completes.
      pending.erase(0, start);
      if (pending.size() > kMaxLogLine) pending.clear();  // no line is this long: skip it
    }
  }

  void Run() {
    std::string pending;
    bool logOpen = true;
    for (;;) {
      // poll skips a negative descriptor. Once the log is at its end it must be left out, or its
      // hang-up state would wake the loop again and again.
      pollfd fds[3] = {
          {logOpen ? log : -1, POLLIN, 0}, {process->EndDescriptor(), POLLIN, 0}, {quit.Descriptor(), POLLIN, 0}};
      if (poll(fds, 3, -1) < 0) {
        if (errno == EINTR) continue;
        break;
      }
      if (fds[2].revents) return;  // let go without a last report
      if (fds[0].revents && !ReadLog(pending)) logOpen = false;
      if (fds[1].revents) {
        // pppd may have written more between the read above and its end, so the log is drained
        // once more before the final report. The read does not block, even if another process
        // still holds the pipe open.
        if (logOpen) ReadLog(pending);  // what pppd wrote before it ended
        break;
      }
    }
    uint32_t status = 0;
    process->GetExitCode(status);
    bool asked;
    {
      std::lock_guard<std::mutex> guard(lock);
      asked = hungUp;
    }
    uint32_t error = 0;
    if (!asked) {
      // This stage has no place in the dial order, so it is reported without filling in the ones
      // before it.
      if (status == 14) ReportStage(kAuthCallback);
      // Status 0 without a hang-up becomes kEndedByPeer, since error 0 is kept for an end that was
      // asked for; status 8 is passed on as 8.
      error = status == 0 ? kEndedByPeer : status;
    }
    Report(kDisconnected, error);
    // Set only after the notifier has returned, so whoever sees the connection ended knows that no
    // further report will come.
    ended.Set();
  }
};

std::shared_ptr<Connection> Connection::Dial(const DialParams& params, Notifier notifier) {
  if (params.entry.empty()) throw PppError(kNoEntry);
  CheckLength(params.entry, kMaxEntry, "dial-up entry name");
  // The entry is a file name in the peers folder, and one word.
  if (params.entry.find('/') != std::string::npos || params.entry == "." || params.entry == ".." ||
      params.entry[0] == '-' || HasControl(params.entry) || params.entry.find(' ') != std::string::npos)
    throw PppError(kBadEntry);
  // Built before pppd is started, so that a text that is refused leaves no process behind.
  const std::string options = OptionText(params);

  auto state = std::make_unique<State>();
  state->notifier = std::move(notifier);
  const std::string pppd = PppdPath();
  bastrel::StartupInfo streams;
  streams.stdInput = bastrel::StdStream::Pipe;
  streams.stdOutput = bastrel::StdStream::Pipe;
  streams.stdError = bastrel::StdStream::Null;
  bastrel::ProcessInformation started;
  try {
    bastrel::CreateProcess({pppd, "call", params.entry, "nodetach", "file", "/dev/fd/0", "logfd", "1"}, 0, nullptr,
                           nullptr, streams, started);
  } catch (const std_error::Error& e) {
    throw PppError(kNoPppd, bastrel::Format("pppd cannot be started (%s): %s", pppd.c_str(), e.Message()));
  }
  state->process = started.process;
  state->log = state->process->Stdout();
  // ReadLog reads until the pipe is empty. On a blocking pipe it would hang there and the reader
  // would miss both the end of pppd and the request to quit.
  if (fcntl(state->log, F_SETFL, fcntl(state->log, F_GETFL) | O_NONBLOCK) != 0) {
    // Kept at once, because ending the process may change errno.
    const int err = errno;
    state->process->Terminate(1);
    throw bastrel::SystemError::FromErrno(err);
  }
  // A pppd that has ended already has closed its input; its status says why.
  WriteAll(state->process->Stdin(), options);
  // pppd reads its options up to the end of the file, which comes only when this end of the pipe
  // is closed.
  state->process->CloseStdin();

  std::shared_ptr<Connection> connection(new Connection(std::move(state)));
  State* s = connection->state_.get();
  s->self = connection.get();
  try {
    s->reader = std::thread([s] { s->Run(); });
  } catch (...) {
    // Nobody would hear pppd: end it, and let the connection go at once.
    connection->Kill();
    // The reader that would set this never started. Without it the destructor, run as the
    // exception leaves, would wait out its full time limit twice.
    s->ended.Set();
    throw;
  }
  return connection;
}

Connection::Connection(std::unique_ptr<State> state) : state_(std::move(state)) {}

// Takes up to kHangUpBoundMs for the hang-up and as long again after the kill. quit then releases
// a reader that is still waiting, and the join must come before the state is freed. The last
// reference must not be dropped inside the notifier, as the reader cannot join itself.
Connection::~Connection() {
  if (!Ended()) {
    HangUp();
    if (!WaitEnded(kHangUpBoundMs)) {
      Kill();
      WaitEnded(kHangUpBoundMs);
    }
  }
  state_->quit.Set();
  if (state_->reader.joinable()) state_->reader.join();
}

// The flag is set before the signal: the other way round, the reader could see pppd end first and
// report an error for a hang-up that was asked for. The lock is not held while the notifier runs,
// so it may call this.
void Connection::HangUp() {
  {
    std::lock_guard<std::mutex> guard(state_->lock);
    state_->hungUp = true;
  }
  try {
    state_->process->Signal(SIGTERM);
  } catch (const std_error::Error&) {
    // It has ended meanwhile.
  }
}

// Sets the same flag as HangUp, so the end is reported with error 0 and not with the status of the
// killed process.
void Connection::Kill() {
  {
    std::lock_guard<std::mutex> guard(state_->lock);
    state_->hungUp = true;
  }
  try {
    state_->process->Terminate(128 + SIGKILL);
  } catch (const std_error::Error&) {
  }
}

bool Connection::Ended() const { return state_->ended.IsSet(); }

// A negative time is taken as 0, so it only asks for the present state and never waits without
// limit.
bool Connection::WaitEnded(int64_t timeoutMs) const { return state_->ended.Wait(timeoutMs < 0 ? 0 : timeoutMs); }

uint32_t Connection::ProcessId() const { return state_->process->ProcessId(); }

}  // namespace ppp
