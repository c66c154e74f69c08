// A scripted TLS peer of the test's own, for what lighttpd cannot show: the
// request exactly as it went out, the SNI name, a reply that stalls half-way
// and a server that never completes the handshake.
#pragma once

#include <openssl/err.h>
#include <openssl/ssl.h>
#include <poll.h>
#include <sys/socket.h>
#include <sys/time.h>
#include <unistd.h>

#include <atomic>
#include <mutex>
#include <string>
#include <thread>

#include "tests/support/peers/net_peers.h"

namespace peers_test {

class TlsScriptServer {
 public:
  enum class Mode {
    kReplyAndWait,  // send the reply, keep the connection until the client goes
    kStall,         // send the reply, then nothing more until the client goes
    kNoHandshake,   // accept the connection, never speak TLS
  };

  TlsScriptServer(const std::string& certificate, const std::string& key, std::string reply, Mode mode)
      : reply_(std::move(reply)), mode_(mode) {
    context_ = SSL_CTX_new(TLS_server_method());
    if (context_ == nullptr || SSL_CTX_use_certificate_file(context_, certificate.c_str(), SSL_FILETYPE_PEM) != 1 ||
        SSL_CTX_use_PrivateKey_file(context_, key.c_str(), SSL_FILETYPE_PEM) != 1) {
      ok_ = false;
      return;
    }
    ok_ = true;
    thread_ = std::thread([this] { Run(); });
  }

  ~TlsScriptServer() {
    if (thread_.joinable()) thread_.join();
    SSL_CTX_free(context_);
  }

  bool Ok() const { return ok_; }
  uint16_t Port() const { return listener_.Port(); }
  // True once the reply went out (or, without a handshake, the connection came).
  bool Served() const { return served_; }
  void Join() {
    if (thread_.joinable()) thread_.join();
  }
  std::string Request() {
    std::lock_guard<std::mutex> lock(lock_);
    return request_;
  }
  std::string ServerName() {
    std::lock_guard<std::mutex> lock(lock_);
    return serverName_;
  }

 private:
  void Run() {
    const int fd = listener_.Accept();
    if (fd < 0) return;
    // Blocking reads here, each bounded.
    timeval bound{20, 0};
    setsockopt(fd, SOL_SOCKET, SO_RCVTIMEO, &bound, sizeof bound);
    setsockopt(fd, SOL_SOCKET, SO_SNDTIMEO, &bound, sizeof bound);
    if (mode_ == Mode::kNoHandshake) {
      served_ = true;
      WaitForClose(fd);
      return;
    }
    SSL* ssl = SSL_new(context_);
    SSL_set_fd(ssl, fd);
    if (SSL_accept(ssl) == 1) {
      std::string head;
      char c;
      while (head.find("\r\n\r\n") == std::string::npos && SSL_read(ssl, &c, 1) == 1) head.push_back(c);
      {
        std::lock_guard<std::mutex> lock(lock_);
        request_ = head;
        const char* name = SSL_get_servername(ssl, TLSEXT_NAMETYPE_host_name);
        serverName_ = name != nullptr ? name : "";
      }
      SSL_write(ssl, reply_.data(), static_cast<int>(reply_.size()));
      served_ = true;
      // Either way nothing more is sent: the client must end the exchange.
      WaitForClose(fd);
    }
    SSL_free(ssl);
    ERR_clear_error();
  }

  static void WaitForClose(int fd) {
    char buffer[4096];
    for (;;) {
      pollfd p{fd, POLLIN, 0};
      if (poll(&p, 1, 30000) <= 0) return;
      if (read(fd, buffer, sizeof buffer) <= 0) return;
    }
  }

  peers_test::Listener listener_;
  std::string reply_;
  Mode mode_;
  SSL_CTX* context_ = nullptr;
  bool ok_ = false;
  std::atomic<bool> served_{false};
  std::thread thread_;
  std::mutex lock_;
  std::string request_;
  std::string serverName_;
};

}  // namespace peers_test
