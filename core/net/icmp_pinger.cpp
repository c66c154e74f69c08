#include "core/net/icmp_pinger.h"

#include <arpa/inet.h>
#include <linux/errqueue.h>
#include <linux/filter.h>
#include <linux/icmp.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <array>
#include <atomic>
#include <cerrno>
#include <chrono>
#include <cstring>
#include <map>
#include <mutex>
#include <random>
#include <vector>

#include "core/net/net_error.h"
#include "core/net/net_operation.h"
#include "system/info.h"

namespace {

using Clock = std::chrono::steady_clock;

constexpr size_t kIpHeader = 20;
// The packet buffer without payload: room for an IP header and a 20-byte
// ICMP message (8 bytes of header, 12 of zeros).
constexpr size_t kBaseBuffer = 40;
static_assert(kBaseBuffer == IcmpPacket::kInline);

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

// A packet to send or receive, on the stack when it is of the usual size.
using StackBuffer = InlineBytes<1024>;

// ICMP part of an echo request (size bytes): header, the caller's data, 12
// zero bytes.
void BuildRequest(uint8_t* icmp, size_t size, uint16_t id, uint16_t sequence, const void* data, size_t length) {
  memset(icmp, 0, size);
  icmp[0] = kEchoRequest;
  Write16(&icmp[4], id);
  Write16(&icmp[6], sequence);
  if (length > 0) memcpy(&icmp[8], data, length);
  Write16(&icmp[2], InternetChecksum(icmp, size));
}

// The buffer form of a packet: a 20-byte IPv4 header (options dropped, so
// that the ICMP message always starts at 20), the ICMP message, at least
// kBaseBuffer bytes.
void Normalize(const uint8_t* ip, size_t headerLength, size_t length, IcmpPacket& packet) {
  const size_t message = length - headerLength;
  packet.Zero(std::max(kIpHeader + message, kBaseBuffer));
  memcpy(packet.data(), ip, kIpHeader);
  packet[0] = 0x45;
  memcpy(packet.data() + kIpHeader, ip + headerLength, message);
}

// The same for a datagram socket, which gives the ICMP message alone.
void Synthesize(uint32_t source, uint32_t destination, const uint8_t* icmp, size_t length, IcmpPacket& packet) {
  packet.Zero(std::max(kIpHeader + length, kBaseBuffer));
  packet[0] = 0x45;
  packet[8] = 64;
  packet[9] = IPPROTO_ICMP;
  Write16(&packet[2], static_cast<uint16_t>(std::min<size_t>(kIpHeader + length, 0xFFFF)));
  memcpy(&packet[12], &source, 4);
  memcpy(&packet[16], &destination, 4);
  if (length != 0) memcpy(packet.data() + kIpHeader, icmp, length);
}

int RemainingMs(Clock::time_point deadline) {
  auto left = std::chrono::ceil<std::chrono::milliseconds>(deadline - Clock::now()).count();
  return left < 0 ? 0 : static_cast<int>(left);
}

// Errors that an ICMP message reported on a datagram socket; the error queue
// tells them in full.
bool IsReportedError(int err) {
  return err == ECONNREFUSED || err == EHOSTUNREACH || err == ENETUNREACH || err == EHOSTDOWN || err == ENETDOWN ||
         err == EPROTO || err == EMSGSIZE || err == EACCES || err == ENOPROTOOPT || err == EOPNOTSUPP;
}

// What tells network namespaces apart.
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

namespace {

// Identifiers are handed out so that no two live pingers of this process
// share one; round robin, so an identifier comes back only after all
// others: a late reply to a finished pinger finds nobody waiting.
class Identifiers {
 public:
  static Identifiers& Instance() {
    static auto* ids = new Identifiers;  // pingers may still end while the process does
    return *ids;
  }

  uint16_t Allocate() {
    std::lock_guard<std::mutex> guard(mutex_);
    for (int tries = 0; tries < 0xFFFF; ++tries) {
      uint16_t id = next_++;
      if (next_ == 0) next_ = 1;
      if (id != 0 && !inUse_[id]) {
        inUse_[id] = true;
        return id;
      }
    }
    throw ESocket(10055);
  }

  void Release(uint16_t id) {
    std::lock_guard<std::mutex> guard(mutex_);
    inUse_[id] = false;
  }

 private:
  Identifiers() : inUse_(0x10000, false) {
    next_ = static_cast<uint16_t>(getpid() * 7919u);
    if (next_ == 0) next_ = 1;
  }

