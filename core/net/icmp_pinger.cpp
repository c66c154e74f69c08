#include "core/net/icmp_pinger.h"

#include <arpa/inet.h>
#include <linux/errqueue.h>
#include <linux/icmp.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/eventfd.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <chrono>
#include <cstring>
#include <map>
#include <mutex>
#include <thread>
#include <unordered_map>

#include "core/net/net_error.h"
#include "core/net/net_operation.h"

namespace {

using Clock = std::chrono::steady_clock;

constexpr size_t kIpHeader = 20;
// The packet buffer without payload: room for an IP header and a 20-byte
// ICMP message (8 bytes of header, 12 of zeros).
constexpr size_t kBaseBuffer = 40;
constexpr size_t kMaxPacket = 65536;

constexpr uint8_t kEchoReply = 0;
constexpr uint8_t kUnreachable = 3;
constexpr uint8_t kSourceQuench = 4;
constexpr uint8_t kEchoRequest = 8;
constexpr uint8_t kTimeExceeded = 11;
constexpr uint8_t kParameterProblem = 12;

const char kNoPermission[] =
    "No permission to send ICMP echo requests: this needs CAP_NET_RAW or a group in net.ipv4.ping_group_range";

uint16_t Read16(const uint8_t* p) { return static_cast<uint16_t>(p[0] << 8 | p[1]); }

void Write16(uint8_t* p, uint16_t value) {
  p[0] = static_cast<uint8_t>(value >> 8);
  p[1] = static_cast<uint8_t>(value);
}

uint32_t Read32Raw(const uint8_t* p) {
  uint32_t value;
  memcpy(&value, p, sizeof value);
  return value;  // stays in network byte order
}

// ICMP part of an echo request: header, the caller's data, 12 zero bytes.
std::vector<uint8_t> BuildRequest(uint16_t id, uint16_t sequence, const void* data, size_t length) {
  std::vector<uint8_t> icmp(kBaseBuffer - kIpHeader + length, 0);
  icmp[0] = kEchoRequest;
  Write16(&icmp[4], id);
  Write16(&icmp[6], sequence);
  if (length > 0) memcpy(&icmp[8], data, length);
  Write16(&icmp[2], InternetChecksum(icmp.data(), icmp.size()));
  return icmp;
}

// The buffer form of a packet: a 20-byte IPv4 header (options dropped, so
// that the ICMP message always starts at 20), the ICMP message, at least
// kBaseBuffer bytes.
std::vector<uint8_t> Normalize(const uint8_t* ip, size_t headerLength, size_t length) {
  std::vector<uint8_t> packet(ip, ip + kIpHeader);
  packet[0] = 0x45;
  packet.insert(packet.end(), ip + headerLength, ip + length);
  if (packet.size() < kBaseBuffer) packet.resize(kBaseBuffer, 0);
  return packet;
}

// The same for a datagram socket, which gives the ICMP message alone.
std::vector<uint8_t> Synthesize(uint32_t source, uint32_t destination, const uint8_t* icmp, size_t length) {
  // Sized once: growing it from the header trips a false -Warray-bounds of GCC 12.
  std::vector<uint8_t> packet(std::max<size_t>(kIpHeader + length, kBaseBuffer), 0);
  packet[0] = 0x45;
  packet[8] = 64;
  packet[9] = IPPROTO_ICMP;
  Write16(&packet[2], static_cast<uint16_t>(std::min<size_t>(kIpHeader + length, 0xFFFF)));
  memcpy(&packet[12], &source, 4);
  memcpy(&packet[16], &destination, 4);
  if (length != 0) memcpy(packet.data() + kIpHeader, icmp, length);
  return packet;
}

int RemainingMs(Clock::time_point deadline) {
  auto left = std::chrono::ceil<std::chrono::milliseconds>(deadline - Clock::now()).count();
  return left < 0 ? 0 : static_cast<int>(left);
}

void Drain(int fd) {
  uint64_t count;
  while (read(fd, &count, sizeof count) > 0) {
  }
}

// Errors that an ICMP message reported on a datagram socket; the error queue
// tells them in full.
bool IsReportedError(int err) {
  return err == ECONNREFUSED || err == EHOSTUNREACH || err == ENETUNREACH || err == EHOSTDOWN || err == ENETDOWN ||
         err == EPROTO || err == EMSGSIZE || err == EACCES || err == ENOPROTOOPT || err == EOPNOTSUPP;
}

// Raw sockets and their receivers are per network namespace.
uint64_t NamespaceKey() {
  struct stat st {};
  if (stat("/proc/thread-self/ns/net", &st) != 0) return 0;
  return static_cast<uint64_t>(st.st_ino) ^ (static_cast<uint64_t>(st.st_dev) << 32);
}

}  // namespace

