// A record of the main loop's delays, for the benches that start the real
// program. With CORVANE_LOOP_PROBE naming a file, a 10 ms timer beats on the
// main thread from the start; once the main window was first painted and
// CORVANE_LOOP_PROBE_SECONDS (default 30) more have passed, the record is
// written to that file in one piece: one line a fact, a word and a time of
// the steady clock (CLOCK_MONOTONIC) in nanoseconds, so that another process
// can set it against its own clock:
//
//   shown T      the main window's first paint
//   full T       the first beat at which the window was full (see Watch)
//   mark NAME T  a named moment of the program (Mark)
//   beat T       every beat of the timer
//
// Without the variable nothing of this runs and Mark costs a load.
#pragma once

#include <QElapsedTimer>
#include <QObject>
#include <QPointer>
#include <QTimer>
#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <utility>
#include <vector>

class QWidget;

namespace monitor {

class LoopProbe : public QObject {
 public:
  // The probe the environment asks for, or none.
  static std::unique_ptr<LoopProbe> FromEnvironment();
  LoopProbe(std::string path, int seconds);
  ~LoopProbe() override;
  LoopProbe(const LoopProbe&) = delete;
  LoopProbe& operator=(const LoopProbe&) = delete;

  // window's first paint is "shown"; the first beat after it at which full()
  // holds is "full".
  void Watch(QWidget* window, std::function<bool()> full);
  // Records the moment under name, when a probe runs (any thread).
  static void Mark(const char* name);

  // Written when the span is over; true once the file is there.
  bool Written() const { return written_; }

 protected:
  bool eventFilter(QObject* watched, QEvent* event) override;

 private:
  void Beat();
  void Write();

  std::string path_;
  std::int64_t spanNs_;
  QTimer beat_;
  // The window may go before the probe (the probe lives for all of main).
  QPointer<QWidget> window_;
  std::function<bool()> full_;
  std::int64_t shown_ = 0;
  std::int64_t fullAt_ = 0;
  std::vector<std::int64_t> beats_;
  bool written_ = false;
};

}  // namespace monitor
