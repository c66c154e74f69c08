// Peers and helpers for the protocol client tests: real servers started as
// programs (aiosmtpd, vsftpd, pyftpdlib through the scripts beside this
// file), a scripted line server for replies no real server gives and a
// logger that keeps what was logged.
#pragma once

#include <arpa/inet.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <functional>
#include <mutex>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include <gtest/gtest.h>

#include "platform/logger/logger.h"
#include "system/process_launcher.h"
#include "tests/support/peers/process_peer.h"
#include "tests/support/wait_for.h"

namespace peers_test {

inline bool ReadFile(const std::string& path, std::string* text) {
  std::ifstream in(path, std::ios::binary);
  if (!in) return false;
  std::ostringstream all;
  all << in.rdbuf();
  *text = all.str();
  return true;
}

// A peer program that prints "PORT <n>" once it serves (or "SKIP <why>" when
// it cannot run here) and serves until its standard input ends.
class PeerProcess {
 public:
  explicit PeerProcess(const std::vector<std::string>& words) {
    std::string commandLine;
    for (const std::string& word : words) commandLine += "'" + word + "' ";
    bastrel::StartupInfo startup;
    startup.stdInput = bastrel::StdStream::Pipe;
    startup.stdOutput = bastrel::StdStream::Pipe;
    try {
      bastrel::CreateProcess(nullptr, commandLine.c_str(), 0, nullptr, nullptr, startup, info_);
    } catch (const std_error::Error& e) {
      error_ = std::string("cannot start ") + words.front() + ": " + e.Message();
      return;
    }
    std::string line = ReadLine(30000);
    if (line.rfind("PORT ", 0) == 0) {
      port_ = static_cast<uint16_t>(std::atoi(line.c_str() + 5));
    } else if (line.rfind("SKIP ", 0) == 0) {
      skip_ = line.substr(5);
    } else {
      error_ = "the peer did not report its port (got \"" + line + "\")";
    }
  }
  ~PeerProcess() {
    if (!info_.process) return;
    // Closing its input lets the peer clean up (vsftpd removes its account).
    info_.process->CloseStdin();
    if (info_.process->Wait(20000) != bastrel::ChildProcess::Exited) {
      try {
        info_.process->Terminate(1);
      } catch (...) {
      }
    }
  }
  PeerProcess(const PeerProcess&) = delete;
  PeerProcess& operator=(const PeerProcess&) = delete;

  uint16_t Port() const { return port_; }
  bool Running() const { return port_ != 0; }
  const std::string& Skip() const { return skip_; }
  const std::string& Error() const { return error_; }

 private:
  std::string ReadLine(int boundMs) {
    std::string line;
    const auto end = std::chrono::steady_clock::now() + std::chrono::milliseconds(boundMs);
    while (std::chrono::steady_clock::now() < end) {
      pollfd p{info_.process->Stdout(), POLLIN, 0};
      if (poll(&p, 1, 200) <= 0) continue;
      char c;
      if (read(p.fd, &c, 1) != 1) break;
      if (c == '\n') break;
      line += c;
    }
    return line;
  }

  bastrel::ProcessInformation info_;
  uint16_t port_ = 0;
  std::string skip_;
  std::string error_;
};

// Skips the test when the program is missing, fails it when it is there but
// the peer did not start.
#define PROTO_REQUIRE_PEER(peer)                               \
  do {                                                         \
    if (!(peer).Skip().empty()) GTEST_SKIP() << (peer).Skip(); \
    ASSERT_TRUE((peer).Running()) << (peer).Error();           \
  } while (0)

// Runs a helper that starts a peer. A GTEST_SKIP or a fatal assertion in a
// helper only leaves the helper; this leaves the test body too, so that no
// test goes on without its peer.
#define PROTO_START(call)                                                           \
  do {                                                                              \
    call;                                                                           \
    if (::testing::Test::IsSkipped() || ::testing::Test::HasFatalFailure()) return; \
  } while (0)

inline bool HavePython(const char* module) {
  std::string command = std::string(kPython) + " -c 'import " + module + "' >/dev/null 2>&1";
  return access(kPython, X_OK) == 0 && std::system(command.c_str()) == 0;
}

// A line server on 127.0.0.1 for one connection: sends the greeting, then
// answers each line the client sends with what respond gives (nothing when it
// gives ""). Keeps the client's lines, without their endings.
class FakeServer {
 public:
  using Responder = std::function<std::string(const std::string& line)>;

