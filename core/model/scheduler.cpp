/*
 * Turns a schedule text into periods and answers whether a moment lies inside one of them. The
 * text is a stored property; the parsed periods are a cache beside it, which Refresh rebuilds when
 * a query finds the text changed. The queries that read the cache are const yet may rewrite it, so
 * they take cacheLock_ before calling Refresh. ParsePeriods throws at the first bad line, while
 * Refresh drops bad lines, keeps the good ones and remembers the first error.
 */
#include "core/model/scheduler.h"

#include <algorithm>
#include <mutex>

#include "core/model/meta_property.h"
#include "system/error.h"
#include "system/last_error.h"
#include "system/text.h"

namespace {

bool IsDigit(char c) { return c >= '0' && c <= '9'; }

// Digits as a number; past a million it stays there (no field needs more).
long ReadNumber(const char*& p) {
  long value = 0;
  while (IsDigit(*p)) {
    // The test comes before the multiplication, so the value ends at 9999999 at most and cannot
    // overflow; further digits are still consumed, leaving p past the number.
    if (value < 1000000) value = value * 10 + (*p - '0');
    ++p;
  }
  return value;
}

[[noreturn]] void Refuse(const std::string& line, const std::string& reason) {
  throw std_error::Error("Invalid schedule period \"" + line + "\": " + reason, bastrel::ERR_INVALID_DATA,
                         std_error::SEVERITY_ERROR);
}

// The binary search needs an ascending list, which ParseScheduleList delivers.
bool Contains(const std::vector<int>& list, int value) { return std::binary_search(list.begin(), list.end(), value); }

// The lines a periods text holds, at most the first 50, blank ones dropped;
// each with its line number.
std::vector<std::pair<int, std::string>> PeriodLines(const std::string& text) {
  std::vector<std::pair<int, std::string>> lines;
  size_t start = 0;
  // Blank lines are counted too, so an error names the line as it stands in the text.
  for (int number = 1; number <= _data::kMaxSchedulePeriods && start <= text.size(); ++number) {
    size_t end = text.find('\n', start);
    if (end == std::string::npos) end = text.size();
    std::string line = bastrel::Trim(text.substr(start, end - start));
    if (!line.empty()) lines.emplace_back(number, std::move(line));
    start = end + 1;
  }
  return lines;
}

}  // namespace

void ParseScheduleList(const char* text, std::vector<int>& list, int low, int high) {
  list.clear();
  if (text == nullptr || high < low) return;
  // One flag per allowed value gives order and distinctness for free: "5,1-3,2" comes out as 1, 2,
  // 3, 5.
  std::vector<bool> chosen(static_cast<size_t>(high - low) + 1, false);
  auto choose = [&](long first, long last) {
    if (first > last) std::swap(first, last);
    // With high 31, "25-40" is cut to 25-31, while "40-50" becomes 40 to 31 and the loop below
    // selects nothing.
    first = std::max<long>(first, low);
    last = std::min<long>(last, high);
    for (long value = first; value <= last; ++value) chosen[static_cast<size_t>(value - low)] = true;
  };
  const char* p = text;
  while (*p != '\0') {
    if (*p == ',') {
      ++p;
    } else if (*p == '*') {
      choose(low, high);
      break;
    } else if (IsDigit(*p)) {
      const long first = ReadNumber(p);
      // A dash counts only with a digit right after it: "5-" selects 5 and then ends the field.
      if (p[0] == '-' && IsDigit(p[1])) {
        ++p;
        choose(first, ReadNumber(p));
      } else {
        choose(first, first);
      }
    } else {
      break;
    }
  }
  for (size_t i = 0; i < chosen.size(); ++i) {
    if (chosen[i]) list.push_back(low + static_cast<int>(i));
  }
}