uint16_t InternetChecksum(const void* data, size_t length) {
  const auto* bytes = static_cast<const uint8_t*>(data);
  uint32_t sum = 0;
  size_t i = 0;
  for (; i + 1 < length; i += 2) sum += static_cast<uint32_t>(bytes[i] << 8 | bytes[i + 1]);
  if (i < length) sum += static_cast<uint32_t>(bytes[i] << 8);
  while (sum >> 16) sum = (sum & 0xFFFF) + (sum >> 16);
  return static_cast<uint16_t>(~sum);
}

// The shared raw socket of one network namespace and its receiver thread.
// Made on first use and kept for the life of the process.
class IcmpPinger::RawChannel {
 public:
  struct Waiter {
    uint16_t id;
    uint16_t sequence;
    uint32_t target;  // network byte order
    int wakeFd;
    bool delivered = false;
    std::vector<uint8_t> packet;
  };

  static std::shared_ptr<RawChannel> ForThisNamespace() {
    static auto* lock = new std::mutex;
    static auto* channels = new std::map<uint64_t, std::shared_ptr<RawChannel>>;
    const uint64_t key = NamespaceKey();
    std::lock_guard<std::mutex> guard(*lock);
    auto it = channels->find(key);
    if (it != channels->end()) return it->second;
    std::shared_ptr<RawChannel> channel(new RawChannel());
    channels->emplace(key, channel);
    return channel;
  }

  int Handle() const { return fd_; }

  uint16_t AllocateId() {
    std::lock_guard<std::mutex> guard(mutex_);
    // Round robin, so an identifier comes back only after all others:
    // a late reply to a finished pinger finds nobody waiting.
    for (int tries = 0; tries < 0xFFFF; ++tries) {
      uint16_t id = nextId_++;
      if (nextId_ == 0) nextId_ = 1;
      if (id != 0 && !inUse_[id]) {
        inUse_[id] = true;
        return id;
      }
    }
    throw ESocket(10055);
  }

  void ReleaseId(uint16_t id) {
    std::lock_guard<std::mutex> guard(mutex_);
    inUse_[id] = false;
  }

  void Register(Waiter* waiter) {
    std::lock_guard<std::mutex> guard(mutex_);
    waiters_[waiter->id] = waiter;
  }

  void Unregister(Waiter* waiter) {
    std::lock_guard<std::mutex> guard(mutex_);
    auto it = waiters_.find(waiter->id);
    if (it != waiters_.end() && it->second == waiter) waiters_.erase(it);
  }

  bool Take(Waiter* waiter, std::vector<uint8_t>& packet) {
    std::lock_guard<std::mutex> guard(mutex_);
    if (!waiter->delivered) return false;
    packet.swap(waiter->packet);
    waiter->delivered = false;
    return true;
  }

 private:
  RawChannel() : inUse_(0x10000, false) {
    fd_ = socket(AF_INET, SOCK_RAW | SOCK_CLOEXEC | SOCK_NONBLOCK, IPPROTO_ICMP);
    if (fd_ < 0) {
      int err = errno;
      if (err == EPERM || err == EACCES) throw ESocket(10013, kNoPermission);
      throw ESocket::FromErrno(err);
    }
    // Room for the replies of a few hundred checks that answer at once.
    int size = 1 << 20;
    if (setsockopt(fd_, SOL_SOCKET, SO_RCVBUFFORCE, &size, sizeof size) != 0)
      setsockopt(fd_, SOL_SOCKET, SO_RCVBUF, &size, sizeof size);
    // Only what can answer an echo request reaches us; our own requests,
    // seen on the loopback interface, are filtered out here already.
    icmp_filter filter{};
    filter.data = ~((1u << kEchoReply) | (1u << kUnreachable) | (1u << kSourceQuench) | (1u << kTimeExceeded) |
                    (1u << kParameterProblem));
    setsockopt(fd_, SOL_RAW, ICMP_FILTER, &filter, sizeof filter);
    nextId_ = static_cast<uint16_t>(getpid() * 7919u);
    if (nextId_ == 0) nextId_ = 1;
    std::thread(&RawChannel::Run, this).detach();
  }

