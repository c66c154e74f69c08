// The process's one logger manager and the free functions that log through it.
#pragma once

#include <condition_variable>
#include <cstdint>
#include <deque>
#include <memory>
#include <mutex>
#include <vector>

#include "platform/logger/common_logger.h"
#include "platform/logger/log_item.h"
#include "platform/logger/stdl_string.h"
#include "system/error.h"

namespace Logger {

class FileLogger;

// One event to every registered, started logger, on the calling thread.
// Never throws: a logger that throws is skipped for that event.
void LogEvent(char type, const stdl::string& category, std_error::ERRORSEVERITY severity, int32_t code,
              const stdl::string& message, int32_t extra, uint32_t id);
// The error's severity, code and message are the event's.
void LogEvent(char type, const stdl::string& category, const std_error::Error& error, uint32_t id);

// Loggers are registered and removed from any thread while events are logged
// from many threads. The rules:
// - each logger gets its own copy of each event, in registration order;
// - RemoveLogger waits for the deliveries to that logger that are under way on
//   other threads, so once it returns the logger is never called again and may
//   be destroyed; a logger may remove (and delete) itself from within its own
//   LogEvent, since the caller's delivery is not waited for; so do not remove
//   a logger while holding a lock that its LogEvent takes;
// - an event that a logger logs while it handles one reaches the other loggers
//   but not the logger itself (no endless loops);
// - after Shutdown nothing is delivered and nothing can be registered.
class LoggerManager {
 public:
  static LoggerManager* GetInstance();

  // Adds a logger that receives every later event; a logger already
  // registered is not added twice. False after Shutdown or for null.
  bool RegisterLogger(CommonLogger* logger);
  // False when the logger was not registered.
  bool RemoveLogger(CommonLogger* logger);
  bool IsRegistered(const CommonLogger* logger) const;

  // How many of the most recent events the history keeps (999 at first);
  // below 0 counts as 0. The oldest events go first when it shrinks.
  void SetMaxLogDepth(int lines);
  int GetMaxLogDepth() const;
  // The history, oldest first.
  std::vector<LogItem> GetHistory() const;
  void ClearHistory();

  // Hands one event to every logger and to the history.
  void Log(const LogItem& item);

  // The application's file logger, set by the host (null until then, and
  // again once it is removed from the manager or logging is shut down).
  static FileLogger* GetLogger();
  static void SetLogger(FileLogger* logger);

  // Ends all logging: detaches every logger, waits for deliveries under way
  // on other threads, and makes later calls do nothing.
  static void Shutdown();
  bool IsShutdown() const;

 private:
  struct Slot;
  LoggerManager() = default;
  ~LoggerManager() = default;
  void DoShutdown();
  void WaitForIdle(std::unique_lock<std::mutex>& lock, const std::shared_ptr<Slot>& slot);

  mutable std::mutex mutex_;
  std::condition_variable idle_;
  std::vector<std::shared_ptr<Slot>> slots_;
  std::deque<LogItem> history_;
  int maxDepth_ = 999;
  bool shutdown_ = false;
  FileLogger* appLogger_ = nullptr;
};

}  // namespace Logger
