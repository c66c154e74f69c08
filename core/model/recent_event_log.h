// The item container's memory of what happened lately: the last events of the
// process, which the exports write as their "Logs" part, and where the log
// and trace files of the configuration go.
#pragma once

#include <cstddef>
#include <cstdint>
#include <deque>
#include <mutex>
#include <string>
#include <vector>

#include "core/model/base_data.h"
#include "platform/logger/common_logger.h"
#include "platform/logger/log_item.h"

// Keeps copies of the most recent events, oldest first. Events arrive on any
// thread that logs while an export reads them on its own; one lock covers
// receiving an event (trim and append) and writing the list.
class RecentEventLog : public Logger::CommonLogger, public _data::IXmlWriter {
 public:
  static constexpr size_t kMaxItems = 50;

  RecentEventLog() = default;
  ~RecentEventLog() override = default;

  // Appends a copy, dropping the oldest when kMaxItems are held.
  bool LogEvent(Logger::LogItem* item) override;
  using Logger::CommonLogger::LogEvent;

  // A "TimeStamp" element, then one "Log" element per event, oldest first,
  // with the attributes Time ("%d %b %Y, %X"), Category, Message, Code,
  // Type, Id and Severity ("Success" ... "Fatal", "" for another value).
  void SaveXML(_data::XmlSaver& xml) const override;
  // The "Log" elements of the events about item id only, without a time
  // stamp (an item's page shows them).
  void SaveItemXML(_data::XmlSaver& xml, uint32_t id) const;

  // A copy of the list, oldest first.
  std::vector<Logger::LogItem> Items() const;

 private:
  static void SaveItem(_data::XmlSaver& xml, const Logger::LogItem& item);

  mutable std::mutex lock_;
  std::deque<Logger::LogItem> items_;
};

// The path of a log or trace file named name in the "File log directory" of
// the "Application" settings: "./name" when no folder is set. Both separators
// are accepted in the setting.
std::string MakeLogFilePath(const std::string& name);
