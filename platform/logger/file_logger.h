// The logger that writes events to files in a folder.
#pragma once

#include <atomic>
#include <cstdint>
#include <mutex>

#include "platform/logger/common_logger.h"
#include "platform/logger/log_item.h"
#include "platform/logger/stdl_string.h"

namespace Logger {

// Files, in the base folder:
//   Rotate 0 "None":         <base>.log
//   Rotate 1 "Every day":    <base>-YYYY-MM-DD.log   (also any value outside 0..2)
//   Rotate 2 "Every month":  <base>-YYYY-MM.log
// The date is the event's local date, so a file holds exactly the events of
// its day or month, and a new file begins with the first event of a new day
// or month. The base name is a plain file name: only what follows its last
// "/" or "\" is used, a ".log" at its end is not doubled, and an empty name
// becomes "corvane". Old files are kept unless SetMaxOldFiles(n) asks to keep
// only the n most recent rotated files of the base besides the current one.
//
// The folder: "\" counts as "/"; an empty folder is the working directory
// and a relative one is taken from it, both fixed when the logger starts (a
// later change of directory does not move the log). A missing folder is
// created.
//
// One event per line, fields separated by tabs, in the C locale:
//   time (local, "YYYY-MM-DD HH:MM:SS.mmm"), severity ("Info", ...; its number
//   when unknown), type, category, code, item id, message, source name,
//   source description, source path
// In the texts a backslash, a tab, a line break or another control character
// is written as \\, \t, \n, \r or \xNN, so an event never spans lines.
//
// Threads: each line is written by one write() to a file opened for
// appending, under the logger's lock, so lines never interleave (nor with
// another process appending to the same file).
//
// Failures are never thrown into the logging thread: a line that cannot be
// written is counted (GetWriteErrors), its reason kept (GetLastWriteError)
// and told once on standard error until a line gets through again; the file
// is opened afresh with the next event.
//
// A file logger starts stopped: it writes nothing until Start. Changing a
// setting while it runs takes effect with the next event.
class FileLogger : public CommonLogger {
 public:
  FileLogger();
  ~FileLogger() override;

  void SetBaseDir(const stdl::string& folder);
  void SetBaseFilename(const stdl::string& name);
  void SetRotate(int value);
  stdl::string GetBaseDir() const;
  stdl::string GetBaseFilename() const;
  int GetRotate() const;
  // 0 (the default) keeps every old file.
  void SetMaxOldFiles(int count);

  // The file an event logged at that time goes to.
  stdl::string GetFilePath(LogItem::Clock::time_point time) const;

  void Start() override;
  void Stop() override;
  stdl::string GetName() const override;

  uint64_t GetWriteErrors() const { return writeErrors_.load(); }
  stdl::string GetLastWriteError() const;

  // The line written for an item, without its line break.
  static stdl::string FormatLine(const LogItem& item);

  using CommonLogger::LogEvent;

 protected:
  bool LogEvent(LogItem* item) override;

 private:
  stdl::string PathFor(LogItem::Clock::time_point time, const stdl::string& folder) const;
  bool OpenLocked(const stdl::string& path);
  void CloseLocked();
  void PruneLocked();
  void FailLocked(const stdl::string& what, int error);

  mutable std::mutex mutex_;
  stdl::string baseDir_;
  stdl::string baseFilename_;
  int rotate_ = 1;
  int maxOldFiles_ = 0;
  stdl::string folder_;  // the absolute folder, fixed at Start
  int fd_ = -1;
  stdl::string openPath_;
  std::atomic<uint64_t> writeErrors_{0};
  stdl::string lastError_;
  bool failureTold_ = false;
};

}  // namespace Logger