  std::mutex mutex_;
  std::vector<bool> inUse_;
  uint16_t next_ = 1;
};

// The network namespace of the calling thread. A thread's namespace is
// looked up once: threads that change theirs do so before they ping.
uint64_t ThreadNamespace() {
  thread_local uint64_t key = NamespaceKey();
  return key;
}

// Namespaces whose ping_group_range refused us an ICMP datagram socket:
// they are not asked again on every pinger, only once a minute.
class RefusedDatagrams {
 public:
  static constexpr auto kRetry = std::chrono::seconds(60);

  static bool Refused(uint64_t ns) {
    std::lock_guard<std::mutex> guard(Lock());
    auto it = Map().find(ns);
    if (it == Map().end()) return false;
    if (Clock::now() - it->second < kRetry) return true;
    Map().erase(it);
    return false;
  }
  static void Note(uint64_t ns) {
    std::lock_guard<std::mutex> guard(Lock());
    Map()[ns] = Clock::now();
  }

 private:
  static std::mutex& Lock() {
    static auto* lock = new std::mutex;
    return *lock;
  }
  static std::map<uint64_t, Clock::time_point>& Map() {
    static auto* map = new std::map<uint64_t, Clock::time_point>;
    return *map;
  }
};

// Sockets of pingers that ended cleanly, kept for the next pinger of the
// same namespace and kind. A ping check opens its pinger on every pass:
// opening the socket, and on a raw socket compiling its filter, cost more
// than the echoes themselves. A socket is kept only when every request it
// sent was answered, so no late answer can reach the next pinger; and only
// as many as pings usually run at once, since every idle raw socket still
// gets (and filters) a copy of each echo reply. The socket's sequence goes
// with it: whatever it was given meanwhile (a duplicate answer) carries a
// sequence the next pinger does not use.
class KeptSockets {
 public:
  struct Entry {
    std::unique_ptr<Socket> socket;
    uint64_t ns = 0;
    IcmpPinger::Mode mode = IcmpPinger::Mode::Raw;
    uint16_t id = 0;
    uint16_t sequence = 0;
    bool filtered = false;
  };

  static KeptSockets& Instance() {
    static auto* kept = new KeptSockets;  // pingers may still end while the process does
    return *kept;
  }

  bool Take(uint64_t ns, IcmpPinger::Mode mode, Entry& entry) {
    std::lock_guard<std::mutex> guard(lock_);
    for (auto it = entries_.rbegin(); it != entries_.rend(); ++it) {
      if (it->ns != ns || it->mode != mode) continue;
      entry = std::move(*it);
      entries_.erase(std::next(it).base());
      return true;
    }
    return false;
  }

  // Keeps entry; when enough are kept, the one kept longest makes room
  // (a socket of a namespace no longer pinged goes first) and comes back
  // in evicted for the caller to close.
  void Keep(Entry& entry, Entry& evicted) {
    std::lock_guard<std::mutex> guard(lock_);
    if (entries_.size() >= limit_) {
      evicted = std::move(entries_.front());
      entries_.erase(entries_.begin());
    }
    entries_.push_back(std::move(entry));
  }

 private:
  KeptSockets() : limit_(2 * static_cast<size_t>(bastrel::UsableCores())) {}

