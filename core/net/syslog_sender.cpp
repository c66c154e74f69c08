#include "core/net/syslog_sender.h"

#include <netinet/in.h>
#include <sys/socket.h>

#include <cinttypes>

#include "core/net/socket.h"
#include "system/error.h"
#include "system/last_error.h"
#include "system/text.h"

namespace {

// Where a UTF-8 text may be cut to at most `limit` bytes without splitting
// a character.
size_t Utf8Cut(const std::string& text, size_t limit) {
  if (text.size() <= limit) return text.size();
  size_t cut = limit;
  // Back over continuation bytes to the start of the character that does
  // not fit.
  while (cut > 0 && (static_cast<unsigned char>(text[cut]) & 0xC0) == 0x80) --cut;
  return cut;
}

bool Fail(uint32_t code, const std::string& text) {
  bastrel::SetLastErrorText(code, text);
  return false;
}

}  // namespace

std::string SyslogSender::Datagram(int facility, int level, const std::string& text) {
  // 64 bits, so that no stored facility can overflow the product.
  const int64_t priority = static_cast<int64_t>(facility) * 8 + level;
  std::string datagram = bastrel::Format("<%" PRId64 ">", priority);
  datagram.append(text, 0, Utf8Cut(text, kMaxDatagram - datagram.size()));
  return datagram;
}

int SyslogSender::FacilityOfListEntry(int entry) {
  if (entry >= 0 && entry <= 9) return entry;
  if (entry >= 10 && entry <= 17) return entry + 6;
  return 1;
}

int SyslogSender::SeverityOfListEntry(int entry) { return entry >= 0 && entry <= 7 ? entry : 5; }

bool SyslogSender::Send(const std::string& server, int port, int facility, int level, const std::string& text) {
  try {
    const std::string where = server + ":" + std::to_string(port);
    if (bastrel::Trim(server).empty()) return Fail(11001, "The syslog message was not sent: no syslog server is set.");
    if (port < 1 || port > 65535) return Fail(10049, "The syslog port of " + where + " is not a port.");
    try {
      const SocketAddress address(server, static_cast<uint16_t>(port));
      Socket socket(AF_INET, SOCK_DGRAM, IPPROTO_UDP);
      const std::string datagram = Datagram(facility, level, text);
      // A datagram socket never has to wait for room that long.
      if (socket.SendTo(address, datagram.data(), static_cast<int>(datagram.size())) <= 0)
        return Fail(10035, "The syslog message to " + where + " was not sent: the socket had no room for it.");
      return true;
    } catch (const std_error::Error& e) {
      return Fail(e.Code(), "The syslog message to " + where + " was not sent: " + e.Message());
    }
  } catch (...) {
    // Out of memory building a text: still nothing to the caller.
    return false;
  }
}
