/*
 * Turns the lines of a numbered-reply protocol into one checked reply. ReadReplyLine takes a line
 * off a stream, ParseReplyLine splits it, and ReadWholeReply joins lines fetched through a
 * callback until the closing one. Code 0 stands for "no code" between them. Limits on line length
 * and line count bound what a server can make the client store.
 */
#include "core/net/reply_reader.h"

#include "core/net/net_error.h"
#include "core/net/net_text.h"

namespace {

bool IsDigit(char c) { return c >= '0' && c <= '9'; }

// A line as an error message quotes it: cut short, control bytes shown as "?".
std::string Quote(std::string_view line) {
  constexpr size_t kMax = 200;
  std::string out = "\"";
  for (size_t i = 0; i < line.size() && i < kMax; ++i) {
    unsigned char c = static_cast<unsigned char>(line[i]);
    out += (c < 0x20 || c == 0x7F) ? '?' : static_cast<char>(c);
  }
  if (line.size() > kMax) out += "...";
  out += '"';
  return out;
}

}  // namespace

// The parts are taken in a fixed order: "530.5-Wait" gives code 530, minor 5, more set and text
// "Wait".
ReplyLine ParseReplyLine(std::string_view line) {
  ReplyLine reply;
  std::string_view rest = line;
  if (!rest.empty() && rest[0] == ' ') rest.remove_prefix(1);
  // A fourth digit rules the code out, so "2500 x" has none. "000" ends up the same way, since its
  // value is 0.
  if (rest.size() >= 3 && IsDigit(rest[0]) && IsDigit(rest[1]) && IsDigit(rest[2]) &&
      (rest.size() == 3 || !IsDigit(rest[3]))) {
    reply.code = static_cast<uint16_t>((rest[0] - '0') * 100 + (rest[1] - '0') * 10 + (rest[2] - '0'));
  }
  if (reply.code == 0) {
    reply.text = std::string(line);
    return reply;
  }
  rest.remove_prefix(3);
  if (rest.size() >= 2 && rest[0] == '.' && IsDigit(rest[1])) {
    reply.minor = static_cast<uint16_t>(rest[1] - '0');
    rest.remove_prefix(2);
  }
  if (!rest.empty() && rest[0] == '-') {
    reply.more = true;
    rest.remove_prefix(1);
  }
  // Only one blank is the separator; further ones belong to the text.
  if (!rest.empty() && rest[0] == ' ') rest.remove_prefix(1);
  reply.text = std::string(rest);
  return reply;
}

std::string ReadReplyLine(std::istream& in) {
  std::string line;
  char c = 0;
  for (;;) {
    if (!in.get(c)) {
      // Characters gathered so far are dropped, so a line cut off before its line feed is never
      // returned.
      if (in.bad()) throw ESocket(10053);
      throw ESocket(10060);
    }
    // Carriage returns are skipped anywhere, so CR LF and a bare LF both end a line.
    if (c == '\r') continue;
    if (c == '\n') return line;
    if (line.size() >= kMaxReplyLine) throw EProto(0, "The server's reply line is too long");
    line += c;
  }
}

Reply ReadWholeReply(const std::function<ReplyLine(std::string* raw)>& next, bool freeLines, const char* protocol) {
  std::string raw;
  ReplyLine first = next(&raw);
  if (first.code == 0) throw EProto(0, nettext::FormatText("Not a valid %s reply: %s", protocol, Quote(raw).c_str()));
  Reply reply;
  reply.code = first.code;
  reply.minor = first.minor;
  reply.text = first.text;
  reply.lines.push_back(first.text);
  bool more = first.more;
  while (more) {
    if (reply.lines.size() >= kMaxReplyLines)
      throw EProto(0, nettext::FormatText("The server's %s reply is too long", protocol));
    ReplyLine line = next(&raw);
    // Only a line with the first line's code can end the reply. With freeLines, " 100 files"
    // inside a 230 reply parses as code 100, is kept raw and leaves more set.
    if (line.code == first.code) {
      reply.lines.push_back(line.text);
      more = line.more;
    } else if (freeLines) {
      reply.lines.push_back(raw);
    } else {
      throw EProto(0, nettext::FormatText("The server's %s reply breaks off: %s", protocol, Quote(raw).c_str()));
    }
  }
  return reply;
}

// Starts at the first digit, so the text must come without its reply code. Last numbers 4 and 210
// give port 4 * 256 + 210 = 1234.
bool ParsePassiveReply(std::string_view text, uint8_t address[4], uint16_t* port) {
  size_t i = 0;
  while (i < text.size() && !IsDigit(text[i])) ++i;
  if (i == text.size()) return false;
  unsigned numbers[6];
  for (int n = 0; n < 6; ++n) {
    if (n > 0) {
      if (i >= text.size() || text[i] != ',') return false;
      ++i;
      while (i < text.size() && text[i] == ' ') ++i;
    }
    size_t start = i;
    unsigned value = 0;
    while (i < text.size() && IsDigit(text[i]) && i - start < 4) value = value * 10 + unsigned(text[i++] - '0');
    if (i == start || value > 255) return false;
    numbers[n] = value;
  }
  // Written only once all six numbers are valid; a false return leaves the outputs untouched.
  for (int n = 0; n < 4; ++n) address[n] = static_cast<uint8_t>(numbers[n]);
  *port = static_cast<uint16_t>(numbers[4] * 256 + numbers[5]);
  return true;
}