  std::mutex lock_;
  const size_t limit_;
  std::vector<Entry> entries_;
};

// A raw ICMP socket gets a copy of every ICMP message of the namespace. A
// pinger that has to wait (a slow or silent host) while others' answers
// keep waking it has the kernel keep only what can be about its
// identifier: an echo reply carrying it, or an error quoting an echo
// request that carried it. Not at once: the kernel compiles the program
// for each socket, which costs more than the few copies a quick answer
// sees.
constexpr int kForeignBeforeFilter = 2;

void AttachIdentifierFilter(int fd, uint16_t id) {
  sock_filter code[] = {
      BPF_STMT(BPF_LDX | BPF_B | BPF_MSH, 0),  // X = IP header length
      BPF_STMT(BPF_LD | BPF_B | BPF_IND, 0),   // A = ICMP type
      BPF_JUMP(BPF_JMP | BPF_JEQ | BPF_K, kEchoReply, 0, 2),
      BPF_STMT(BPF_LD | BPF_H | BPF_IND, 4),  // the reply's identifier
      BPF_JUMP(BPF_JMP | BPF_JEQ | BPF_K, id, 7, 8),
      BPF_STMT(BPF_LD | BPF_B | BPF_IND, 8),  // the quoted IP header's first byte
      BPF_STMT(BPF_ALU | BPF_AND | BPF_K, 0x0F),
      BPF_STMT(BPF_ALU | BPF_LSH | BPF_K, 2),  // its length
      BPF_STMT(BPF_ALU | BPF_ADD | BPF_X, 0),
      BPF_STMT(BPF_MISC | BPF_TAX, 0),         // X = where the quoted request is, less 8
      BPF_STMT(BPF_LD | BPF_H | BPF_IND, 12),  // the quoted request's identifier
      BPF_JUMP(BPF_JMP | BPF_JEQ | BPF_K, id, 0, 1),
      BPF_STMT(BPF_RET | BPF_K, 0xFFFF),
      BPF_STMT(BPF_RET | BPF_K, 0),
  };
  sock_fprog program{static_cast<unsigned short>(sizeof code / sizeof code[0]), code};
  // Without it the pinger still takes only its own answers, as before.
  setsockopt(fd, SOL_SOCKET, SO_ATTACH_FILTER, &program, sizeof program);
}

// Where the sequence of a new socket starts. A late answer to a closed
// socket may reach a new one that was given the same identifier; it then
// carries a sequence that the new one is unlikely to be using.
uint16_t FirstSequence() {
  static std::atomic<uint32_t> next{static_cast<uint32_t>(std::random_device{}())};
  // Odd: every value comes round before any comes again.
  return static_cast<uint16_t>(next.fetch_add(0x4F1B, std::memory_order_relaxed));
}

// Whether a packet of a raw socket answers the attempt: an echo reply by
// its identifier, sequence and source; an ICMP error by the echo request it
// quotes. Then packet holds it in the buffer form.
bool TakeRawAnswer(const uint8_t* ip, size_t length, uint16_t id, uint16_t sequence, uint32_t target,
                   IcmpPacket& packet) {
  if (length < kIpHeader) return false;
  const size_t headerLength = (ip[0] & 0x0F) * 4u;
  if (headerLength < kIpHeader || length < headerLength + 8) return false;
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
      if (length < quotedAt + kIpHeader) return false;
      const size_t quotedHeader = (quoted[0] & 0x0F) * 4u;
      if (quotedHeader < kIpHeader || quoted[9] != IPPROTO_ICMP || length < quotedAt + quotedHeader + 8) return false;
      echo = quoted + quotedHeader;
      if (echo[0] != kEchoRequest) return false;
      peer = Read32Raw(quoted + 16);
      break;
    }
    default:
      return false;  // our own requests and everything else
  }
  if (Read16(echo + 4) != id || Read16(echo + 6) != sequence || peer != target) return false;
  Normalize(ip, headerLength, length, packet);
  return true;
}

}  // namespace

