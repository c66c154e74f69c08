// The event log on the systemd journal.
//
// A record is one journal entry: MESSAGE, PRIORITY and SYSLOG_IDENTIFIER as
// every journal reader knows them, and the event's own fields beside them
// (CORVANE_EVENT_ID, _TYPE, _CATEGORY, _SOURCE, _COMPUTER, _LOG and
// CORVANE_EVENT_STRING_1.._n). Writers send entries with the journal's
// native protocol to its socket (CORVANE_JOURNAL_SOCKET moves it); readers
// go through sd-journal over the system journal, or over the journal files
// of the directory (or the one file) that CORVANE_JOURNAL_DIR names.
//
// The three logs are views of the one journal: "Security" holds the
// authentication and audit entries, "System" the kernel's and the service
// manager's, "Application" everything else; an entry that names its log
// (CORVANE_EVENT_LOG) is in that one. Another log name reads "Application".
//
// Only this computer's journal exists here: any other computer name fails.
// Calls fail the Win32 way: a null handle or false, with the reason in the
// thread's last error (system/last_error.h). Each handle belongs to one
// thread at a time.
#pragma once

#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <vector>

namespace eventlog {

// Event types.
enum : uint16_t {
  EVENTLOG_SUCCESS = 0,
  EVENTLOG_ERROR_TYPE = 1,
  EVENTLOG_WARNING_TYPE = 2,
  EVENTLOG_INFORMATION_TYPE = 4,
  EVENTLOG_AUDIT_SUCCESS = 8,
  EVENTLOG_AUDIT_FAILURE = 16,
};

// What the calls leave in the last error besides the errno-numbered ones.
enum : uint32_t {
  ERR_HANDLE_EOF = 38,                // no more records
  ERR_NOT_SUPPORTED = 50,             // another computer's log
  ERR_RPC_SERVER_UNAVAILABLE = 1722,  // no journal answers on the socket
};

inline constexpr const char* kSocketVariable = "CORVANE_JOURNAL_SOCKET";
inline constexpr const char* kDirectoryVariable = "CORVANE_JOURNAL_DIR";
inline constexpr const char* kDefaultSocket = "/run/systemd/journal/socket";

// One record as a reader sees it. Times are seconds since 1970.
struct EventRecord {
  uint32_t recordNumber = 0;
  uint32_t timeGenerated = 0;
  uint32_t timeWritten = 0;
  uint32_t eventId = 0;
  uint16_t eventType = 0;
  uint16_t eventCategory = 0;
  std::string source;
  std::string computer;
  std::vector<std::string> strings;
};

// Writing. `server` null or naming this computer; `source` becomes the
// entries' SYSLOG_IDENTIFIER.
void* RegisterEventSource(const char* server, const char* source);
bool DeregisterEventSource(void* handle);
// One entry in the "Application" log. Entries too large for one datagram go
// through a sealed memory file, as journald takes them.
bool ReportEvent(void* handle, uint16_t type, uint16_t category, uint32_t eventId,
                 const std::vector<std::string>& strings);

// Reading, oldest record first.
void* OpenEventLog(const char* server, const char* logName);
// The next record; false with ERR_HANDLE_EOF after the last one.
bool ReadEventLog(void* handle, EventRecord& record);
// Moves a reader to the first record the journal received at or after the
// time (seconds since 1970); reading goes on from there, oldest first. A
// record is generated before the journal receives it, so none generated in
// that second or later is passed over.
bool SeekEventLog(void* handle, uint32_t seconds);
bool CloseEventLog(void* handle);

// ---- the mapping, open to tests ----

// The journal PRIORITY an event type is written with, and the type an entry
// without CORVANE_EVENT_TYPE is read as.
int PriorityOfType(uint16_t type);
uint16_t TypeOfPriority(int priority);

// The canonical name of the log a name asks for ("Application", "System" or
// "Security"; another name gives "Application").
std::string CanonicalLogName(const std::string& name);

// The log of an entry from its fields (empty when it lacks one; facility -1).
std::string LogOfEntry(const std::string& ownLog, const std::string& transport, int facility, const std::string& pid);

// One journal entry's fields: the value of the field NAME, or none.
using EntryFields = std::function<std::optional<std::string>(const char* name)>;

// Whether the entry is in the log (a canonical name).
bool EntryInLog(const EntryFields& fields, const std::string& log);
// The record a reader gives for the entry; written is the entry's journal
// time in microseconds since 1970.
EventRecord RecordOfEntry(const EntryFields& fields, uint64_t written, uint32_t recordNumber);
// The sequence number in a journal cursor ("...;i=<hex>;..."), or none.
std::optional<uint32_t> SequenceOfCursor(const char* cursor);

// An entry in the native protocol: NAME=value lines, or the binary form
// (NAME, LF, 64-bit little-endian length, value, LF) for values with a LF.
std::string NativeEntry(const std::vector<std::pair<std::string, std::string>>& fields);

}  // namespace eventlog
