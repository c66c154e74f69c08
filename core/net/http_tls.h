// TLS client connections for HTTPS, over a connected TcpSocket.
//
// The socket stays non-blocking: every step of the handshake, of a send and
// of a receive waits through Socket::WaitReady, so the caller's time-out holds
// and a stop of the worker thread ends the wait at once with
// std_error::TerminateEvent, as on the plain socket path. No process-wide
// lock or pause stands between connections: the TLS library is set up once
// and one client context serves every connection.
//
// The server's certificate is not verified (the checks test that a server
// answers, not whom it belongs to). The server name travels in SNI when it is
// a host name.
//
// Failures: a time-out throws ESocket 10060; a socket error the ESocket of its
// errno; the peer closing during the handshake ESocket 10054; a TLS protocol
// failure ESocket 10053 with the TLS library's reason in the text.
#pragma once

#include <memory>
#include <streambuf>
#include <string>
#include <string_view>

#include "core/net/socket.h"

struct ssl_st;

class TlsConnection {
 public:
  // Handshakes within timeoutMs (negative: 60 seconds).
  TlsConnection(TcpSocket& socket, const std::string& serverName, int timeoutMs);
  // Sends a close notice if the socket takes it at once; never waits.
  ~TlsConnection();
  TlsConnection(const TlsConnection&) = delete;
  TlsConnection& operator=(const TlsConnection&) = delete;

  // Sends every byte; each wait for the socket lasts at most timeoutMs.
  void Send(std::string_view data, int timeoutMs);
  // Up to size bytes; 0 when the peer ended the stream or nothing came within
  // timeoutMs.
  int Receive(char* buffer, int size, int timeoutMs);

 private:
  // Waits as the last call asked; false when the time ran out first.
  bool WaitFor(int sslError, int timeoutMs);

  TcpSocket& socket_;
  ssl_st* ssl_ = nullptr;
};

// An input buffer over a TLS connection: underflow receives with the
// time-out; no data in time, or the peer's end, is the end of the stream.
// Optionally keeps a copy of what it received (the HTTPS trace).
class tlsstreambuf : public std::streambuf {
 public:
  tlsstreambuf(TlsConnection& connection, int timeoutMs, bool keepCopy = false);

  // What was received so far when keepCopy was set.
  const std::string& Received() const { return received_; }

 protected:
  int_type underflow() override;

 private:
  TlsConnection& connection_;
  int timeoutMs_;
  bool keepCopy_;
  std::unique_ptr<char[]> buffer_;
  std::string received_;
};
