#include "platform/ui/text_order.h"

#include <QCollator>
#include <QLocale>

namespace kv {

namespace {

// A collator per thread: QCollator is not safe to share between threads.
QCollator& Collator() {
  thread_local QCollator collator = [] {
    // The C locale (no LANG, as under a service manager or in a test run)
    // has no collation of its own and would compare code points, case and
    // all: such a user gets English's.
    QLocale locale;
    if (locale.language() == QLocale::C) locale = QLocale(QLocale::English, QLocale::UnitedStates);
    QCollator c(locale);
    c.setCaseSensitivity(Qt::CaseInsensitive);
    return c;
  }();
  return collator;
}

}  // namespace

int CompareText(const QString& a, const QString& b) { return Collator().compare(a, b); }

QCollatorSortKey TextKey(const QString& text) { return Collator().sortKey(text); }

}  // namespace kv
