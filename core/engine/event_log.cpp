#include "core/engine/event_log.h"

#include "platform/eventlog/event_log.h"
#include "system/last_error.h"
#include "system/system_error.h"

namespace {

void* Open(const std::string& server, const std::string& source, bool forWriting) {
  const char* machine = server.empty() ? nullptr : server.c_str();
  void* handle = forWriting ? eventlog::RegisterEventSource(machine, source.c_str())
                            : eventlog::OpenEventLog(machine, source.c_str());
  if (handle == nullptr) throw bastrel::SystemError();
  return handle;
}

// The fixed part of a record laid out as source, computer, strings, each
// with its NUL, then the length repeated at the end.
EventLogRecord FixedPart(const eventlog::EventRecord& from) {
  EventLogRecord record{};
  record.RecordNumber = from.recordNumber;
  record.TimeGenerated = from.timeGenerated;
  record.TimeWritten = from.timeWritten;
  record.EventID = from.eventId;
  record.EventType = from.eventType;
  record.NumStrings = static_cast<uint16_t>(from.strings.size() > 0xffff ? 0xffff : from.strings.size());
  record.EventCategory = from.eventCategory;
  uint64_t offset = sizeof(EventLogRecord) + from.source.size() + 1 + from.computer.size() + 1;
  record.UserSidOffset = static_cast<uint32_t>(offset);
  record.StringOffset = static_cast<uint32_t>(offset);
  for (const std::string& text : from.strings) offset += text.size() + 1;
  record.DataOffset = static_cast<uint32_t>(offset);
  record.Length = static_cast<uint32_t>((offset + 3) / 4 * 4 + 4);
  return record;
}

}  // namespace

EventLog::EventLog(const std::string& server, const std::string& source, bool forWriting)
    : handle_(Open(server, source, forWriting), forWriting) {}

void EventLog::LogHandle::close_handle(void* handle) {
  if (writer_) {
    eventlog::DeregisterEventSource(handle);
  } else {
    eventlog::CloseEventLog(handle);
  }
}

void EventLog::Report(uint16_t type, const std::string& text, uint32_t eventId) {
  if (!eventlog::ReportEvent(handle_, type, 0, eventId, {text})) throw bastrel::SystemError();
}

void EventLog::ReadRecords(std::vector<EventLogRecord>& records, std::vector<std::string>& sourceNames,
                           std::vector<std::string>& strings) {
  EventLogRecord record;
  std::string source;
  std::string string;
  while (ReadRecord(record, source, string)) {
    records.push_back(record);
    sourceNames.push_back(std::move(source));
    strings.push_back(std::move(string));
  }
}

bool EventLog::ReadRecord(EventLogRecord& record, std::string& sourceName, std::string& string) {
  eventlog::EventRecord read;
  if (!eventlog::ReadEventLog(handle_, read)) {
    if (bastrel::GetLastError() != eventlog::ERR_HANDLE_EOF) throw bastrel::SystemError();
    return false;
  }
  record = FixedPart(read);
  sourceName = std::move(read.source);
  string = read.strings.empty() ? std::string() : std::move(read.strings.front());
  return true;
}

void EventLog::SeekTime(uint32_t seconds) {
  if (!eventlog::SeekEventLog(handle_, seconds)) throw bastrel::SystemError();
}
