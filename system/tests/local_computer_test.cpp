// The one rule for "is this computer meant?", as a table over the forms the
// settings and the callers pass, and the machine's own names and addresses.
#include "system/local_computer.h"

#include <arpa/inet.h>
#include <gtest/gtest.h>
#include <ifaddrs.h>
#include <unistd.h>

#include <cctype>
#include <string>
#include <vector>

namespace {

// The buffer starts zeroed and its last byte is withheld from gethostname, which need not
// terminate a name it had to cut.
std::string Host() {
  char host[256] = {};
  gethostname(host, sizeof host - 1);
  return host;
}

std::string Upper(std::string text) {
  // toupper is undefined for negative values other than EOF, and a plain char above 127 may be
  // negative; hence the cast through unsigned char.
  for (char& c : text) c = static_cast<char>(toupper(static_cast<unsigned char>(c)));
  return text;
}

// A name without a dot comes back whole, since find gives npos and substr stops at the end.
std::string ShortName(const std::string& name) { return name.substr(0, name.find('.')); }

// Every address of the machine's interfaces, IPv4 and IPv6.
std::vector<std::string> OwnAddresses() {
  std::vector<std::string> addresses;
  ifaddrs* interfaces = nullptr;
  // On failure the list stays empty, which the caller's ASSERT reports.
  if (getifaddrs(&interfaces) != 0) return addresses;
  for (ifaddrs* i = interfaces; i != nullptr; i = i->ifa_next) {
    // getifaddrs may list an interface that has no address, with a null ifa_addr.
    if (i->ifa_addr == nullptr) continue;
    char text[INET6_ADDRSTRLEN] = {};
    if (i->ifa_addr->sa_family == AF_INET) {
      inet_ntop(AF_INET, &reinterpret_cast<sockaddr_in*>(i->ifa_addr)->sin_addr, text, sizeof text);
    } else if (i->ifa_addr->sa_family == AF_INET6) {
      // Only the address bytes are written, so a link-local address comes out without its zone, as
      // in "fe80::1" rather than "fe80::1%eth0".
      inet_ntop(AF_INET6, &reinterpret_cast<sockaddr_in6*>(i->ifa_addr)->sin6_addr, text, sizeof text);
    } else {
      continue;
    }
    addresses.push_back(text);
  }
  freeifaddrs(interfaces);
  return addresses;
}

TEST(LocalComputer, NamesAndAddresses) {
  const std::string host = Host();
  ASSERT_FALSE(host.empty());
  struct Case {
    std::string name;
    bool local;
  };
  // Rows built from host adapt to the machine running the test. The false rows around it show that
  // a name must match as a whole: neither a prefix, a suffix nor a leading label may slip through.
  // Fixed names such as "fileserver" assume that the machine isn't called that.
  const std::vector<Case> cases = {
      {"", true},
      {".", true},
      {"  ", true},
      {"\\\\", true},
      {"\\\\.", true},
      {"localhost", true},
      {"LocalHost", true},
      {"\\\\localhost", true},
      {"localhost.", true},
      {"localhost.localdomain", true},
      {host, true},
      {Upper(host), true},
      {"\\\\" + host, true},
      {"//" + host, true},
      {" " + host + " ", true},
      {host + ".", true},
      // The full name: the short host name and a domain.
      {ShortName(host) + ".corp.example", true},
      {Upper(ShortName(host)) + ".Corp.Example", true},
      {"127.0.0.1", true},
      {"127.0.0.2", true},
      {"127.255.255.254", true},
      {"\\\\127.0.0.1", true},
      {"::1", true},
      {"[::1]", true},
      {"::ffff:127.0.0.1", true},
      {"0:0:0:0:0:0:0:1", true},
      // Other computers.
      {"fileserver", false},
      {"\\\\FILESERVER", false},
      {"fileserver.example.org", false},
      {"localhost-2", false},
      {"x" + host, false},
      {host + "x", false},
      {"corp." + host, false},
      {"192.0.2.1", false},
      {"198.51.100.7", false},
      {"::2", false},
      {"2001:db8::1", false},
      {"::ffff:198.51.100.7", false},
      {"128.0.0.1", false},
      {"..", false},
      {"\\\\..\\c$", false},
  };
  for (const Case& c : cases) {
    // Each row goes in both as std::string and as a C string, so that the two forms can't drift
    // apart.
    EXPECT_EQ(bastrel::IsLocalComputer(c.name), c.local) << "\"" << c.name << "\"";
    EXPECT_EQ(bastrel::IsLocalComputer(c.name.c_str()), c.local) << "\"" << c.name << "\"";
  }
  // A null name counts as this computer, just as the empty one does.
  EXPECT_TRUE(bastrel::IsLocalComputer(static_cast<const char*>(nullptr)));
}

TEST(LocalComputer, EveryOwnAddressIsThisComputer) {
  const std::vector<std::string> addresses = OwnAddresses();
  // With no addresses the loop would pass without checking anything.
  ASSERT_FALSE(addresses.empty());
  for (const std::string& address : addresses) {
    EXPECT_TRUE(bastrel::IsLocalComputer(address)) << address;
    EXPECT_TRUE(bastrel::IsLocalComputer("\\\\" + address)) << address;
    if (address.find(':') == std::string::npos) {
      EXPECT_TRUE(bastrel::IsLocalComputer("::ffff:" + address)) << address;
    } else {
      EXPECT_TRUE(bastrel::IsLocalComputer("[" + address + "]")) << address;
    }
  }
}

}  // namespace
