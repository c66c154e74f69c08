// The service's file logger: names the check behind each log line.
#pragma once

#include <shared_mutex>

#include "platform/logger/file_logger.h"

class GlobalManager;

class ServiceLogSource : public Logger::FileLogger {
 public:
  // The manager whose checks the lines name; null while there is none.
  // Setting it waits for the look-ups under way, so once it returns the
  // previous manager is never reached again and may be deleted.
  void SetManager(GlobalManager* manager);

  using Logger::FileLogger::LogEvent;

 protected:
  bool LogEvent(Logger::LogItem* item) override;

 private:
  std::shared_mutex managerLock_;
  GlobalManager* manager_ = nullptr;
};
