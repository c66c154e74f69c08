// The calling thread's last error and how system error numbers are told.
//
// Codes that users see are Win32-numbered: our layers translate errno through
// one table (last_error.cpp) and SystemError takes its text from our own
// text table. An errno value without a Win32 counterpart keeps its number,
// and the error that carries it keeps strerror's text.
#pragma once

#include <cstdint>
#include <string>

namespace bastrel {

uint32_t GetLastError();
void SetLastError(uint32_t code);
// Sets the last error from errno; returns the Win32 number it was given.
uint32_t SetLastErrorFromErrno(int err);
// The strerror text of the last error when it came from an errno value that
// has no Win32 counterpart; empty otherwise.
std::string LastErrnoText();
// Sets the last error with a text of the layer's own that says more than the
// code's system text (the next SystemError() carries it); an empty text
// leaves the system text.
void SetLastErrorText(uint32_t code, const std::string& text);

// The Win32 number for an errno value (file and process calls), or the errno
// value itself when there is none.
uint32_t Win32FromErrno(int err);
// The Winsock number for an errno value of a socket call, or the errno value
// itself when there is none.
uint32_t WinsockFromErrno(int err);
// The system text of a Win32 or Winsock code; false when the table has none.
bool Win32Text(uint32_t code, std::string& text);

// Win32 numbers that the system's own code names.
enum : uint32_t {
  ERR_SUCCESS = 0,
  ERR_FILE_NOT_FOUND = 2,
  ERR_PATH_NOT_FOUND = 3,
  ERR_ACCESS_DENIED = 5,
  ERR_INVALID_HANDLE = 6,
  ERR_NOT_ENOUGH_MEMORY = 8,
  ERR_INVALID_DATA = 13,
  ERR_OUTOFMEMORY = 14,
  ERR_INVALID_DRIVE = 15,
  ERR_NOT_READY = 21,
  ERR_NOT_SUPPORTED = 50,
  ERR_BAD_NETPATH = 53,
  ERR_FILE_EXISTS = 80,
  ERR_INVALID_PARAMETER = 87,
  ERR_BROKEN_PIPE = 109,
  ERR_DISK_FULL = 112,
  ERR_INSUFFICIENT_BUFFER = 122,
  ERR_MOD_NOT_FOUND = 126,
  ERR_PROC_NOT_FOUND = 127,
  ERR_DIR_NOT_EMPTY = 145,
  ERR_BUSY = 170,
  ERR_ALREADY_EXISTS = 183,
  ERR_FILENAME_EXCED_RANGE = 206,
  ERR_MORE_DATA = 234,
  ERR_NO_MORE_ITEMS = 259,
  ERR_DIRECTORY = 267,
  ERR_BADDB = 1009,
  ERR_BADKEY = 1010,
  ERR_CANTOPEN = 1011,
  ERR_CANTREAD = 1012,
  ERR_CANTWRITE = 1013,
  ERR_KEY_DELETED = 1018,
  ERR_CANCELLED = 1223,
  ERR_PRIVILEGE_NOT_HELD = 1314,
  ERR_LOGON_FAILURE = 1326,
  ERR_ACCOUNT_RESTRICTION = 1327,
  ERR_PASSWORD_EXPIRED = 1330,
  ERR_INTERNAL_ERROR = 1359,
  ERR_TIMEOUT = 1460,
  ERR_ACCOUNT_EXPIRED = 1793,
  ERR_RESOURCE_TYPE_NOT_FOUND = 1813,
  ERR_RESOURCE_NAME_NOT_FOUND = 1814,
  ERR_PASSWORD_MUST_CHANGE = 1907,
};

}  // namespace bastrel
