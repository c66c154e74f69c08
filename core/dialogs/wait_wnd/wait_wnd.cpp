#include "core/dialogs/wait_wnd/wait_wnd.h"

#include <QApplication>
#include <QEventLoop>
#include <QGuiApplication>
#include <QPushButton>
#include <QScreen>
#include <algorithm>
#include <atomic>
#include <climits>
#include <exception>
#include <fstream>
#include <string>
#include <thread>

#include "platform/ui/window_message.h"
#include "ui_wait_wnd.h"

namespace tesselui {

namespace {

// The bar's range is an int; routines answer in 32 unsigned bits.
int BarValue(std::uint32_t value) { return static_cast<int>(std::min<std::uint32_t>(value, INT_MAX)); }

std::uint32_t OwnThreadCount() {
  std::ifstream status("/proc/self/status");
  std::string line;
  while (std::getline(status, line)) {
    if (line.rfind("Threads:", 0) == 0) return static_cast<std::uint32_t>(std::stoul(line.substr(8)));
  }
  return 0;
}

// Threads a process has whatever it does; the rest are the ones that end
// while it shuts down.
constexpr std::uint32_t kResidentThreads = 4;
std::atomic<std::uint32_t> shutdownBaseline{0};

}  // namespace

CWaitWnd::CWaitWnd(QWidget* parent) : QDialog(parent), ui_(std::make_unique<Ui::WaitWnd>()) {
  ui_->setupUi(this);
  ui_->textLabel->setTextFormat(Qt::PlainText);  // callers put host names in it
  setModal(false);
  timer_.setInterval(kTickMs);
  connect(&timer_, &QTimer::timeout, this, &CWaitWnd::OnTimer);
  connect(ui_->closeButton, &QPushButton::clicked, this, &CWaitWnd::OnButtonCloseClicked);
}

CWaitWnd::~CWaitWnd() = default;

void CWaitWnd::SetText(const QString& text) {
  text_ = text;
  ui_->textLabel->setText(text);
}

void CWaitWnd::SetRoutine(WaitRoutine routine, void* arg) {
  routine_ = std::move(routine);
  arg_ = arg;
}

void CWaitWnd::SetButton(bool show, const QString& caption) {
  showButton_ = show;
  buttonCaption_ = caption;
}

void CWaitWnd::SetNotifyWindow(QObject* notify) { notify_ = notify; }

bool CWaitWnd::Create() {
  ui_->textLabel->setText(text_);
  timer_.start();
  ui_->progressBar->setValue(0);
  if (routine_) {
    // A range of 0 would turn the bar into a busy indicator.
    ui_->progressBar->setRange(0, std::max(BarValue(routine_(0, arg_)), 1));
  } else {
    ui_->progressBar->setRange(0, 100);
  }
  startTime_ = QDateTime::currentDateTime();
  ui_->closeButton->setText(buttonCaption_.isEmpty() ? QStringLiteral("Close") : buttonCaption_);
  ui_->closeButton->setVisible(showButton_);
  adjustSize();
  const QWidget* over = parentWidget() ? parentWidget()->window() : nullptr;
  const QRect area =
      over ? over->frameGeometry() : (screen() ? screen()->availableGeometry() : QRect(QPoint(0, 0), size()));
  move(area.center() - rect().center());
  return true;
}

void CWaitWnd::OnTimer() {
  if (!routine_) return;
  const int value = std::min(BarValue(routine_(1, arg_)), ui_->progressBar->maximum());
  if (value > ui_->progressBar->value()) ui_->progressBar->setValue(value);
}

void CWaitWnd::OnButtonCloseClicked() {
  if (notify_) kv::Post(notify_, kv::kMsgStartNow, 0, 0);
  timer_.stop();
  reject();
}

std::uint32_t CWaitWnd::ShoutdownRoutine(std::uint32_t call, void* arg) {
  const auto* counter = static_cast<const std::function<std::uint32_t()>*>(arg);
  const std::uint32_t count = counter ? (*counter)() : OwnThreadCount();
  switch (call) {
    case 0: {
      // Fewer threads than the resident ones (or an unreadable count) leave
      // nothing to wait for, not a range of four billion.
      const std::uint32_t baseline = count > kResidentThreads ? count - kResidentThreads : 0;
      shutdownBaseline.store(baseline);
      return baseline;
    }
    case 1: {
      // An unreadable count is no progress; the bar keeps its place.
      const std::uint32_t baseline = shutdownBaseline.load();
      return count != 0 && count < baseline ? baseline - count : 0;
    }
    default:
      return 0;
  }
}

CWaitState::CWaitState(const QString& text, WaitRoutine routine, void* arg, QWidget* parent)
    : window_(std::make_unique<CWaitWnd>(parent)),
      before_(QApplication::activeWindow() != nullptr ? QApplication::activeWindow()
                                                      : (parent != nullptr ? parent->window() : nullptr)) {
  window_->SetText(text);
  window_->SetRoutine(std::move(routine), arg);
  window_->SetButton(false);
  // The rest of the program waits with its caller: no input elsewhere while
  // the work runs.
  window_->setWindowModality(Qt::ApplicationModal);
  window_->Create();
  window_->show();
}

CWaitState::~CWaitState() {
  window_->close();
  // A wait window that comes and goes within moments can leave the window
  // manager's focus on the window below while the toolkit, which saw the
  // focus leave, never hears it come back: every key would be lost until a
  // click. Asking for the window below again settles both.
  if (before_ != nullptr && before_->isVisible() && !before_->isMinimized()) before_->activateWindow();
}

void CWaitState::Run(const std::function<void()>& work) {
  QEventLoop loop;
  std::exception_ptr error;
  std::thread worker([&] {
    try {
      work();
    } catch (...) {
      error = std::current_exception();
    }
    QMetaObject::invokeMethod(&loop, &QEventLoop::quit, Qt::QueuedConnection);
  });
  loop.exec();
  worker.join();
  if (error) std::rethrow_exception(error);
}

}  // namespace tesselui
