/*
 * Wraps one descriptor in calls that move bytes, return 0 when they would block, or throw ESocket
 * built from errno. Opened and adopted descriptors start out non-blocking, so a caller alternates
 * Send or Receive with WaitReady, which passes the wait to WaitForDescriptor. TcpSocket adds
 * connecting on top of this: start the attempt, wait for writability, then read the outcome. It
 * also keeps the peer and local addresses, which describe the current descriptor and are dropped
 * when Create replaces it.
 */
#include "core/net/socket.h"

#include <fcntl.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cerrno>

#include "core/net/net_error.h"
#include "core/net/net_operation.h"
#include "system/error.h"

namespace {

void SetNonBlocking(int fd, bool nonBlocking) {
  // The current flags are read first, so that the other status flags of an adopted descriptor
  // survive the change.
  int flags = fcntl(fd, F_GETFL);
  if (flags < 0) throw ESocket::FromErrno(errno);
  flags = nonBlocking ? (flags | O_NONBLOCK) : (flags & ~O_NONBLOCK);
  if (fcntl(fd, F_SETFL, flags) < 0) throw ESocket::FromErrno(errno);
}

bool WouldBlock(int err) { return err == EAGAIN || err == EWOULDBLOCK; }

}  // namespace

Socket::Socket(int family, int type, int protocol) : family_(family), type_(type), protocol_(protocol) {
  NetStartup();
  Open();
}

Socket::Socket(int handle, int family, int type, int protocol)
    : handle_(handle), family_(family), type_(type), protocol_(protocol) {
  NetStartup();
  // A negative handle is accepted and gives a closed object, which Create can open later.
  if (handle_ >= 0) {
    SetNonBlocking(handle_, true);
    blocking_ = false;
  }
}

Socket::~Socket() { Close(); }

void Socket::Open() {
  // Setting both flags within the call leaves no moment in which another thread's fork and exec
  // could inherit the descriptor.
  handle_ = socket(family_, type_ | SOCK_CLOEXEC | SOCK_NONBLOCK, protocol_);
  if (handle_ < 0) throw ESocket::FromErrno(errno);
  blocking_ = false;
}

void Socket::Create() {
  // When Open fails after this, handle_ is -1 and the object stays closed.
  Close();
  Open();
}

int Socket::Bind(const SocketAddressBase& address) {
  int rc = bind(handle_, address.Data(), address.Length());
  if (rc < 0) throw ESocket::FromErrno(errno);
  return rc;
}

void Socket::Close() {
  if (handle_ < 0) return;
  close(handle_);
  // Makes a second Close do nothing; the system may already have given the old number to another
  // file.
  handle_ = -1;
}

void Socket::SetBlocking(bool blocking) {
  SetNonBlocking(handle_, !blocking);
  // Set after the descriptor has taken the mode, since ConnectTo decides by this flag whether an
  // error is final.
  blocking_ = blocking;
}

int Socket::Shutdown(int how) { return shutdown(handle_, how); }

int Socket::Send(const void* data, int length) {
  for (;;) {
    // May take fewer bytes than length; the caller goes on from the returned count. A negative
    // length becomes 0 instead of a huge size_t, and MSG_NOSIGNAL turns a broken connection into
    // an error instead of a SIGPIPE.
    ssize_t n = send(handle_, data, length > 0 ? length : 0, MSG_NOSIGNAL);
    if (n < 0) {
      // The signal came before any byte was moved, so repeating the call sends nothing twice.
      if (errno == EINTR) continue;
      if (WouldBlock(errno)) return 0;
      throw ESocket::FromErrno(errno);
    }
    if (n == 0 && length > 0) throw ESocket(10057);
    return static_cast<int>(n);
  }
}

// With size 512, a result of 0 means that nothing has arrived yet, while the end of the stream
// throws; the two cannot be confused.
int Socket::Receive(void* buffer, int size) {
  for (;;) {
    ssize_t n = recv(handle_, buffer, size > 0 ? size : 0, 0);
    if (n < 0) {
      if (errno == EINTR) continue;
      if (WouldBlock(errno)) return 0;
      throw ESocket::FromErrno(errno);
    }
    // The peer closed the connection.
    if (n == 0 && size > 0) throw ESocket(10057);
    return static_cast<int>(n);
  }
}

int Socket::SendTo(const SocketAddressBase& address, const void* data, int length) {
  for (;;) {
    ssize_t n = sendto(handle_, data, length > 0 ? length : 0, MSG_NOSIGNAL, address.Data(), address.Length());
    if (n < 0) {
      if (errno == EINTR) continue;
      if (WouldBlock(errno)) return 0;
      throw ESocket::FromErrno(errno);
    }
    // No check for 0 as in Send: an empty datagram is a valid one.
    return static_cast<int>(n);
  }
}

int Socket::ReceiveFrom(SocketAddressBase* from, void* buffer, int size, int flags) {
  for (;;) {
    sockaddr_storage source{};
    // recvfrom overwrites length, so each attempt starts again with the full size.
    socklen_t length = sizeof source;
    ssize_t n = recvfrom(handle_, buffer, size > 0 ? size : 0, flags, reinterpret_cast<sockaddr*>(&source), &length);
    if (n < 0) {
      if (errno == EINTR) continue;
      if (WouldBlock(errno)) return 0;
      throw ESocket::FromErrno(errno);
    }
    if (from != nullptr) from->Assign(reinterpret_cast<const sockaddr*>(&source), length);
    return static_cast<int>(n);
  }
}

