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

  // What the settings store is an entry of a list, not the number on the
  // wire (RFC 3164: priority = facility * 8 + severity).
  // Facility list: "Kernel" .. "Cron" (0..9) are facilities 0..9, "Local0"
  // .. "Local7" (10..17) are 16..23. Any other value is user-level (1), the
  // facility a relay gives a message that names none.
  static int FacilityOfListEntry(int entry);
  // Level list: "Emergency" .. "Debug" (0..7) are severities 0..7. Any other
  // value (10 until a level is chosen) is Notice (5): a number above 7 would
  // spill into the facility the receiver reads.
  static int SeverityOfListEntry(int entry);
};
