// A computer's event log, opened to write records (as one event source) or
// to read them. Copies share one handle; the last copy to go closes it.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "system/handle.h"

// The fixed part of a record as readers of the log know it: 56 bytes,
// fourteen 32-bit words. Offsets and lengths are those of the record's
// variable part (source, computer, strings, each with its NUL).
struct EventLogRecord {
  uint32_t Length;
  uint32_t Reserved;
  uint32_t RecordNumber;
  uint32_t TimeGenerated;  // seconds since 1970
  uint32_t TimeWritten;
  uint32_t EventID;
  uint16_t EventType;
  uint16_t NumStrings;
  uint16_t EventCategory;
  uint16_t ReservedFlags;
  uint32_t ClosingRecordNumber;
  uint32_t StringOffset;
  uint32_t UserSidLength;
  uint32_t UserSidOffset;
  uint32_t DataLength;
  uint32_t DataOffset;
};
static_assert(sizeof(EventLogRecord) == 56);

class EventLog {
 public:
  // forWriting: registers `source` as an event source on `server`;
  // otherwise opens the log named `source` ("Application", ...). An empty
  // server is this computer. Throws bastrel::SystemError when it cannot.
  EventLog(const std::string& server, const std::string& source, bool forWriting);

  // One record of the type with category 0, the event id and the text as
  // its one string. Throws bastrel::SystemError.
  void Report(uint16_t type, const std::string& text, uint32_t eventId);

  // Appends every record, oldest first: its fixed part, its source and its
  // first string (empty when it has none). Throws bastrel::SystemError;
  // what was appended before stays.
  void ReadRecords(std::vector<EventLogRecord>& records, std::vector<std::string>& sourceNames,
                   std::vector<std::string>& strings);
  // One record at a time, as ReadRecords gives each; false after the last.
  // Throws bastrel::SystemError.
  bool ReadRecord(EventLogRecord& record, std::string& sourceName, std::string& string);
  // Reading goes on from the first record logged at or after the time
  // (seconds since 1970): no record generated then or later is passed over.
  // Throws bastrel::SystemError.
  void SeekTime(uint32_t seconds);

 private:
  class LogHandle : public bastrel::IHandler {
   public:
    LogHandle(void* handle, bool writer) : bastrel::IHandler(handle), writer_(writer) {}
    LogHandle(const LogHandle& other) = default;
    ~LogHandle() override { ReleaseForDestruction(); }
    LogHandle& operator=(const LogHandle& other) {
      bastrel::IHandler::operator=(other);
      writer_ = other.writer_;
      return *this;
    }

   protected:
    void close_handle(void* handle) override;

   private:
    bool writer_;
  };

  LogHandle handle_;
};
