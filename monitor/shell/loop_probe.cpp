/*
 * Gathers timestamps in memory while the main loop runs and writes them out once. Beat drives the
 * rest: it stores each tick, tests the full condition after the first paint and calls Write when
 * the span is over. The marks sit behind an atomic pointer, so the static Mark needs no probe at
 * hand and returns at once when there is none.
 */
#include "monitor/shell/loop_probe.h"

#include <QEvent>
#include <QWidget>
#include <atomic>
#include <chrono>
#include <cstdlib>
#include <mutex>

#include "system/atomic_file.h"
#include "system/system_error.h"

namespace monitor {

namespace {

constexpr int kBeatMs = 10;
constexpr int kDefaultSeconds = 30;

std::int64_t Now() {
  return std::chrono::duration_cast<std::chrono::nanoseconds>(std::chrono::steady_clock::now().time_since_epoch())
      .count();
}

struct Marks {
  std::mutex lock;
  std::vector<std::pair<std::string, std::int64_t>> list;
};

std::atomic<Marks*> g_marks{nullptr};

}  // namespace

std::unique_ptr<LoopProbe> LoopProbe::FromEnvironment() {
  const char* path = std::getenv("CORVANE_LOOP_PROBE");
  if (path == nullptr || *path == '\0') return nullptr;
  const char* seconds = std::getenv("CORVANE_LOOP_PROBE_SECONDS");
  // Unset, non-numeric, zero or negative values fall back to the default, so the span is at least
  // one second.
  const int span = seconds != nullptr && std::atoi(seconds) > 0 ? std::atoi(seconds) : kDefaultSeconds;
  return std::make_unique<LoopProbe>(path, span);
}

LoopProbe::LoopProbe(std::string path, int seconds)
    : path_(std::move(path)), spanNs_(static_cast<std::int64_t>(seconds) * 1000000000) {
  // Room for the span and ten seconds before the first paint, so that adding a beat within it does
  // not reallocate: 30 s give 3000 + 1000 entries.
  beats_.reserve(static_cast<size_t>(seconds) * 1000 / kBeatMs + 1000);
  g_marks.store(new Marks);
  beat_.setInterval(kBeatMs);
  beat_.setTimerType(Qt::PreciseTimer);
  connect(&beat_, &QTimer::timeout, this, &LoopProbe::Beat);
  beat_.start();
}

LoopProbe::~LoopProbe() {
  if (window_ != nullptr) window_->removeEventFilter(this);
  // Marks made after this would find the pointer gone; the program makes
  // none once its loop ended.
  delete g_marks.exchange(nullptr);
}

void LoopProbe::Watch(QWidget* window, std::function<bool()> full) {
  window_ = window;
  full_ = std::move(full);
  window_->installEventFilter(this);
}

void LoopProbe::Mark(const char* name) {
  Marks* marks = g_marks.load();
  if (marks == nullptr) return;
  const std::int64_t now = Now();
  std::lock_guard<std::mutex> guard(marks->lock);
  marks->list.emplace_back(name, now);
}

bool LoopProbe::eventFilter(QObject* watched, QEvent* event) {
  // Only the first paint counts; the event is passed on, so the window paints as usual.
  if (watched == window_ && event->type() == QEvent::Paint && shown_ == 0) shown_ = Now();
  return QObject::eventFilter(watched, event);
}

void LoopProbe::Beat() {
  const std::int64_t now = Now();
  beats_.push_back(now);
  if (shown_ != 0 && fullAt_ == 0 && full_ && full_()) fullAt_ = now;
  if (shown_ != 0 && now - shown_ >= spanNs_ && !written_) Write();
}

void LoopProbe::Write() {
  // Stopped first: the record is written once, and a failed write is not tried again.
  beat_.stop();
  std::string text;
  // A beat line takes up to 25 characters: "beat ", 19 digits and the newline.
  text.reserve(beats_.size() * 26 + 1024);
  auto line = [&](const std::string& what, std::int64_t at) {
    text += what;
    text += ' ';
    text += std::to_string(at);
    text += '\n';
  };
  line("shown", shown_);
  if (fullAt_ != 0) line("full", fullAt_);
  if (Marks* marks = g_marks.load()) {
    std::lock_guard<std::mutex> guard(marks->lock);
    for (const auto& [name, at] : marks->list) line("mark " + name, at);
  }
  for (std::int64_t at : beats_) line("beat", at);
  try {
    bastrel::AtomicFile::Replace(path_, text);
    written_ = true;
  } catch (const bastrel::SystemError&) {
    // A bench that finds no file says so; the program runs on.
  }
}

}  // namespace monitor
