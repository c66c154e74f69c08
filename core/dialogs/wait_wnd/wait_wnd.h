// The wait window: a small window that tells the user to wait while a long
// operation runs, with a progress bar driven by a polling routine and an
// optional button ("Start Now" for the delayed start of checks).
//
// Everything here lives on the GUI thread. Work that would block it runs on a
// worker (CWaitState::Run) while the GUI thread keeps painting and ticking.
#pragma once

#include <QDateTime>
#include <QDialog>
#include <QPointer>
#include <QTimer>
#include <cstdint>
#include <functional>
#include <memory>

namespace Ui {
class WaitWnd;
}

namespace tesselui {

// Call 0 is made once when the window opens and returns the end of the
// progress range; call 1 on every tick returns the progress. The argument
// is passed through unchanged.
using WaitRoutine = std::function<std::uint32_t(std::uint32_t call, void* arg)>;

class CWaitWnd : public QDialog {
  Q_OBJECT

 public:
  static constexpr int kTickMs = 500;

  explicit CWaitWnd(QWidget* parent = nullptr);
  ~CWaitWnd() override;

  // Shown at once when the window is open.
  void SetText(const QString& text);
  // A null routine shows no progress.
  void SetRoutine(WaitRoutine routine, void* arg);
  // show false hides the button; a non-empty caption replaces "Close".
  void SetButton(bool show, const QString& caption = QString());
  // Told with kv::kMsgStartNow (0, 0) when the button is pressed.
  void SetNotifyWindow(QObject* notify);

  // Opens the window: text, the 500 ms tick, the progress range from the
  // routine, the start time, the button, centred. The caller then shows it.
  bool Create();
  // One tick: the routine's progress, never going back.
  void OnTimer();
  QDateTime StartTime() const { return startTime_; }

  // The routine used while the monitor shuts down: the progress is the
  // number of this process's threads that have ended beyond the four it
  // always has. arg: null for this process, or a const
  // std::function<std::uint32_t()>* that gives a thread count (0: unknown).
  static std::uint32_t ShoutdownRoutine(std::uint32_t call, void* arg);

 private:
  void OnButtonCloseClicked();

  std::unique_ptr<Ui::WaitWnd> ui_;
  QString text_;
  WaitRoutine routine_;
  void* arg_ = nullptr;
  bool showButton_ = false;
  QString buttonCaption_;
  QPointer<QObject> notify_;
  QDateTime startTime_;
  QTimer timer_;
};

// Shows an application-modal wait window for the guard's lifetime (no
// button). Run hands the blocking work to a worker and keeps this thread's
// events going until it ends, so the window paints and its routine ticks.
// When it ends, the window that was active before (else the parent's) is
// active again: keys go where they went.
class CWaitState {
 public:
  explicit CWaitState(const QString& text, WaitRoutine routine = {}, void* arg = nullptr, QWidget* parent = nullptr);
  ~CWaitState();
  CWaitState(const CWaitState&) = delete;
  CWaitState& operator=(const CWaitState&) = delete;

  // Runs work on a worker thread and returns when it has ended; what work
  // throws is thrown here. Work must not touch widgets.
  void Run(const std::function<void()>& work);

  CWaitWnd* Window() const { return window_.get(); }

 private:
  std::unique_ptr<CWaitWnd> window_;
  QPointer<QWidget> before_;
};

}  // namespace tesselui
