/*
 * Converts between a 64-bit count of seconds and local calendar fields by way of mktime and
 * localtime_r. Building a time from fields and moving one to another hour both end in FromLocal,
 * while reading fields and formatting start from Local. The day helpers rest on these: CompareDate
 * compares two results of BeginDay.
 */
#include "date_time_utils.h"

#include <locale.h>

#include <vector>

namespace bastrel {

namespace {

CTime FromLocal(struct tm fields) {
  time_t t = ::mktime(&fields);
  return CTime(static_cast<int64_t>(t));
}

CTime AtTimeOfDay(const CTime& time, int hour, int minute, int second) {
  struct tm fields = time.GetLocalTm();
  fields.tm_hour = hour;
  fields.tm_min = minute;
  fields.tm_sec = second;
  // The flag copied from time need not hold at the new hour: on a day when the clocks change,
  // midnight and noon differ in it. With -1 mktime works it out afresh.
  fields.tm_isdst = -1;
  return FromLocal(fields);
}

}  // namespace

CTime::CTime(int year, int month, int day, int hour, int minute, int second, int dst) {
  struct tm fields = {};
  fields.tm_year = year - 1900;
  fields.tm_mon = month - 1;
  fields.tm_mday = day;
  fields.tm_hour = hour;
  fields.tm_min = minute;
  fields.tm_sec = second;
  fields.tm_isdst = dst < 0 ? -1 : dst > 0 ? 1 : 0;
  time_ = FromLocal(fields).GetTime();
}

CTime CTime::GetCurrentTime() { return CTime(static_cast<int64_t>(::time(nullptr))); }

struct tm CTime::Local() const {
  struct tm fields = {};
  time_t t = static_cast<time_t>(time_);
  ::localtime_r(&t, &fields);
  return fields;
}

std::string CTime::Format(const char* format) const {
  if (format == nullptr || *format == '\0') return std::string();
  struct tm fields = Local();
  static locale_t cLocale = ::newlocale(LC_ALL_MASK, "C", nullptr);
  std::vector<char> buffer(256);
  // strftime_l answers 0 when the text does not fit, so the buffer grows from 256 through 1024,
  // 4096 and 16384 to 65536 bytes. An empty result is also 0, which is why the growth has a limit;
  // 0 there gives an empty string.
  for (;;) {
    size_t n = ::strftime_l(buffer.data(), buffer.size(), format, &fields, cLocale);
    if (n > 0 || buffer.size() >= 65536) return std::string(buffer.data(), n);
    buffer.resize(buffer.size() * 4);
  }
}

bool CDateTimeUtils::IsLeapYear(int year) { return (year % 4 == 0 && year % 100 != 0) || year % 400 == 0; }

int CDateTimeUtils::GetDaysInMonth(int month, int year) {
  switch (month) {
    case 2:
      return IsLeapYear(year) ? 29 : 28;
    case 4:
    case 6:
    case 9:
    case 11:
      return 30;
    default:
      return 31;
  }
}

CTime CDateTimeUtils::BeginDay(const CTime& time) { return AtTimeOfDay(time, 0, 0, 0); }

CTime CDateTimeUtils::EndDay(const CTime& time) { return AtTimeOfDay(time, 23, 59, 59); }

int CDateTimeUtils::CompareDate(const CTime& a, const CTime& b) {
  CTime da = BeginDay(a), db = BeginDay(b);
  return da == db ? 0 : da < db ? -1 : 1;
}

}  // namespace bastrel
