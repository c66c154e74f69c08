// A list of log events that is also a logger: register it with the logger
// manager and every event logged in the process, on whatever thread, shows
// as a row.
#pragma once

#include <QPointer>
#include <QTimer>
#include <atomic>
#include <chrono>
#include <mutex>
#include <vector>

#include "core/dialogs/logger_list/log_list_model.h"
#include "platform/logger/common_logger.h"
#include "platform/ui/kv_list_ctrl.h"

namespace tesselui {

class LogFindDialog;

// Events arrive on the logging threads, are copied into a queue and reach the
// model on the GUI thread in batches, at most one batch per kCoalesce however
// many events arrive, so a flood of events costs one insertion (and one
// repaint) per period. While the GUI thread is busy the queue keeps only the
// newest events the list could show (its depth).
//
// The owner registers the list with the manager; the destructor removes it,
// waiting for deliveries under way.
class LoggerList : public kv::CKvListCtrl, public Logger::CommonLogger {
  Q_OBJECT

 public:
  static constexpr std::chrono::milliseconds kCoalesce{50};

  explicit LoggerList(QWidget* parent = nullptr);
  ~LoggerList() override;

  // Columns, whole-row selection and info tips; the owner then loads its
  // stored column widths.
  void InitControl();

  // flag true: keep only the events of item id (rows of other items go now);
  // false: keep every event again from now on.
  void SetFilterId(unsigned id, bool flag);
  // Copies the selected rows (all = false) or all rows, one line each with
  // tabs between the columns; returns how many rows were copied.
  int Copy2Clipboard(bool all);
  // The next FindNext starts at the current row itself (or at the first or
  // last row when none is current) instead of after it.
  void StartFind();
  // Selects the next row, down or up from the current one, whose text holds
  // text; 1 when found, 0 when no row is left in that direction.
  int FindNext(const QString& text, bool down, bool matchCase, bool wholeWord);

  // Opens the find dialog (or raises the open one) with the last search text,
  // searching down; a miss says "Finished searching the log panel".
  void ShowFindDialog();
  QString LastFindText() const { return lastFindText_; }
  LogFindDialog* FindDialog() const;

  void SetMaxDepth(int depth);
  void Clear();
  LogListModel* Model() const { return model_; }

  // The logger side: called on any thread.
  using Logger::CommonLogger::LogEvent;
  bool LogEvent(Logger::LogItem* item) override;
  stdl::string GetName() const override { return "LoggerList"; }

  // Hands the waiting events to the model now.
  void FlushPending();
  // Batches handed to the model so far.
  int FlushCount() const { return flushCount_; }

 private:
  void ScheduleFlush();
  bool RowMatches(int row, const QString& text, Qt::CaseSensitivity cs, bool wholeWord) const;

  LogListModel* model_;
  QTimer flushTimer_;
  std::chrono::steady_clock::time_point lastFlush_{};
  int flushCount_ = 0;

  std::mutex pendingMutex_;
  std::vector<Logger::LogItem> pending_;
  std::atomic<bool> flushQueued_{false};
  // Copies of the model's filter (-1: none) and depth for the logging threads.
  std::atomic<long long> filterId_{-1};
  std::atomic<int> depth_{LogListModel::kDefaultDepth};

  bool findFromCurrent_ = false;
  QString lastFindText_;
  QPointer<LogFindDialog> findDialog_;
};

}  // namespace tesselui