  void Run() {
    std::vector<uint8_t> buffer(kMaxPacket);
    for (;;) {
      pollfd p{fd_, POLLIN, 0};
      if (poll(&p, 1, -1) < 0) continue;
      for (;;) {
        ssize_t n = recv(fd_, buffer.data(), buffer.size(), MSG_DONTWAIT);
        if (n < 0) {
          if (errno == EINTR) continue;
          break;
        }
        Dispatch(buffer.data(), static_cast<size_t>(n));
      }
    }
  }

  // Finds the pinger that a packet answers: an echo reply by its identifier,
  // sequence and source; an ICMP error by the echo request it quotes.
  void Dispatch(const uint8_t* ip, size_t length) {
    if (length < kIpHeader) return;
    const size_t headerLength = (ip[0] & 0x0F) * 4u;
    if (headerLength < kIpHeader || length < headerLength + 8) return;
    const uint8_t* icmp = ip + headerLength;
    const uint8_t* echo = nullptr;
    uint32_t peer = 0;
    switch (icmp[0]) {
      case kEchoReply:
        echo = icmp;
        peer = Read32Raw(ip + 12);
        break;
      case kUnreachable:
      case kSourceQuench:
      case kTimeExceeded:
      case kParameterProblem: {
        const uint8_t* quoted = icmp + 8;
        const size_t quotedAt = headerLength + 8;
        if (length < quotedAt + kIpHeader) return;
        const size_t quotedHeader = (quoted[0] & 0x0F) * 4u;
        if (quotedHeader < kIpHeader || quoted[9] != IPPROTO_ICMP || length < quotedAt + quotedHeader + 8) return;
        echo = quoted + quotedHeader;
        if (echo[0] != kEchoRequest) return;
        peer = Read32Raw(quoted + 16);
        break;
      }
      default:
        return;  // our own requests and everything else
    }
    const uint16_t id = Read16(echo + 4);
    const uint16_t sequence = Read16(echo + 6);
    std::lock_guard<std::mutex> guard(mutex_);
    auto it = waiters_.find(id);
    if (it == waiters_.end()) return;
    Waiter* waiter = it->second;
    if (waiter->sequence != sequence || waiter->target != peer || waiter->delivered) return;
    waiter->packet = Normalize(ip, headerLength, length);
    waiter->delivered = true;
    uint64_t one = 1;
    ssize_t written = write(waiter->wakeFd, &one, sizeof one);
    (void)written;
  }

  int fd_ = -1;
  std::mutex mutex_;
  std::unordered_map<uint16_t, Waiter*> waiters_;
  std::vector<bool> inUse_;
  uint16_t nextId_ = 1;
};

IcmpPinger::IcmpPinger(Mode mode) : mode_(mode), packet_(kBaseBuffer, 0) {
  if (mode_ != Mode::Raw) {
    try {
      socket_ = std::make_unique<Socket>(AF_INET, SOCK_DGRAM, IPPROTO_ICMP);
      mode_ = Mode::Datagram;
    } catch (const ESocket& e) {
      // 10013: not in ping_group_range; 10043/10047: no ping sockets at all.
      const bool unavailable = e.Code() == 10013 || e.Code() == 10043 || e.Code() == 10047;
      if (mode_ == Mode::Datagram || !unavailable) {
        if (e.Code() == 10013) throw ESocket(10013, kNoPermission);
        throw;
      }
      mode_ = Mode::Raw;
    }
  }
  if (mode_ == Mode::Datagram) {
    SocketAddress any;
    socket_->Bind(any);  // the kernel picks our identifier
    int on = 1;
    setsockopt(socket_->Handle(), SOL_IP, IP_RECVERR, &on, sizeof on);
    sockaddr_in bound{};
    socklen_t length = sizeof bound;
    if (getsockname(socket_->Handle(), reinterpret_cast<sockaddr*>(&bound), &length) != 0)
      throw ESocket::FromErrno(errno);
    id_ = ntohs(bound.sin_port);
    return;
  }
  channel_ = RawChannel::ForThisNamespace();
  wakeFd_ = eventfd(0, EFD_CLOEXEC | EFD_NONBLOCK);
  if (wakeFd_ < 0) throw ESocket::FromErrno(errno);
  try {
    id_ = channel_->AllocateId();
  } catch (...) {
    close(wakeFd_);
    throw;
  }
}

