// Which ICMP sockets the benches' pingers get: net.ipv4.ping_group_range
// set for the life of the object and put back as it was after. A stock
// system lets every group open ICMP datagram sockets; a range that lets
// none leaves the pinger raw sockets (which root may always open).
#pragma once

#include <fstream>
#include <string>

namespace bench_support {

class PingGroupRange {
 public:
  explicit PingGroupRange(bool datagram) {
    std::ifstream in(kPath);
    std::getline(in, saved_);
    Write(datagram ? "0 2147483647" : "1 0");
  }
  ~PingGroupRange() {
    if (!saved_.empty()) Write(saved_);
  }
  PingGroupRange(const PingGroupRange&) = delete;
  PingGroupRange& operator=(const PingGroupRange&) = delete;

 private:
  static constexpr const char* kPath = "/proc/sys/net/ipv4/ping_group_range";
  static void Write(const std::string& range) {
    std::ofstream out(kPath);
    out << range;
  }
  std::string saved_;
};

}  // namespace bench_support
