/*
 * Carries TLS over a connected, non-blocking socket and presents the decrypted input as a stream
 * buffer. The OpenSSL calls reach the descriptor through a custom BIO, which turns "would block"
 * into a retry flag. The connection's loops read that flag back through SSL_get_error, wait on the
 * socket and repeat the call. The socket is only borrowed, so it must outlive the connection, and
 * the connection must outlive a stream buffer built on it.
 */
#include "core/net/http_tls.h"

#include <arpa/inet.h>
#include <openssl/bio.h>
#include <openssl/err.h>
#include <openssl/ssl.h>
#include <sys/socket.h>

#include <cerrno>
#include <chrono>
#include <cstdint>

#include "core/net/net_error.h"

namespace {

using Clock = std::chrono::steady_clock;

constexpr int kBufferSize = 4096;

int NormalTimeout(int timeoutMs) { return timeoutMs < 0 ? 60000 : timeoutMs; }

// Rounds up, so 0.4 ms left still gives a wait of 1 ms rather than a poll that returns at once; a
// deadline already past gives 0.
int RemainingMs(Clock::time_point deadline) {
  const auto left = std::chrono::ceil<std::chrono::milliseconds>(deadline - Clock::now()).count();
  return left < 0 ? 0 : static_cast<int>(left);
}

// The descriptor travels in the BIO's data pointer.
int BioDescriptor(BIO* bio) { return static_cast<int>(reinterpret_cast<intptr_t>(BIO_get_data(bio))); }

// The TLS library's own socket BIO writes with write(2), and a peer that has
// gone away would end the process with SIGPIPE. Ours sends with
// MSG_NOSIGNAL, like every other socket of the network library.
int BioWrite(BIO* bio, const char* data, int length) {
  // A retry flag left from an earlier call would make SSL_get_error report a real failure as a
  // mere wait.
  BIO_clear_retry_flags(bio);
  ssize_t n;
  do {
    n = send(BioDescriptor(bio), data, static_cast<size_t>(length), MSG_NOSIGNAL);
  } while (n < 0 && errno == EINTR);
  if (n < 0 && (errno == EAGAIN || errno == EWOULDBLOCK)) BIO_set_retry_write(bio);
  return static_cast<int>(n);
}

// A recv of 0 goes back without a retry flag, which the TLS library takes as the end of the input
// rather than as a reason to wait.
int BioRead(BIO* bio, char* buffer, int size) {
  BIO_clear_retry_flags(bio);
  ssize_t n;
  do {
    n = recv(BioDescriptor(bio), buffer, static_cast<size_t>(size), 0);
  } while (n < 0 && errno == EINTR);
  if (n < 0 && (errno == EAGAIN || errno == EWOULDBLOCK)) BIO_set_retry_read(bio);
  return static_cast<int>(n);
}

// The handshake flushes its BIO and fails unless that reports success. Nothing is buffered here,
// so answering 1 is enough.
long BioControl(BIO* /*bio*/, int command, long /*number*/, void* /*pointer*/) {
  return command == BIO_CTRL_FLUSH ? 1 : 0;
}

int BioCreate(BIO* bio) {
  // BIO reads and writes are refused until the BIO is marked initialised.
  BIO_set_init(bio, 1);
  return 1;
}

const BIO_METHOD* SocketMethod() {
  static BIO_METHOD* method = [] {
    BIO_METHOD* m = BIO_meth_new(BIO_get_new_index() | BIO_TYPE_SOURCE_SINK | BIO_TYPE_DESCRIPTOR, "socket");
    if (m != nullptr) {
      BIO_meth_set_write(m, BioWrite);
      BIO_meth_set_read(m, BioRead);
      BIO_meth_set_ctrl(m, BioControl);
      BIO_meth_set_create(m, BioCreate);
    }
    return m;
  }();
  return method;
}

// One client context for every connection: made once (the TLS library
// guards its own start-up), then only read.
SSL_CTX* ClientContext() {
  static SSL_CTX* context = [] {
    OPENSSL_init_ssl(0, nullptr);
    SSL_CTX* c = SSL_CTX_new(TLS_client_method());
    if (c != nullptr) {
      SSL_CTX_set_verify(c, SSL_VERIFY_NONE, nullptr);
      // Many servers close without a close notice; that is the end of the
      // stream, not an error.
      SSL_CTX_set_options(c, SSL_OP_IGNORE_UNEXPECTED_EOF);
      // Lifts only the check that a repeated SSL_write passes the same address; the bytes and
      // length must still match, as they do in Send.
      SSL_CTX_set_mode(c, SSL_MODE_ACCEPT_MOVING_WRITE_BUFFER);
    }
    return c;
  }();
  return context;
}

bool IsAddressLiteral(const std::string& host) {
  // 16 bytes hold an IPv6 address, the larger of the two forms.
  unsigned char address[16];
  return inet_pton(AF_INET, host.c_str(), address) == 1 || inet_pton(AF_INET6, host.c_str(), address) == 1;
}

// Callers save errno right after the failing call, since later calls may change it. A system
// failure with an empty error queue becomes the ESocket of that errno, or 10054 when errno stayed
// 0; the rest becomes 10053 with the queued reason.
[[noreturn]] void ThrowTlsError(int sslError, int savedErrno, const char* what) {
  const unsigned long queued = ERR_get_error();
  ERR_clear_error();
  if (sslError == SSL_ERROR_SYSCALL && queued == 0) {
    if (savedErrno != 0) throw ESocket::FromErrno(savedErrno);
    throw ESocket(10054);
  }
  const char* reason = queued != 0 ? ERR_reason_error_string(queued) : nullptr;
  throw ESocket(10053, std::string(what) + (reason != nullptr ? reason : "protocol error"));
}

}  // namespace

