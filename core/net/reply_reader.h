// Reading the numbered replies of the line protocols (SMTP, FTP).
//
// A reply line is a three-digit code and a text: "250 text". A "-" after the
// code ("250-text") says that more lines of the same reply follow; the reply
// ends with a line of the same code without the "-". SMTP repeats the code
// on every line; FTP lets the lines between the first and the last carry any
// text. A line that does not start with a code is a protocol error, since a
// server of another kind (or none) sits on the port.
#pragma once

#include <cstddef>
#include <cstdint>
#include <functional>
#include <istream>
#include <string>
#include <string_view>
#include <vector>

// A client takes no longer line and no more lines in one reply: a peer that
// sends without end cannot make it hold everything.
inline constexpr size_t kMaxReplyLine = 65536;
inline constexpr size_t kMaxReplyLines = 1000;

struct ReplyLine {
  uint16_t code = 0;   // 0: the line has no code
  uint16_t minor = 0;  // the digit of "250.3"; 0 when absent
  bool more = false;   // "-" after the code: the reply goes on
  std::string text;    // what follows the code; the whole line when there is no code
};

// One line without its ending. One leading blank is skipped; a code is
// exactly three digits followed by the end of the line or by a character
// that is not a digit. After the code, "." and a digit give the minor digit,
// and "-" marks a line that is not the last; then one blank is dropped.
ReplyLine ParseReplyLine(std::string_view line);

// Reads one line from in: carriage returns are dropped, a line feed ends the
// line. Throws ESocket 10060 ("Connection timed out") when the stream ends
// before the line feed (a socket stream ends when nothing arrived within its
// time-out), 10053 ("Connection aborted") when it fails otherwise, and EProto
// when the line grows past kMaxReplyLine. A stop of the worker
// (std_error::TerminateEvent) passes through.
std::string ReadReplyLine(std::istream& in);

struct Reply {
  uint16_t code = 0;
  uint16_t minor = 0;
  std::string text;                // the first line's text
  std::vector<std::string> lines;  // the texts of all lines, in arrival order
};

// Reads one whole reply. next gives the next line: the parsed line and the
// raw line. freeLines: the lines inside a reply of several lines may be any
// text (FTP); otherwise each must carry the reply's code with a "-" (SMTP).
// A first line without a code, a broken reply of several lines or one of
// more than kMaxReplyLines lines throws EProto (code 0) with a text that
// names the protocol and quotes the line.
Reply ReadWholeReply(const std::function<ReplyLine(std::string* raw)>& next, bool freeLines, const char* protocol);

// The data address of an FTP "227" reply text: from the first digit, six
// decimal numbers separated by "," (blanks allowed before a number), each
// 0-255: four address bytes and the port's high and low byte. False when the
// text holds no such list.
bool ParsePassiveReply(std::string_view text, uint8_t address[4], uint16_t* port);
