// Reading numbered replies (shared by the mail and FTP clients), the FTP
// passive-mode reply and the split of a checked path.
#include <sstream>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "core/net/ftp_client.h"
#include "core/net/net_error.h"
#include "core/net/reply_reader.h"

namespace {

// Only a run of exactly three digits is a code, so "25" and "2500" give none. One blank may stand
// before it, two may not. Without a code, code is 0 and the whole line is kept as text; "000" ends
// the same way.
TEST(ReplyLineTest, CodesMinorDigitsAndTexts) {
  struct Case {
    const char* line;
    uint16_t code;
    uint16_t minor;
    bool more;
    const char* text;
  } cases[] = {
      {"220 mail.example ESMTP", 220, 0, false, "mail.example ESMTP"},
      {"220-first line", 220, 0, true, "first line"},
      {"250", 250, 0, false, ""},
      {"250 ", 250, 0, false, ""},
      {" 230 leading blank", 230, 0, false, "leading blank"},
      {"250.3 with a minor digit", 250, 3, false, "with a minor digit"},
      {"250.x not a minor digit", 250, 0, false, ".x not a minor digit"},
      {"227 Entering Passive Mode (127,0,0,1,4,1).", 227, 0, false, "Entering Passive Mode (127,0,0,1,4,1)."},
      {"", 0, 0, false, ""},
      {"SSH-2.0-OpenSSH", 0, 0, false, "SSH-2.0-OpenSSH"},
      {"2500 four digits", 0, 0, false, "2500 four digits"},
      {"25", 0, 0, false, "25"},
      {"000 zero", 0, 0, false, "000 zero"},
      {"  two blanks 220", 0, 0, false, "  two blanks 220"},
  };
  for (const Case& c : cases) {
    ReplyLine reply = ParseReplyLine(c.line);
    EXPECT_EQ(reply.code, c.code) << c.line;
    EXPECT_EQ(reply.minor, c.minor) << c.line;
    EXPECT_EQ(reply.more, c.more) << c.line;
    EXPECT_EQ(reply.text, c.text) << c.line;
  }
}

TEST(ReplyLineTest, ReadingLinesFromAStream) {
  // CRLF and a bare LF both end a line and are dropped. An empty line comes back as "", so only
  // the exception tells the end of the stream.
  std::istringstream in("220 a\r\n\r\n221 b\nno end");
  EXPECT_EQ(ReadReplyLine(in), "220 a");
  EXPECT_EQ(ReadReplyLine(in), "");
  EXPECT_EQ(ReadReplyLine(in), "221 b");
  try {
    ReadReplyLine(in);
    FAIL() << "read a line without its end";
  } catch (const ESocket& e) {
    EXPECT_EQ(e.Code(), 10060u);  // the stream ended: nothing came in time
  }
  // One character over the limit and no line end: the length check must fire before the end of the
  // stream is noticed, which would give ESocket instead.
  std::istringstream endless(std::string(kMaxReplyLine + 1, 'x'));
  EXPECT_THROW(ReadReplyLine(endless), EProto);
}

Reply ReadAll(const std::string& text, bool freeLines) {
  std::istringstream in(text);
  // The raw line goes out through the pointer beside its parsed form because the errors quote it
  // as received: "251 c" with its code, not just "c".
  return ReadWholeReply(
      [&in](std::string* raw) {
        *raw = ReadReplyLine(in);
        return ParseReplyLine(*raw);
      },
      freeLines, "FTP");
}

TEST(ReplyLineTest, RepliesOfSeveralLinesAreReadToTheirEnd) {
  // The dash after 250 announces more lines and the blank ends the reply, so "221 next" must not
  // be taken in. The member text is that of the first line; lines holds them all without their
  // codes.
  Reply smtp = ReadAll("250-mail.example\r\n250-SIZE 100\r\n250 AUTH PLAIN LOGIN\r\n221 next\r\n", false);
  EXPECT_EQ(smtp.code, 250);
  EXPECT_EQ(smtp.text, "mail.example");
  EXPECT_EQ(smtp.lines, (std::vector<std::string>{"mail.example", "SIZE 100", "AUTH PLAIN LOGIN"}));

  // FTP lets the lines between carry any text, codes of other numbers too.
  Reply ftp = ReadAll("220-Welcome\r\n  to the server\r\n123 not the end\r\n220-still\r\n220 Ready\r\n", true);
  EXPECT_EQ(ftp.code, 220);
  EXPECT_EQ(ftp.lines, (std::vector<std::string>{"Welcome", "  to the server", "123 not the end", "still", "Ready"}));

  // With freeLines off, a later line without the first line's code breaks the reply off. A first
  // line without a code is refused even with freeLines on, and a control character shows as "?" in
  // the message.
  struct Bad {
    const char* text;
    bool freeLines;
    const char* message;
  } bad[] = {
      {"hello\r\n", true, "Not a valid FTP reply: \"hello\""},
      {"\r\n", true, "Not a valid FTP reply: \"\""},
      {"250-a\r\nb\r\n250 c\r\n", false, "The server's FTP reply breaks off: \"b\""},
      {"250-a\r\n251 c\r\n", false, "The server's FTP reply breaks off: \"251 c\""},
      {"HTTP/1.1 400 Bad\x01Request\r\n", true, "Not a valid FTP reply: \"HTTP/1.1 400 Bad?Request\""},
  };
  for (const Bad& b : bad) {
    try {
      ReadAll(b.text, b.freeLines);
      ADD_FAILURE() << "read " << b.text;
    } catch (const EProto& e) {
      EXPECT_EQ(e.Code(), 0u);
      EXPECT_STREQ(e.Message(), b.message);
    }
  }
  // A reply of several lines that never ends within the stream.
  EXPECT_THROW(ReadAll("220-a\r\n", true), ESocket);
  std::string endless = "220-start\r\n";
  // No closing line is ever added, so EProto shows that the line limit stopped the reading;
  // running out of text would throw ESocket, as in the check above.
  for (size_t i = 0; i < kMaxReplyLines + 5; ++i) endless += "220-more\r\n";
  EXPECT_THROW(ReadAll(endless, true), EProto);
}

// The last two numbers are the high and low byte of the port: 4,1 gives 4 * 256 + 1 = 1025 and
// 195,80 gives 50000. Words and brackets around the numbers don't matter, but there must be six,
// none empty and none above 255.
TEST(PassiveReplyTest, AddressAndPort) {
  struct Case {
    const char* text;
    bool ok;
    const char* address;
    uint16_t port;
  } cases[] = {
      {"Entering Passive Mode (10,0,0,5,4,1).", true, "10.0.0.5", 1025},
      {"Entering Passive Mode 127,0,0,1,195,80", true, "127.0.0.1", 50000},
      {"=192,168,1,2,0,21", true, "192.168.1.2", 21},
      {"(10, 0, 0, 5, 4, 1)", true, "10.0.0.5", 1025},
      {"Entering Passive Mode", false, "", 0},
      {"(10,0,0,5,4)", false, "", 0},
      {"(10,0,0,256,4,1)", false, "", 0},
      {"(10,0,0,5,4,99999999999999999999)", false, "", 0},
      {"(10,0,0,5,,1)", false, "", 0},
      {"", false, "", 0},
  };
  for (const Case& c : cases) {
    uint8_t bytes[4] = {};
    uint16_t port = 0;
    ASSERT_EQ(ParsePassiveReply(c.text, bytes, &port), c.ok) << c.text;
    if (!c.ok) continue;
    std::string address = std::to_string(bytes[0]) + "." + std::to_string(bytes[1]) + "." + std::to_string(bytes[2]) +
                          "." + std::to_string(bytes[3]);
    EXPECT_EQ(address, c.address) << c.text;
    EXPECT_EQ(port, c.port) << c.text;
  }
}

// Backslashes become slashes and the last one divides the path. A leading slash stays when a
// directory follows it, as in "/pub/docs", but "/readme.txt" gives an empty directory, while "/"
// alone stays "/".
TEST(FtpPathTest, SplitIntoDirectoryAndFile) {
  struct Case {
    const char* path;
    const char* directory;
    const char* file;
  } cases[] = {
      {"pub/readme.txt", "pub", "readme.txt"},
      {"readme.txt", "", "readme.txt"},
      {"/readme.txt", "", "readme.txt"},
      {"\\readme.txt", "", "readme.txt"},
      {"pub\\docs\\a.txt", "pub/docs", "a.txt"},
      {"/pub/docs/a.txt", "/pub/docs", "a.txt"},
      {"pub/docs/", "pub/docs", ""},
      {"/pub/", "/pub", ""},
      {"/", "/", ""},
      {"", "", ""},
  };
  for (const Case& c : cases) {
    FtpSession::Path split = FtpSession::SplitPath(c.path);
    EXPECT_EQ(split.directory, c.directory) << c.path;
    EXPECT_EQ(split.fileName, c.file) << c.path;
  }
}

}  // namespace
