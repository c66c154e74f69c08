#include "platform/ui/file_filter.h"

namespace kv {

QStringList QtFilters(const QString& classic) {
  QString list = classic;
  // The terminating "||" and anything after it is no part of the list.
  const qsizetype end = list.indexOf("||");
  if (end >= 0) list.truncate(end);
  const QStringList parts = list.split('|');
  QStringList filters;
  for (qsizetype i = 0; i + 1 < parts.size(); i += 2) {
    QStringList patterns;
    for (QString p : parts[i + 1].split(';', Qt::SkipEmptyParts)) {
      p = p.trimmed();
      if (p == "*.*") p = "*";
      if (!p.isEmpty()) patterns << p;
    }
    if (patterns.isEmpty()) continue;
    QString label = parts[i].trimmed();
    // QFileDialog reads the patterns from the last parentheses of the label,
    // so a label that shows "(*.*)" must show the Linux form.
    const qsizetype open = label.lastIndexOf('(');
    if (open >= 0 && label.endsWith(')')) label = label.left(open).trimmed();
    if (label.isEmpty()) label = patterns.join(' ');
    filters << QString("%1 (%2)").arg(label, patterns.join(' '));
  }
  return filters;
}

QString QtFilterString(const QString& classic) { return QtFilters(classic).join(";;"); }

}  // namespace kv
