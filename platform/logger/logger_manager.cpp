#include "platform/logger/logger_manager.h"

#include <algorithm>

#include "platform/logger/file_logger.h"

namespace Logger {

// One registered logger. inflight counts the deliveries under way; it and
// removed are guarded by the manager's mutex (removed is also read without it
// to skip a logger that went away after the event's snapshot was taken).
struct LoggerManager::Slot {
  explicit Slot(CommonLogger* l) : logger(l) {}
  CommonLogger* const logger;
  int inflight = 0;
  std::atomic<bool> removed{false};
};

namespace {

// The slots this thread is delivering to right now, innermost last.
thread_local std::vector<const void*> t_delivering;

int DeliveringHere(const void* slot) {
  return static_cast<int>(std::count(t_delivering.begin(), t_delivering.end(), slot));
}

}  // namespace

LoggerManager* LoggerManager::GetInstance() {
  // Never destroyed: threads may still log while the process exits.
  static LoggerManager* const instance = new LoggerManager();
  return instance;
}

bool LoggerManager::RegisterLogger(CommonLogger* logger) {
  if (logger == nullptr) return false;
  std::lock_guard<std::mutex> lock(mutex_);
  if (shutdown_) return false;
  for (const auto& slot : slots_) {
    if (slot->logger == logger) return true;
  }
  slots_.push_back(std::make_shared<Slot>(logger));
  return true;
}

bool LoggerManager::RemoveLogger(CommonLogger* logger) {
  if (logger == nullptr) return false;
  std::unique_lock<std::mutex> lock(mutex_);
  if (appLogger_ != nullptr && static_cast<CommonLogger*>(appLogger_) == logger) appLogger_ = nullptr;
  auto it = std::find_if(slots_.begin(), slots_.end(), [&](const auto& s) { return s->logger == logger; });
  if (it == slots_.end()) return false;
  std::shared_ptr<Slot> slot = *it;
  slots_.erase(it);
  slot->removed.store(true);
  WaitForIdle(lock, slot);
  return true;
}

void LoggerManager::WaitForIdle(std::unique_lock<std::mutex>& lock, const std::shared_ptr<Slot>& slot) {
  // A delivery on this very thread (the logger removing itself) cannot end
  // while we wait, so it is not waited for.
  const int own = DeliveringHere(slot.get());
  idle_.wait(lock, [&] { return slot->inflight <= own; });
}

bool LoggerManager::IsRegistered(const CommonLogger* logger) const {
  std::lock_guard<std::mutex> lock(mutex_);
  return std::any_of(slots_.begin(), slots_.end(), [&](const auto& s) { return s->logger == logger; });
}

void LoggerManager::SetMaxLogDepth(int lines) {
  std::lock_guard<std::mutex> lock(mutex_);
  maxDepth_ = std::max(lines, 0);
  while (history_.size() > static_cast<size_t>(maxDepth_)) history_.pop_front();
}

int LoggerManager::GetMaxLogDepth() const {
  std::lock_guard<std::mutex> lock(mutex_);
  return maxDepth_;
}

std::vector<LogItem> LoggerManager::GetHistory() const {
  std::lock_guard<std::mutex> lock(mutex_);
  return std::vector<LogItem>(history_.begin(), history_.end());
}

void LoggerManager::ClearHistory() {
  std::lock_guard<std::mutex> lock(mutex_);
  history_.clear();
}

void LoggerManager::Log(const LogItem& item) {
  std::vector<std::shared_ptr<Slot>> targets;
  {
    std::lock_guard<std::mutex> lock(mutex_);
    if (shutdown_) return;
    if (maxDepth_ > 0) {
      history_.push_back(item);
      while (history_.size() > static_cast<size_t>(maxDepth_)) history_.pop_front();
    }
    targets.reserve(slots_.size());
    for (const auto& slot : slots_) {
      if (DeliveringHere(slot.get()) > 0) continue;
      ++slot->inflight;
      targets.push_back(slot);
    }
  }
  for (const auto& slot : targets) {
    try {
      if (!slot->removed.load() && slot->logger->IsStarted()) {
        t_delivering.push_back(slot.get());
        try {
          LogItem copy(item);
          slot->logger->LogEvent(&copy);
        } catch (...) {
          // A failing logger must not break the thread that logs.
        }
        t_delivering.pop_back();
      }
    } catch (...) {
    }
    std::lock_guard<std::mutex> lock(mutex_);
    if (--slot->inflight == 0 && slot->removed.load()) idle_.notify_all();
  }
}

FileLogger* LoggerManager::GetLogger() {
  LoggerManager* self = GetInstance();
  std::lock_guard<std::mutex> lock(self->mutex_);
  return self->appLogger_;
}

void LoggerManager::SetLogger(FileLogger* logger) {
  LoggerManager* self = GetInstance();
  std::lock_guard<std::mutex> lock(self->mutex_);
  if (!self->shutdown_) self->appLogger_ = logger;
}

void LoggerManager::Shutdown() { GetInstance()->DoShutdown(); }

void LoggerManager::DoShutdown() {
  std::unique_lock<std::mutex> lock(mutex_);
  shutdown_ = true;
  appLogger_ = nullptr;
  std::vector<std::shared_ptr<Slot>> detached;
  detached.swap(slots_);
  for (const auto& slot : detached) slot->removed.store(true);
  for (const auto& slot : detached) WaitForIdle(lock, slot);
}

bool LoggerManager::IsShutdown() const {
  std::lock_guard<std::mutex> lock(mutex_);
  return shutdown_;
}

void LogEvent(char type, const stdl::string& category, std_error::ERRORSEVERITY severity, int32_t code,
              const stdl::string& message, int32_t extra, uint32_t id) {
  try {
    LoggerManager::GetInstance()->Log(LogItem(type, category, severity, code, message, extra, id));
  } catch (...) {
    // Out of memory while copying the texts: the event is lost, the caller goes on.
  }
}

void LogEvent(char type, const stdl::string& category, const std_error::Error& error, uint32_t id) {
  try {
    const char* text = error.Message();
    LogEvent(type, category, error.Severity(), static_cast<int32_t>(error.Code()), text ? text : "", 0, id);
  } catch (...) {
  }
}

}  // namespace Logger
