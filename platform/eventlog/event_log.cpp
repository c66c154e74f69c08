// The writing half of the event log and the mapping both halves share.
#include "platform/eventlog/event_log.h"

#include <fcntl.h>
#include <sys/mman.h>
#include <sys/socket.h>
#include <sys/un.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <cstring>

#include "platform/eventlog/event_log_handles.h"
#include "system/last_error.h"
#include "system/local_computer.h"
#include "system/text.h"

namespace eventlog {

// ---- mapping ------------------------------------------------------------------------------------

int PriorityOfType(uint16_t type) {
  // A successful audit (8) has no case of its own and takes 6 with the information type, while a
  // failed audit shares 5 with plain success. Nothing is lost on reading back, because ReportEvent
  // also writes the exact type as a field.
  switch (type) {
    case EVENTLOG_ERROR_TYPE:
      return 3;  // err
    case EVENTLOG_WARNING_TYPE:
      return 4;  // warning
    case EVENTLOG_SUCCESS:
    case EVENTLOG_AUDIT_FAILURE:
      return 5;  // notice
    default:
      return 6;  // info
  }
}

// Not an exact inverse of PriorityOfType: 0 to 3 all read as an error, and 5 reads as information
// though it is written for a success. A negative number gives information too.
uint16_t TypeOfPriority(int priority) {
  if (priority >= 0 && priority <= 3) return EVENTLOG_ERROR_TYPE;
  if (priority == 4) return EVENTLOG_WARNING_TYPE;
  return EVENTLOG_INFORMATION_TYPE;
}

// An empty name also gives "Application", so a caller that must tell "no log named" from a name
// has to test for that first, as LogOfEntry does.
std::string CanonicalLogName(const std::string& name) {
  for (const char* known : {"Application", "System", "Security"}) {
    if (bastrel::EqualsNoCase(bastrel::Trim(name), known)) return known;
  }
  return "Application";
}

std::string LogOfEntry(const std::string& ownLog, const std::string& transport, int facility, const std::string& pid) {
  if (!ownLog.empty()) return CanonicalLogName(ownLog);
  // auth and authpriv
  if (transport == "audit" || facility == 4 || facility == 10) return "Security";
  // Tested after the security rule, so an entry of process 1 with facility 10 is "Security", not
  // "System".
  if (transport == "kernel" || transport == "driver" || facility == 0 || pid == "1") return "System";
  return "Application";
}

std::string NativeEntry(const std::vector<std::pair<std::string, std::string>>& fields) {
  std::string entry;
  for (const auto& [name, value] : fields) {
    entry += name;
    if (value.find('\n') == std::string::npos) {
      entry += '=';
    } else {
      entry += '\n';
      // The length tells the receiver where the value ends, so line feeds inside it do no harm.
      // Lowest byte first: a value of 300 bytes (0x12c) is written as 2c 01 and six zero bytes.
      uint64_t length = value.size();
      for (int i = 0; i < 8; ++i) entry += static_cast<char>((length >> (8 * i)) & 0xff);
    }
    entry += value;
    entry += '\n';
  }
  return entry;
}

// ---- handles ------------------------------------------------------------------------------------

bool FailWith(uint32_t code, const std::string& text) {
  // The constant false lets callers set the error and leave in one return statement.
  bastrel::SetLastErrorText(code, text);
  return false;
}

bool RefuseRemote(const char* server) {
  if (bastrel::IsLocalComputer(server)) return false;
  FailWith(ERR_NOT_SUPPORTED, std::string("The event log of another computer (") + server +
                                  ") cannot be opened: the event log is the system journal of this computer only.");
  return true;
}

namespace {

std::string HostName() {
  // One byte less than the buffer is offered, so the name stays zero-terminated even when it is
  // cut.
  char host[256] = {};
  if (gethostname(host, sizeof host - 1) != 0) return {};
  return host;
}

std::string SocketPath() {
  // Looked up for each ReportEvent, so a changed variable also moves writers that are already
  // open. An empty value counts as unset.
  const char* moved = getenv(kSocketVariable);
  return moved != nullptr && *moved != '\0' ? moved : kDefaultSocket;
}

// The entry as one datagram, or, when the socket will not take one that
// large, as a sealed memory file whose descriptor goes alone.
bool SendEntry(int fd, const std::string& path, const std::string& entry) {
  // Zeroed first, which supplies the terminator after the copied path; a path that fills sun_path
  // would leave no room for it and is refused.
  sockaddr_un address{};
  address.sun_family = AF_UNIX;
  if (path.size() >= sizeof address.sun_path)
    return FailWith(bastrel::Win32FromErrno(ENAMETOOLONG), "The journal socket path is too long: " + path);
  memcpy(address.sun_path, path.data(), path.size());

  msghdr message{};
  message.msg_name = &address;
  message.msg_namelen = sizeof address;
  iovec part{const_cast<char*>(entry.data()), entry.size()};
  message.msg_iov = &part;
  message.msg_iovlen = 1;
  ssize_t sent = sendmsg(fd, &message, MSG_NOSIGNAL);
  // Saved at once, before another call can change errno.
  int err = sent < 0 ? errno : 0;

  if (err == EMSGSIZE || err == ENOBUFS) {
    const int memory = memfd_create("corvane-journal", MFD_CLOEXEC | MFD_ALLOW_SEALING);
    if (memory < 0) {
      err = errno;
    } else {
      size_t done = 0;
      // Clears the error of the first attempt; otherwise the sealing and the second send below
      // would be skipped.
      err = 0;
      while (done < entry.size()) {
        const ssize_t n = write(memory, entry.data() + done, entry.size() - done);
        if (n < 0 && errno == EINTR) continue;
        // A write that takes nothing counts as EIO, so the loop cannot spin for ever.
        if (n <= 0) {
          err = n < 0 ? errno : EIO;
          break;
        }
        done += static_cast<size_t>(n);
      }
      // journald only takes a file that can no longer change.
      if (err == 0 && fcntl(memory, F_ADD_SEALS, F_SEAL_SHRINK | F_SEAL_GROW | F_SEAL_WRITE | F_SEAL_SEAL) < 0)
        err = errno;
      if (err == 0) {
        // The union gives the byte buffer the alignment a cmsghdr needs.
        union {
          cmsghdr header;
          char space[CMSG_SPACE(sizeof(int))];
        } control{};
        // No data travels beside the descriptor. The destination set for the first attempt stays
        // in the message.
        message.msg_iov = nullptr;
        message.msg_iovlen = 0;
        message.msg_control = &control;
        message.msg_controllen = sizeof control.space;
        cmsghdr* header = CMSG_FIRSTHDR(&message);
        header->cmsg_level = SOL_SOCKET;
        header->cmsg_type = SCM_RIGHTS;
        header->cmsg_len = CMSG_LEN(sizeof(int));
        memcpy(CMSG_DATA(header), &memory, sizeof(int));
        sent = sendmsg(fd, &message, MSG_NOSIGNAL);
        err = sent < 0 ? errno : 0;
      }
      // Closes only our descriptor; one that was sent keeps the file alive for the receiver.
      close(memory);
    }
  }
  if (err == 0) return true;

  const std::string why = "The system journal does not take the record at " + path + ": " + strerror(err) + ".";
  // These errors mean that no journal listens at the path, so the caller gets one code for all of
  // them.
  if (err == ENOENT || err == ECONNREFUSED || err == ENOTDIR || err == ENOTSOCK)
    return FailWith(ERR_RPC_SERVER_UNAVAILABLE, why);
  return FailWith(bastrel::Win32FromErrno(err), why);
}

}  // namespace

void* RegisterEventSource(const char* server, const char* source) {
  if (RefuseRemote(server)) return nullptr;
  const int fd = socket(AF_UNIX, SOCK_DGRAM | SOCK_CLOEXEC, 0);
  if (fd < 0) {
    bastrel::SetLastErrorFromErrno(errno);
    return nullptr;
  }
  auto* writer = new Writer;
  writer->fd = fd;
  writer->source = source != nullptr ? source : "";
  writer->computer = HostName();
  // The cast to the base comes before the loss of type, because AsWriter converts the void pointer
  // back to exactly that base. Nothing has contacted the journal yet: a missing one shows only in
  // ReportEvent.
  return static_cast<bastrel::KernelObject*>(writer);
}

bool DeregisterEventSource(void* handle) {
  Writer* writer = AsWriter(handle);
  if (writer == nullptr) return FailWith(bastrel::Win32FromErrno(EBADF), "");
  delete writer;
  return true;
}

bool ReportEvent(void* handle, uint16_t type, uint16_t category, uint32_t eventId,
                 const std::vector<std::string>& strings) {
  Writer* writer = AsWriter(handle);
  if (writer == nullptr) return FailWith(bastrel::Win32FromErrno(EBADF), "");

  std::string message;
  for (const std::string& text : strings) {
    if (!message.empty()) message += '\n';
    message += text;
  }
  std::vector<std::pair<std::string, std::string>> fields = {
      {"MESSAGE", message},
      {"PRIORITY", std::to_string(PriorityOfType(type))},
      {"SYSLOG_IDENTIFIER", writer->source},
      {"CORVANE_EVENT_ID", std::to_string(eventId)},
      {"CORVANE_EVENT_TYPE", std::to_string(type)},
      {"CORVANE_EVENT_CATEGORY", std::to_string(category)},
      {"CORVANE_EVENT_SOURCE", writer->source},
      {"CORVANE_EVENT_COMPUTER", writer->computer},
      {"CORVANE_EVENT_LOG", "Application"},
  };
  // Empty strings get a field too, since RecordOfEntry stops at the first missing number.
  for (size_t i = 0; i < strings.size(); ++i)
    fields.emplace_back("CORVANE_EVENT_STRING_" + std::to_string(i + 1), strings[i]);
  return SendEntry(writer->fd, SocketPath(), NativeEntry(fields));
}

Writer::~Writer() {
  if (fd >= 0) close(fd);
}

Writer* AsWriter(void* handle) {
  // The dynamic cast turns a Reader's handle into null, so a handle of the wrong kind fails like a
  // null one.
  return handle != nullptr ? dynamic_cast<Writer*>(static_cast<bastrel::KernelObject*>(handle)) : nullptr;
}

}  // namespace eventlog
