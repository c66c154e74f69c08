// Sends one syslog message as a UDP datagram.
#pragma once

#include <cstddef>
#include <string>

class SyslogSender {
 public:
  // The longest datagram sent; a longer text is cut at the last whole UTF-8
  // character that fits.
  static constexpr size_t kMaxDatagram = 1000;

  virtual ~SyslogSender() = default;

  // Sends "<priority>text" with the priority facility * 8 + level to the
  // server's first IPv4 address. Never throws: a server that does not
  // resolve, a port outside 1..65535, an unusable socket or a failed send
  // sends nothing and answers false, with the reason (Winsock-numbered) in
  // the thread's last error.
  bool Send(const std::string& server, int port, int facility, int level, const std::string& text);

  // The datagram Send would send.
  static std::string Datagram(int facility, int level, const std::string& text);
};
