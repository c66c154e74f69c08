/*
 * Builds log events and renders their local time. Both constructors meet in the one that takes a
 * time point; the other passes the current clock reading. TimeAsString and other callers share
 * FormatLocalTime, which formats through a cached C locale and returns an empty string when it
 * cannot produce a result.
 */
#include "platform/logger/log_item.h"

#include <locale.h>
#include <time.h>

#include <vector>

namespace Logger {

const char* SeverityText(std_error::ERRORSEVERITY severity) {
  switch (static_cast<int>(severity)) {
    case 1:
      return "Success";
    case 2:
      return "Info";
    case 3:
      return "Warning";
    case 4:
      return "Error";
    case 5:
      return "Fatal";
    default:
      return "";
  }
}

namespace {

locale_t CLocale() {
  // Made once and kept for the life of the process.
  static const locale_t c = newlocale(LC_ALL_MASK, "C", static_cast<locale_t>(nullptr));
  return c;
}

}  // namespace

stdl::string FormatLocalTime(LogItem::Clock::time_point time, const char* format) {
  if (format == nullptr || *format == '\0') return {};
  time_t seconds = LogItem::Clock::to_time_t(time);
  struct tm local {};
  if (localtime_r(&seconds, &local) == nullptr) return {};
  // strftime answers 0 both for "too small" and for an empty result; a
  // trailing space keeps the result non-empty so 0 only means "grow".
  std::string padded = std::string(format) + " ";
  std::vector<char> buffer(128);
  for (;;) {
    // newlocale can fail and leave null; the process locale is used then.
    size_t n = CLocale() ? strftime_l(buffer.data(), buffer.size(), padded.c_str(), &local, CLocale())
                         : strftime(buffer.data(), buffer.size(), padded.c_str(), &local);
    // Drops the added space: "%Y-%m" yields "2024-03 ", n is 8 and 7 characters are returned.
    if (n > 0) return std::string(buffer.data(), n - 1);
    // The buffer doubles from 128 up to 65536, ten tries in all, so an oversized result ends in an
    // empty string rather than an endless loop.
    if (buffer.size() >= 65536) return {};
    buffer.resize(buffer.size() * 2);
  }
}

LogItem::LogItem(char type, const stdl::string& category, std_error::ERRORSEVERITY severity, int32_t code,
                 const stdl::string& message, int32_t extra, uint32_t id)
    : LogItem(type, category, severity, code, message, extra, id, Clock::now()) {}

LogItem::LogItem(char type, const stdl::string& category, std_error::ERRORSEVERITY severity, int32_t code,
                 const stdl::string& message, int32_t extra, uint32_t id, Clock::time_point time)
    : time_(time),
      type_(type),
      category_(category),
      severity_(severity),
      code_(code),
      message_(message),
      extra_(extra),
      id_(id) {}

stdl::string LogItem::TimeAsString(const char* format) const { return FormatLocalTime(time_, format); }

}  // namespace Logger
