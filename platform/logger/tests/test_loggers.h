// Small loggers and helpers shared by the logger tests.
#pragma once

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <ctime>
#include <functional>
#include <mutex>
#include <thread>
#include <vector>

#include "platform/logger/logger.h"

namespace logger_test {

// A local wall-clock time (noon avoids daylight-saving gaps).
inline Logger::LogItem::Clock::time_point LocalTime(int year, int month, int day, int hour = 12, int minute = 0,
                                                    int second = 0, int millis = 0) {
  std::tm tm{};
  // The C structure counts years from 1900 and months from 0, so May 2024 is stored as 124 and 4.
  tm.tm_year = year - 1900;
  tm.tm_mon = month - 1;
  tm.tm_mday = day;
  tm.tm_hour = hour;
  tm.tm_min = minute;
  tm.tm_sec = second;
  // A negative value makes mktime work out whether daylight-saving time applies on that date.
  tm.tm_isdst = -1;
  // The structure has no field for fractions of a second, so the milliseconds are added
  // afterwards.
  return Logger::LogItem::Clock::from_time_t(std::mktime(&tm)) + std::chrono::milliseconds(millis);
}

// Keeps copies of the events under a lock, since they may come from several threads. Items returns
// a copy as well, so a test can look through it while logging goes on.
class RecordingLogger : public Logger::CommonLogger {
 public:
  bool LogEvent(Logger::LogItem* item) override {
    std::lock_guard<std::mutex> lock(mutex_);
    items_.push_back(*item);
    return true;
  }
  using Logger::CommonLogger::LogEvent;
  std::vector<Logger::LogItem> Items() const {
    std::lock_guard<std::mutex> lock(mutex_);
    return items_;
  }

 private:
  mutable std::mutex mutex_;
  std::vector<Logger::LogItem> items_;
};

// Counts without storing, for tests with many events.
class CountingLogger : public Logger::CommonLogger {
 public:
  using Logger::CommonLogger::LogEvent;
  bool LogEvent(Logger::LogItem*) override {
    count.fetch_add(1);
    return true;
  }
  std::atomic<int> count{0};
};

// Registered for the scope of a test.
class Registration {
 public:
  explicit Registration(Logger::CommonLogger* logger) : logger_(logger) {
    EXPECT_TRUE(Logger::LoggerManager::GetInstance()->RegisterLogger(logger));
  }
  // Removal waits for deliveries under way elsewhere, so declare a Registration after its logger:
  // it is then destroyed first, while the logger still exists.
  ~Registration() { Logger::LoggerManager::GetInstance()->RemoveLogger(logger_); }
  Registration(const Registration&) = delete;
  Registration& operator=(const Registration&) = delete;

 private:
  Logger::CommonLogger* logger_;
};

}  // namespace logger_test
