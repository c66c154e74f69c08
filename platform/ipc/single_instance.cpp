#include "single_instance.h"

#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <sys/epoll.h>
#include <sys/file.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/sysmacros.h>
#include <unistd.h>

#include <cerrno>
#include <climits>
#include <cstdio>
#include <cstring>
#include <fstream>
#include <sstream>
#include <string_view>
#include <thread>

#include "runtime_folder.h"

// Debian 12's header declares these without C linkage.
extern "C" {
#include <sys/pidfd.h>
}

namespace ipc {

// The hand-over, over the sequenced-packet socket SYNC_CORVANE_INSTANCES_PIPE
// of the runtime folder; one message each way:
//   second start -> instance:  "OPEN" '\0' <path>   (a file to open)
//                              "ACTIVATE"            (only come to the front)
//   instance -> second start:  "DONE"                (taken)
// The instance answers before it acts, and acts only when the answer went
// out. A second start that gets no answer in time shuts its receiving side
// first and then looks once more: the kernel queues the answer either before
// that shutdown (it is found) or not at all (the instance's send fails and it
// drops the request). So a file is opened by exactly one of the two.

namespace {

using Clock = std::chrono::steady_clock;

constexpr std::string_view kOpen("OPEN\0", 5);
constexpr std::string_view kActivate("ACTIVATE");
constexpr std::string_view kDone("DONE");
constexpr size_t kMaxRequest = 5 + PATH_MAX;
constexpr size_t kMaxPending = 16;

int Remaining(Clock::time_point deadline) {
  const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(deadline - Clock::now()).count();
  return left > 0 ? static_cast<int>(std::min<long long>(left, INT_MAX)) : 0;
}

// Waits for events on one descriptor; false on time-out.
bool WaitFor(int fd, short events, Clock::time_point deadline) {
  for (;;) {
    pollfd p{fd, events, 0};
    const int rc = ::poll(&p, 1, Remaining(deadline));
    if (rc > 0) return true;
    if (rc == 0 || errno != EINTR) return false;
  }
}

bool SameUser(int fd, ucred* out = nullptr) {
  ucred peer{};
  socklen_t size = sizeof peer;
  if (::getsockopt(fd, SOL_SOCKET, SO_PEERCRED, &peer, &size) != 0) return false;
  if (out != nullptr) *out = peer;
  return peer.uid == ::geteuid();
}

bool IsDone(int fd) {
  char answer[8];
  const ssize_t n = ::recv(fd, answer, sizeof answer, MSG_DONTWAIT);
  return n == static_cast<ssize_t>(kDone.size()) && std::string_view(answer, kDone.size()) == kDone;
}

std::string ExePath(const std::string& proc) {
  char buffer[PATH_MAX];
  const ssize_t n = ::readlink((proc + "/exe").c_str(), buffer, sizeof buffer);
  if (n <= 0 || n >= static_cast<ssize_t>(sizeof buffer)) return std::string();
  std::string path(buffer, static_cast<size_t>(n));
  // A program replaced on disk since it started still counts as itself.
  constexpr std::string_view kDeleted(" (deleted)");
  if (path.size() > kDeleted.size() && path.ends_with(kDeleted)) path.resize(path.size() - kDeleted.size());
  return path;
}

// Whether the process of that id runs our program with our user's ids.
bool RunsOurProgram(uint32_t pid) {
  const std::string proc = "/proc/" + std::to_string(pid);
  std::ifstream status(proc + "/status");
  std::string line;
  bool sameUser = false;
  while (std::getline(status, line)) {
    if (!line.starts_with("Uid:")) continue;
    std::istringstream fields(line.substr(4));
    unsigned long real = ULONG_MAX, effective = ULONG_MAX;
    fields >> real >> effective;
    sameUser = real == ::getuid() && effective == ::geteuid();
    break;
  }
  if (!sameUser) return false;
  struct stat theirs {
  }, ours{};
  if (::stat((proc + "/exe").c_str(), &theirs) == 0 && ::stat("/proc/self/exe", &ours) == 0 &&
      theirs.st_dev == ours.st_dev && theirs.st_ino == ours.st_ino)
    return true;
  const std::string path = ExePath(proc);
  return !path.empty() && path == ExePath("/proc/self");
}

}  // namespace

bool EndClosingInstance(uint32_t pid, std::chrono::milliseconds wait) {
  if (pid == 0 || pid > INT_MAX || static_cast<pid_t>(pid) == ::getpid()) return false;
  const int process = ::pidfd_open(static_cast<pid_t>(pid), 0);
  if (process < 0) return false;
  bool ours = RunsOurProgram(pid);
  // /proc was read by number: it spoke of the process the descriptor holds
  // only if that process still lives now (a live process keeps its number).
  pollfd p{process, POLLIN, 0};
  if (::poll(&p, 1, 0) != 0) ours = false;
  bool killed = false;
  if (ours && ::pidfd_send_signal(process, SIGKILL, nullptr, 0) == 0) {
    killed = true;
    WaitFor(process, POLLIN, Clock::now() + wait);
  }
  ::close(process);
  return killed;
}

SingleInstance::SingleInstance(std::string folder) : folder_(std::move(folder)), record_(folder_) {
  poll_ = ::epoll_create1(EPOLL_CLOEXEC);
  if (poll_ < 0) ThrowErrno(errno, "cannot make an event queue");
}

SingleInstance::~SingleInstance() {
  StopListening();
  ::close(poll_);
  if (lock_ >= 0) ::close(lock_);
}

bool SingleInstance::TryTakeLock() {
  const std::string path = folder_ + "/" + kInstanceMutexName + ".lock";
  const int fd = ::open(path.c_str(), O_RDWR | O_CREAT | O_NOFOLLOW | O_CLOEXEC, 0600);
  if (fd < 0) ThrowErrno(errno, "cannot open " + path);
  if (::flock(fd, LOCK_EX | LOCK_NB) == 0) {
    lock_ = fd;
    return true;
  }
  const int err = errno;
  ::close(fd);
  if (err != EWOULDBLOCK && err != EINTR) ThrowErrno(err, "cannot lock " + path);
  return false;
}

uint32_t SingleInstance::LockHolder() const {
  struct stat lock {};
  if (::stat((folder_ + "/" + kInstanceMutexName + ".lock").c_str(), &lock) != 0) return 0;
  // "1: FLOCK  ADVISORY  WRITE <pid> <major>:<minor>:<inode> 0 EOF"; a
  // waiter's line has "->" after the number.
  std::ifstream locks("/proc/locks");
  std::string line;
  while (std::getline(locks, line)) {
    std::istringstream fields(line);
    std::string number, kind, mode, access, device;
    unsigned long pid = 0;
    fields >> number >> kind >> mode >> access >> pid >> device;
    if (!fields || kind != "FLOCK" || access != "WRITE") continue;
    unsigned devMajor = 0, devMinor = 0;
    unsigned long long inode = 0;
    if (std::sscanf(device.c_str(), "%x:%x:%llu", &devMajor, &devMinor, &inode) != 3) continue;
    if (inode == lock.st_ino && devMajor == major(lock.st_dev) && devMinor == minor(lock.st_dev) && pid <= UINT32_MAX)
      return static_cast<uint32_t>(pid);
  }
  return 0;
}

void SingleInstance::Listen() {
  const std::string path = folder_ + "/" + kInstancePipeName;
  const sockaddr_un address = SocketAddress(path);
  const int fd = ::socket(AF_UNIX, SOCK_SEQPACKET | SOCK_NONBLOCK | SOCK_CLOEXEC, 0);
  if (fd < 0) ThrowErrno(errno, "cannot make a socket");
  // What a dead instance left is ours to replace: we hold the lock.
  ::unlink(path.c_str());
  epoll_event event{};
  event.events = EPOLLIN;
  event.data.fd = fd;
  if (::bind(fd, reinterpret_cast<const sockaddr*>(&address), sizeof address) != 0 ||
      ::listen(fd, static_cast<int>(kMaxPending)) != 0 || ::epoll_ctl(poll_, EPOLL_CTL_ADD, fd, &event) != 0) {
    const int err = errno;
    ::close(fd);
    ThrowErrno(err, "cannot listen on " + path);
  }
  listener_ = fd;
}

void SingleInstance::StopListening() {
  for (int fd : connections_) ::close(fd);
  connections_.clear();
  if (listener_ < 0) return;
  ::close(listener_);
  listener_ = -1;
  ::unlink((folder_ + "/" + kInstancePipeName).c_str());
}

void SingleInstance::DropConnection(int fd) {
  connections_.erase(fd);
  ::close(fd);
}

SingleInstance::Result SingleInstance::CheckSingleInstance(const std::string& file,
                                                           std::chrono::milliseconds answerBound) {
  if (file.size() > PATH_MAX) ThrowErrno(ENAMETOOLONG, "file name too long");
  const Clock::time_point deadline = Clock::now() + answerBound;
  for (;;) {
    if (lock_ >= 0) return First;  // asked again: nothing to set up twice
    if (TryTakeLock()) {
      record_.Clear();
      Listen();
      return First;
    }
    if (record_.Closing()) {
      // Anybody of our user can write the record: before anything is ended,
      // the instance is asked. One that takes ours runs on; one that still
      // listens has not entered its shutdown, whatever the record says (a
      // stopped instance does not answer either). Only one that closed its
      // listener, as an instance does on its way out, and that holds the
      // lock itself is taken for hung in its shutdown.
      switch (HandOver(file, answerBound)) {
        case Taken:
          return OtherRuns;
        case TimedOut:
          return NoAnswer;
        case NotListening: {
          const uint32_t pid = record_.ProcessId();
          if (pid != 0 && pid == LockHolder()) EndClosingInstance(pid);
          record_.SetClosing(false);
          continue;
        }
        case Retry:
          if (Remaining(deadline) == 0) return NoAnswer;
          std::this_thread::sleep_for(std::chrono::milliseconds(10));
          continue;
      }
    }
    // Nothing to hand over and no window to bring forward.
    if (file.empty() && record_.MainWindow() == 0) return OtherRuns;
    switch (HandOver(file, answerBound)) {
      case Taken:
        return OtherRuns;
      case TimedOut:
        return NoAnswer;
      case Retry:
      case NotListening:
        // The instance is starting, closing or gone: look again shortly.
        if (Remaining(deadline) == 0) return NoAnswer;
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
        break;
    }
  }
}

SingleInstance::HandOverOutcome SingleInstance::HandOver(const std::string& file,
                                                         std::chrono::milliseconds answerBound) {
  const sockaddr_un address = SocketAddress(folder_ + "/" + kInstancePipeName);
  const int fd = ::socket(AF_UNIX, SOCK_SEQPACKET | SOCK_NONBLOCK | SOCK_CLOEXEC, 0);
  if (fd < 0) ThrowErrno(errno, "cannot make a socket");
  ucred peer{};
  if (::connect(fd, reinterpret_cast<const sockaddr*>(&address), sizeof address) != 0) {
    const int err = errno;
    ::close(fd);
    return err == ECONNREFUSED || err == ENOENT ? NotListening : Retry;
  }
  if (!SameUser(fd, &peer)) {
    ::close(fd);
    return Retry;
  }
  // Tells later whether the instance died or merely did not answer.
  const int instance = ::pidfd_open(peer.pid, 0);
  const std::string request = file.empty() ? std::string(kActivate) : std::string(kOpen) + file;
  const Clock::time_point deadline = Clock::now() + answerBound;
  bool taken = false;
  bool ended = false;  // the instance ended the connection itself
  if (WaitFor(fd, POLLOUT, deadline) &&
      ::send(fd, request.data(), request.size(), MSG_NOSIGNAL) == static_cast<ssize_t>(request.size())) {
    if (WaitFor(fd, POLLIN, deadline)) {
      taken = IsDone(fd);
      ended = !taken;
    }
  } else {
    ended = Remaining(deadline) > 0;
  }
  if (!taken) {
    ::shutdown(fd, SHUT_RD);
    taken = IsDone(fd);
  }
  ::close(fd);
  bool died = instance < 0;
  if (!taken && !died) {
    pollfd p{instance, POLLIN, 0};
    died = ::poll(&p, 1, 0) > 0;
  }
  if (instance >= 0) ::close(instance);
  if (taken) return Taken;
  return ended || died ? Retry : TimedOut;
}

std::optional<HandOverRequest> SingleInstance::TakeRequest() {
  epoll_event events[8];
  const int n = ::epoll_wait(poll_, events, 8, 0);
  for (int i = 0; i < n; ++i) {
    const int fd = events[i].data.fd;
    if (fd == listener_) {
      for (;;) {
        const int connection = ::accept4(listener_, nullptr, nullptr, SOCK_NONBLOCK | SOCK_CLOEXEC);
        if (connection < 0) break;
        epoll_event event{};
        event.events = EPOLLIN;
        event.data.fd = connection;
        if (!SameUser(connection) || connections_.size() >= kMaxPending ||
            ::epoll_ctl(poll_, EPOLL_CTL_ADD, connection, &event) != 0) {
          ::close(connection);
          continue;
        }
        connections_.insert(connection);
      }
      continue;
    }
    if (connections_.count(fd) == 0) continue;
    char buffer[kMaxRequest + 1];
    const ssize_t size = ::recv(fd, buffer, sizeof buffer, MSG_DONTWAIT | MSG_TRUNC);
    if (size < 0 && (errno == EAGAIN || errno == EINTR)) continue;
    const std::string_view message(buffer, size > 0 ? std::min<size_t>(static_cast<size_t>(size), sizeof buffer) : 0);
    std::optional<HandOverRequest> request;
    if (size > static_cast<ssize_t>(kMaxRequest)) {
      // cut off: not a request of ours
    } else if (message == kActivate) {
      request.emplace();
    } else if (message.starts_with(kOpen) && message.size() > kOpen.size()) {
      request.emplace(HandOverRequest{std::string(message.substr(kOpen.size()))});
    }
    const bool answered =
        request && ::send(fd, kDone.data(), kDone.size(), MSG_DONTWAIT | MSG_NOSIGNAL) == ssize_t(kDone.size());
    DropConnection(fd);
    if (answered) return request;
  }
  return std::nullopt;
}

void SingleInstance::MarkClosing() {
  StopListening();
  record_.SetMainWindow(0);
  record_.SetClosing(true);
}

}  // namespace ipc
