// Peers and helpers for the network tests: loopback listeners, whether a
// thread blocks in the kernel, and a thread inside a network namespace of
// its own where one address range never answers.
#pragma once

#include <arpa/inet.h>
#include <fcntl.h>
#include <netinet/in.h>
#include <poll.h>
#include <sched.h>
#include <spawn.h>
#include <sys/socket.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <chrono>
#include <cstdio>
#include <cstring>
#include <fstream>
#include <functional>
#include <future>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include <gtest/gtest.h>

#include "system/error.h"
#include "tests/support/peers/process_peer.h"

extern char** environ;

namespace peers_test {

// True once the thread sleeps in the kernel (state S in its stat line).
inline bool IsBlocked(uint32_t threadId) {
  std::ifstream stat("/proc/self/task/" + std::to_string(threadId) + "/stat");
  std::string line;
  std::getline(stat, line);
  size_t close = line.rfind(')');
  return close != std::string::npos && close + 2 < line.size() && line[close + 2] == 'S';
}

// A UDP socket on 127.0.0.1 with a port chosen by the system (0 when none
// could be made).
class UdpListener {
 public:
  UdpListener() {
    fd_ = socket(AF_INET, SOCK_DGRAM | SOCK_CLOEXEC, 0);
    sockaddr_in a{};
    a.sin_family = AF_INET;
    a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    socklen_t length = sizeof a;
    if (fd_ >= 0 && bind(fd_, reinterpret_cast<sockaddr*>(&a), sizeof a) == 0 &&
        getsockname(fd_, reinterpret_cast<sockaddr*>(&a), &length) == 0) {
      port_ = ntohs(a.sin_port);
    }
  }
  ~UdpListener() {
    if (fd_ >= 0) close(fd_);
  }
  UdpListener(const UdpListener&) = delete;
  UdpListener& operator=(const UdpListener&) = delete;
  int Port() const { return port_; }

  // The next datagram within the bound, or none.
  std::optional<std::string> Receive(int boundMs = 20000) {
    pollfd p{fd_, POLLIN, 0};
    if (poll(&p, 1, boundMs) != 1) return std::nullopt;
    std::string buffer(65536, '\0');
    const ssize_t n = recv(fd_, buffer.data(), buffer.size(), 0);
    if (n < 0) return std::nullopt;
    buffer.resize(static_cast<size_t>(n));
    return buffer;
  }
  // Nothing waiting now (what was sent to loopback is there at once).
  bool Empty() {
    pollfd p{fd_, POLLIN, 0};
    return poll(&p, 1, 0) == 0;
  }

 private:
  int fd_ = -1;
  int port_ = 0;
};

// A TCP listener on 127.0.0.1 with a port chosen by the system.
class Listener {
 public:
  explicit Listener(int backlog = 16) {
    fd_ = socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    sockaddr_in a{};
    a.sin_family = AF_INET;
    a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    if (bind(fd_, reinterpret_cast<sockaddr*>(&a), sizeof a) != 0 || listen(fd_, backlog) != 0) {
      perror("listener");
      return;
    }
    socklen_t n = sizeof a;
    getsockname(fd_, reinterpret_cast<sockaddr*>(&a), &n);
    port_ = ntohs(a.sin_port);
  }
  ~Listener() {
    for (int fd : accepted_) close(fd);
    if (fd_ >= 0) close(fd_);
  }
  uint16_t Port() const { return port_; }
  // The next connection, or -1 when none came within the bound.
  int Accept(int boundMs = 20000) {
    pollfd p{fd_, POLLIN, 0};
    if (poll(&p, 1, boundMs) <= 0) return -1;
    int fd = accept4(fd_, nullptr, nullptr, SOCK_CLOEXEC);
    if (fd >= 0) accepted_.push_back(fd);
    return fd;
  }

 private:
  int fd_ = -1;
  uint16_t port_ = 0;
  std::vector<int> accepted_;
};

// A loopback port that nobody listens on.
inline uint16_t ClosedPort() { return FreePort(); }

// Reads exactly n bytes from a blocking descriptor (with a bound per read).
inline std::string ReadExactly(int fd, size_t n, int boundMs = 20000) {
  std::string out;
  char buffer[4096];
  while (out.size() < n) {
    pollfd p{fd, POLLIN, 0};
    if (poll(&p, 1, boundMs) <= 0) break;
    ssize_t got = read(fd, buffer, std::min(sizeof buffer, n - out.size()));
    if (got <= 0) break;
    out.append(buffer, got);
  }
  return out;
}

// Addresses of this range never answer inside the namespace: the route
// sends them to the loopback interface, where nobody takes them.
constexpr const char* kSilentAddress = "198.51.100.2";

inline bool RunIp(const std::vector<std::string>& args) {
  std::vector<char*> argv;
  std::string program = "/usr/sbin/ip";
  argv.push_back(program.data());
  std::vector<std::string> copy = args;
  for (std::string& a : copy) argv.push_back(a.data());
  argv.push_back(nullptr);
  pid_t pid;
  // The child starts in the namespace of the calling thread.
  if (posix_spawn(&pid, program.c_str(), nullptr, nullptr, argv.data(), environ) != 0) return false;
  int status = 0;
  if (waitpid(pid, &status, 0) != pid) return false;
  return WIFEXITED(status) && WEXITSTATUS(status) == 0;
}

inline bool WriteFile(const std::string& path, const std::string& text) {
  std::ofstream f(path);
  f << text;
  f.flush();
  return static_cast<bool>(f);
}

// Runs body on a thread of its own inside a new network namespace (loopback
// up, kSilentAddress silent). An empty result means it ran; otherwise the
// text says why the namespace could not be made (the caller skips).
// widenPing lets every group open ICMP datagram sockets there.
inline std::string RunInNamespace(const std::function<void()>& body, bool widenPing = false) {
  std::promise<std::string> result;
  std::thread worker([&] {
    if (unshare(CLONE_NEWNET) != 0) {
      result.set_value(std::string("unshare(CLONE_NEWNET) failed: ") + strerror(errno));
      return;
    }
    if (!RunIp({"link", "set", "lo", "up"}) || !RunIp({"addr", "add", "198.51.100.1/32", "dev", "lo"}) ||
        !RunIp({"route", "add", "198.51.100.0/24", "dev", "lo"})) {
      result.set_value("could not set up the namespace with /usr/sbin/ip");
      return;
    }
    if (widenPing && !WriteFile("/proc/sys/net/ipv4/ping_group_range", "0 2147483647")) {
      result.set_value("could not widen net.ipv4.ping_group_range in the namespace");
      return;
    }
    try {
      body();
    } catch (const std_error::Error& e) {
      ADD_FAILURE() << "error in the namespace: " << e.Message();
    } catch (const std::exception& e) {
      ADD_FAILURE() << "exception in the namespace: " << e.what();
    }
    result.set_value(std::string());
  });
  worker.join();
  return result.get_future().get();
}

}  // namespace peers_test
