/*
 * Takes log events in on the logging threads and shows them in a table on the GUI thread, with
 * filtering, copying and searching on top. LogEvent copies an event into pending_ and queues
 * ScheduleFlush, which either flushes at once or starts flushTimer_; FlushPending then moves the
 * queue into the model. The mutex guards pending_, and the atomics let LogEvent read filter and
 * depth without touching the model. Methods that use the model or widgets belong on the GUI
 * thread.
 */
#include "core/dialogs/logger_list/logger_list.h"

#include <QApplication>
#include <QClipboard>
#include <QHeaderView>
#include <QItemSelectionModel>
#include <QScrollBar>
#include <algorithm>

#include "core/dialogs/logger_list/log_find_dialog.h"
#include "platform/logger/logger_manager.h"
#include "platform/ui/message_box.h"

namespace tesselui {

LoggerList::LoggerList(QWidget* parent) : kv::CKvListCtrl(parent), model_(new LogListModel(this)) {
  setModel(model_);
  flushTimer_.setSingleShot(true);
  connect(&flushTimer_, &QTimer::timeout, this, &LoggerList::FlushPending);
}

LoggerList::~LoggerList() {
  // Waits for deliveries under way; their queued flushes die with the object.
  Logger::LoggerManager::GetInstance()->RemoveLogger(this);
}

void LoggerList::InitControl() {
  SetExtendedStyle(kv::kLvsExFullRowSelect);
  // Events stay in the order they came.
  setSortingEnabled(false);
  horizontalHeader()->setSortIndicatorShown(false);
  horizontalHeader()->setSectionsClickable(false);
  setAlternatingRowColors(true);
  setTextElideMode(Qt::ElideRight);
  QHeaderView* header = horizontalHeader();
  header->setStretchLastSection(true);
  const int digit = fontMetrics().horizontalAdvance(QLatin1Char('0'));
  header->resizeSection(LogListModel::kTime, digit * 22);
  header->resizeSection(LogListModel::kSeverity, digit * 12);
  header->resizeSection(LogListModel::kCategory, digit * 12);
  header->resizeSection(LogListModel::kCode, digit * 8);
}

bool LoggerList::LogEvent(Logger::LogItem* item) {
  const long long filter = filterId_.load();
  if (filter >= 0 && item->Id() != static_cast<unsigned>(filter)) return true;
  {
    std::lock_guard<std::mutex> lock(pendingMutex_);
    pending_.push_back(*item);
    // Rows beyond the depth would be dropped on arrival anyway.
    const size_t depth = static_cast<size_t>(depth_.load());
    // Trimming waits until twice the depth is exceeded, so the erase does not run for each event:
    // at depth 999 the 1999th waiting event cuts the queue to the newest 999.
    if (pending_.size() > 2 * depth) pending_.erase(pending_.begin(), pending_.end() - static_cast<ptrdiff_t>(depth));
  }
  // The exchange lets only the first event since the last flush post a call; later ones ride along
  // with it.
  if (!flushQueued_.exchange(true)) {
    QMetaObject::invokeMethod(this, &LoggerList::ScheduleFlush, Qt::QueuedConnection);
  }
  return true;
}

void LoggerList::ScheduleFlush() {
  const auto since = std::chrono::steady_clock::now() - lastFlush_;
  if (since >= kCoalesce) {
    FlushPending();
  } else if (!flushTimer_.isActive()) {
    // duration_cast cuts off fractions, so the extra millisecond keeps the timer from firing
    // early: 29.6 ms left becomes 30, not 29.
    flushTimer_.start(std::chrono::duration_cast<std::chrono::milliseconds>(kCoalesce - since) +
                      std::chrono::milliseconds(1));
  }
}

void LoggerList::FlushPending() {
  flushTimer_.stop();
  std::vector<Logger::LogItem> batch;
  {
    std::lock_guard<std::mutex> lock(pendingMutex_);
    batch.swap(pending_);
    // Cleared under the same lock as the swap: an event pushed between the two would otherwise
    // find the flag still set, post no flush and wait for the next event.
    flushQueued_.store(false);
  }
  lastFlush_ = std::chrono::steady_clock::now();
  if (batch.empty()) return;
  ++flushCount_;
  QScrollBar* bar = verticalScrollBar();
  // Read before Append, which can move the maximum; a user who has scrolled up is not pulled to
  // the end.
  const bool following = bar->value() == bar->maximum();
  model_->Append(std::move(batch));
  if (following) scrollToBottom();
}

void LoggerList::SetFilterId(unsigned id, bool flag) {
  // Waiting events go in under the old filter; SetFilter then drops those of other items along
  // with the rows already shown.
  FlushPending();
  if (flag) {
    filterId_.store(id);
    model_->SetFilter(id);
  } else {
    filterId_.store(-1);
    model_->ClearFilter();
  }
}

void LoggerList::SetMaxDepth(int depth) {
  model_->SetMaxDepth(depth);
  // Reads the depth back because the model raises values below 1 to 1; with 0 here LogEvent would
  // throw away every waiting event.
  depth_.store(model_->MaxDepth());
}

void LoggerList::Clear() {
  {
    std::lock_guard<std::mutex> lock(pendingMutex_);
    // flushQueued_ is left alone: a flush already posted still runs, finds an empty batch and
    // clears it.
    pending_.clear();
  }
  model_->Clear();
}

int LoggerList::Copy2Clipboard(bool all) {
  std::vector<int> rows;
  if (all) {
    rows.resize(static_cast<size_t>(model_->rowCount()));
    for (size_t i = 0; i < rows.size(); ++i) rows[i] = static_cast<int>(i);
  } else {
    for (const QModelIndex& index : selectionModel()->selectedRows()) rows.push_back(index.row());
    std::sort(rows.begin(), rows.end());
  }
  if (rows.empty()) return 0;
  QString text;
  for (int row : rows) text += model_->RowText(row) + QLatin1Char('\n');
  QApplication::clipboard()->setText(text);
  return static_cast<int>(rows.size());
}

void LoggerList::StartFind() { findFromCurrent_ = true; }

namespace {

bool IsWordChar(QChar c) { return c.isLetterOrNumber() || c == QLatin1Char('_'); }

}  // namespace

bool LoggerList::RowMatches(int row, const QString& text, Qt::CaseSensitivity cs, bool wholeWord) const {
  for (int column = 0; column < LogListModel::kColumnCount; ++column) {
    const QString cell = model_->Text(row, column);
    // The search resumes one character after a hit that is not a whole word. Looking for "err" in
    // "error err", the hit at 0 fails because "o" follows, and the one at 6 ends the cell and
    // counts.
    for (qsizetype at = cell.indexOf(text, 0, cs); at >= 0; at = cell.indexOf(text, at + 1, cs)) {
      if (!wholeWord) return true;
      const qsizetype end = at + text.size();
      if ((at == 0 || !IsWordChar(cell[at - 1])) && (end == cell.size() || !IsWordChar(cell[end]))) return true;
    }
  }
  return false;
}

int LoggerList::FindNext(const QString& text, bool down, bool matchCase, bool wholeWord) {
  const bool fromCurrent = findFromCurrent_;
  // The flag serves one search and is used up even when this one returns early.
  findFromCurrent_ = false;
  const int rows = model_->rowCount();
  if (text.isEmpty() || rows == 0) return 0;
  const int step = down ? 1 : -1;
  const QModelIndex current = currentIndex();
  int row;
  if (!current.isValid()) {
    row = down ? 0 : rows - 1;
  } else {
    row = fromCurrent ? current.row() : current.row() + step;
  }
  const Qt::CaseSensitivity cs = matchCase ? Qt::CaseSensitive : Qt::CaseInsensitive;
  for (; row >= 0 && row < rows; row += step) {
    if (!RowMatches(row, text, cs, wholeWord)) continue;
    const QModelIndex hit = model_->index(row, 0);
    selectionModel()->setCurrentIndex(hit, QItemSelectionModel::ClearAndSelect | QItemSelectionModel::Rows);
    scrollTo(hit);
    return 1;
  }
  return 0;
}

LogFindDialog* LoggerList::FindDialog() const { return findDialog_; }

void LoggerList::ShowFindDialog() {
  if (findDialog_) {
    findDialog_->raise();
    findDialog_->activateWindow();
    return;
  }
  findDialog_ = new LogFindDialog(this);
  findDialog_->setAttribute(Qt::WA_DeleteOnClose);
  findDialog_->SetText(lastFindText_);
  findDialog_->SetDown(true);
  connect(findDialog_, &LogFindDialog::FindNextRequested, this,
          [this](const QString& text, bool down, bool matchCase, bool wholeWord) {
            if (FindNext(text, down, matchCase, wholeWord)) {
              setFocus();
            } else {
              kv::MessageBox(findDialog_, QStringLiteral("Finished searching the log panel"), QString(),
                             kv::kMbOk | kv::kMbIconInformation);
            }
          });
  // finished arrives before WA_DeleteOnClose destroys the dialog, so its text can still be read
  // for the next opening.
  connect(findDialog_, &QDialog::finished, this, [this] {
    if (findDialog_) lastFindText_ = findDialog_->Text();
  });
  StartFind();
  findDialog_->show();
}

}  // namespace tesselui
