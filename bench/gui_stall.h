// Measures how long a GUI thread's event loop stalls: a fast timer beats on
// the GUI thread and every gap beyond its interval is a stall.
#pragma once

#include <QCoreApplication>
#include <QElapsedTimer>
#include <QTimer>
#include <algorithm>
#include <vector>

namespace bench_gui {

class StallMeter {
 public:
  static constexpr int kBeatMs = 5;

  StallMeter() {
    beat_.setInterval(kBeatMs);
    beat_.setTimerType(Qt::PreciseTimer);
    QObject::connect(&beat_, &QTimer::timeout, [this] {
      const qint64 now = clock_.nsecsElapsed();
      stalls_.push_back(std::max<qint64>(0, now - last_ - qint64{kBeatMs} * 1000000) / 1e6);
      last_ = now;
    });
  }
  void Start() {
    stalls_.clear();
    clock_.start();
    last_ = 0;
    beat_.start();
  }
  void Stop() { beat_.stop(); }
  // In milliseconds: the quantile q (0..1) of the stalls, and the largest.
  double Quantile(double q) {
    if (stalls_.empty()) return 0;
    std::sort(stalls_.begin(), stalls_.end());
    return stalls_[static_cast<size_t>(q * static_cast<double>(stalls_.size() - 1))];
  }
  double Largest() { return stalls_.empty() ? 0 : *std::max_element(stalls_.begin(), stalls_.end()); }

 private:
  QTimer beat_;
  QElapsedTimer clock_;
  qint64 last_ = 0;
  std::vector<double> stalls_;
};

}  // namespace bench_gui
