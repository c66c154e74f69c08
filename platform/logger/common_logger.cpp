/*
 * Gives loggers an atomic started flag and two convenience overloads that feed one event into the
 * virtual LogEvent(LogItem*) without going through the manager.
 */
#include "platform/logger/common_logger.h"

#include "platform/logger/logger_manager.h"

namespace Logger {

CommonLogger::CommonLogger() = default;

CommonLogger::~CommonLogger() {
  // The owner should have removed it; this keeps the manager from calling a
  // destroyed logger when it did not.
  LoggerManager::GetInstance()->RemoveLogger(this);
}

bool CommonLogger::LogEvent(LogItem* /*item*/) { return true; }

void CommonLogger::LogEvent(char type, const stdl::string& category, std_error::ERRORSEVERITY severity, int32_t code,
                            const stdl::string& message, int32_t extra, uint32_t id) {
  if (!IsStarted()) return;
  LogItem item(type, category, severity, code, message, extra, id);
  // The item lives on this stack frame, so an override must copy whatever it keeps past the call.
  LogEvent(&item);
}

void CommonLogger::LogEvent(char type, const stdl::string& category, const std_error::Error& error, uint32_t id) {
  const char* text = error.Message();
  LogEvent(type, category, error.Severity(), static_cast<int32_t>(error.Code()), text ? text : "", 0, id);
}

void CommonLogger::Start() { SetStarted(true); }

void CommonLogger::Stop() { SetStarted(false); }

void CommonLogger::Restart() {
  // Both calls are virtual, so a file logger's restart also closes its file, resolves its folder
  // again and reopens.
  Stop();
  Start();
}

bool CommonLogger::IsStarted() const { return started_.load(); }

stdl::string CommonLogger::GetName() const { return "Logger"; }

}  // namespace Logger
