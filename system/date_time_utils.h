// A point in time and calendar helpers on it.
//
// CTime is a count of seconds since 1970-01-01 00:00:00 UTC in 64 bits, so
// it runs past 2038. Calendar fields are local time as the process's time
// zone tells them (TZ), daylight saving decided by the system.
#pragma once

#include <compare>
#include <cstdint>
#include <ctime>
#include <string>

namespace bastrel {

class CTime {
 public:
  CTime() = default;
  explicit CTime(int64_t time) : time_(time) {}
  // A local date and time; dst < 0 lets the system decide daylight saving.
  // Fields out of range are carried over (the 32nd of January is the 1st of
  // February).
  CTime(int year, int month, int day, int hour, int minute, int second, int dst = -1);

  static CTime GetCurrentTime();

  int64_t GetTime() const { return time_; }
  // Local calendar fields: month 1..12, day 1..31, day of week 1 = Sunday.
  int GetYear() const { return Local().tm_year + 1900; }
  int GetMonth() const { return Local().tm_mon + 1; }
  int GetDay() const { return Local().tm_mday; }
  int GetHour() const { return Local().tm_hour; }
  int GetMinute() const { return Local().tm_min; }
  int GetSecond() const { return Local().tm_sec; }
  int GetDayOfWeek() const { return Local().tm_wday + 1; }
  struct tm GetLocalTm() const {
    return Local();
  }

  // strftime of the local time in the C locale's words.
  std::string Format(const char* format) const;

  CTime operator+(int64_t seconds) const { return CTime(time_ + seconds); }
  CTime operator-(int64_t seconds) const { return CTime(time_ - seconds); }
  int64_t operator-(const CTime& other) const { return time_ - other.time_; }
  auto operator<=>(const CTime&) const = default;

 private:
  struct tm Local() const;
  int64_t time_ = 0;
};

class CDateTimeUtils {
 public:
  static bool IsLeapYear(int year);
  // February 28 or 29; April, June, September, November 30; any other
  // month number 31.
  static int GetDaysInMonth(int month, int year);
  // The same local date at 00:00:00 and at 23:59:59.
  static CTime BeginDay(const CTime& time);
  static CTime EndDay(const CTime& time);
  // The days of a and b: 0 the same, -1 a's earlier, 1 a's later.
  static int CompareDate(const CTime& a, const CTime& b);
};

}  // namespace bastrel
