/*
 * Checks that addresses built from text or from numbers hold the right bytes, compare by them and
 * turn back into text, for IPv4 and for IPX. The constructors do the parsing and the name lookup,
 * so bad input shows up there as an ESocket with a code and a message. The lookups use the
 * machine's own resolver, which has to know localhost in both directions.
 */
#include <gtest/gtest.h>

#include <arpa/inet.h>

#include <cstring>
#include <string>

#include "core/net/net_error.h"
#include "core/net/socket_address.h"

TEST(SocketAddress, DottedAndResolvedAddresses) {
  SocketAddress dotted("10.1.2.3", 8080);
  EXPECT_EQ(dotted.Port(), 8080);
  // Address() is in network byte order, as inet_addr returns it. Port() gives the number as
  // written, while the port inside the socket structure is swapped.
  EXPECT_EQ(dotted.Address(), inet_addr("10.1.2.3"));
  EXPECT_EQ(dotted.GetAddressText(), "10.1.2.3");
  EXPECT_EQ(dotted.Length(), 16u);
  EXPECT_EQ(dotted.In().sin_family, AF_INET);
  EXPECT_EQ(dotted.In().sin_port, htons(8080));

  SocketAddress local("localhost", 25);
  EXPECT_EQ(local.GetAddressText(), "127.0.0.1");

  // This form takes the port first and an address that is already in network byte order.
  SocketAddress ready(21, inet_addr("192.168.0.9"));
  EXPECT_EQ(ready.GetAddressText(), "192.168.0.9");
  EXPECT_EQ(ready.Port(), 21);
}

TEST(SocketAddress, UnknownHostGivesResolverCode) {
  try {
    // The .invalid domain is reserved and never resolves.
    SocketAddress("no-such-host.invalid", 80);
    FAIL() << "resolved";
  } catch (const ESocket& e) {
    // 11001 from a resolver that answers; 11002 when none could be asked.
    EXPECT_TRUE(e.Code() == 11001 || e.Code() == 11002) << e.Code();
    EXPECT_NE(std::string(e.Message()), "Unknown network error");
  }
}

TEST(SocketAddress, EqualityIsByBytes) {
  EXPECT_EQ(SocketAddress("127.0.0.1", 80), SocketAddress("127.0.0.1", 80));
  EXPECT_NE(SocketAddress("127.0.0.1", 80), SocketAddress("127.0.0.1", 81));
  EXPECT_NE(SocketAddress("127.0.0.1", 80), SocketAddress("127.0.0.2", 80));
  // Texts looked up on one side do not make the addresses differ.
  SocketAddress a("127.0.0.1", 80);
  a.GetAddressText();
  EXPECT_EQ(a, SocketAddress("127.0.0.1", 80));
  // The copy is made after a text was looked up and must still give the right one.
  SocketAddress copy = a;
  EXPECT_EQ(copy.GetAddressText(), "127.0.0.1");
}

TEST(SocketAddress, ReverseLookupAndLocalName) {
  EXPECT_EQ(SocketAddress("127.0.0.1", 0).GetHostName(), "localhost");
  EXPECT_FALSE(GetLocalHostName().empty());
  EXPECT_EQ(GetLocalHostName(), GetLocalHostName());
}

TEST(IpxAddress, ParsesNetworkAndNode) {
  IpxAddress a("0000000A.00A0C9123456", 0x9086);
  const uint8_t network[] = {0x00, 0x00, 0x00, 0x0A};
  const uint8_t node[] = {0x00, 0xA0, 0xC9, 0x12, 0x34, 0x56};
  EXPECT_EQ(memcmp(a.Network(), network, 4), 0);
  EXPECT_EQ(memcmp(a.Node(), node, 6), 0);
  EXPECT_EQ(a.Socket(), 0x9086);

  // A comma separates as well as a dot, and small hexadecimal digits count too. Eight digits make
  // the 4 network bytes and twelve the 6 node bytes, so "0000000a" ends in the byte 0x0A.
  IpxAddress b("0000000a,00a0c9123456", 1);
  EXPECT_EQ(memcmp(b.Network(), network, 4), 0);
  EXPECT_EQ(memcmp(b.Node(), node, 6), 0);
}

TEST(IpxAddress, RejectsMalformedTexts) {
  const char* bad[] = {
      "0000000A00A0C9123456",   // no separator
      "0000000A-00A0C9123456",  // another separator
      "0000000G.00A0C9123456",  // not a hexadecimal digit
      "0000000A.00A0C912345Z",
      "0A.00A0C9123456",  // too short: must not read past the end
      "0000000A.00A0",         "",
  };
  for (const char* text : bad) {
    try {
      IpxAddress a(text, 0x9086);
      ADD_FAILURE() << "accepted " << text;
    } catch (const ESocket& e) {
      EXPECT_EQ(e.Code(), 10201u) << text;
      EXPECT_STREQ(e.Message(), "Invalid IPX address") << text;
    }
  }
}
