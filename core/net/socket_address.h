// Host addresses of the network library: IPv4 socket addresses and IPX
// addresses, and the local host name.
#pragma once

#include <netinet/in.h>
#include <sys/socket.h>

#include <cstdint>
#include <mutex>
#include <string>

// Prepares the process for socket work; every socket and address constructor
// calls it. Linux sockets need no start-up (sends pass MSG_NOSIGNAL, so a
// closed peer cannot end the process), so there is nothing to fail.
void NetStartup();

// The local host name (gethostname), read once and kept.
std::string GetLocalHostName();

// What the socket calls take: the bytes and length of a sockaddr.
class SocketAddressBase {
 public:
  virtual ~SocketAddressBase() {}
  virtual const sockaddr* Data() const = 0;
  virtual socklen_t Length() const = 0;
  // Takes an address a receive call filled in; false when its family or
  // length does not fit this kind of address (it is then left unchanged).
  virtual bool Assign(const sockaddr* address, socklen_t length) = 0;

  // Equal when the lengths and the bytes are equal.
  bool operator==(const SocketAddressBase& other) const;
  bool operator!=(const SocketAddressBase& other) const { return !(*this == other); }
};

// An IPv4 address and port. Texts are looked up on first request and kept.
class SocketAddress : public SocketAddressBase {
 public:
  SocketAddress();  // 0.0.0.0, port 0
  // A dotted address is taken as it stands; a name is resolved (getaddrinfo,
  // first IPv4 address). A name that does not resolve throws ESocket with the
  // resolver's Winsock code (11001 for an unknown host).
  SocketAddress(const std::string& host, uint16_t port);
  // address in network byte order.
  SocketAddress(uint16_t port, uint32_t address);
  explicit SocketAddress(const sockaddr_in& address);
  SocketAddress(const SocketAddress& other);
  SocketAddress& operator=(const SocketAddress& other);
  ~SocketAddress() override;

  const sockaddr* Data() const override { return reinterpret_cast<const sockaddr*>(&address_); }
  socklen_t Length() const override { return sizeof address_; }
  bool Assign(const sockaddr* address, socklen_t length) override;

  const sockaddr_in& In() const { return address_; }
  uint16_t Port() const;     // host byte order
  uint32_t Address() const;  // network byte order

  // Dotted text; EProto 1 ("Invalid TCP address") when it cannot be made.
  std::string GetAddressText() const;
  // The name by reverse look-up; ESocket when there is none.
  std::string GetHostName() const;

 private:
  sockaddr_in address_{};
  // Guards the kept texts: handles to one address are shared between objects.
  mutable std::mutex textLock_;
  mutable std::string hostName_;
  mutable std::string addressText_;
};

// An IPX address: 4-byte network number, 6-byte node number, socket number.
// Stored in the layout of this system's sockaddr_ipx so that the socket calls
// can take it; this kernel has no IPX, and those calls then fail.
class IpxAddress : public SocketAddressBase {
 public:
  // text: 8 hexadecimal digits, "." or ",", 12 hexadecimal digits; anything
  // else throws ESocket 10201 ("Invalid IPX address").
  IpxAddress(const std::string& text, uint16_t socket);

  const sockaddr* Data() const override { return reinterpret_cast<const sockaddr*>(&address_); }
  socklen_t Length() const override { return sizeof address_; }
  bool Assign(const sockaddr* address, socklen_t length) override;

  const uint8_t* Network() const { return address_.network; }  // 4 bytes
  const uint8_t* Node() const { return address_.node; }        // 6 bytes
  uint16_t Socket() const;                                     // host byte order

 private:
  // sockaddr_ipx as <netipx/ipx.h> lays it out.
  struct Raw {
    sa_family_t family;
    uint16_t port;
    uint8_t network[4];
    uint8_t node[6];
    uint8_t type;
    uint8_t zero;
  } address_{};
};
