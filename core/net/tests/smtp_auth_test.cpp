// The pieces of the mail client that need no server: Base64, CRAM-MD5's
// answer, the body's wire form and the greeting's domain.
#include <string>

#include <gtest/gtest.h>

#include "core/net/base64.h"
#include "core/net/smtp_client.h"
#include "core/net/socket_address.h"

namespace {

TEST(Base64Test, StandardVectors) {
  const char* pairs[][2] = {{"", ""},
                            {"f", "Zg=="},
                            {"fo", "Zm8="},
                            {"foo", "Zm9v"},
                            {"foob", "Zm9vYg=="},
                            {"fooba", "Zm9vYmE="},
                            {"foobar", "Zm9vYmFy"}};
  for (const auto& pair : pairs) {
    EXPECT_EQ(Base64Encode(pair[0]), pair[1]);
    EXPECT_EQ(Base64Decode(pair[1]).value_or("<none>"), pair[0]);
  }
  // Binary bytes and the NULs of AUTH PLAIN.
  const std::string plain("\0tim\0tanstaaftanstaaf", 21);
  // The length is given because the text starts with a NUL: 1 + 3 + 1 + 16 = 21 bytes, a multiple
  // of 3, hence 28 characters and no padding.
  EXPECT_EQ(Base64Encode(plain), "AHRpbQB0YW5zdGFhZnRhbnN0YWFm");
  EXPECT_EQ(Base64Decode("AHRpbQB0YW5zdGFhZnRhbnN0YWFm").value_or(""), plain);
  // The 24 bits split into 63, 63, 59 and 61, which covers the slash and bytes that are negative
  // as a signed char.
  EXPECT_EQ(Base64Encode("\xff\xfe\xfd"), "//79");
}

TEST(Base64Test, MalformedTextDecodesToNothing) {
  // Decoding is strict: the length must be a multiple of 4, padding may stand only at the end, and
  // blanks or line ends are not skipped, so a caller has to cut the CR LF off first.
  for (const char* text : {"Zg", "Zg=", "Z===", "Zm9v!", "Zm 9v", "Zg==Zg==", "=Zg=", "Zm9v\r\n", "Z=g="}) {
    EXPECT_FALSE(Base64Decode(text).has_value()) << text;
  }
}

TEST(SmtpPiecesTest, CramMd5AnswerOfTheStandardsExample) {
  EXPECT_EQ(SmtpClient::CramMd5Response("tim", "tanstaaftanstaaf", "<1896.697170952@postoffice.reston.mci.net>"),
            "tim b913a602c7eda7a495b4e6e7334d3890");
}

TEST(SmtpPiecesTest, BodyLinesEndInCrLfAndLeadingDotsAreDoubled) {
  // LF, CR LF and a lone CR each end a line. The text after the last break is closed too, even
  // when empty, so ".\n" becomes a doubled dot line plus an empty line.
  struct Case {
    const char* body;
    const char* wire;
  } cases[] = {
      {"", "\r\n"},
      {"hello", "hello\r\n"},
      {"a\nb\r\nc\rd", "a\r\nb\r\nc\r\nd\r\n"},
      {".\n", "..\r\n\r\n"},
      {"x\n.\ny", "x\r\n..\r\ny\r\n"},
      {"..two\n.one. in.side", "...two\r\n..one. in.side\r\n"},
      {"end\r\n.\r\n", "end\r\n..\r\n\r\n"},
  };
  for (const Case& c : cases) EXPECT_EQ(SmtpClient::EncodeBody(c.body), c.wire) << c.body;
}

TEST(SmtpPiecesTest, GreetingDomainIsTheSendersDomainElseThisHost) {
  EXPECT_EQ(SmtpClient("alerts@mail.example.org").GreetingDomain(), "mail.example.org");
  // The domain starts after the first @, not the last.
  EXPECT_EQ(SmtpClient("a@b@c").GreetingDomain(), "b@c");
  EXPECT_EQ(SmtpClient("alerts").GreetingDomain(), GetLocalHostName());
  EXPECT_EQ(SmtpClient("alerts@").GreetingDomain(), GetLocalHostName());
}

TEST(SmtpPiecesTest, RecipientsAndHeadersAreKeptNewestFirst) {
  SmtpClient client("a@x");
  client.AddRecipient(SmtpClient::kTo, "first@x");
  client.AddRecipient(SmtpClient::kTo, "  second@x\t");
  // Addresses are trimmed before they are stored; one that is empty after that is dropped, as is
  // one for an unknown list.
  client.AddRecipient(SmtpClient::kTo, "   ");
  client.AddRecipient(7, "ignored@x");
  client.AddRecipient(SmtpClient::kBcc, "hidden@x");
  EXPECT_EQ(client.Recipients(SmtpClient::kTo), (std::deque<std::string>{"second@x", "first@x"}));
  EXPECT_TRUE(client.Recipients(SmtpClient::kCc).empty());
  EXPECT_EQ(client.Recipients(SmtpClient::kBcc), (std::deque<std::string>{"hidden@x"}));

  client.SetHeader("Subject", "one");
  client.SetHeader("X-Check", "ping");
  // A name that differs only in case replaces the value but keeps the first spelling and the old
  // place, so Subject stays behind X-Check.
  client.SetHeader("SUBJECT", "two");
  ASSERT_EQ(client.Headers().size(), 2u);
  EXPECT_EQ(client.Headers()[0], (std::pair<std::string, std::string>{"X-Check", "ping"}));
  EXPECT_EQ(client.Headers()[1], (std::pair<std::string, std::string>{"Subject", "two"}));
}

TEST(SmtpPiecesTest, DateHeaderHasTheMailFormat) {
  const std::string date = SmtpClient::DateHeaderValue();
  // "Thu, 01 Feb 2024 13:05:09 +0100"
  ASSERT_EQ(date.size(), 31u) << date;
  // The offsets are fixed because the day of the month has two digits: the comma is at 3, the
  // first colon at 19 and the zone's sign at 26.
  EXPECT_EQ(date.substr(3, 2), ", ");
  EXPECT_TRUE(date[26] == '+' || date[26] == '-') << date;
  EXPECT_EQ(date[19], ':');
}

}  // namespace
