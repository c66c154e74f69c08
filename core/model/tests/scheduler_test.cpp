// Schedules: the field parser, period lines, the in-period test on given
// dates, malformed lines, the cache.
#include "core/model/scheduler.h"

#include <gtest/gtest.h>

#include <atomic>
#include <ctime>
#include <string>
#include <thread>
#include <vector>

#include "system/error.h"

namespace {

using _data::SchedulerData;

// A broken-down time for a calendar date (weekday filled in by the calendar).
std::tm At(int year, int month, int day, int hour = 12, int minute = 0, int second = 0) {
  std::tm t{};
  t.tm_year = year - 1900;
  t.tm_mon = month - 1;
  t.tm_mday = day;
  t.tm_hour = hour;
  t.tm_min = minute;
  t.tm_sec = second;
  const time_t when = timegm(&t);
  std::tm out{};
  gmtime_r(&when, &out);
  return out;
}

struct ListCase {
  const char* text;
  int low;
  int high;
  std::vector<int> expected;
};

TEST(ScheduleList, FieldsReadAsAscendingSets) {
  const ListCase cases[] = {
      {"", 0, 6, {}},
      {"1,3,5", 0, 6, {1, 3, 5}},
      {"1-3,5", 0, 6, {1, 2, 3, 5}},
      {"5,1-3", 0, 6, {1, 2, 3, 5}},  // a range anywhere in the list
      {"3,3,1", 0, 6, {1, 3}},        // duplicates once
      {"5-3", 0, 6, {3, 4, 5}},       // either way round
      {"*", 0, 6, {0, 1, 2, 3, 4, 5, 6}},
      {"2,*", 0, 11, {0, 1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11}},
      {"*,2", 1, 3, {1, 2, 3}},
      {"0,7,3", 0, 6, {0, 3}},  // outside the bounds: dropped
      {"5-9", 0, 6, {5, 6}},
      {"1,x,3", 0, 6, {1}},  // any other character ends the field
      {"1-", 0, 6, {1}},
      {"-2", 0, 6, {}},
      {",,2,", 0, 6, {2}},
      {"99999999999999999999,2", 0, 6, {2}},  // no overflow: far above, dropped
      {"31", 1, 31, {31}},
      {"0", 1, 31, {}},
      {"29-31", 1, 31, {29, 30, 31}},
  };
  for (const ListCase& c : cases) {
    std::vector<int> list{42};  // replaced, not appended to
    ParseScheduleList(c.text, list, c.low, c.high);
    EXPECT_EQ(list, c.expected) << '"' << c.text << '"';
  }
  std::vector<int> list{1};
  ParseScheduleList(nullptr, list, 0, 6);
  EXPECT_TRUE(list.empty());
}

TEST(Schedule, EmptyScheduleIsNeverInPeriod) {
  SchedulerData schedule;
  EXPECT_EQ(schedule.get_SchPeriods4370(), "");
  EXPECT_EQ(schedule.get_SchState4371(), 0);
  EXPECT_FALSE(schedule.IsInPeriodAt(At(2024, 1, 15)));
  // With no periods and state 0 a check always runs.
  EXPECT_FALSE(schedule.IsOutOfSchedule(false));
}

TEST(Schedule, OfficeHoursOnWeekdays) {
  SchedulerData schedule;
  schedule.put_SchPeriods4370("08:00:00 17:00:00  0-11 0-4");  // no days of the month
  struct Case {
    std::tm when;
    bool in;
  };
  const Case cases[] = {
      {At(2024, 1, 15, 8, 0, 0), true},                                        // Monday, opening
      {At(2024, 1, 15, 7, 59, 59), false}, {At(2024, 1, 15, 17, 0, 0), true},  // closing is inside
      {At(2024, 1, 15, 17, 0, 1), false},  {At(2024, 1, 19, 12, 0, 0), true},  // Friday
      {At(2024, 1, 20, 12, 0, 0), false},                                      // Saturday
      {At(2024, 1, 21, 12, 0, 0), false},                                      // Sunday
  };
  for (const Case& c : cases) {
    EXPECT_EQ(schedule.IsInPeriodAt(c.when), c.in) << std::asctime(&c.when);
  }
  EXPECT_EQ(schedule.GetScheduleError(), "");
}

TEST(Schedule, WeekdaysCountFromMonday) {
  // 2024-01-15 is a Monday.
  for (int weekday = 0; weekday < 7; ++weekday) {
    SchedulerData schedule;
    schedule.put_SchPeriods4370("0:0:0 23:59:59  * " + std::to_string(weekday));
    for (int day = 15; day < 22; ++day) {
      EXPECT_EQ(schedule.IsInPeriodAt(At(2024, 1, day)), day - 15 == weekday) << weekday << " " << day;
    }
  }
}

TEST(Schedule, DaysOfTheMonthRunToThe31st) {
  SchedulerData schedule;
  schedule.put_SchPeriods4370("0:0:0 23:59:59 31 * ");  // the page's form: no weekdays
  EXPECT_TRUE(schedule.IsInPeriodAt(At(2024, 1, 31)));
  EXPECT_FALSE(schedule.IsInPeriodAt(At(2024, 1, 30)));
  schedule.put_SchPeriods4370("0:0:0 23:59:59 31 *");  // the same with the blank trimmed away
  EXPECT_TRUE(schedule.IsInPeriodAt(At(2024, 3, 31)));
  schedule.put_SchPeriods4370("0:0:0 23:59:59 * 1");  // every day of February
  EXPECT_TRUE(schedule.IsInPeriodAt(At(2024, 2, 29)));
  EXPECT_FALSE(schedule.IsInPeriodAt(At(2024, 3, 1)));
  schedule.put_SchPeriods4370("0:0:0 23:59:59 * *");
  EXPECT_TRUE(schedule.IsInPeriodAt(At(2024, 12, 31)));
  schedule.put_SchPeriods4370("0:0:0 23:59:59 0 *");  // day 0 never comes
  EXPECT_FALSE(schedule.IsInPeriodAt(At(2024, 1, 1)));
  EXPECT_EQ(schedule.GetScheduleError(), "");
}

TEST(Schedule, PeriodsThatCannotMatch) {
  SchedulerData schedule;
  schedule.put_SchPeriods4370("17:00 08:00 * * *");  // no period spans midnight
  EXPECT_FALSE(schedule.IsInPeriodAt(At(2024, 1, 15, 20)));
  EXPECT_FALSE(schedule.IsInPeriodAt(At(2024, 1, 15, 3)));
  schedule.put_SchPeriods4370("00:00 23:59 1-31  *");  // no months
  EXPECT_FALSE(schedule.IsInPeriodAt(At(2024, 1, 15)));
}

TEST(Schedule, OnlyFiftyLinesCount) {
  std::string never;
  for (int i = 0; i < 49; ++i) never += "23:00 22:00 * * *\n";
  SchedulerData schedule;
  schedule.put_SchPeriods4370(never + "0:0:0 23:59:59 * * *");  // the 50th line
  EXPECT_TRUE(schedule.IsInPeriodAt(At(2024, 1, 15)));
  schedule.put_SchPeriods4370(never + "23:00 22:00 * * *\n0:0:0 23:59:59 * * *");  // the 51st
  EXPECT_FALSE(schedule.IsInPeriodAt(At(2024, 1, 15)));
}

TEST(Schedule, ChangedTextTakesEffectAtTheNextTest) {
  SchedulerData schedule;
  schedule.put_SchPeriods4370("08:00 09:00 * * *");
  EXPECT_FALSE(schedule.IsInPeriodAt(At(2024, 1, 15, 12)));
  schedule.put_SchPeriods4370("08:00 09:00 * * *\r\n11:30 12:30 * * *\n\n");
  EXPECT_TRUE(schedule.IsInPeriodAt(At(2024, 1, 15, 12)));
  // A copy carries the text and parses it for itself.
  SchedulerData copy(schedule);
  EXPECT_TRUE(copy.IsInPeriodAt(At(2024, 1, 15, 12)));
  schedule.put_SchPeriods4370("");
  EXPECT_FALSE(schedule.IsInPeriodAt(At(2024, 1, 15, 12)));
  EXPECT_TRUE(copy.IsInPeriodAt(At(2024, 1, 15, 12)));
  copy = schedule;
  EXPECT_FALSE(copy.IsInPeriodAt(At(2024, 1, 15, 12)));
}

TEST(Schedule, OutOfScheduleByState) {
  SchedulerData schedule;
  EXPECT_TRUE(schedule.IsOutOfSchedule(true));  // "Stopped" inside the periods
  EXPECT_FALSE(schedule.IsOutOfSchedule(false));
  schedule.put_SchState4371(1);  // "Runned": only inside them
  EXPECT_FALSE(schedule.IsOutOfSchedule(true));
  EXPECT_TRUE(schedule.IsOutOfSchedule(false));
}

TEST(Schedule, MalformedLinesAreRefusedClearly) {
  struct Bad {
    const char* line;
    const char* says;
  };
  const Bad cases[] = {
      {"", "five fields"},
      {"08:00 17:00 *", "five fields"},
      {"08:00:00 17:00:00 * * * extra", "five fields"},
      {"8:00 AM 5:00 PM * * *", "five fields"},
      {"25:00 26:00 * * *", "\"25:00\" is not a time of day (HH:MM:SS or HH:MM)"},
      {"08:60 17:00 * * *", "\"08:60\" is not a time of day"},
      {"08:00 17:00:61 * * *", "\"17:00:61\" is not a time of day"},
      {"8 17 * * *", "\"8\" is not a time of day"},
      {"08:00:00.5 17:00 * * *", "\"08:00:00.5\" is not a time of day"},
      {"080:00 17:00 * * *", "\"080:00\" is not a time of day"},
      {"08:00:00:00 17:00 * * *", "is not a time of day"},
      {"08:00  17:00 * *", "\"\" is not a time of day"},
  };
  for (const Bad& c : cases) {
    try {
      SchedulerData::ParsePeriod(c.line);
      ADD_FAILURE() << "accepted: " << c.line;
    } catch (const std_error::Error& e) {
      EXPECT_NE(std::string(e.Message()).find(c.says), std::string::npos) << e.Message();
      EXPECT_NE(std::string(e.Message()).find("Invalid schedule period"), std::string::npos) << e.Message();
    }
  }
  // The forms the schedule page writes read.
  EXPECT_EQ(SchedulerData::ParsePeriod("0:0:0 23:59:59 * * *").to, 86399);
  EXPECT_EQ(SchedulerData::ParsePeriod("08:30 17:00 1,15 0-11 ").from, 8 * 3600 + 30 * 60);

  // A whole text names the line.
  try {
    SchedulerData::ParsePeriods("08:00 17:00 * * *\n\n8 17 * * *");
    ADD_FAILURE() << "accepted";
  } catch (const std_error::Error& e) {
    EXPECT_EQ(std::string(e.Message()).rfind("Schedule line 3: Invalid schedule period \"8 17 * * *\"", 0), 0u)
        << e.Message();
  }
  EXPECT_EQ(SchedulerData::ParsePeriods("08:00 17:00 * * *\n\n12:00 13:00 1 2 3\n").size(), 2u);

  // The worker's test skips a bad line, keeps the others, and says why.
  SchedulerData schedule;
  schedule.put_SchPeriods4370("nonsense\n08:00 17:00 * * *");
  EXPECT_TRUE(schedule.IsInPeriodAt(At(2024, 1, 15, 9)));
  EXPECT_NE(schedule.GetScheduleError().find("Schedule line 1: Invalid schedule period \"nonsense\""),
            std::string::npos)
      << schedule.GetScheduleError();
  schedule.put_SchPeriods4370("08:00 17:00 * * *");
  EXPECT_EQ(schedule.GetScheduleError(), "");
}

// The GUI edits the schedule while the worker tests it.
TEST(ScheduleThreads, EditsAndTestsRunTogether) {
  SchedulerData schedule;
  schedule.put_SchPeriods4370("12:00 12:00 * * *");
  std::atomic<bool> done{false};
  std::thread editor([&] {
    for (int i = 0; i < 300; ++i) {
      schedule.put_SchPeriods4370(i % 2 ? "08:00 17:00 * * *" : "0:0:0 23:59:59 * * 0-6\n01:00 02:00 * * *");
      schedule.put_SchState4371(i % 2);
    }
    done = true;
  });
  int outside = 0;  // both texts hold noon on a Monday
  while (!done) {
    outside += schedule.IsInPeriodAt(At(2024, 1, 15, 12)) ? 0 : 1;
    (void)schedule.IsOutOfSchedule(true);
    (void)schedule.GetScheduleError();
  }
  editor.join();
  EXPECT_EQ(outside, 0);
  EXPECT_TRUE(schedule.IsInPeriodAt(At(2024, 1, 15, 12)));
}

}  // namespace