IcmpPinger::IcmpPinger(Mode mode)
    : mode_(mode), ns_(ThreadNamespace()), sequence_(FirstSequence()), packet_(kBaseBuffer) {
  packet_.Zero(kBaseBuffer);
  if (mode_ == Mode::Auto && RefusedDatagrams::Refused(ns_)) mode_ = Mode::Raw;
  if (mode_ != Mode::Raw) {
    if (TakeKept(Mode::Datagram)) return;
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
      RefusedDatagrams::Note(ns_);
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
  if (TakeKept(Mode::Raw)) return;
  // Raw: a socket of our own, which the kernel gives only what can be ours.
  try {
    socket_ = std::make_unique<Socket>(AF_INET, SOCK_RAW, IPPROTO_ICMP);
  } catch (const ESocket& e) {
    if (e.Code() == 10013) throw ESocket(10013, kNoPermission);
    throw;
  }
  id_ = Identifiers::Instance().Allocate();
  rawId_ = true;
  // Only what can answer an echo request; our own requests, seen on the
  // loopback interface, are dropped here already.
  icmp_filter filter{};
  filter.data = ~((1u << kEchoReply) | (1u << kUnreachable) | (1u << kSourceQuench) | (1u << kTimeExceeded) |
                  (1u << kParameterProblem));
  setsockopt(socket_->Handle(), SOL_RAW, ICMP_FILTER, &filter, sizeof filter);
}

IcmpPinger::~IcmpPinger() {
  if (reusable_ && socket_ && socket_->Handle() >= 0) {
    // Idle, an unfiltered raw socket would queue every echo reply of the
    // namespace.
    if (mode_ == Mode::Raw && !filtered_) {
      AttachIdentifierFilter(socket_->Handle(), id_);
      filtered_ = true;
    }
    KeptSockets::Entry entry{std::move(socket_), ns_, mode_, id_, sequence_, filtered_};
    KeptSockets::Entry evicted;
    KeptSockets::Instance().Keep(entry, evicted);  // the identifier goes with the socket
    if (evicted.socket && evicted.mode == Mode::Raw) {
      evicted.socket.reset();
      Identifiers::Instance().Release(evicted.id);
    }
    return;
  }
  if (rawId_) Identifiers::Instance().Release(id_);
}

bool IcmpPinger::TakeKept(Mode mode) {
  KeptSockets::Entry entry;
  if (!KeptSockets::Instance().Take(ns_, mode, entry)) return false;
  socket_ = std::move(entry.socket);
  mode_ = mode;
  id_ = entry.id;
  rawId_ = mode == Mode::Raw;
  sequence_ = entry.sequence;
  filtered_ = entry.filtered;
  return true;
}

void IcmpPinger::DiscardStaleErrors() {
  ReadErrorQueue(nullptr, 0);
  int pending = 0;
  socklen_t length = sizeof pending;
  getsockopt(socket_->Handle(), SOL_SOCKET, SO_ERROR, &pending, &length);
}

bool IcmpPinger::SendRequest(const SocketAddress& target, const uint8_t* request, size_t size, int timeoutMs) {
  const int fd = socket_->Handle();
  ThrowIfNetOperationAborted();
  // Sent at once when there is room, which there nearly always is; else
  // after waiting for it.
  bool waited = false;
  for (int stale = 0;;) {
    ssize_t n = sendto(fd, request, size, MSG_NOSIGNAL | MSG_DONTWAIT, target.Data(), target.Length());
    if (n >= 0) return true;
    const int err = errno;
    if (err == EINTR) continue;
    if (err == EAGAIN || err == EWOULDBLOCK) {
      if (waited || WaitForDescriptor(fd, POLLOUT, timeoutMs) == 0) return false;
      waited = true;
      continue;
    }
    // An ICMP error about an earlier request fails the send that follows
    // it; it says nothing about this one.
    if (mode_ == Mode::Datagram && IsReportedError(err) && ++stale < 8) {
      DiscardStaleErrors();
      continue;
    }
    throw ESocket::FromErrno(err);
  }
}

bool IcmpPinger::ReadErrorQueue(const SocketAddress* target, uint16_t sequence) {
  // All of it: what is left there holds receive buffer that answers need.
  bool ours = false;
  for (;;) {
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
    const ssize_t n = recvmsg(socket_->Handle(), &message, MSG_ERRQUEUE | MSG_DONTWAIT);
    if (n < 0) return ours;
    if (target == nullptr) continue;
    for (cmsghdr* c = CMSG_FIRSTHDR(&message); c != nullptr && !ours; c = CMSG_NXTHDR(&message, c)) {
      if (c->cmsg_level != SOL_IP || c->cmsg_type != IP_RECVERR) continue;
      sock_extended_err error;
      memcpy(&error, CMSG_DATA(c), sizeof error);
      if (error.ee_origin != SO_EE_ORIGIN_ICMP) break;
      // The quoted request must be the one this attempt sent; the name is
      // the destination the quoted request went to.
      if (n < 8 || Read16(data + 6) != sequence || message.msg_namelen < sizeof original ||
          original.sin_addr.s_addr != target->Address())
        break;
      sockaddr_in offender;
      memcpy(&offender, SO_EE_OFFENDER(reinterpret_cast<sock_extended_err*>(CMSG_DATA(c))), sizeof offender);
      uint8_t icmp[8] = {error.ee_type, error.ee_code, 0, 0, 0, 0, 0, 0};
      Synthesize(offender.sin_addr.s_addr, 0, icmp, sizeof icmp, packet_);
      status_ |= StatusNotEchoReply;
      ours = true;
    }
  }
}

IcmpPinger::Outcome IcmpPinger::ReceiveDatagram(const SocketAddress& target, uint16_t sequence, int timeoutMs) {
  const auto deadline = Clock::now() + std::chrono::milliseconds(timeoutMs);
  // A reply is as long as its request; anything longer is cut.
  StackBuffer buffer(packet_.size() + 576);
  for (;;) {
    // Read first: a near host (loopback above all) has answered within the
    // send already, and a wait would be a call more.
    sockaddr_in from{};
    socklen_t length = sizeof from;
    const ssize_t n = recvfrom(socket_->Handle(), buffer.data(), buffer.size(), MSG_DONTWAIT,
                               reinterpret_cast<sockaddr*>(&from), &length);
    if (n < 0) {
      const int err = errno;
      if (err == EINTR) continue;
      // An ICMP error came: about this attempt, or an earlier one.
      if (IsReportedError(err)) {
        if (ReadErrorQueue(&target, sequence)) return Outcome::Failed;
        continue;
      }
      if (err != EAGAIN && err != EWOULDBLOCK) throw ESocket::FromErrno(err);
      const short ready = WaitForDescriptor(socket_->Handle(), POLLIN, RemainingMs(deadline));
      if (ready == 0) {
        status_ |= StatusReceiveTimeout;
        return Outcome::Failed;
      }
      if ((ready & POLLERR) && ReadErrorQueue(&target, sequence)) return Outcome::Failed;
      continue;
    }
    if (from.sin_addr.s_addr != target.Address()) continue;
    if (n < 8) {
      Synthesize(from.sin_addr.s_addr, 0, buffer.data(), static_cast<size_t>(n), packet_);
      status_ |= StatusTooShort;
      return Outcome::Failed;
    }
    // A late or duplicate answer to an earlier attempt or call.
    if (Read16(buffer.data() + 6) != sequence) continue;
    Synthesize(from.sin_addr.s_addr, 0, buffer.data(), static_cast<size_t>(n), packet_);
    if (buffer[0] != kEchoReply) {
      status_ |= StatusNotEchoReply;
      return Outcome::Failed;
    }
    return Outcome::Reply;
  }
}

IcmpPinger::Outcome IcmpPinger::ReceiveRaw(const SocketAddress& target, uint16_t sequence, int timeoutMs) {
  const auto deadline = Clock::now() + std::chrono::milliseconds(timeoutMs);
  // An answer is its IP header (60 bytes at most) and either an echo reply
  // as long as the request or an error quoting a header and 8 bytes; more
  // is cut. Not the largest packet: zeroing 64 KB per echo cost more than
  // the echo.
  StackBuffer buffer(packet_.size() + 640);
  for (;;) {
    ssize_t n = recv(socket_->Handle(), buffer.data(), buffer.size(), MSG_DONTWAIT);
    if (n < 0) {
      const int err = errno;
      if (err == EINTR) continue;
      if (err != EAGAIN && err != EWOULDBLOCK) throw ESocket::FromErrno(err);
      if (WaitForDescriptor(socket_->Handle(), POLLIN, RemainingMs(deadline)) == 0) {
        status_ |= StatusReceiveTimeout;
        return Outcome::Failed;
      }
      continue;
    }
    if (!TakeRawAnswer(buffer.data(), static_cast<size_t>(n), id_, sequence, target.Address(), packet_)) {
      if (!filtered_ && ++foreign_ >= kForeignBeforeFilter) {
        AttachIdentifierFilter(socket_->Handle(), id_);
        filtered_ = true;
      }
      continue;
    }
    if (packet_[20] != kEchoReply) {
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
    // Every request of the socket has a sequence of its own: whatever the
    // socket received before (a late or duplicate answer to an earlier
    // call, or to the pinger that kept the socket before) is no answer.
    const uint16_t sequence = sequence_++;
    // Kept for another pinger only if this attempt gets its reply too.
    const bool clean = reusable_;
    reusable_ = false;
    StackBuffer request(kBaseBuffer - kIpHeader + payload);
    BuildRequest(request.data(), request.size(), id_, sequence, data, payload);
    packet_.Zero(kBaseBuffer + payload);

    if (mode_ == Mode::Datagram) {
      if (!SendRequest(target, request.data(), request.size(), timeoutMs)) {
        status_ = StatusSendTimeout;
        continue;
      }
      status_ = 0;
      if (ReceiveDatagram(target, sequence, timeoutMs) == Outcome::Reply) {
        answered = true;
        reusable_ = clean;
      }
      continue;
    }

    if (!SendRequest(target, request.data(), request.size(), timeoutMs)) {
      status_ = StatusSendTimeout;
      continue;
    }
    status_ = 0;
    if (ReceiveRaw(target, sequence, timeoutMs) == Outcome::Reply) {
      answered = true;
      reusable_ = clean;
    }
  }
  return answered;
}
