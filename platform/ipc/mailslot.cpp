/*
 * Passes short messages between processes as datagrams on a Unix socket below the runtime folder.
 * The receiver binds the socket file and takes messages without waiting, keeping only those whose
 * kernel-supplied credentials name our own user. A sender opens a socket for one message and
 * closes it again. Both sides must use the same folder and name to meet.
 */
#include "mailslot.h"

#include <sys/socket.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>

#include "runtime_folder.h"

namespace ipc {

namespace {

std::string SlotPath(const std::string& folder, const char* name) { return folder + "/mailslot/" + name; }

}  // namespace

Mailslot::Mailslot(const std::string& folder, const char* name) {
  const std::string path = SlotPath(folder, name);
  EnsurePrivateFolder(folder + "/mailslot");
  // Built before the socket exists, so a path that is too long throws with no descriptor left
  // open.
  const sockaddr_un address = SocketAddress(path);
  fd_ = ::socket(AF_UNIX, SOCK_DGRAM | SOCK_NONBLOCK | SOCK_CLOEXEC, 0);
  if (fd_ < 0) ThrowErrno(errno, "cannot make the mailslot");
  // Credentials are switched on before bind, so the first datagram to arrive already carries them.
  // The unlink must also come first, since bind refuses a path that exists.
  const int on = 1;
  ::setsockopt(fd_, SOL_SOCKET, SO_PASSCRED, &on, sizeof on);
  ::unlink(path.c_str());
  if (::bind(fd_, reinterpret_cast<const sockaddr*>(&address), sizeof address) != 0) {
    const int err = errno;
    ::close(fd_);
    ThrowErrno(err, "cannot make the mailslot " + path);
  }
}

// The socket file stays: by now a newer instance may have put its own in its
// place, and a file nobody listens on only refuses what is sent to it.
Mailslot::~Mailslot() { ::close(fd_); }

std::optional<std::string> Mailslot::Read() {
  for (;;) {
    char data[kMaxMessage];
    alignas(cmsghdr) char control[CMSG_SPACE(sizeof(ucred))];
    iovec io{data, sizeof data};
    msghdr message{};
    message.msg_iov = &io;
    message.msg_iovlen = 1;
    message.msg_control = control;
    message.msg_controllen = sizeof control;
    const ssize_t n = ::recvmsg(fd_, &message, MSG_DONTWAIT | MSG_CMSG_CLOEXEC);
    if (n < 0) {
      if (errno == EINTR) continue;
      return std::nullopt;
    }
    bool fromUs = false;
    for (cmsghdr* c = CMSG_FIRSTHDR(&message); c != nullptr; c = CMSG_NXTHDR(&message, c)) {
      if (c->cmsg_level == SOL_SOCKET && c->cmsg_type == SCM_CREDENTIALS) {
        ucred peer{};
        std::memcpy(&peer, CMSG_DATA(c), sizeof peer);
        fromUs = peer.uid == ::geteuid();
      }
    }
    // An empty datagram from our user gives an empty string, not nullopt; a message without
    // matching credentials is dropped and the next one read.
    if (fromUs) return std::string(data, static_cast<size_t>(n));
  }
}

bool IsRestartRequest(std::string_view message) {
  // The explicit length keeps the zero: the six bytes "reboot" alone do not match, while bytes
  // after the seventh are ignored.
  static constexpr std::string_view kReboot("reboot\0", 7);
  return message.substr(0, kReboot.size()) == kReboot;
}

void WriteMailslot(const std::string& folder, std::string_view message, const char* name) {
  const std::string path = SlotPath(folder, name);
  const sockaddr_un address = SocketAddress(path);
  const int fd = ::socket(AF_UNIX, SOCK_DGRAM | SOCK_CLOEXEC, 0);
  if (fd < 0) ThrowErrno(errno, "cannot make a socket");
  const ssize_t n = ::sendto(fd, message.data(), message.size(), MSG_NOSIGNAL,
                             reinterpret_cast<const sockaddr*>(&address), sizeof address);
  const int err = errno;
  ::close(fd);
  if (n < 0) ThrowErrno(err, "cannot write to the mailslot " + path);
}

}  // namespace ipc