bool Socket::WaitReady(int what, int seconds, int milliseconds) {
  if (handle_ < 0) throw ESocket(10038);
  short events = 0;
  if (what & WaitRead) events |= POLLIN;
  if (what & WaitWrite) events |= POLLOUT;
  if (what & WaitExcept) events |= POLLPRI;
  // Summed in 64 bits: 3,000,000 seconds are 3,000,000,000 ms, too much for an int, and are capped
  // at 2,147,483,647. A negative sum becomes 0, a single look.
  long long total = static_cast<long long>(seconds) * 1000 + milliseconds;
  if (total < 0) total = 0;
  if (total > 0x7FFFFFFF) total = 0x7FFFFFFF;
  // Errors and hang-ups count as ready: the next call on the socket tells them.
  return WaitForDescriptor(handle_, events, static_cast<int>(total)) != 0;
}

TcpSocket::TcpSocket() : Socket(AF_INET, SOCK_STREAM, IPPROTO_TCP) {}

TcpSocket::TcpSocket(int handle) : Socket(handle, AF_INET, SOCK_STREAM, IPPROTO_TCP) {}

TcpSocket::~TcpSocket() { ReleaseAddresses(); }

void TcpSocket::ReleaseAddresses() {
  peer_.reset();
  local_.reset();
}

void TcpSocket::Create() {
  ReleaseAddresses();
  Socket::Create();
}

void TcpSocket::Connect(const std::string& host, uint16_t port, int timeoutMs) {
  // The name is resolved before the connection starts, so timeoutMs does not cover the look-up,
  // and a failed look-up leaves peer_ as it was.
  Connect(std::make_shared<SocketAddress>(host, port), timeoutMs);
}

void TcpSocket::Connect(const SocketAddress& address, int timeoutMs) {
  Connect(std::make_shared<SocketAddress>(address), timeoutMs);
}

void TcpSocket::Connect(const std::shared_ptr<SocketAddress>& address, int timeoutMs) {
  // Shares the caller's object, which must not be null; the other two overloads pass a copy of
  // their own.
  peer_ = address;
  try {
    ConnectTo(*address, timeoutMs);
  } catch (...) {
    peer_.reset();
    throw;
  }
}

void TcpSocket::ConnectOnly(const SocketAddress& address, int timeoutMs) {
  // Dropped first, so that an earlier peer is not reported for this connection.
  peer_.reset();
  ConnectTo(address, timeoutMs);
}

void TcpSocket::ConnectTo(const SocketAddress& address, int timeoutMs) {
  const int timeout = timeoutMs < 0 ? 60000 : timeoutMs;
  if (connect(handle_, address.Data(), address.Length()) == 0) return;
  const int err = errno;
  // In blocking mode connect itself has done the waiting, so its error is final and timeoutMs
  // plays no part.
  if (blocking_) throw ESocket::FromErrno(err);
  if (err != EINPROGRESS && err != EALREADY && err != EINTR && err != EISCONN && !WouldBlock(err))
    throw ESocket::FromErrno(err);
  if (err == EINPROGRESS) {
    // A near peer (loopback above all) has often answered within the
    // call already: asking again settles it in one call instead of a
    // wait and a look at SO_ERROR. Still in progress, it says EALREADY;
    // failed, the error SO_ERROR would give.
    if (connect(handle_, address.Data(), address.Length()) == 0) return;
    const int again = errno;
    if (again == EISCONN) return;
    if (again != EALREADY && again != EINTR) throw ESocket::FromErrno(again);
  }
  if (err != EISCONN) {
    // A stop while waiting is a stop, not a timed-out connection.
    if (!WaitReady(WaitWrite, timeout / 1000, timeout % 1000)) throw ESocket(10060);
    // Writable also when the attempt failed: the outcome is in SO_ERROR.
    int result = 0;
    socklen_t length = sizeof result;
    // The call succeeds even when the connection failed, so both results need a look: for a
    // refused port it returns 0 and puts ECONNREFUSED into result.
    if (getsockopt(handle_, SOL_SOCKET, SO_ERROR, &result, &length) < 0) throw ESocket::FromErrno(errno);
    if (result != 0) throw ESocket::FromErrno(result);
  }
}

std::shared_ptr<SocketAddress> TcpSocket::GetPeerAddress() const {
  if (!peer_) throw ESocket(10057);
  return peer_;
}

std::shared_ptr<SocketAddress> TcpSocket::GetLocalAddress() {
  // The first answer is kept until Create, so ask after Bind or Connect: before them the port is
  // still 0, and that would be kept.
  if (!local_) {
    sockaddr_storage address{};
    socklen_t length = sizeof address;
    if (getsockname(handle_, reinterpret_cast<sockaddr*>(&address), &length) < 0) throw ESocket::FromErrno(errno);
    auto local = std::make_shared<SocketAddress>();
    local->Assign(reinterpret_cast<const sockaddr*>(&address), length);
    local_ = local;
  }
  return local_;
}
