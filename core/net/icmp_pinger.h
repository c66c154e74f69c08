// ICMP echo (ping) for the ping check.
//
// Two ways to reach the wire:
// - an ICMP datagram socket per pinger, where net.ipv4.ping_group_range lets
//   this process open one: the kernel gives each socket its own identifier
//   and hands it only its own replies; ICMP errors come through the socket's
//   error queue;
// - otherwise a raw ICMP socket per pinger, open for its echoes only; the
//   pinger takes an echo reply by identifier, sequence and source, and an
//   ICMP error by the request it quotes. A pinger that others' answers keep
//   waking gets a socket filter that passes only its identifier. Identifiers are handed out so that no two live pingers
//   of the process share one. Our own requests, which a raw socket sees on the loopback interface, are never taken for
//   replies. A namespace that refused a datagram socket is not asked again for a minute.
// A pinger whose every request was answered leaves its socket (with its
// identifier and filter) to the next pinger of the same namespace and
// kind, so that a pass does not open, filter and close a socket each time;
// an unanswered request closes it, so no late answer reaches a later
// pinger. The sequence runs on from request to request of a socket, also
// across pingers: an answer to an earlier call is no answer to this one.
//
// After Ping the packet buffer holds the last packet received as an IPv4
// header of 20 bytes followed by the ICMP message, or zeros when the last
// attempt received nothing; GetType and GetCode read it.
#pragma once

#include <array>
#include <cstdint>
#include <cstring>
#include <memory>
#include <span>
#include <vector>

#include "core/net/socket.h"
#include "core/net/socket_address.h"

// size bytes, kept inside the object up to N and in a heap block beyond:
// a ping pass then takes nothing from the heap, since a block freed on a
// worker's thread would stay in that thread's allocator cache while the
// worker sleeps. The bytes are not set until written or zeroed.
template <size_t N>
class InlineBytes {
 public:
  static constexpr size_t kInline = N;

  explicit InlineBytes(size_t size) { Resize(size); }
  // Back to N bytes or fewer, the heap block is given back.
  void Resize(size_t size) {
    size_ = size;
    if (size > N)
      large_.resize(size);
    else if (!large_.empty())
      std::vector<uint8_t>().swap(large_);
  }
  void Zero(size_t size) {
    Resize(size);
    std::memset(data(), 0, size);
  }
  uint8_t* data() { return large_.empty() ? inline_.data() : large_.data(); }
  const uint8_t* data() const { return large_.empty() ? inline_.data() : large_.data(); }
  size_t size() const { return size_; }
  uint8_t& operator[](size_t index) { return data()[index]; }
  uint8_t operator[](size_t index) const { return data()[index]; }

 private:
  std::array<uint8_t, N> inline_;
  std::vector<uint8_t> large_;
  size_t size_ = 0;
};

// The pinger's packet buffer: 40 bytes, longer for a call with a payload.
using IcmpPacket = InlineBytes<40>;

class IcmpPinger {
 public:
  // Status bits of the last attempt.
  enum : int {
    StatusTooShort = 0x01,
    StatusNotEchoReply = 0x02,
    StatusReceiveTimeout = 0x10,
    StatusSendTimeout = 0x20,
  };
  enum class Mode { Auto, Datagram, Raw };

  // Auto takes a datagram socket when one can be opened, else a raw socket. Neither possible: ESocket 10013 saying what
  // is missing.
  explicit IcmpPinger(Mode mode = Mode::Auto);
  ~IcmpPinger();
  IcmpPinger(const IcmpPinger&) = delete;
  IcmpPinger& operator=(const IcmpPinger&) = delete;

  // Sends count echo requests one after another, each waiting up to
  // timeoutMs for its answer (negative counts as 0); true when at least one
  // echo reply came back. data (length bytes) is sent as the payload.
  // Socket errors throw ESocket; a stop of the thread TerminateEvent.
  bool Ping(const SocketAddress& target, int count, int timeoutMs, const void* data = nullptr, int length = 0);

  int GetStatus() const { return status_; }
  uint8_t GetType() const { return packet_[20]; }
  uint8_t GetCode() const { return packet_[21]; }
  std::span<const uint8_t> GetPacket() const { return {packet_.data(), packet_.size()}; }
  uint16_t Identifier() const { return id_; }
  // The sequence the next request carries.
  uint16_t NextSequence() const { return sequence_; }
  Mode GetMode() const { return mode_; }

 private:
  enum class Outcome { Reply, Failed };
  bool SendRequest(const SocketAddress& target, const uint8_t* request, size_t size, int timeoutMs);
  Outcome ReceiveDatagram(const SocketAddress& target, uint16_t sequence, int timeoutMs);
  Outcome ReceiveRaw(const SocketAddress& target, uint16_t sequence, int timeoutMs);
  // Empties the error queue and the pending error: none is about this attempt.
  void DiscardStaleErrors();
  bool TakeKept(Mode mode);
  // Empties the error queue; true when an entry quotes this attempt's
  // request to target (never with no target), which the packet then holds.
  bool ReadErrorQueue(const SocketAddress* target, uint16_t sequence);

  Mode mode_;
  uint64_t ns_ = 0;  // the namespace the socket belongs to
  std::unique_ptr<Socket> socket_;
  uint16_t id_ = 0;
  uint16_t sequence_ = 0;
  bool rawId_ = false;  // id_ is ours to give back
  // Raw mode: packets that were not ours, and whether the kernel now keeps
  // them away.
  int foreign_ = 0;
  bool filtered_ = false;
  int status_ = 0;
  // Every request sent so far was answered: the socket may serve another pinger.
  bool reusable_ = true;
  IcmpPacket packet_;
};

// The Internet checksum (RFC 1071) of data, as the 16-bit value to store in
// network byte order.
uint16_t InternetChecksum(const void* data, size_t length);
