// What the port benches share: the file limit raised as far as allowed, a
// thread's CPU time, and listeners on several loopback addresses and ports
// that one thread accepts and closes (so that the four-tuples of thousands
// of connections a second do not run out).
#pragma once

#include <arpa/inet.h>
#include <netinet/in.h>
#include <pthread.h>
#include <sys/epoll.h>
#include <sys/resource.h>
#include <sys/socket.h>
#include <time.h>
#include <unistd.h>

#include <atomic>
#include <string>
#include <thread>
#include <utility>
#include <vector>

namespace bench_support {

inline void RaiseFileLimit() {
  rlimit limit{};
  getrlimit(RLIMIT_NOFILE, &limit);
  limit.rlim_cur = limit.rlim_max;
  setrlimit(RLIMIT_NOFILE, &limit);
}

inline double ThreadCpuSeconds(pthread_t thread) {
  clockid_t clock;
  timespec spent{};
  if (pthread_getcpuclockid(thread, &clock) != 0 || clock_gettime(clock, &spent) != 0) return 0;
  return spent.tv_sec + spent.tv_nsec / 1e9;
}

// The accepting thread runs on the cores of the thread that makes these.
class LoopbackListeners {
 public:
  LoopbackListeners(int addresses, int ports) {
    epoll_ = epoll_create1(EPOLL_CLOEXEC);
    for (int a = 0; a < addresses; ++a) {
      for (int p = 0; p < ports; ++p) {
        int fd = socket(AF_INET, SOCK_STREAM | SOCK_NONBLOCK | SOCK_CLOEXEC, 0);
        sockaddr_in address{};
        address.sin_family = AF_INET;
        address.sin_addr.s_addr = htonl(INADDR_LOOPBACK + a);
        bind(fd, reinterpret_cast<sockaddr*>(&address), sizeof address);
        listen(fd, SOMAXCONN);
        socklen_t length = sizeof address;
        getsockname(fd, reinterpret_cast<sockaddr*>(&address), &length);
        char text[INET_ADDRSTRLEN];
        inet_ntop(AF_INET, &address.sin_addr, text, sizeof text);
        targets_.emplace_back(text, ntohs(address.sin_port));
        epoll_event event{};
        event.events = EPOLLIN;
        event.data.fd = fd;
        epoll_ctl(epoll_, EPOLL_CTL_ADD, fd, &event);
        fds_.push_back(fd);
      }
    }
    thread_ = std::thread([this] { Serve(); });
  }
  ~LoopbackListeners() {
    stop_ = true;
    thread_.join();
    for (int fd : fds_) close(fd);
    close(epoll_);
  }
  LoopbackListeners(const LoopbackListeners&) = delete;
  LoopbackListeners& operator=(const LoopbackListeners&) = delete;

  const std::pair<std::string, int>& Target(size_t i) const { return targets_[i % targets_.size()]; }
  // CPU seconds of the accepting thread (the peer, not the monitor).
  double CpuSeconds() { return ThreadCpuSeconds(thread_.native_handle()); }

 private:
  void Serve() {
    epoll_event events[64];
    while (!stop_) {
      const int n = epoll_wait(epoll_, events, 64, 100);
      for (int i = 0; i < n; ++i) {
        for (;;) {
          int fd = accept4(events[i].data.fd, nullptr, nullptr, SOCK_CLOEXEC);
          if (fd < 0) break;
          close(fd);
        }
      }
    }
  }

  int epoll_ = -1;
  std::vector<int> fds_;
  std::vector<std::pair<std::string, int>> targets_;
  std::atomic<bool> stop_{false};
  std::thread thread_;
};

}  // namespace bench_support
