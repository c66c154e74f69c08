/*
 * Holds IPv4 and IPX addresses in the binary layout that the socket calls take, and converts them
 * from and to text. A SocketAddress comes from dotted text, a resolved host name, numbers or a
 * system sockaddr; port and address are stored in network byte order. Its address text and host
 * name are worked out on first request and cached under textLock_, and Assign clears both because
 * they describe the old address.
 */
#include "core/net/socket_address.h"

#include <arpa/inet.h>
#include <netdb.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <vector>

#include "core/net/net_error.h"
#include "core/net/net_operation.h"

static_assert(sizeof(sockaddr_in) == 16, "an IPv4 address is the 16 bytes of sockaddr_in");

void NetStartup() {}

std::string GetLocalHostName() {
  // Asked once per process; a later change of the host name is not seen.
  static const std::string name = [] {
    std::vector<char> buffer(128);
    for (;;) {
      // A cut-off name may come back without its terminating zero, so success alone is not enough.
      // The buffer doubles from 128 up to 65536 bytes, after which the name is empty.
      if (gethostname(buffer.data(), buffer.size()) == 0 && memchr(buffer.data(), '\0', buffer.size()) != nullptr)
        return std::string(buffer.data());
      if (buffer.size() >= 65536) return std::string();
      buffer.resize(buffer.size() * 2);
    }
  }();
  return name;
}

bool SocketAddressBase::operator==(const SocketAddressBase& other) const {
  // Compares raw bytes, padding included. Assign therefore copies port and address into a zeroed
  // structure: stray bytes in a foreign sin_zero would make equal addresses differ.
  return Length() == other.Length() && memcmp(Data(), other.Data(), Length()) == 0;
}

SocketAddress::SocketAddress() {
  NetStartup();
  address_.sin_family = AF_INET;
}

SocketAddress::SocketAddress(const std::string& host, uint16_t port) : SocketAddress() {
  address_.sin_port = htons(port);
  // Numeric text needs no resolver. inet_aton also takes short forms: "10.1" becomes 10.0.0.1.
  if (inet_aton(host.c_str(), &address_.sin_addr) != 0) return;

  // A look-up cannot be cut short; a stopped worker should not start one.
  ThrowIfNetOperationAborted();
  addrinfo hints{};
  hints.ai_family = AF_INET;
  // Without a socket type the resolver would list the same address once for each type.
  hints.ai_socktype = SOCK_STREAM;
  addrinfo* found = nullptr;
  int rc = getaddrinfo(host.c_str(), nullptr, &hints, &found);
  if (rc != 0) throw ESocket(WinsockFromResolverError(rc, errno));
  for (addrinfo* a = found; a != nullptr; a = a->ai_next) {
    if (a->ai_family == AF_INET && a->ai_addrlen >= sizeof(sockaddr_in)) {
      // Copied before the list is freed, since the list owns the memory; the first IPv4 entry
      // wins.
      address_.sin_addr = reinterpret_cast<const sockaddr_in*>(a->ai_addr)->sin_addr;
      freeaddrinfo(found);
      return;
    }
  }
  freeaddrinfo(found);
  throw ESocket(11004);
}

SocketAddress::SocketAddress(uint16_t port, uint32_t address) : SocketAddress() {
  address_.sin_port = htons(port);
  // The port comes in host order but the address in network order, the same form that Address()
  // returns.
  address_.sin_addr.s_addr = address;
}

SocketAddress::SocketAddress(const sockaddr_in& address) : SocketAddress() {
  address_.sin_port = address.sin_port;
  address_.sin_addr = address.sin_addr;
}

SocketAddress::SocketAddress(const SocketAddress& other) : SocketAddressBase() {
  // Another thread may be filling the caches of other through its const getters. The new object
  // has a lock of its own.
  std::lock_guard<std::mutex> lock(other.textLock_);
  address_ = other.address_;
  hostName_ = other.hostName_;
  addressText_ = other.addressText_;
}

SocketAddress& SocketAddress::operator=(const SocketAddress& other) {
  // Must come before the locking, which would otherwise take the same mutex twice.
  if (this == &other) return *this;
  // Takes both locks without deadlock, even when two threads assign a = b and b = a at once.
  std::scoped_lock lock(textLock_, other.textLock_);
  address_ = other.address_;
  hostName_ = other.hostName_;
  addressText_ = other.addressText_;
  return *this;
}

