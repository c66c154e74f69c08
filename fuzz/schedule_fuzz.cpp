// A check's schedule text as the data file or the schedule page gives it:
// the periods, their lists, and the answer for a few times of the week.
#include <algorithm>
#include <cstdint>
#include <cstdlib>
#include <ctime>
#include <string>
#include <vector>

#include "core/model/scheduler.h"
#include "require.h"
#include "system/error.h"

namespace {

void RequireList(const std::vector<int>& list, int low, int high) {
  FUZZ_REQUIRE(std::is_sorted(list.begin(), list.end()));
  FUZZ_REQUIRE(std::adjacent_find(list.begin(), list.end()) == list.end());
  FUZZ_REQUIRE(list.empty() || (list.front() >= low && list.back() <= high));
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  const std::string text(reinterpret_cast<const char*>(data), size);

  // One list field on its own, with bounds from the input.
  std::vector<int> list;
  const int low = size > 0 ? data[0] % 40 : 0;
  const int high = size > 1 ? low + data[1] % 40 : 31;
  ParseScheduleList(text.c_str(), list, low, high);
  RequireList(list, low, high);

  std::vector<_data::SchedulePeriod> periods;
  bool valid = true;
  try {
    periods = _data::SchedulerData::ParsePeriods(text);
  } catch (const std_error::Error&) {
    valid = false;
  }
  for (const auto& period : periods) {
    FUZZ_REQUIRE(period.from >= 0 && period.from < 86400 && period.to >= 0 && period.to < 86400);
    RequireList(period.monthDays, _data::kFirstMonthDay, _data::kLastMonthDay);
    RequireList(period.months, 0, 11);
    RequireList(period.weekDays, 0, 6);
  }

  // What the worker asks: the dropped lines are the ones the parse refuses.
  _data::SchedulerData schedule;
  schedule.put_SchPeriods4370(text);
  FUZZ_REQUIRE(schedule.GetScheduleError().empty() == valid);
  for (int step = 0; step < 8; ++step) {
    std::tm local{};
    local.tm_mon = step % 12;
    local.tm_mday = 1 + (step * 5) % 31;
    local.tm_wday = step % 7;
    local.tm_hour = (step * 7) % 24;
    local.tm_min = (step * 13) % 60;
    local.tm_sec = (step * 29) % 60;
    const bool in = schedule.IsInPeriodAt(local);
    if (valid) {
      const bool any = std::any_of(periods.begin(), periods.end(), [&](const auto& p) { return p.Matches(local); });
      FUZZ_REQUIRE(in == any);
    }
  }
  return 0;
}
