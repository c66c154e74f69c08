// The monitor's mailslot: short requests that other programs drop for the
// running instance ("reboot" asks it to close and start again).
#pragma once

#include <optional>
#include <string>
#include <string_view>

namespace ipc {

inline constexpr char kMailslotName[] = "Corvane";

// A datagram socket at <runtime folder>/mailslot/<name>. Only the first
// instance makes one (it replaces what a dead instance left, which is safe
// only while holding the instance lock). Messages from another user are
// dropped unread.
class Mailslot {
 public:
  // What one read returns at most; the rest of a longer message is lost.
  static constexpr size_t kMaxMessage = 100;

  // Throws bastrel::SystemError.
  explicit Mailslot(const std::string& folder, const char* name = kMailslotName);
  ~Mailslot();
  Mailslot(const Mailslot&) = delete;
  Mailslot& operator=(const Mailslot&) = delete;

  // Readable while a message waits.
  int Descriptor() const { return fd_; }
  // The next waiting message, without waiting; nothing when none waits.
  std::optional<std::string> Read();

 private:
  int fd_ = -1;
};

// Whether a message asks for a restart: its first seven bytes are "reboot"
// and its terminating zero.
bool IsRestartRequest(std::string_view message);

// Drops a message into the mailslot of a runtime folder. Throws
// bastrel::SystemError (no instance listens: file not found or refused).
void WriteMailslot(const std::string& folder, std::string_view message, const char* name = kMailslotName);

}  // namespace ipc
