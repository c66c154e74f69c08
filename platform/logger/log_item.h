// One logged event as a logger receives it.
#pragma once

#include <chrono>
#include <cstdint>

#include "platform/logger/stdl_string.h"
#include "system/error.h"

namespace Logger {

// "Success", "Info", "Warning", "Error", "Fatal"; "" for any other value.
const char* SeverityText(std_error::ERRORSEVERITY severity);

class LogItem {
 public:
  using Clock = std::chrono::system_clock;

  // Stamped with the current time.
  LogItem(char type, const stdl::string& category, std_error::ERRORSEVERITY severity, int32_t code,
          const stdl::string& message, int32_t extra, uint32_t id);
  LogItem(char type, const stdl::string& category, std_error::ERRORSEVERITY severity, int32_t code,
          const stdl::string& message, int32_t extra, uint32_t id, Clock::time_point time);
  LogItem(const LogItem&) = default;
  LogItem& operator=(const LogItem&) = default;
  LogItem(LogItem&&) = default;
  LogItem& operator=(LogItem&&) = default;
  virtual ~LogItem() = default;

  char Type() const { return type_; }
  const stdl::string& Category() const { return category_; }
  std_error::ERRORSEVERITY Severity() const { return severity_; }
  int Code() const { return code_; }
  const stdl::string& Message() const { return message_; }
  int32_t Extra() const { return extra_; }
  // The item the event concerns; 0 (or 0xFFFFFFFF from the service) for none.
  unsigned Id() const { return id_; }
  Clock::time_point Time() const { return time_; }

  // The event's local time through strftime in the C locale, whatever the
  // process locale is, so files read the same on every machine.
  stdl::string TimeAsString(const char* format) const;

  // What a host's logger knows about the event's source (the check's address,
  // description and place in the tree).
  void SetSourceName(const stdl::string& name) { sourceName_ = name; }
  void SetSourceDescription(const stdl::string& description) { sourceDescription_ = description; }
  void SetSourcePath(const stdl::string& path) { sourcePath_ = path; }
  const stdl::string& GetSourceName() const { return sourceName_; }
  const stdl::string& GetSourceDescription() const { return sourceDescription_; }
  const stdl::string& GetSourcePath() const { return sourcePath_; }

 private:
  Clock::time_point time_;
  char type_;
  stdl::string category_;
  std_error::ERRORSEVERITY severity_;
  int32_t code_;
  stdl::string message_;
  int32_t extra_;
  uint32_t id_;
  stdl::string sourceName_;
  stdl::string sourceDescription_;
  stdl::string sourcePath_;
};

// strftime of a local time in the C locale; shared by the item and the file
// logger's names.
stdl::string FormatLocalTime(LogItem::Clock::time_point time, const char* format);

}  // namespace Logger
