#include "monitor/shell/statistic_format.h"

#include <QStringLiteral>
#include <ctime>

#include "core/model/c_format.h"

namespace monitor {

QString FormatStatTime(std::int64_t seconds, bool withSeconds) {
  if (seconds == 0) return {};
  return QString::fromStdString(
      _data::FormatLocalTime(withSeconds ? "%b %d %H:%M:%S" : "%b %d %H:%M", static_cast<time_t>(seconds)));
}

QString FormatStatDuration(std::int64_t seconds) {
  if (seconds <= 0) return {};
  const std::int64_t days = seconds / 86400;
  const std::int64_t hours = seconds % 86400 / 3600;
  const std::int64_t minutes = seconds % 3600 / 60;
  const std::int64_t rest = seconds % 60;
  if (days != 0) return QStringLiteral("%1 d. %2:%3 %4").arg(days).arg(hours).arg(minutes).arg(rest);
  return QStringLiteral("%1:%2:%3")
      .arg(hours, 2, 10, QLatin1Char('0'))
      .arg(minutes, 2, 10, QLatin1Char('0'))
      .arg(rest, 2, 10, QLatin1Char('0'));
}

}  // namespace monitor
