#include "monitor/shell/repaint_coalescer.h"

#include <algorithm>

namespace monitor {

RepaintCoalescer::RepaintCoalescer(std::function<void(int, int)> flush, QObject* parent)
    : QObject(parent), flush_(std::move(flush)) {
  timer_.setSingleShot(true);
  connect(&timer_, &QTimer::timeout, this, &RepaintCoalescer::Flush);
}

void RepaintCoalescer::Mark(int row) {
  if (row < 0) return;
  first_ = first_ < 0 ? row : std::min(first_, row);
  last_ = std::max(last_, row);
  if (timer_.isActive()) return;
  // The first change after a quiet spell shows at once; later ones wait for
  // the rest of the interval.
  const qint64 since = sinceFlush_.isValid() ? sinceFlush_.elapsed() : kIntervalMs;
  timer_.start(static_cast<int>(std::max<qint64>(0, kIntervalMs - since)));
}

void RepaintCoalescer::Clear() {
  timer_.stop();
  first_ = last_ = -1;
}

void RepaintCoalescer::Flush() {
  if (first_ < 0) return;
  const int first = first_;
  const int last = last_;
  first_ = last_ = -1;
  sinceFlush_.start();
  ++flushes_;
  flush_(first, last);
}

}  // namespace monitor
