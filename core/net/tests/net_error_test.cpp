/*
 * Pins down how network error codes become messages. WinsockErrorText looks a code up, ESocket
 * chooses between that text and one given by its creator, and EProto adds protocol ranges with a
 * prefix for codes outside the Winsock table. Handlers may catch an EProto as an ESocket, and an
 * ESocket as std_error::Error, so the message has to survive both.
 */
#include <gtest/gtest.h>

#include <cerrno>
#include <string>

#include "core/net/net_error.h"

// Some codes share a text, such as 10061 and 11003, so a text cannot be turned back into its code.
TEST(NetError, WinsockTextsAsUsersKnowThem) {
  struct Case {
    int code;
    const char* text;
  } cases[] = {
      {10004, "Operation cancelled"},
      {10111, "Operation cancelled"},
      {10014, "Network system was unable to allocate neededresources for its internal operations"},
      {10046, "Protocol family not supported"},
      {10055, "No buffer space is supported"},
      {10060, "Connection timed out"},
      {10061, "Connection refused"},
      {11003, "Connection refused"},
      {10063, "Name too long"},
      {10201, "Invalid IPX address"},
      {11001, "Authoritative Answer: Host not found"},
      {11004, "Valid name, no data record of requested type"},
  };
  for (const Case& c : cases) {
    ASSERT_NE(WinsockErrorText(c.code), nullptr) << c.code;
    EXPECT_STREQ(WinsockErrorText(c.code), c.text) << c.code;
  }
  // An unknown code gives null, not an empty string, so callers have to check before using the
  // result.
  EXPECT_EQ(WinsockErrorText(10000), nullptr);
  EXPECT_EQ(WinsockErrorText(0), nullptr);
}

TEST(NetError, SocketErrorMessageRule) {
  // A text given by the creator wins, then the one from the table, then the general one. An empty
  // text counts as none given.
  EXPECT_STREQ(ESocket(10000).Message(), "Unknown network error");
  EXPECT_STREQ(ESocket(10061).Message(), "Connection refused");
  EXPECT_STREQ(ESocket(10061, "refused by the firewall").Message(), "refused by the firewall");
  EXPECT_STREQ(ESocket(10061, "").Message(), "Connection refused");
  // The fallback takes the place of the general text only: 10000 has no entry and yields it, while
  // 10057 keeps its own.
  EXPECT_EQ(ESocket(10000).MessageOrDefault("fallback"), "fallback");
  EXPECT_EQ(ESocket(10057).MessageOrDefault("fallback"), "Socket is not connected");

  ESocket e(10060);
  EXPECT_EQ(e.Code(), 10060u);
  EXPECT_EQ(e.Severity(), std_error::SEVERITY_ERROR);
  // Added text goes after the message even when that came from the table, and null adds nothing.
  e.AddText(" (mail server)");
  e.AddText(nullptr);
  EXPECT_STREQ(e.Message(), "Connection timed out (mail server)");

  // Thrown and caught through the base, the message is the same.
  try {
    throw ESocket(10054);
  } catch (const std_error::Error& caught) {
    EXPECT_STREQ(caught.Message(), "Connection reset by peer");
  }
}

TEST(NetError, ErrnoIsNumberedAsWinsock) {
  // Linux has its own numbers, with ECONNREFUSED being 111, so errno values are translated before
  // the lookup.
  EXPECT_EQ(ESocket::FromErrno(ECONNREFUSED).Code(), 10061u);
  EXPECT_EQ(ESocket::FromErrno(ETIMEDOUT).Code(), 10060u);
  EXPECT_EQ(ESocket::FromErrno(EHOSTUNREACH).Code(), 10065u);
  EXPECT_STREQ(ESocket::FromErrno(ENETUNREACH).Message(), "Network unreachable");
}

// The rows sit on the edges of the ranges: TCP ends at 4096, FTP runs from 4097 to 12288, HTTP
// from 12289 to 16384, and SMTP starts at 16385. A code without a text of its own gets its range's
// default, which for TCP is the bare prefix. Code 0 belongs to no range and has no prefix. A given
// text is used as it is: 550 lies in the TCP range, yet no prefix is added.
TEST(NetError, ProtocolErrorMessageRule) {
  struct Case {
    int code;
    const char* text;
    const char* expected;
  } cases[] = {
      {0, nullptr, "No message available"},
      {1, nullptr, "(TCP) Invalid TCP address"},
      {2, nullptr, "(TCP) "},
      {4096, nullptr, "(TCP) "},
      {4097, nullptr, "(FTP) Path doesn't exist on server"},
      {4098, nullptr, "(FTP) No message available."},
      {12288, nullptr, "(FTP) No message available."},
      {12289, nullptr, "(HTTP) Invalid URL."},
      {12292, nullptr, "(HTTP) Invalid URL: bad port"},
      {12296, nullptr, "(HTTP) Proxy authorization: Invalid proxy responce. Proxy-Authenticate field is missed."},
      {12300, nullptr, "(HTTP) Bad HTTP request."},
      {12301, nullptr, "(HTTP) No message available."},
      {16384, nullptr, "(HTTP) No message available."},
      {16385, nullptr, "(SMTP) Bad e-mail address."},
      {16386, nullptr, "(SMTP) No message available."},
      // Winsock codes sit inside the FTP range; their own texts win.
      {10061, nullptr, "Connection refused"},
      {550, "Requested action not taken: mailbox unavailable", "Requested action not taken: mailbox unavailable"},
  };
  for (const Case& c : cases) EXPECT_STREQ(EProto(c.code, c.text).Message(), c.expected) << c.code;
  // The default text never takes part in a protocol error's message.
  EXPECT_EQ(EProto(2).MessageOrDefault("fallback"), "(TCP) ");
  // An EProto is an ESocket to whoever catches socket errors.
  try {
    throw EProto(12293);
  } catch (const ESocket& caught) {
    EXPECT_STREQ(caught.Message(), "(HTTP) Bad HTTP response.");
  }
}
