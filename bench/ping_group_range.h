// Which ICMP sockets the benches' pingers get: net.ipv4.ping_group_range as
// the bench needs it. A stock system lets every group open ICMP datagram
// sockets; a range that lets none leaves the pinger raw sockets (which root
// may always open). The setting belongs to a network namespace: when the
// machine's is not the one wanted, the calling thread (and every thread and
// process it starts later) moves to a namespace of its own, with its
// loopback up, and the range is set there. The machine's setting is never
// written, so benches that run at the same time cannot change each other's
// socket kind. Without the right to make a namespace (root), the bench
// stops with a message saying what to set.
#pragma once

#include <sched.h>
#include <sys/ioctl.h>
#include <sys/socket.h>
// The kernel's own (net/if.h clashes with it, which ICMP headers bring in).
#include <linux/if.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <sstream>
#include <string>

namespace bench_support {

class PingGroupRange {
 public:
  explicit PingGroupRange(bool datagram) {
    const char* wanted = datagram ? "0 2147483647" : "1 0";
    if (Current() == wanted) return;
    if (::unshare(CLONE_NEWNET) != 0) {
      std::fprintf(stderr,
                   "This bench needs net.ipv4.ping_group_range = \"%s\" and may not make a network namespace of its "
                   "own to set it in (%s). Run it as root, or set the machine's range yourself "
                   "(sysctl -w net.ipv4.ping_group_range=\"%s\") and run it again.\n",
                   wanted, std::strerror(errno), wanted);
      std::exit(2);
    }
    LoopbackUp();
    std::ofstream(kPath) << wanted;
    if (Current() != wanted) {
      std::fprintf(stderr, "net.ipv4.ping_group_range could not be set in the bench's network namespace.\n");
      std::exit(2);
    }
  }
  PingGroupRange(const PingGroupRange&) = delete;
  PingGroupRange& operator=(const PingGroupRange&) = delete;

 private:
  static constexpr const char* kPath = "/proc/sys/net/ipv4/ping_group_range";
  // The two numbers, one space between them (the file has a tab).
  static std::string Current() {
    std::ifstream in(kPath);
    long low = 0, high = 0;
    if (!(in >> low >> high)) return {};
    std::ostringstream text;
    text << low << ' ' << high;
    return text.str();
  }
  // A new namespace's loopback is down; the benches' peers listen on it.
  static void LoopbackUp() {
    const int fd = ::socket(AF_INET, SOCK_DGRAM | SOCK_CLOEXEC, 0);
    if (fd < 0) return;
    ifreq request{};
    std::strncpy(request.ifr_name, "lo", IFNAMSIZ - 1);
    if (::ioctl(fd, SIOCGIFFLAGS, &request) == 0) {
      request.ifr_flags = static_cast<short>(request.ifr_flags | IFF_UP);
      ::ioctl(fd, SIOCSIFFLAGS, &request);
    }
    ::close(fd);
  }
};

}  // namespace bench_support