IcmpPinger::~IcmpPinger() {
  if (channel_) channel_->ReleaseId(id_);
  if (wakeFd_ >= 0) close(wakeFd_);
}

void IcmpPinger::DiscardStaleErrors() {
  uint8_t data[576];
  alignas(cmsghdr) char control[512];
  for (;;) {
    iovec io{data, sizeof data};
    msghdr message{};
    message.msg_iov = &io;
    message.msg_iovlen = 1;
    message.msg_control = control;
    message.msg_controllen = sizeof control;
    if (recvmsg(socket_->Handle(), &message, MSG_ERRQUEUE | MSG_DONTWAIT) < 0) break;
  }
  int pending = 0;
  socklen_t length = sizeof pending;
  getsockopt(socket_->Handle(), SOL_SOCKET, SO_ERROR, &pending, &length);
}

bool IcmpPinger::SendRequest(const SocketAddress& target, const std::vector<uint8_t>& request, int timeoutMs) {
  const int fd = mode_ == Mode::Datagram ? socket_->Handle() : channel_->Handle();
  // An ICMP error about an earlier request would fail this send with its
  // error; it says nothing about this one.
  if (mode_ == Mode::Datagram) DiscardStaleErrors();
  if (WaitForDescriptor(fd, POLLOUT, timeoutMs) == 0) return false;
  for (int stale = 0;;) {
    ssize_t n = sendto(fd, request.data(), request.size(), MSG_NOSIGNAL | MSG_DONTWAIT, target.Data(), target.Length());
    if (n >= 0) return true;
    const int err = errno;
    if (err == EINTR) continue;
    if (err == EAGAIN || err == EWOULDBLOCK) return false;
    if (mode_ == Mode::Datagram && IsReportedError(err) && ++stale < 8) {
      DiscardStaleErrors();
      continue;
    }
    throw ESocket::FromErrno(err);
  }
}

bool IcmpPinger::ReadErrorQueue(const SocketAddress& target, uint16_t sequence) {
  uint8_t data[576];
  alignas(cmsghdr) char control[512];
  sockaddr_in original{};
  iovec io{data, sizeof data};
  msghdr message{};
  message.msg_name = &original;
  message.msg_namelen = sizeof original;
  message.msg_iov = &io;
  message.msg_iovlen = 1;
  message.msg_control = control;
  message.msg_controllen = sizeof control;
  ssize_t n = recvmsg(socket_->Handle(), &message, MSG_ERRQUEUE | MSG_DONTWAIT);
  if (n < 0) return false;
  for (cmsghdr* c = CMSG_FIRSTHDR(&message); c != nullptr; c = CMSG_NXTHDR(&message, c)) {
    if (c->cmsg_level != SOL_IP || c->cmsg_type != IP_RECVERR) continue;
    sock_extended_err error;
    memcpy(&error, CMSG_DATA(c), sizeof error);
    if (error.ee_origin != SO_EE_ORIGIN_ICMP) return false;
    // The quoted request must be the one this attempt sent; the name is
    // the destination the quoted request went to.
    if (n < 8 || Read16(data + 6) != sequence || message.msg_namelen < sizeof original ||
        original.sin_addr.s_addr != target.Address())
      return false;
    sockaddr_in offender;
    memcpy(&offender, SO_EE_OFFENDER(reinterpret_cast<sock_extended_err*>(CMSG_DATA(c))), sizeof offender);
    uint8_t icmp[8] = {error.ee_type, error.ee_code, 0, 0, 0, 0, 0, 0};
    packet_ = Synthesize(offender.sin_addr.s_addr, 0, icmp, sizeof icmp);
    status_ |= StatusNotEchoReply;
    return true;
  }
  return false;
}

