/*
 * Turns a check's raw numbers into display text: a count of seconds into a duration, and a moment
 * into local time. The one thing kept between calls is the C locale object, made on first use.
 */
#include "monitor/shell/statistic_format.h"

#include <locale.h>
#include <time.h>

namespace monitor {

QString FormatStatDuration(std::int64_t seconds) {
  if (seconds <= 0) return QString();
  const std::int64_t days = seconds / 86400;
  const int hours = static_cast<int>(seconds % 86400 / 3600);
  const int minutes = static_cast<int>(seconds % 3600 / 60);
  const int rest = static_cast<int>(seconds % 60);
  // 90061 seconds give "1 d. 1:1 1", while 3661 give "01:01:01".
  if (days != 0) return QStringLiteral("%1 d. %2:%3 %4").arg(days).arg(hours).arg(minutes).arg(rest);
  return QStringLiteral("%1:%2:%3")
      .arg(hours, 2, 10, QLatin1Char('0'))
      .arg(minutes, 2, 10, QLatin1Char('0'))
      .arg(rest, 2, 10, QLatin1Char('0'));
}

QString FormatStatTime(std::int64_t time, const char* format, const QString& whenZero) {
  if (time == 0) return whenZero;
  // The C locale's month names: the program's other texts are English too.
  static const locale_t cLocale = newlocale(LC_ALL_MASK, "C", static_cast<locale_t>(nullptr));
  const time_t value = static_cast<time_t>(time);
  tm local{};
  if (localtime_r(&value, &local) == nullptr) return whenZero;
  char text[64];
  // A result too long for the buffer makes strftime_l return 0, so the text comes out empty.
  const size_t length = strftime_l(text, sizeof text, format, &local, cLocale);
  return QString::fromLatin1(text, static_cast<qsizetype>(length)).trimmed();
}

}  // namespace monitor
