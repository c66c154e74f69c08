// The wait cursor for as long as the object lives; nested ones end in the
// order they began, and an exception that leaves the scope ends it too.
#pragma once

#include <QApplication>

namespace kv {

class WaitCursor {
 public:
  WaitCursor() { QApplication::setOverrideCursor(Qt::WaitCursor); }
  ~WaitCursor() { QApplication::restoreOverrideCursor(); }
  WaitCursor(const WaitCursor&) = delete;
  WaitCursor& operator=(const WaitCursor&) = delete;
};

}  // namespace kv
