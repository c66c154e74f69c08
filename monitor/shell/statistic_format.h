// The texts of a check's statistics, shared by the statistics pane and the
// Check Info windows so that a value reads the same in both.
#pragma once

#include <QString>
#include <cstdint>

namespace monitor {

// Time formats: the statistics list shows minutes, a Check Info window
// seconds.
inline constexpr const char* kStatListTimeFormat = "%b %d %H:%M";
inline constexpr const char* kStatInfoTimeFormat = "%b %d %H:%M:%S";

// A span in seconds: from a day on "%d d. %d:%d %d" (days, hours, minutes,
// a blank, seconds; no leading zeros), below a day "HH:MM:SS". A zero span
// is an empty text in every window: the counters it comes from are zero
// until the first failure or restoration, and "00:00:00" there would read
// as a failure of no length. A negative span (a clock set back) counts as 0.
QString FormatStatDuration(std::int64_t seconds);

// A time in seconds since 1970 as local time in format (strftime, month
// names always in English whatever the user's locale); 0 gives whenZero.
QString FormatStatTime(std::int64_t time, const char* format, const QString& whenZero = QString());

}  // namespace monitor
