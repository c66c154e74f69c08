// The base of every logger (files, views, the item container's recent list).
#pragma once

#include <atomic>
#include <cstdint>

#include "platform/logger/log_item.h"
#include "platform/logger/stdl_string.h"
#include "system/error.h"

namespace Logger {

// A derived logger overrides LogEvent(LogItem*). The manager calls it on the
// thread that logs, possibly from many threads at once, each call with the
// logger's own copy of the event, so the override may change the item but
// must guard its own state.
//
// A logger is started when it is made (a view or a collector receives events
// as soon as it is registered); the file logger is the exception and waits
// for Start, since it needs its folder and name first. Stop turns delivery
// off: events logged after Stop returns are not handed to the logger, though a
// delivery already under way on another thread may still finish.
//
// A logger must be removed from the manager before it is destroyed; the
// destructor removes it as a last resort.
class CommonLogger {
 public:
  CommonLogger();
  virtual ~CommonLogger();
  CommonLogger(const CommonLogger&) = delete;
  CommonLogger& operator=(const CommonLogger&) = delete;

  // Receives one event. The default ignores it.
  virtual bool LogEvent(LogItem* item);
  // One event to this logger only (when started), stamped now.
  virtual void LogEvent(char type, const stdl::string& category, std_error::ERRORSEVERITY severity, int32_t code,
                        const stdl::string& message, int32_t extra, uint32_t id);
  virtual void LogEvent(char type, const stdl::string& category, const std_error::Error& error, uint32_t id);

  virtual void Start();
  virtual void Stop();
  virtual void Restart();
  virtual bool IsStarted() const;
  virtual stdl::string GetName() const;

 protected:
  void SetStarted(bool started) { started_.store(started); }

 private:
  std::atomic<bool> started_{true};
};

}  // namespace Logger
