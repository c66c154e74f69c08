#include <gtest/gtest.h>
#include <locale.h>
#include <stdlib.h>
#include <time.h>

#include <string>

#include "monitor/shell/statistic_format.h"

namespace statistic_format_test {

// The program runs under the user's locale (Qt sets it from the
// environment); the statistics' month names stay English all the same.
TEST(StatisticFormat, MonthsStayEnglishUnderAnotherLocaleAndZone) {
  const char* savedTz = getenv("TZ");
  const std::string saved = savedTz != nullptr ? savedTz : "";
  setenv("TZ", "UTC", 1);
  tzset();
  // 2023-11-04 09:05:07 UTC: two-digit day and time fields, English month.
  EXPECT_EQ(monitor::FormatStatTime(1699088707, true), "Nov 04 09:05:07");
  EXPECT_EQ(monitor::FormatStatTime(1699088707), "Nov 04 09:05");
  const std::string savedLocale = setlocale(LC_TIME, nullptr);
  if (setlocale(LC_TIME, "de_DE.utf8") != nullptr) {
    EXPECT_EQ(monitor::FormatStatTime(1702112707, true), "Dec 09 09:05:07");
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
