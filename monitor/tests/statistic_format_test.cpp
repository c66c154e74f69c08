#include <gtest/gtest.h>
#include <locale.h>
#include <stdlib.h>
#include <time.h>

#include <string>

#include "monitor/shell/statistic_format.h"

namespace statistic_format_test {

TEST(StatisticFormat, DurationsAndTimes) {
  const struct {
    std::int64_t seconds;
    const char* text;
  } durations[] = {
      {0, ""},
      {-7, ""},
      {1, "00:00:01"},
      {3725, "01:02:05"},
      {3661, "01:01:01"},
      {86399, "23:59:59"},
      {86400, "1 d. 0:0 0"},
      {90061, "1 d. 1:1 1"},
      {12 * 86400 + 10 * 3600 + 11 * 60 + 9, "12 d. 10:11 9"},
  };
  for (const auto& c : durations) EXPECT_EQ(monitor::FormatStatDuration(c.seconds), c.text) << c.seconds;

  const char* savedTz = getenv("TZ");
  const std::string saved = savedTz != nullptr ? savedTz : "";
  setenv("TZ", "UTC", 1);
  tzset();
  // 2023-11-04 09:05:07 UTC: two-digit day and time fields, English month.
  EXPECT_EQ(monitor::FormatStatTime(1699088707, monitor::kStatInfoTimeFormat), "Nov 04 09:05:07");
  EXPECT_EQ(monitor::FormatStatTime(1699088707, monitor::kStatListTimeFormat), "Nov 04 09:05");
  EXPECT_EQ(monitor::FormatStatTime(0, monitor::kStatInfoTimeFormat, "<not started>"), "<not started>");
  EXPECT_EQ(monitor::FormatStatTime(0, monitor::kStatListTimeFormat), "");
  // The month stays English under a user's other locale.
  const std::string savedLocale = setlocale(LC_TIME, nullptr);
  if (setlocale(LC_TIME, "de_DE.utf8") != nullptr) {
    EXPECT_EQ(monitor::FormatStatTime(1702112707, monitor::kStatInfoTimeFormat), "Dec 09 09:05:07");
    setlocale(LC_TIME, savedLocale.c_str());
  }
  if (savedTz != nullptr) {
    setenv("TZ", saved.c_str(), 1);
  } else {
    unsetenv("TZ");
  }
  tzset();
}

}  // namespace statistic_format_test
