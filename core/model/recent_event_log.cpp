/*
 * Keeps a bounded list of copied log events, renders it as XML, and builds the paths of log files.
 * Loggers append through LogEvent, while readers write the list straight into an XmlSaver or take
 * a copy with Items. Both sides hold lock_, which is not recursive, so nothing called under it,
 * SaveItem included, may call back into a method that locks.
 */
#include "core/model/recent_event_log.h"

#include "core/model/configurator.h"
#include "core/model/xml_saver.h"
#include "system/file_system.h"

bool RecentEventLog::LogEvent(Logger::LogItem* item) {
  // A null event is ignored and gets the same true as a stored one.
  if (item == nullptr) return true;
  std::lock_guard<std::mutex> guard(lock_);
  if (items_.size() >= kMaxItems) items_.pop_front();
  items_.push_back(*item);
  return true;
}

void RecentEventLog::SaveItem(_data::XmlSaver& xml, const Logger::LogItem& item) {
  xml.AddNodePush("Log");
  xml.SetProperty("Time", item.TimeAsString("%d %b %Y, %X"));
  xml.SetProperty("Category", item.Category());
  xml.SetProperty("Message", item.Message());
  xml.SetProperty("Code", static_cast<int32_t>(item.Code()));
  xml.SetProperty("Type", std::string(1, item.Type()));
  xml.SetProperty("Id", static_cast<uint32_t>(item.Id()));
  xml.SetProperty("Severity", Logger::SeverityText(item.Severity()));
  xml.NodePop();
}

void RecentEventLog::SaveXML(_data::XmlSaver& xml) const {
  std::lock_guard<std::mutex> guard(lock_);
  xml.AddTimeStampNode();
  for (const Logger::LogItem& item : items_) SaveItem(xml, item);
}

void RecentEventLog::SaveItemXML(_data::XmlSaver& xml, uint32_t id) const {
  std::lock_guard<std::mutex> guard(lock_);
  for (const Logger::LogItem& item : items_) {
    if (item.Id() == id) SaveItem(xml, item);
  }
}

std::vector<Logger::LogItem> RecentEventLog::Items() const {
  std::lock_guard<std::mutex> guard(lock_);
  return std::vector<Logger::LogItem>(items_.begin(), items_.end());
}

std::string MakeLogFilePath(const std::string& name) {
  std::string folder;
  cfg::GetCfgr("Application").GetLogFileDir(folder);
  // Converted first, because the separator test below looks for '/' alone.
  folder = bastrel::FileSystem::LocalPath(folder.c_str());
  if (folder.empty()) folder = "./";
  if (folder.back() != '/') folder += '/';
  return folder + name;
}
