// The FTP reply reader on whatever a server may send: lines, replies of
// several lines (with the free lines FTP allows, or the strict form), and the
// passive-mode address of a 227 reply.
#include <cstdint>
#include <cstdlib>
#include <sstream>
#include <string>

#include "core/net/reply_reader.h"
#include "require.h"
#include "system/error.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  if (size == 0) return 0;
  const bool freeLines = (data[0] & 1) != 0;
  std::istringstream in(std::string(reinterpret_cast<const char*>(data) + 1, size - 1));
  try {
    for (int replies = 0; replies < 64; ++replies) {
      Reply reply = ReadWholeReply(
          [&in](std::string* raw) {
            *raw = ReadReplyLine(in);
            FUZZ_REQUIRE(raw->size() <= kMaxReplyLine);
            FUZZ_REQUIRE(raw->find('\n') == std::string::npos && raw->find('\r') == std::string::npos);
            ReplyLine line = ParseReplyLine(*raw);
            FUZZ_REQUIRE(line.code <= 999 && line.minor <= 9);
            FUZZ_REQUIRE(line.text.size() <= raw->size());
            if (line.code == 0) FUZZ_REQUIRE(line.text == *raw && !line.more);
            return line;
          },
          freeLines, "FTP");
      FUZZ_REQUIRE(reply.code >= 1 && reply.code <= 999);
      FUZZ_REQUIRE(!reply.lines.empty() && reply.lines.size() <= kMaxReplyLines);
      FUZZ_REQUIRE(reply.lines.front() == reply.text);
      uint8_t address[4];
      uint16_t port = 0;
      if (ParsePassiveReply(reply.text, address, &port)) FUZZ_REQUIRE(reply.text.find(',') != std::string::npos);
    }
  } catch (const std_error::Error&) {
    // Every malformed input must end here, as the client's error.
  }
  return 0;
}
