// Gathers the rows that events name and hands them over at most once per
// interval, however many events arrive: a burst of status changes costs a
// view one repaint, not one per event.
#pragma once

#include <QElapsedTimer>
#include <QObject>
#include <QTimer>
#include <functional>

namespace monitor {

class RepaintCoalescer : public QObject {
  Q_OBJECT
 public:
  static constexpr int kIntervalMs = 50;

  // flush gets the smallest and largest row marked since the last flush.
  explicit RepaintCoalescer(std::function<void(int first, int last)> flush, QObject* parent = nullptr);

  void Mark(int row);
  // Forgets the rows marked (the rows were rebuilt).
  void Clear();
  bool Pending() const { return first_ >= 0; }
  int Flushes() const { return flushes_; }

 private:
  void Flush();

  std::function<void(int, int)> flush_;
  QTimer timer_;
  QElapsedTimer sinceFlush_;
  int first_ = -1;
  int last_ = -1;
  int flushes_ = 0;
};

}  // namespace monitor