TlsConnection::TlsConnection(TcpSocket& socket, const std::string& serverName, int timeoutMs) : socket_(socket) {
  SSL_CTX* context = ClientContext();
  const BIO_METHOD* method = SocketMethod();
  if (context == nullptr || method == nullptr) throw ESocket(10055, "TLS is not available");
  ssl_ = SSL_new(context);
  BIO* bio = ssl_ != nullptr ? BIO_new(method) : nullptr;
  if (bio == nullptr) {
    SSL_free(ssl_);
    throw ESocket(10055);
  }
  // The BIO method has no destroy callback, so freeing the BIO leaves the descriptor open for its
  // owner.
  BIO_set_data(bio, reinterpret_cast<void*>(static_cast<intptr_t>(socket.Handle())));
  // From here ssl_ owns the BIO, and SSL_free releases both.
  SSL_set_bio(ssl_, bio, bio);
  try {
    // Names only: an address literal has no place in SNI.
    if (!serverName.empty() && !IsAddressLiteral(serverName)) SSL_set_tlsext_host_name(ssl_, serverName.c_str());
    // One deadline spans the whole handshake, however many waits it takes.
    const auto deadline = Clock::now() + std::chrono::milliseconds(NormalTimeout(timeoutMs));
    for (;;) {
      // SSL_get_error also looks at this thread's error queue, so an old entry would be blamed on
      // this call. Zeroing errno likewise lets ThrowTlsError tell a fresh error from none.
      ERR_clear_error();
      errno = 0;
      const int rc = SSL_connect(ssl_);
      if (rc == 1) break;
      const int savedErrno = errno;
      const int error = SSL_get_error(ssl_, rc);
      if (error == SSL_ERROR_WANT_READ || error == SSL_ERROR_WANT_WRITE) {
        if (!WaitFor(error, RemainingMs(deadline))) throw ESocket(10060);
        continue;
      }
      if (error == SSL_ERROR_ZERO_RETURN) throw ESocket(10054);
      ThrowTlsError(error, savedErrno, "TLS handshake failed: ");
    }
  } catch (...) {
    ERR_clear_error();
    // A constructor that throws gets no destructor call, so ssl_ must be freed here.
    SSL_free(ssl_);
    throw;
  }
}

