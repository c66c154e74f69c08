// The reading half of the event log: the journal's entries, oldest first,
// those of one log only.
#include <sys/stat.h>
#include <systemd/sd-journal.h>

#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <limits>
#include <optional>

#include "platform/eventlog/event_log.h"
#include "platform/eventlog/event_log_handles.h"
#include "system/last_error.h"

namespace eventlog {

namespace {

// Takes a positive errno value; sd-journal returns negative ones, so callers pass -r.
bool FailFromErrno(int err, const std::string& what) {
  return FailWith(bastrel::Win32FromErrno(err), what + ": " + strerror(err) + ".");
}

// The value of a field of the current entry, or none.
std::optional<std::string> Field(sd_journal* journal, const char* name) {
  const void* data = nullptr;
  size_t length = 0;
  if (sd_journal_get_data(journal, name, &data, &length) < 0) return std::nullopt;
  // The data comes with its name in front and has no terminator, so the length decides:
  // "MESSAGE=hi" is 10 bytes, the prefix 8, and "hi" remains. The result is a copy that outlives
  // the move to the next entry.
  const size_t prefix = strlen(name) + 1;  // "NAME="
  if (length < prefix) return std::string();
  return std::string(static_cast<const char*>(data) + prefix, length - prefix);
}

std::string FieldOr(const EntryFields& fields, const char* name, const std::string& fallback = {}) {
  std::optional<std::string> value = fields(name);
  return value ? *value : fallback;
}

// A decimal field, or the fallback when missing or not a number in range.
template <class T>
T NumberField(const EntryFields& fields, const char* name, T fallback) {
  std::optional<std::string> value = fields(name);
  if (!value || value->empty()) return fallback;
  char* end = nullptr;
  // strtoull reports overflow only through errno, so an old value must not linger. It would also
  // accept "-1" and wrap it to a huge number, hence the test for a minus sign below. For a 16-bit
  // field "70000" is out of range and gives the fallback.
  errno = 0;
  const unsigned long long number = strtoull(value->c_str(), &end, 10);
  if (errno != 0 || *end != '\0' || value->front() == '-' || number > std::numeric_limits<T>::max()) return fallback;
  return static_cast<T>(number);
}

// Fractions are dropped and times past the 32-bit range stick at its maximum instead of wrapping:
// 1700000000900000 gives 1700000000.
uint32_t Seconds(uint64_t microseconds) {
  const uint64_t seconds = microseconds / 1000000;
  return seconds > std::numeric_limits<uint32_t>::max() ? std::numeric_limits<uint32_t>::max()
                                                        : static_cast<uint32_t>(seconds);
}

// The entry's sequence number, from its cursor.
std::optional<uint32_t> SequenceNumber(sd_journal* journal) {
  char* cursor = nullptr;
  if (sd_journal_get_cursor(journal, &cursor) < 0 || cursor == nullptr) return std::nullopt;
  std::optional<uint32_t> number = SequenceOfCursor(cursor);
  // The cursor string is allocated for the caller, who must free it.
  free(cursor);
  return number;
}

}  // namespace

// For "s=ab;i=1f;b=cd" the result is 31. The semicolon belongs to the search text so that a longer
// key ending in "i" does not match. No hex digit after the key gives none, and only the low 32
// bits of a larger number are kept.
std::optional<uint32_t> SequenceOfCursor(const char* cursor) {
  const char* at = strstr(cursor, ";i=");
  if (at == nullptr && strncmp(cursor, "i=", 2) == 0) at = cursor - 1;
  if (at == nullptr) return std::nullopt;
  char* end = nullptr;
  const unsigned long long value = strtoull(at + 3, &end, 16);
  if (end == at + 3) return std::nullopt;
  return static_cast<uint32_t>(value);
}

bool EntryInLog(const EntryFields& fields, const std::string& log) {
  return LogOfEntry(FieldOr(fields, "CORVANE_EVENT_LOG"), FieldOr(fields, "_TRANSPORT"),
                    NumberField<int>(fields, "SYSLOG_FACILITY", -1), FieldOr(fields, "_PID")) == log;
}

EventRecord RecordOfEntry(const EntryFields& fields, uint64_t written, uint32_t recordNumber) {
  EventRecord record;
  record.recordNumber = recordNumber;
  record.timeWritten = Seconds(written);
  // Without a usable source time the record counts as generated when the journal received it.
  record.timeGenerated = Seconds(NumberField<uint64_t>(fields, "_SOURCE_REALTIME_TIMESTAMP", written));
  record.eventId = NumberField<uint32_t>(fields, "CORVANE_EVENT_ID", 0);
  const std::optional<std::string> type = fields("CORVANE_EVENT_TYPE");
  // PRIORITY counts only when the type field is missing. A type field that is present but
  // unreadable gives information, whatever the priority says.
  record.eventType = type ? NumberField<uint16_t>(fields, "CORVANE_EVENT_TYPE", EVENTLOG_INFORMATION_TYPE)
                          : TypeOfPriority(NumberField<int>(fields, "PRIORITY", 6));
  record.eventCategory = NumberField<uint16_t>(fields, "CORVANE_EVENT_CATEGORY", 0);
  // The first field that exists wins, even when its value is empty.
  record.source =
      FieldOr(fields, "CORVANE_EVENT_SOURCE", FieldOr(fields, "SYSLOG_IDENTIFIER", FieldOr(fields, "_COMM")));
  record.computer = FieldOr(fields, "CORVANE_EVENT_COMPUTER", FieldOr(fields, "_HOSTNAME"));
  // The first gap ends the list: with strings 1 and 3 but no 2, only the first is read.
  for (int i = 1;; ++i) {
    std::optional<std::string> text = fields(("CORVANE_EVENT_STRING_" + std::to_string(i)).c_str());
    if (!text) break;
    record.strings.push_back(std::move(*text));
  }
  // Other programs' entries: the message is the one string.
  if (record.strings.empty() && !fields("CORVANE_EVENT_ID")) {
    // ReportEvent writes an empty MESSAGE for an event without strings. The test for the event id
    // keeps such a record's list empty instead of giving it one empty string.
    std::optional<std::string> message = fields("MESSAGE");
    if (message) record.strings.push_back(std::move(*message));
  }
  return record;
}

Reader::~Reader() {
  if (journal != nullptr) sd_journal_close(journal);
}

Reader* AsReader(void* handle) {
  return handle != nullptr ? dynamic_cast<Reader*>(static_cast<bastrel::KernelObject*>(handle)) : nullptr;
}

void* OpenEventLog(const char* server, const char* logName) {
  if (RefuseRemote(server)) return nullptr;

  sd_journal* journal = nullptr;
  const char* moved = getenv(kDirectoryVariable);
  int r;
  std::string where = "the system journal";
  if (moved != nullptr && *moved != '\0') {
    where = moved;
    struct stat info {};
    // A path that cannot be examined goes to the directory call, whose failure then gives the
    // error.
    if (stat(moved, &info) == 0 && S_ISREG(info.st_mode)) {
      const char* files[] = {moved, nullptr};
      r = sd_journal_open_files(&journal, files, 0);
    } else {
      r = sd_journal_open_directory(&journal, moved, 0);
    }
  } else {
    r = sd_journal_open(&journal, SD_JOURNAL_LOCAL_ONLY);
  }
  if (r < 0) {
    FailFromErrno(-r, "Cannot open the journal at " + where);
    return nullptr;
  }
  // Whole values, however long.
  sd_journal_set_data_threshold(journal, 0);
  // Stands before the first entry, so the first sd_journal_next in ReadEventLog lands on the
  // oldest one.
  r = sd_journal_seek_head(journal);
  if (r < 0) {
    // No Reader owns the journal yet, so it has to be closed by hand here.
    sd_journal_close(journal);
    FailFromErrno(-r, "Cannot read the journal at " + where);
    return nullptr;
  }

  auto* reader = new Reader;
  // From here on the Reader's destructor closes the journal.
  reader->journal = journal;
  reader->log = CanonicalLogName(logName != nullptr ? logName : "");
  return static_cast<bastrel::KernelObject*>(reader);
}

bool ReadEventLog(void* handle, EventRecord& record) {
  Reader* reader = AsReader(handle);
  if (reader == nullptr) return FailWith(bastrel::Win32FromErrno(EBADF), "");
  sd_journal* journal = reader->journal;

  for (;;) {
    const int r = sd_journal_next(journal);
    if (r < 0) return FailFromErrno(-r, "Cannot read the journal");
    if (r == 0) return FailWith(ERR_HANDLE_EOF, "");
    // Counts entries of other logs as well, so fallback numbers within one log rise but may have
    // gaps. A seek does not reset it.
    ++reader->ordinal;
    // Reads whatever entry the journal stands on, so it must be used before the next step of the
    // loop.
    const EntryFields fields = [journal](const char* name) { return Field(journal, name); };
    if (!EntryInLog(fields, reader->log)) continue;

    // Stays 0, and with it the record's written time, if the journal cannot tell the time.
    uint64_t written = 0;
    sd_journal_get_realtime_usec(journal, &written);
    record = RecordOfEntry(fields, written, SequenceNumber(journal).value_or(reader->ordinal));
    return true;
  }
}

bool SeekEventLog(void* handle, uint32_t seconds) {
  Reader* reader = AsReader(handle);
  if (reader == nullptr) return FailWith(bastrel::Win32FromErrno(EBADF), "");
  // Widened before multiplying, as a present-day time in microseconds does not fit 32 bits. A time
  // after the last entry is no error here; the next read then reports the end.
  const int r = sd_journal_seek_realtime_usec(reader->journal, static_cast<uint64_t>(seconds) * 1000000);
  if (r < 0) return FailFromErrno(-r, "Cannot seek in the journal");
  return true;
}

bool CloseEventLog(void* handle) {
  Reader* reader = AsReader(handle);
  if (reader == nullptr) return FailWith(bastrel::Win32FromErrno(EBADF), "");
  delete reader;
  return true;
}

}  // namespace eventlog