SocketAddress::~SocketAddress() = default;

bool SocketAddress::Assign(const sockaddr* address, socklen_t length) {
  // A refused sockaddr leaves the address and its cached texts unchanged.
  if (address == nullptr || length < static_cast<socklen_t>(sizeof(sockaddr_in)) || address->sa_family != AF_INET)
    return false;
  const auto* in = reinterpret_cast<const sockaddr_in*>(address);
  std::lock_guard<std::mutex> lock(textLock_);
  address_ = sockaddr_in{};
  address_.sin_family = AF_INET;
  address_.sin_port = in->sin_port;
  address_.sin_addr = in->sin_addr;
  hostName_.clear();
  addressText_.clear();
  return true;
}

uint16_t SocketAddress::Port() const { return ntohs(address_.sin_port); }

uint32_t SocketAddress::Address() const { return address_.sin_addr.s_addr; }

std::string SocketAddress::GetAddressText() const {
  std::lock_guard<std::mutex> lock(textLock_);
  // Empty means not worked out yet; this const method fills the cache, hence the lock.
  if (addressText_.empty()) {
    char text[INET_ADDRSTRLEN];
    if (inet_ntop(AF_INET, &address_.sin_addr, text, sizeof text) == nullptr) throw EProto(1);
    addressText_ = text;
  }
  return addressText_;
}

std::string SocketAddress::GetHostName() const {
  std::lock_guard<std::mutex> lock(textLock_);
  if (hostName_.empty()) {
    char name[NI_MAXHOST];
    // NI_NAMEREQD makes an address without a name an error instead of returning its digits. A
    // failure is not cached, so the next call asks again. The lock is held throughout, so
    // GetAddressText, copying and Assign wait for the resolver.
    int rc = getnameinfo(Data(), Length(), name, sizeof name, nullptr, 0, NI_NAMEREQD);
    if (rc != 0) throw ESocket(WinsockFromResolverError(rc, errno));
    hostName_ = name;
  }
  return hostName_;
}

namespace {

int HexDigit(char c) {
  if (c >= '0' && c <= '9') return c - '0';
  if (c >= 'a' && c <= 'f') return c - 'a' + 10;
  if (c >= 'A' && c <= 'F') return c - 'A' + 10;
  return -1;
}

// Reads count bytes of two digits each, high digit first.
bool ReadHexBytes(const char* text, uint8_t* out, size_t count) {
  for (size_t i = 0; i < count; ++i) {
    int high = HexDigit(text[2 * i]);
    int low = HexDigit(text[2 * i + 1]);
    if (high < 0 || low < 0) return false;
    // "1F" gives 1 << 4 | 15 = 31. Bytes before a bad digit are already stored when the reader
    // returns false; the constructor then throws.
    out[i] = static_cast<uint8_t>(high << 4 | low);
  }
  return true;
}

}  // namespace

// In "00000001.0123456789AB" the network is 00 00 00 01 and the node, read from index 9, is 01 23
// 45 67 89 AB.
IpxAddress::IpxAddress(const std::string& text, uint16_t socket) {
  static_assert(sizeof(Raw) == 16, "the layout of sockaddr_ipx");
  NetStartup();
  address_.family = AF_IPX;
  address_.port = htons(socket);
  // Exactly 8 digits, a separator and 12 digits: a shorter text must not
  // make the reader run past its end.
  if (text.size() != 21 || (text[8] != '.' && text[8] != ',') || !ReadHexBytes(text.data(), address_.network, 4) ||
      !ReadHexBytes(text.data() + 9, address_.node, 6))
    throw ESocket(10201);
}

bool IpxAddress::Assign(const sockaddr* address, socklen_t length) {
  if (address == nullptr || length < static_cast<socklen_t>(sizeof(Raw)) || address->sa_family != AF_IPX) return false;
  memcpy(&address_, address, sizeof(Raw));
  return true;
}

// Back in host order, the number the constructor was given.
uint16_t IpxAddress::Socket() const { return ntohs(address_.port); }