IcmpPinger::Outcome IcmpPinger::ReceiveDatagram(const SocketAddress& target, uint16_t sequence, int timeoutMs) {
  const auto deadline = Clock::now() + std::chrono::milliseconds(timeoutMs);
  // A reply is as long as its request; anything longer is cut.
  std::vector<uint8_t> buffer(packet_.size() + 576);
  for (;;) {
    short ready = WaitForDescriptor(socket_->Handle(), POLLIN, RemainingMs(deadline));
    if (ready == 0) {
      status_ |= StatusReceiveTimeout;
      return Outcome::Failed;
    }
    if ((ready & POLLERR) && ReadErrorQueue(target, sequence)) return Outcome::Failed;
    sockaddr_in from{};
    socklen_t length = sizeof from;
    ssize_t n = recvfrom(socket_->Handle(), buffer.data(), buffer.size(), MSG_DONTWAIT,
                         reinterpret_cast<sockaddr*>(&from), &length);
    if (n < 0) {
      const int err = errno;
      if (err == EINTR || err == EAGAIN || err == EWOULDBLOCK || IsReportedError(err)) continue;
      throw ESocket::FromErrno(err);
    }
    if (from.sin_addr.s_addr != target.Address()) continue;
    if (n < 8) {
      packet_ = Synthesize(from.sin_addr.s_addr, 0, buffer.data(), static_cast<size_t>(n));
      status_ |= StatusTooShort;
      return Outcome::Failed;
    }
    if (Read16(buffer.data() + 6) != sequence) continue;  // a late answer to an earlier attempt
    packet_ = Synthesize(from.sin_addr.s_addr, 0, buffer.data(), static_cast<size_t>(n));
    if (buffer[0] != kEchoReply) {
      status_ |= StatusNotEchoReply;
      return Outcome::Failed;
    }
    return Outcome::Reply;
  }
}

bool IcmpPinger::Ping(const SocketAddress& target, int count, int timeoutMs, const void* data, int length) {
  if (timeoutMs < 0) timeoutMs = 0;
  const size_t payload = (data != nullptr && length > 0) ? static_cast<size_t>(length) : 0;
  bool answered = false;
  for (int attempt = 0; attempt < count; ++attempt) {
    const auto sequence = static_cast<uint16_t>(attempt);
    const std::vector<uint8_t> request = BuildRequest(id_, sequence, data, payload);
    packet_.assign(kBaseBuffer + payload, 0);

    if (mode_ == Mode::Datagram) {
      if (!SendRequest(target, request, timeoutMs)) {
        status_ = StatusSendTimeout;
        continue;
      }
      status_ = 0;
      if (ReceiveDatagram(target, sequence, timeoutMs) == Outcome::Reply) answered = true;
      continue;
    }

    // Raw: wait where the receiver can find us before the request leaves.
    RawChannel::Waiter waiter{id_, sequence, target.Address(), wakeFd_, false, {}};
    channel_->Register(&waiter);
    struct Unregister {
      RawChannel* channel;
      RawChannel::Waiter* waiter;
      ~Unregister() { channel->Unregister(waiter); }
    } unregister{channel_.get(), &waiter};
    Drain(wakeFd_);
    if (!SendRequest(target, request, timeoutMs)) {
      status_ = StatusSendTimeout;
      continue;
    }
    status_ = 0;
    const auto deadline = Clock::now() + std::chrono::milliseconds(timeoutMs);
    std::vector<uint8_t> reply;
    bool received = false;
    for (;;) {
      if (channel_->Take(&waiter, reply)) {
        received = true;
        break;
      }
      if (WaitForDescriptor(wakeFd_, POLLIN, RemainingMs(deadline)) == 0) {
        received = channel_->Take(&waiter, reply);
        break;
      }
      Drain(wakeFd_);
    }
    if (!received) {
      status_ |= StatusReceiveTimeout;
      continue;
    }
    packet_ = std::move(reply);
    if (packet_[20] != kEchoReply) {
      status_ |= StatusNotEchoReply;
      continue;
    }
    answered = true;
  }
  return answered;
}
