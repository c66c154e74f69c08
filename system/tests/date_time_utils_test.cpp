#include <gtest/gtest.h>

#include <cstdlib>
#include <ctime>
#include <optional>
#include <string>

#include "system/date_time_utils.h"

using bastrel::CDateTimeUtils;
using bastrel::CTime;

namespace {

// Central European time with its daylight-saving rule, spelt out so that no
// time-zone database is needed.
class LocalTime : public ::testing::Test {
 protected:
  void SetUp() override {
    const char* tz = getenv("TZ");
    if (tz) saved_ = tz;
    setenv("TZ", "CET-1CEST,M3.5.0,M10.5.0/3", 1);
    tzset();
  }
  void TearDown() override {
    if (saved_)
      setenv("TZ", saved_->c_str(), 1);
    else
      unsetenv("TZ");
    tzset();
  }
  std::optional<std::string> saved_;
};

}  // namespace

TEST(DateTimeUtils, LeapYearsAndMonthLengths) {
  struct Case {
    int year;
    bool leap;
  } years[] = {{1900, false}, {2000, true}, {2024, true}, {2023, false}, {2100, false}, {2400, true}};
  for (const Case& c : years) EXPECT_EQ(CDateTimeUtils::IsLeapYear(c.year), c.leap) << c.year;

  EXPECT_EQ(CDateTimeUtils::GetDaysInMonth(2, 1900), 28);
  EXPECT_EQ(CDateTimeUtils::GetDaysInMonth(2, 2000), 29);
  EXPECT_EQ(CDateTimeUtils::GetDaysInMonth(2, 2023), 28);
  const int lengths[] = {31, 28, 31, 30, 31, 30, 31, 31, 30, 31, 30, 31};
  for (int m = 1; m <= 12; ++m) EXPECT_EQ(CDateTimeUtils::GetDaysInMonth(m, 2023), lengths[m - 1]) << m;
  EXPECT_EQ(CDateTimeUtils::GetDaysInMonth(0, 2023), 31);
  EXPECT_EQ(CDateTimeUtils::GetDaysInMonth(13, 2023), 31);
}

TEST_F(LocalTime, BeginAndEndOfDay) {
  CTime noon(2023, 6, 15, 12, 30, 45);
  EXPECT_EQ(noon.GetHour(), 12);
  CTime begin = CDateTimeUtils::BeginDay(noon);
  CTime end = CDateTimeUtils::EndDay(noon);
  EXPECT_EQ(begin.Format("%Y-%m-%d %H:%M:%S"), "2023-06-15 00:00:00");
  EXPECT_EQ(end.Format("%Y-%m-%d %H:%M:%S"), "2023-06-15 23:59:59");
  EXPECT_EQ(end - begin, 86399);

  // The day the clocks go forward has 23 hours, the day they go back 25.
  CTime spring(2024, 3, 31, 12, 0, 0);
  EXPECT_EQ(CDateTimeUtils::EndDay(spring) - CDateTimeUtils::BeginDay(spring), 23 * 3600 - 1);
  CTime autumn(2024, 10, 27, 12, 0, 0);
  EXPECT_EQ(CDateTimeUtils::EndDay(autumn) - CDateTimeUtils::BeginDay(autumn), 25 * 3600 - 1);

  // Past 2038.
  CTime later(2100, 2, 28, 18, 0, 0);
  EXPECT_EQ(CDateTimeUtils::BeginDay(later).Format("%Y-%m-%d %H:%M"), "2100-02-28 00:00");
  EXPECT_EQ((later + 86400).GetMonth(), 3);  // 2100 is not a leap year
}

TEST_F(LocalTime, CompareDate) {
  CTime early(2023, 6, 15, 0, 0, 1);
  CTime late(2023, 6, 15, 23, 59, 59);
  CTime next(2023, 6, 16, 0, 0, 0);
  EXPECT_EQ(CDateTimeUtils::CompareDate(early, late), 0);
  EXPECT_EQ(CDateTimeUtils::CompareDate(late, early), 0);
  EXPECT_EQ(CDateTimeUtils::CompareDate(late, next), -1);
  EXPECT_EQ(CDateTimeUtils::CompareDate(next, early), 1);
}

TEST_F(LocalTime, FieldsAndFormat) {
  CTime t(2024, 2, 29, 8, 5, 3);
  EXPECT_EQ(t.GetYear(), 2024);
  EXPECT_EQ(t.GetMonth(), 2);
  EXPECT_EQ(t.GetDay(), 29);
  EXPECT_EQ(t.GetMinute(), 5);
  EXPECT_EQ(t.GetSecond(), 3);
  EXPECT_EQ(t.GetDayOfWeek(), 5);  // Thursday; 1 is Sunday
  EXPECT_EQ(t.Format("%d %b %Y"), "29 Feb 2024");
  EXPECT_EQ(t.GetTime(), 1709190303);  // 07:05:03 UTC
  // Out-of-range fields carry over.
  EXPECT_EQ(CTime(2023, 1, 32, 0, 0, 0).GetMonth(), 2);
  EXPECT_TRUE(CTime(5) < CTime(6));
  EXPECT_EQ(CTime().Format(""), "");
}
