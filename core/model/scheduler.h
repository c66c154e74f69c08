// A check's schedule: the periods in which it runs (or rests) and the state
// it takes inside them. The worker asks once per pass, and every 10 seconds
// while it waits, whether now lies inside one of the periods.
//
// Periods text: one period a line (lines end at "\n"; only the first 50 lines
// count). A period is five fields separated by single spaces:
//   from to days-of-month months weekdays
//   08:00:00 17:00:00 * 0-11 0-4
// A missing fifth field is an empty weekday list (the blank before it is
// lost when a line is trimmed). "from" and "to" are times of day, H:M:S or H:M (one or two digits each).
// The lists are read by ParseScheduleList: days of the month 1-31, months
// 0-11 (0 = January), weekdays 0-6 (0 = Monday). A period matches when the
// month is listed, the day of the month or the weekday is listed, and the
// time of day lies from "from" to "to" (both included; no period spans
// midnight).
#pragma once

#include <cstdint>
#include <ctime>
#include <mutex>
#include <string>
#include <vector>

#include "core/model/base_data.h"

// Fills list with the ascending, distinct numbers of one schedule field:
// numbers, "a-b" ranges (either way round), items separated by commas; "*"
// selects low..high and ends the field; any other character ends the field;
// numbers outside low..high are dropped. An empty or null text gives an
// empty list.
void ParseScheduleList(const char* text, std::vector<int>& list, int low, int high);

namespace _data {

constexpr uint32_t IDP_SCHEDULER_PERIODS = 4370;
constexpr uint32_t IDP_SCHEDULED_CHECK_STATE = 4371;

// A time of day as a period writes it, H:M:S or H:M (one or two digits
// each), in seconds into the day; -1 when the text is not such a time.
int32_t ReadTimeOfDay(const std::string& text);

// The lines of a periods text that are read.
constexpr int kMaxSchedulePeriods = 50;

// Days of the month are 1 to 31 (what the schedule page writes).
constexpr int kFirstMonthDay = 1;
constexpr int kLastMonthDay = 31;

struct SchedulePeriod {
  int32_t from = 0;  // seconds into the day
  int32_t to = 0;
  std::vector<int> monthDays;
  std::vector<int> months;
  std::vector<int> weekDays;

  // local: a broken-down local time (tm_mon, tm_mday, tm_wday, tm_hour,
  // tm_min and tm_sec are used).
  bool Matches(const std::tm& local) const;
};

class SchedulerData : public virtual BaseData {
 public:
  SchedulerData();
  // The properties are copied; the parsed periods are made again on use.
  SchedulerData(const SchedulerData& other);
  SchedulerData& operator=(const SchedulerData& other);

  DATA_STRING_ACCESSORS(SchPeriods, 4370)
  // 0 "Stopped": the check rests inside the periods; 1 "Runned": it runs
  // only inside them.
  DATA_LONG_ACCESSORS(SchState, 4371)

  // Whether the time lies inside one of the periods; no periods: false.
  bool IsInPeriod() const;
  bool IsInPeriod(time_t when) const;
  bool IsInPeriodAt(const std::tm& local) const;
  // Whether a check must wait now, given the in-period answer: inside a
  // period with state 0, or outside all with state 1.
  bool IsOutOfSchedule(bool inPeriod) const;

  // Why a line of the current periods text was dropped (the first such
  // line), or empty when every line reads. A dropped line never matches.
  std::string GetScheduleError() const;
  // The same error, but only the first time it is asked for the current
  // periods text: a worker that asks on every pass tells it once.
  std::string TakeNewScheduleError() const;

  // Reads one period line; a malformed line throws std_error::Error naming
  // what is wrong.
  static SchedulePeriod ParsePeriod(const std::string& line);
  // Reads a whole periods text (blank lines skipped, lines past the 50th
  // ignored); the first malformed line throws, naming its line number.
  static std::vector<SchedulePeriod> ParsePeriods(const std::string& text);

 private:
  // Parses the periods text again when it changed since the last time.
  void Refresh() const;

  mutable std::mutex cacheLock_;
  mutable bool cached_ = false;
  mutable std::string cachedText_;
  mutable std::vector<SchedulePeriod> periods_;
  mutable std::string error_;
  mutable bool errorTaken_ = false;
};

}  // namespace _data

// The schedule as the schedule page edits it.
class IScheduler : public virtual _data::SchedulerData {
 public:
  ~IScheduler() override = default;
};