namespace _data {

int32_t ReadTimeOfDay(const std::string& text) {
  int parts[3] = {0, 0, 0};
  int count = 0;
  size_t i = 0;
  while (true) {
    size_t digits = 0;
    int value = 0;
    // Reading a third digit lets the check below refuse "123", and stopping there keeps value
    // small.
    while (i < text.size() && IsDigit(text[i]) && digits < 3) {
      value = value * 10 + (text[i] - '0');
      ++i;
      ++digits;
    }
    // Refusing a fourth part here keeps the next line inside parts; a trailing colon, as in "08:",
    // fails through digits == 0.
    if (digits == 0 || digits > 2 || count == 3) return -1;
    parts[count++] = value;
    if (i == text.size()) break;
    if (text[i] != ':') return -1;
    ++i;
  }
  if (count < 2 || parts[0] > 23 || parts[1] > 59 || parts[2] > 59) return -1;
  // "08:30" gives 8 * 3600 + 30 * 60 = 30600.
  return parts[0] * 3600 + parts[1] * 60 + parts[2];
}

bool SchedulePeriod::Matches(const std::tm& local) const {
  if (!Contains(months, local.tm_mon)) return false;
  const int weekday = (local.tm_wday + 6) % 7;  // Monday first
  // Either list is enough, so "*" as days of the month matches every day whatever the weekdays
  // say.
  if (!Contains(monthDays, local.tm_mday) && !Contains(weekDays, weekday)) return false;
  const int32_t now = local.tm_hour * 3600 + local.tm_min * 60 + local.tm_sec;
  return from <= now && now <= to;
}

SchedulerData::SchedulerData() {
  RegisterString("Scheduler Periods", IDP_SCHEDULER_PERIODS, false, -1, false);
  RegisterNumber("Scheduled Check State", IDP_SCHEDULED_CHECK_STATE, ptLong, false);
  put_SchState4371(0);
  static std::once_flag texts;
  // The text table is global while this constructor runs for each object, so it is registered
  // once, even with several threads.
  std::call_once(texts, [] {
    MetaProperty meta(1);
    meta.AddText(0, "Stopped");
    meta.AddText(1, "Runned");
    g_meta_props.Register(static_cast<int32_t>(IDP_SCHEDULED_CHECK_STATE), meta);
  });
}

// The cache members start at their defaults, so the copy parses on its first query and tells a
// schedule error anew.
SchedulerData::SchedulerData(const SchedulerData& other) : BaseData(other) {}

// The cache may be stale afterwards; the text comparison in Refresh notices that at the next
// query.
SchedulerData& SchedulerData::operator=(const SchedulerData& other) {
  if (this != &other) BaseData::operator=(other);
  return *this;
}

SchedulePeriod SchedulerData::ParsePeriod(const std::string& text) {
  const std::string line = bastrel::Trim(text);
  std::vector<std::string> fields;
  size_t start = 0;
  while (true) {
    const size_t space = line.find(' ', start);
    // Two blanks in a row yield an empty field, which counts towards the five.
    fields.push_back(line.substr(start, space == std::string::npos ? std::string::npos : space - start));
    if (space == std::string::npos) break;
    start = space + 1;
  }
  // A line that ends in an empty weekday list loses its last blank when
  // lines are trimmed, so four fields are a period without weekdays.
  if (fields.size() == 4) fields.emplace_back();
  if (fields.size() != 5) {
    Refuse(line, "it needs five fields separated by single spaces (from, to, days of the month, months, weekdays)");
  }
  SchedulePeriod period;
  period.from = ReadTimeOfDay(fields[0]);
  if (period.from < 0) Refuse(line, "\"" + fields[0] + "\" is not a time of day (HH:MM:SS or HH:MM)");
  period.to = ReadTimeOfDay(fields[1]);
  if (period.to < 0) Refuse(line, "\"" + fields[1] + "\" is not a time of day (HH:MM:SS or HH:MM)");
  // Lists are never refused: an unreadable one is just empty, and a period without months never
  // matches.
  ParseScheduleList(fields[2].c_str(), period.monthDays, kFirstMonthDay, kLastMonthDay);
  ParseScheduleList(fields[3].c_str(), period.months, 0, 11);
  ParseScheduleList(fields[4].c_str(), period.weekDays, 0, 6);
  return period;
}

std::vector<SchedulePeriod> SchedulerData::ParsePeriods(const std::string& text) {
  std::vector<SchedulePeriod> periods;
  for (const auto& [number, line] : PeriodLines(text)) {
    try {
      periods.push_back(ParsePeriod(line));
    } catch (const std_error::Error& error) {
      throw std_error::Error(bastrel::Format("Schedule line %d: %s", number, error.Message()), error.Code(),
                             error.Severity());
    }
  }
  return periods;
}

// The caller must hold cacheLock_.
void SchedulerData::Refresh() const {
  const std::string text = get_SchPeriods4370();
  if (cached_ && text == cachedText_) return;
  cached_ = true;
  cachedText_ = text;
  periods_.clear();
  error_.clear();
  // A changed text may have its error told again.
  errorTaken_ = false;
  for (const auto& [number, line] : PeriodLines(text)) {
    try {
      periods_.push_back(ParsePeriod(line));
    } catch (const std_error::Error& error) {
      if (error_.empty()) error_ = bastrel::Format("Schedule line %d: %s", number, error.Message());
    }
  }
}

bool SchedulerData::IsInPeriodAt(const std::tm& local) const {
  std::lock_guard<std::mutex> guard(cacheLock_);
  Refresh();
  return std::any_of(periods_.begin(), periods_.end(),
                     [&local](const SchedulePeriod& period) { return period.Matches(local); });
}

bool SchedulerData::IsInPeriod(time_t when) const {
  std::tm local{};
  // A time that cannot be converted counts as outside every period.
  if (localtime_r(&when, &local) == nullptr) return false;
  return IsInPeriodAt(local);
}

bool SchedulerData::IsInPeriod() const { return IsInPeriod(std::time(nullptr)); }

bool SchedulerData::IsOutOfSchedule(bool inPeriod) const {
  const int32_t state = get_SchState4371();
  // Without periods, state 0 lets the check run at any time and state 1 holds it back for good;
  // other states never hold it back.
  return (inPeriod && state == 0) || (!inPeriod && state == 1);
}

std::string SchedulerData::GetScheduleError() const {
  std::lock_guard<std::mutex> guard(cacheLock_);
  Refresh();
  return error_;
}

std::string SchedulerData::TakeNewScheduleError() const {
  std::lock_guard<std::mutex> guard(cacheLock_);
  Refresh();
  if (errorTaken_) return std::string();
  // Set even when there is no error; only a changed text clears it.
  errorTaken_ = true;
  return error_;
}

}  // namespace _data
