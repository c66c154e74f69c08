// A scripted HTTP peer on 127.0.0.1 for the client tests: it answers the
// connections it accepts, one reply each, in order, and keeps the request
// heads it read. For statuses and malformed replies that real servers do not
// send; the real servers' tests are in tests/integration.
#pragma once

#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "tests/support/peers/net_peers.h"

namespace peers_test {

struct Reply {
  std::string text;     // sent as it stands after the request head was read
  bool close = false;   // close right after the reply, else wait for the client to close
  bool silent = false;  // read the request, send nothing, wait for the client to go
};

class ScriptedServer {
 public:
  explicit ScriptedServer(std::vector<Reply> replies) : replies_(std::move(replies)) {
    thread_ = std::thread([this] { Run(); });
  }
  ~ScriptedServer() { Join(); }

  uint16_t Port() const { return listener_.Port(); }

  // Waits for the script to end (every connection closed or the bound hit).
  void Join() {
    if (thread_.joinable()) thread_.join();
  }

  // The request heads received so far, one per connection.
  std::vector<std::string> Requests() {
    std::lock_guard<std::mutex> lock(lock_);
    return requests_;
  }
  size_t Accepted() {
    std::lock_guard<std::mutex> lock(lock_);
    return accepted_;
  }

 private:
  // Reads up to the empty line that ends a head, or until the peer goes.
  static std::string ReadHead(int fd) {
    std::string head;
    char c;
    while (head.find("\r\n\r\n") == std::string::npos) {
      pollfd p{fd, POLLIN, 0};
      if (poll(&p, 1, 20000) <= 0) break;
      if (read(fd, &c, 1) != 1) break;
      head.push_back(c);
    }
    return head;
  }

  // Waits until the client closes its end (bounded).
  static void WaitForClose(int fd) {
    char buffer[4096];
    for (;;) {
      pollfd p{fd, POLLIN, 0};
      if (poll(&p, 1, 20000) <= 0) return;
      if (read(fd, buffer, sizeof buffer) <= 0) return;
    }
  }

  void Run() {
    for (const Reply& reply : replies_) {
      int fd = listener_.Accept();
      if (fd < 0) return;
      std::string head = ReadHead(fd);
      {
        std::lock_guard<std::mutex> lock(lock_);
        ++accepted_;
        requests_.push_back(head);
      }
      if (!reply.silent && !reply.text.empty()) {
        size_t sent = 0;
        while (sent < reply.text.size()) {
          ssize_t n = send(fd, reply.text.data() + sent, reply.text.size() - sent, MSG_NOSIGNAL);
          if (n <= 0) break;
          sent += static_cast<size_t>(n);
        }
      }
      if (reply.close) {
        shutdown(fd, SHUT_RDWR);
      } else {
        WaitForClose(fd);
      }
    }
  }

  peers_test::Listener listener_;
  std::vector<Reply> replies_;
  std::thread thread_;
  std::mutex lock_;
  std::vector<std::string> requests_;
  size_t accepted_ = 0;
};

// A reply with a small body and its length.
inline Reply Status(const std::string& statusLine, const std::string& extraHeaders = "") {
  const std::string body = "<html>page</html>";
  return Reply{statusLine + "\r\n" + extraHeaders + "Content-Length: " + std::to_string(body.size()) + "\r\n\r\n" +
               body};
}

}  // namespace peers_test
