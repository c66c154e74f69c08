// Whether a computer name that a check, an alert or a setting carries means
// this computer. Every layer asks this one rule, so that a process, disk,
// service or event-log check addressed the same way reaches the same
// computer.
//
// This computer is: no name, ".", "localhost" (and "localhost.localdomain"),
// the host name, its short form or any name whose first label is the short
// host name (the full name "host.example.org"), in any case; any of the
// machine's own addresses, the whole of 127.0.0.0/8, "::1", and those
// written as IPv4-mapped IPv6 addresses or in brackets. Leading backslashes
// (or slashes) and surrounding blanks do not count: "\\host" is "host".
//
// Only the host's own name is looked at; the name asked about is never
// resolved, so the answer costs no network traffic.
//
// Kept in a header of its own, free of the rest of the library, because the
// registry underneath it needs the same rule.
#pragma once

#include <arpa/inet.h>
#include <ifaddrs.h>
#include <netinet/in.h>
#include <strings.h>
#include <unistd.h>

#include <cstring>
#include <string>
#include <string_view>

namespace bastrel {

namespace local_computer {

inline bool SameName(std::string_view a, std::string_view b) {
  return a.size() == b.size() && strncasecmp(a.data(), b.data(), a.size()) == 0;
}

inline std::string_view FirstLabel(std::string_view name) { return name.substr(0, name.find('.')); }

// An IPv4 address (network order) of this machine.
inline bool IsOwnV4(const in_addr& asked) {
  if ((ntohl(asked.s_addr) >> 24) == 127) return true;
  ifaddrs* interfaces = nullptr;
  if (getifaddrs(&interfaces) != 0) return false;
  bool found = false;
  for (ifaddrs* i = interfaces; i != nullptr && !found; i = i->ifa_next) {
    if (i->ifa_addr == nullptr || i->ifa_addr->sa_family != AF_INET) continue;
    found = reinterpret_cast<const sockaddr_in*>(i->ifa_addr)->sin_addr.s_addr == asked.s_addr;
  }
  freeifaddrs(interfaces);
  return found;
}

inline bool IsOwnV6(const in6_addr& asked) {
  if (IN6_IS_ADDR_LOOPBACK(&asked)) return true;
  if (IN6_IS_ADDR_V4MAPPED(&asked)) {
    in_addr v4{};
    memcpy(&v4.s_addr, asked.s6_addr + 12, 4);
    return IsOwnV4(v4);
  }
  ifaddrs* interfaces = nullptr;
  if (getifaddrs(&interfaces) != 0) return false;
  bool found = false;
  for (ifaddrs* i = interfaces; i != nullptr && !found; i = i->ifa_next) {
    if (i->ifa_addr == nullptr || i->ifa_addr->sa_family != AF_INET6) continue;
    found = memcmp(&reinterpret_cast<const sockaddr_in6*>(i->ifa_addr)->sin6_addr, &asked, sizeof asked) == 0;
  }
  freeifaddrs(interfaces);
  return found;
}

}  // namespace local_computer

inline bool IsLocalComputer(std::string_view name) {
  using namespace local_computer;
  auto blank = [](char c) { return c == ' ' || c == '\t' || c == '\r' || c == '\n'; };
  while (!name.empty() && blank(name.back())) name.remove_suffix(1);
  while (!name.empty() && (blank(name.front()) || name.front() == '\\' || name.front() == '/')) name.remove_prefix(1);
  if (name.empty() || name == ".") return true;

  // An address.
  std::string_view address = name;
  if (address.size() > 2 && address.front() == '[' && address.back() == ']')
    address = address.substr(1, address.size() - 2);
  if (address.size() < INET6_ADDRSTRLEN) {
    const std::string text(address);
    in_addr v4{};
    if (inet_pton(AF_INET, text.c_str(), &v4) == 1) return IsOwnV4(v4);
    in6_addr v6{};
    if (inet_pton(AF_INET6, text.c_str(), &v6) == 1) return IsOwnV6(v6);
  }

  // A name; a trailing dot (the root) changes nothing.
  if (name.back() == '.') name.remove_suffix(1);
  if (SameName(name, "localhost") || SameName(name, "localhost.localdomain")) return true;
  char host[256] = {};
  if (gethostname(host, sizeof host - 1) != 0 || host[0] == '\0') return false;
  const std::string_view own(host);
  return SameName(name, own) || SameName(FirstLabel(name), FirstLabel(own));
}

inline bool IsLocalComputer(const char* name) { return IsLocalComputer(std::string_view(name != nullptr ? name : "")); }
inline bool IsLocalComputer(const std::string& name) { return IsLocalComputer(std::string_view(name)); }

}  // namespace bastrel
