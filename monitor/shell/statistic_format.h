// The texts of a check's statistics, shared by the statistics pane and the
// Check Info windows so that both show a time or a duration the same way.
#pragma once

#include <QString>
#include <cstdint>

namespace monitor {

// A moment (seconds since 1970) in local time, "%b %d %H:%M" (with seconds:
// "%b %d %H:%M:%S"), month names in English whatever the locale. 0 means
// "never" and gives an empty text.
QString FormatStatTime(std::int64_t seconds, bool withSeconds = false);

// A span of seconds: "01:01:01" under a day, "1 d. 1:1 1" from a day on
// (days, then hours:minutes, a space and the seconds, unpadded). A zero (or
// negative) span gives an empty text: nothing has been measured yet, which
// keeps a check that never failed apart from one whose failure was short.
QString FormatStatDuration(std::int64_t seconds);

}  // namespace monitor