  // hangUp: close the connection right after the greeting.
  FakeServer(std::string greeting, Responder respond, bool hangUp = false)
      : greeting_(std::move(greeting)), respond_(std::move(respond)), hangUp_(hangUp) {
    listen_ = socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    sockaddr_in a{};
    a.sin_family = AF_INET;
    a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    socklen_t n = sizeof a;
    if (bind(listen_, reinterpret_cast<sockaddr*>(&a), sizeof a) == 0 && listen(listen_, 4) == 0 &&
        getsockname(listen_, reinterpret_cast<sockaddr*>(&a), &n) == 0)
      port_ = ntohs(a.sin_port);
    thread_ = std::thread([this] { Run(); });
  }
  ~FakeServer() {
    stop_ = true;
    thread_.join();
    if (listen_ >= 0) close(listen_);
  }

  uint16_t Port() const { return port_; }
  bool Connected() const { return connected_; }
  // Waits (with a bound) until the client closed the connection.
  bool WaitClosed(int boundMs = 20000) {
    return support_test::WaitFor([&] { return done_.load(); }, std::chrono::milliseconds(boundMs));
  }
  std::vector<std::string> Lines() {
    std::lock_guard<std::mutex> lock(mutex_);
    return lines_;
  }
  // Sends text on the connection from another thread (a reply that comes
  // later, not as the answer to a line); false when none is open.
  bool Send(const std::string& text) {
    std::lock_guard<std::mutex> lock(sendMutex_);
    if (fd_ < 0) return false;
    SendAll(fd_, text);
    return true;
  }

 private:
  // Waits for fd in slices, so that the destructor is never kept waiting.
  bool Ready(int fd, int boundMs) {
    const auto end = std::chrono::steady_clock::now() + std::chrono::milliseconds(boundMs);
    while (!stop_ && std::chrono::steady_clock::now() < end) {
      pollfd p{fd, POLLIN, 0};
      if (poll(&p, 1, 50) > 0) return true;
    }
    return false;
  }
  void SendAll(int fd, const std::string& text) {
    size_t sent = 0;
    while (sent < text.size()) {
      ssize_t n = send(fd, text.data() + sent, text.size() - sent, MSG_NOSIGNAL);
      if (n <= 0) return;
      sent += static_cast<size_t>(n);
    }
  }
  void Run() {
    if (!Ready(listen_, 30000)) {
      done_ = true;
      return;
    }
    const int fd = accept4(listen_, nullptr, nullptr, SOCK_CLOEXEC);
    connected_ = fd >= 0;
    if (fd >= 0) {
      {
        std::lock_guard<std::mutex> lock(sendMutex_);
        fd_ = fd;
      }
      Send(greeting_);
      std::string pending;
      char buffer[4096];
      while (!hangUp_ && Ready(fd, 30000)) {
        ssize_t n = recv(fd, buffer, sizeof buffer, 0);
        if (n <= 0) break;
        pending.append(buffer, static_cast<size_t>(n));
        for (size_t nl = pending.find('\n'); nl != std::string::npos; nl = pending.find('\n')) {
          std::string line = pending.substr(0, nl);
          pending.erase(0, nl + 1);
          if (!line.empty() && line.back() == '\r') line.pop_back();
          {
            std::lock_guard<std::mutex> lock(mutex_);
            lines_.push_back(line);
          }
          std::string reply = respond_ ? respond_(line) : std::string();
          if (!reply.empty()) Send(reply);
        }
      }
      std::lock_guard<std::mutex> lock(sendMutex_);
      fd_ = -1;
      close(fd);
    }
    done_ = true;
  }

  std::string greeting_;
  Responder respond_;
  bool hangUp_ = false;
  int listen_ = -1;
  uint16_t port_ = 0;
  std::mutex sendMutex_;
  int fd_ = -1;  // the connection, under sendMutex_
  std::thread thread_;
  std::atomic<bool> stop_{false};
  std::atomic<bool> done_{false};
  std::atomic<bool> connected_{false};
  std::mutex mutex_;
  std::vector<std::string> lines_;
};

// Keeps every event logged while it lives.
class EventCollector : public Logger::CommonLogger {
 public:
  EventCollector() { Logger::LoggerManager::GetInstance()->RegisterLogger(this); }
  ~EventCollector() override { Logger::LoggerManager::GetInstance()->RemoveLogger(this); }

  using Logger::CommonLogger::LogEvent;
  bool LogEvent(Logger::LogItem* item) override {
    std::lock_guard<std::mutex> lock(mutex_);
    items_.push_back(*item);
    return true;
  }
  std::vector<Logger::LogItem> Items(char type, const std::string& category) {
    std::lock_guard<std::mutex> lock(mutex_);
    std::vector<Logger::LogItem> found;
    for (const auto& item : items_) {
      if (item.Type() == type && item.Category() == category) found.push_back(item);
    }
    return found;
  }

 private:
  std::mutex mutex_;
  std::vector<Logger::LogItem> items_;
};

}  // namespace peers_test
