#include "platform/ui/text_order.h"

#include <QCollator>

namespace kv {

int CompareText(const QString& a, const QString& b) {
  // A collator per thread: QCollator is not safe to share between threads.
  thread_local QCollator collator = [] {
    QCollator c;
    c.setCaseSensitivity(Qt::CaseInsensitive);
    return c;
  }();
  return collator.compare(a, b);
}

}  // namespace kv
