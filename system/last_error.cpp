/*
 * Records a thread's latest error as a pair, a number and an optional text, and turns errno values
 * into numbers that have a fixed message. The three setters write both halves together, so a text
 * left by one failure cannot be read with the number of the next. Errno values pass through one of
 * two tables, one for file and process calls and one for sockets, because the same errno has a
 * different number in each. The two plain converters leave the recorded error alone, so their
 * result has to be passed to a setter if it is to be remembered. Messages are looked up by number
 * alone, separately from the thread's state.
 */
#include "last_error.h"

#include <cerrno>
#include <cstring>
#include <unordered_map>

namespace bastrel {

namespace {

// One copy per thread, so a failure on one thread does not disturb another. It also means the
// error has to be read on the thread where it was set, before a later setter call there replaces
// it.
thread_local uint32_t t_lastError = 0;
// Tells apart numbers that mean two things. EIO is 5 on Linux and has no entry in kFileErrors, so
// it is recorded as 5, the same number EACCES maps to; this text then says what really happened.
// Empty means the number speaks for itself.
thread_local std::string t_lastErrnoText;

// One row of the message table. The text points to a string literal, which lives as long as the
// program, so the lookup map can hold the pointer without copying.
struct CodeText {
  uint32_t code;
  const char* text;
};

// The texts users know for these codes.
const CodeText kTexts[] = {
    {2, "The system cannot find the file specified."},
    {3, "The system cannot find the path specified."},
    {4, "The system cannot open the file."},
    {5, "Access is denied."},
    {6, "The handle is invalid."},
    {8, "Not enough storage is available to process this command."},
    {13, "The data is invalid."},
    {14, "Not enough storage is available to complete this operation."},
    {15, "The system cannot find the drive specified."},
    {19, "The media is write protected."},
    {21, "The device is not ready."},
    {24, "The program issued a command but the command length is incorrect."},
    {32, "The process cannot access the file because it is being used by another process."},
    {50, "The request is not supported."},
    {53, "The network path was not found."},
    {80, "The file exists."},
    {87, "The parameter is incorrect."},
    {109, "The pipe has been ended."},
    {112, "There is not enough space on the disk."},
    {122, "The data area passed to a system call is too small."},
    {123, "The filename, directory name, or volume label syntax is incorrect."},
    {126, "The specified module could not be found."},
    {127, "The specified procedure could not be found."},
    {145, "The directory is not empty."},
    {161, "The specified path is invalid."},
    {170, "The requested resource is in use."},
    {183, "Cannot create a file when that file already exists."},
    {206, "The filename or extension is too long."},
    {234, "More data is available."},
    {259, "No more data is available."},
    {267, "The directory name is invalid."},
    {1008, "An attempt was made to reference a token that does not exist."},
    {1009, "The configuration registry database is corrupt."},
    {1010, "The configuration registry key is invalid."},
    {1011, "The configuration registry key could not be opened."},
    {1012, "The configuration registry key could not be read."},
    {1013, "The configuration registry key could not be written."},
    {1018, "Illegal operation attempted on a registry key that has been marked for deletion."},
    {1051, "A stop control has been sent to a service that other running services are dependent on."},
    {1052, "The requested control is not valid for this service."},
    {1053, "The service did not respond to the start or control request in a timely fashion."},
    {1056, "An instance of the service is already running."},
    {1058,
     "The service cannot be started, either because it is disabled or because it has no enabled devices "
     "associated with it."},
    {1060, "The specified service does not exist as an installed service."},
    {1061, "The service cannot accept control messages at this time."},
    {1062, "The service has not been started."},
    {1065, "The database specified does not exist."},
    {1066, "The service has returned a service-specific error code."},
    {1067, "The process terminated unexpectedly."},
    {1072, "The specified service has been marked for deletion."},
    {1073, "The specified service already exists."},
    {1223, "The operation was canceled by the user."},
    {1314, "A required privilege is not held by the client."},
    {1326, "Logon failure: unknown user name or bad password."},
    {1327,
     "Logon failure: user account restriction.  Possible reasons are blank passwords not allowed, logon hour "
     "restrictions, or a policy restriction has been enforced."},
    {1330, "Logon failure: the specified account password has expired."},
    {1359, "An internal error occurred."},
    {1460, "This operation returned because the timeout period expired."},
    {1722, "The RPC server is unavailable."},
    {1793, "Logon failure: user account has expired."},
    {1813, "The specified resource type cannot be found in the image file."},
    {1814, "The specified resource name cannot be found in the image file."},
    {1907, "The user's password must be changed before logging on the first time."},
    {10004, "A blocking operation was interrupted by a call to WSACancelBlockingCall."},
    {10009, "The file handle supplied is not valid."},
    {10013, "An attempt was made to access a socket in a way forbidden by its access permissions."},
    {10014, "The system detected an invalid pointer address in attempting to use a pointer argument in a call."},
    {10022, "An invalid argument was supplied."},
    {10024, "Too many open sockets."},
    {10035, "A non-blocking socket operation could not be completed immediately."},
    {10036, "A blocking operation is currently executing."},
    {10037, "An operation was attempted on a non-blocking socket that already had an operation in progress."},
    {10038, "An operation was attempted on something that is not a socket."},
    {10040,
     "A message sent on a datagram socket was larger than the internal message buffer or some other network "
     "limit, or the buffer used to receive a datagram into was smaller than the datagram itself."},
    {10043, "The requested protocol has not been configured into the system, or no implementation for it exists."},
    {10047, "An address incompatible with the requested protocol was used."},
    {10048, "Only one usage of each socket address (protocol/network address/port) is normally permitted."},
    {10049, "The requested address is not valid in its context."},
    {10050, "A socket operation encountered a dead network."},
    {10051, "A socket operation was attempted to an unreachable network."},
    {10052,
     "The connection has been broken due to keep-alive activity detecting a failure while the operation was "
     "in progress."},
    {10053, "An established connection was aborted by the software in your host machine."},
    {10054, "An existing connection was forcibly closed by the remote host."},
    {10055,
     "An operation on a socket could not be performed because the system lacked sufficient buffer space or "
     "because a queue was full."},
    {10056, "A connect request was made on an already connected socket."},
    {10057,
     "A request to send or receive data was disallowed because the socket is not connected and (when sending "
     "on a datagram socket using a sendto call) no address was supplied."},
    {10058,
     "A request to send or receive data was disallowed because the socket had already been shut down in that "
     "direction with a previous shutdown call."},
    {10060,
     "A connection attempt failed because the connected party did not properly respond after a period of "
     "time, or established connection failed because connected host has failed to respond."},
    {10061, "No connection could be made because the target machine actively refused it."},
    {10064, "A socket operation failed because the destination host was down."},
    {10065, "A socket operation was attempted to an unreachable host."},
    {10093, "Either the application has not called WSAStartup, or WSAStartup failed."},
    {11001, "No such host is known."},
    {11002,
     "This is usually a temporary error during hostname resolution and means that the local server did not "
     "receive a response from an authoritative server."},
    {11003, "A non-recoverable error occurred during a database lookup."},
    {11004, "The requested name is valid, but no data of the requested type was found."},
    // Result codes of the compound-file classes.
    {0x80004003, "Invalid pointer"},
    {0x80030001, "Unable to perform requested operation."},
    {0x80030002, "The element could not be found."},
    {0x80030005, "Access Denied."},
    {0x80030008, "There is insufficient memory available to complete operation."},
    {0x80030009, "Invalid pointer error."},
    {0x8003001D, "A disk error occurred during a write operation."},
    {0x80030050, "An element of that name already exists."},
    {0x80030070, "There is insufficient disk space to complete operation."},
    {0x800300FB, "The file is not a valid compound file."},
    {0x800300FC, "The name is not valid."},
    {0x800300FF, "Invalid flag error."},
    {0x80030101, "The file was changed by someone else since it was opened."},
    {0x80030102, "The object has been invalidated by a subsequent revert operation."},
    {0x80030109, "The compound file is damaged."},
};

// One translation step from an errno value to the number shown for it. Several errno values may
// share a code, so a table cannot be read backwards.
struct Mapping {
  int err;
  uint32_t code;
};

// For file and process calls. EACCES and EPERM both become 5, ENOSPC and EDQUOT both become 112.
// Each code used here also has a row in kTexts; a new mapping needs one too, or Win32Text will
// answer false for it.
const Mapping kFileErrors[] = {
    {ENOENT, 2},   {ENOTDIR, 3},      {EACCES, 5},         {EPERM, 5},       {EBADF, 6},   {ENOMEM, 8},
    {EROFS, 19},   {ETXTBSY, 32},     {ENOTSUP, 50},       {EEXIST, 183},    {EINVAL, 87}, {EPIPE, 109},
    {ENOSPC, 112}, {EDQUOT, 112},     {ENAMETOOLONG, 206}, {ENOTEMPTY, 145}, {EBUSY, 170}, {EISDIR, 267},
    {ELOOP, 161},  {ETIMEDOUT, 1460}, {ECANCELED, 1223},
};

// For socket calls, kept apart because shared errno values differ: EINVAL is 87 for a file but
// 10022 here, ETIMEDOUT 1460 but 10060. EPIPE counts as a reset connection (10054), not as the
// ended pipe (109) of the other table. On Linux EWOULDBLOCK equals EAGAIN, so that one row covers
// both. These codes all have their row in kTexts as well.
const Mapping kSocketErrors[] = {
    {EINTR, 10004},         {EBADF, 10009},     {EACCES, 10013},          {EPERM, 10013},        {EFAULT, 10014},
    {EINVAL, 10022},        {EMFILE, 10024},    {EWOULDBLOCK, 10035},     {EINPROGRESS, 10036},  {EALREADY, 10037},
    {ENOTSOCK, 10038},      {EMSGSIZE, 10040},  {EPROTONOSUPPORT, 10043}, {EAFNOSUPPORT, 10047}, {EADDRINUSE, 10048},
    {EADDRNOTAVAIL, 10049}, {ENETDOWN, 10050},  {ENETUNREACH, 10051},     {ENETRESET, 10052},    {ECONNABORTED, 10053},
    {ECONNRESET, 10054},    {EPIPE, 10054},     {ENOBUFS, 10055},         {EISCONN, 10056},      {ENOTCONN, 10057},
    {ESHUTDOWN, 10058},     {ETIMEDOUT, 10060}, {ECONNREFUSED, 10061},    {EHOSTDOWN, 10064},    {EHOSTUNREACH, 10065},
};

// Takes the table as an array reference so that its length N is deduced and a table can grow
// without a count to update. The result alone does not show whether a row matched, since an
// unmapped value comes back as itself; found carries that answer and is set on both paths.
template <size_t N>
uint32_t Lookup(const Mapping (&table)[N], int err, bool& found) {
  // A linear scan in which the first matching row wins, so a second row for the same errno would
  // have no effect.
  for (const Mapping& m : table)
    if (m.err == err) {
      found = true;
      return m.code;
    }
  found = false;
  // The cast keeps positive values unchanged; a negative one would wrap to a large unsigned
  // number.
  return static_cast<uint32_t>(err);
}

}  // namespace

uint32_t GetLastError() { return t_lastError; }

// Clearing the text is part of setting the code: otherwise the strerror text of an earlier
// unmapped errno would be told for this new, unrelated error.
void SetLastError(uint32_t code) {
  t_lastError = code;
  t_lastErrnoText.clear();
}

// Uses the file table, so a socket failure should go through WinsockFromErrno and SetLastError
// instead. ENOENT records 2 and no text; EIO records 5 with strerror's text.
uint32_t SetLastErrorFromErrno(int err) {
  bool found = false;
  uint32_t code = Lookup(kFileErrors, err, found);
  t_lastError = code;
  if (found) {
    t_lastErrnoText.clear();
  } else {
    char buf[256];
    // This relies on the GNU strerror_r, which returns the message and may leave buf unused, so
    // the returned pointer is what has to be copied.
    t_lastErrnoText = strerror_r(err, buf, sizeof buf);
  }
  return code;
}

// Returns a copy, which stays valid after the next setter call, and reading does not clear it. A
// text given to SetLastErrorText comes back here too.
std::string LastErrnoText() { return t_lastErrnoText; }

// With an empty text the state ends up the same as after SetLastError.
void SetLastErrorText(uint32_t code, const std::string& text) {
  t_lastError = code;
  t_lastErrnoText = text;
}

// The found flag is dropped, so a caller that must know whether the errno was mapped cannot learn
// it from here.
uint32_t Win32FromErrno(int err) {
  bool found = false;
  return Lookup(kFileErrors, err, found);
}

// ECONNREFUSED gives 10061. EOPNOTSUPP, 95 on Linux, has no row and stays 95, for which Win32Text
// has no message.
uint32_t WinsockFromErrno(int err) {
  bool found = false;
  return Lookup(kSocketErrors, err, found);
}

// When the code is unknown, text keeps what the caller had in it. Code 0 has no row, so success
// also answers false.
bool Win32Text(uint32_t code, std::string& text) {
  // Built on the first call by a lambda run in place, which lets the map be const. The language
  // makes this initialization happen once even when threads arrive together, and later lookups
  // only read, so no lock is needed.
  static const std::unordered_map<uint32_t, const char*> table = [] {
    std::unordered_map<uint32_t, const char*> m;
    // emplace keeps an existing entry, so if a code were listed twice the earlier row would win.
    for (const CodeText& t : kTexts) m.emplace(t.code, t.text);
    return m;
  }();
  auto it = table.find(code);
  if (it == table.end()) return false;
  text = it->second;
  return true;
}

}  // namespace bastrel