TlsConnection::~TlsConnection() {
  if (!(SSL_get_shutdown(ssl_) & SSL_SENT_SHUTDOWN) && SSL_is_init_finished(ssl_)) SSL_shutdown(ssl_);
  ERR_clear_error();
  SSL_free(ssl_);
}

// The direction comes from the TLS library, not from the caller's operation: a send may have to
// wait for input, and a receive for room to write.
bool TlsConnection::WaitFor(int sslError, int timeoutMs) {
  const int what = sslError == SSL_ERROR_WANT_WRITE ? Socket::WaitWrite : Socket::WaitRead;
  return socket_.WaitReady(what, timeoutMs / 1000, timeoutMs % 1000);
}

void TlsConnection::Send(std::string_view data, int timeoutMs) {
  timeoutMs = NormalTimeout(timeoutMs);
  while (!data.empty()) {
    ERR_clear_error();
    errno = 0;
    // SSL_write takes an int length, so larger data goes in pieces of at most 1 GiB: 2.5 GiB is
    // sent as 1, 1 and 0.5.
    const int chunk = data.size() > 0x40000000 ? 0x40000000 : static_cast<int>(data.size());
    const int n = SSL_write(ssl_, data.data(), chunk);
    if (n > 0) {
      data.remove_prefix(static_cast<size_t>(n));
      continue;
    }
    const int savedErrno = errno;
    const int error = SSL_get_error(ssl_, n);
    if (error == SSL_ERROR_WANT_READ || error == SSL_ERROR_WANT_WRITE) {
      if (!WaitFor(error, timeoutMs)) throw ESocket(10060);
      // data is unchanged here, so the next pass repeats the same write, as the TLS library
      // requires after a retry.
      continue;
    }
    if (error == SSL_ERROR_ZERO_RETURN) throw ESocket(10057);
    ThrowTlsError(error, savedErrno, "TLS error: ");
  }
}

int TlsConnection::Receive(char* buffer, int size, int timeoutMs) {
  if (size <= 0) return 0;
  // Fixed once, so records that bring no application data cannot extend the wait.
  const auto deadline = Clock::now() + std::chrono::milliseconds(NormalTimeout(timeoutMs));
  for (;;) {
    ERR_clear_error();
    errno = 0;
    const int n = SSL_read(ssl_, buffer, size);
    if (n > 0) return n;
    const int savedErrno = errno;
    const int error = SSL_get_error(ssl_, n);
    if (error == SSL_ERROR_WANT_READ || error == SSL_ERROR_WANT_WRITE) {
      if (!WaitFor(error, RemainingMs(deadline))) return 0;
      continue;
    }
    if (error == SSL_ERROR_ZERO_RETURN) return 0;
    ThrowTlsError(error, savedErrno, "TLS error: ");
  }
}

tlsstreambuf::tlsstreambuf(TlsConnection& connection, int timeoutMs, bool keepCopy)
    : connection_(connection), timeoutMs_(timeoutMs), keepCopy_(keepCopy), buffer_(new char[kBufferSize]) {
  // Starts with an empty get area, so the first read goes to underflow.
  setg(buffer_.get(), buffer_.get() + kBufferSize, buffer_.get() + kBufferSize);
}

tlsstreambuf::int_type tlsstreambuf::underflow() {
  if (gptr() < egptr()) return traits_type::to_int_type(*gptr());
  const int n = connection_.Receive(buffer_.get(), kBufferSize, timeoutMs_);
  // The get area stays as it was, so a later read through the buffer calls Receive again.
  if (n <= 0) return traits_type::eof();
  if (keepCopy_) received_.append(buffer_.get(), static_cast<size_t>(n));
  setg(buffer_.get(), buffer_.get(), buffer_.get() + n);
  return traits_type::to_int_type(*gptr());
}
