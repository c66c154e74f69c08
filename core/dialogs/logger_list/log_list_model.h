// The rows of a log list: copies of logged events, oldest first, at most a
// given depth of them, optionally only those of one item.
#pragma once

#include <QAbstractTableModel>
#include <deque>
#include <optional>
#include <vector>

#include "platform/logger/log_item.h"

namespace tesselui {

class LogListModel : public QAbstractTableModel {
  Q_OBJECT

 public:
  enum Column { kTime, kSeverity, kCategory, kCode, kMessage, kColumnCount };
  // The time format of the Time column and of copied rows.
  static constexpr const char* kTimeFormat = "%Y-%m-%d %H:%M:%S";
  static constexpr int kDefaultDepth = 999;

  explicit LogListModel(QObject* parent = nullptr);

  int rowCount(const QModelIndex& parent = QModelIndex()) const override;
  int columnCount(const QModelIndex& parent = QModelIndex()) const override;
  QVariant data(const QModelIndex& index, int role = Qt::DisplayRole) const override;
  QVariant headerData(int section, Qt::Orientation orientation, int role = Qt::DisplayRole) const override;

  // Adds events at the end in one insertion; the oldest rows beyond the
  // depth go first. Events of other items are dropped while a filter is set.
  void Append(std::vector<Logger::LogItem> items);
  void Clear();

  // How many rows are kept; below 1 counts as 1.
  void SetMaxDepth(int depth);
  int MaxDepth() const { return depth_; }

  // Keeps only the events of item id from now on and drops the rows of other
  // items already shown.
  void SetFilter(unsigned id);
  void ClearFilter();
  std::optional<unsigned> Filter() const { return filter_; }

  const Logger::LogItem& Item(int row) const { return rows_[static_cast<size_t>(row)]; }
  QString Text(int row, int column) const;
  // The row's columns joined by tabs, as copied to the clipboard.
  QString RowText(int row) const;

 private:
  void TrimTo(int depth);

  std::deque<Logger::LogItem> rows_;
  int depth_ = kDefaultDepth;
  std::optional<unsigned> filter_;
};

}  // namespace tesselui
