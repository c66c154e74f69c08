/*
 * Holds logged events in a deque and presents them to Qt views as a flat table. New batches go
 * through Append, which filters them, makes room with TrimTo and inserts the rest at the end.
 * Changes to rows_ are bracketed by the begin and end calls of the Qt base class, so attached
 * views stay in step. Cell text comes from Text, which display, tooltip and copying share.
 */
#include "core/dialogs/logger_list/log_list_model.h"

#include <QApplication>
#include <QStyle>
#include <algorithm>

#include "platform/ui/plain_text.h"

namespace tesselui {

LogListModel::LogListModel(QObject* parent) : QAbstractTableModel(parent) {}

int LogListModel::rowCount(const QModelIndex& parent) const {
  return parent.isValid() ? 0 : static_cast<int>(rows_.size());
}

int LogListModel::columnCount(const QModelIndex& parent) const { return parent.isValid() ? 0 : kColumnCount; }

QString LogListModel::Text(int row, int column) const {
  // Item does not check row, so the caller must pass one from 0 to rowCount() - 1.
  const Logger::LogItem& item = Item(row);
  switch (column) {
    case kTime:
      return QString::fromStdString(item.TimeAsString(kTimeFormat));
    case kSeverity:
      return QString::fromLatin1(Logger::SeverityText(item.Severity()));
    case kCategory:
      return QString::fromStdString(item.Category());
    case kCode:
      return QString::number(item.Code());
    case kMessage:
      return QString::fromStdString(item.Message());
    default:
      return QString();
  }
}

QString LogListModel::RowText(int row) const {
  QStringList columns;
  for (int column = 0; column < kColumnCount; ++column) columns << Text(row, column);
  return columns.join(QLatin1Char('\t'));
}

QVariant LogListModel::data(const QModelIndex& index, int role) const {
  if (!checkIndex(index, CheckIndexOption::IndexIsValid | CheckIndexOption::ParentIsInvalid)) return {};
  if (role == Qt::DisplayRole) return Text(index.row(), index.column());
  // A message may hold a server's reply: shown as it stands.
  if (role == Qt::ToolTipRole && index.column() == kMessage) return kv::PlainToolTip(Text(index.row(), index.column()));
  if (role == Qt::DecorationRole && index.column() == kSeverity) {
    QStyle* style = QApplication::style();
    switch (Item(index.row()).Severity()) {
      case std_error::SEVERITY_WARNING:
        return style->standardIcon(QStyle::SP_MessageBoxWarning);
      case std_error::SEVERITY_ERROR:
      case std_error::SEVERITY_FATAL:
        return style->standardIcon(QStyle::SP_MessageBoxCritical);
      default:
        return style->standardIcon(QStyle::SP_MessageBoxInformation);
    }
  }
  if (role == Qt::TextAlignmentRole && index.column() == kCode) {
    return QVariant::fromValue(Qt::AlignRight | Qt::AlignVCenter);
  }
  return {};
}

QVariant LogListModel::headerData(int section, Qt::Orientation orientation, int role) const {
  if (orientation != Qt::Horizontal || role != Qt::DisplayRole) return {};
  static const char* const kCaptions[kColumnCount] = {"Time", "Severity", "Category", "Code", "Message"};
  return section >= 0 && section < kColumnCount ? QVariant(QString::fromLatin1(kCaptions[section])) : QVariant();
}

void LogListModel::Append(std::vector<Logger::LogItem> items) {
  if (filter_) {
    // LoggerList::LogEvent filters too, but an event can still be queued between the flush in
    // SetFilterId and the change of filter.
    std::erase_if(items, [&](const Logger::LogItem& item) { return item.Id() != *filter_; });
  }
  if (items.empty()) return;
  // A batch larger than the depth keeps only its newest events.
  auto first = items.begin();
  if (items.size() > static_cast<size_t>(depth_)) first = items.end() - depth_;
  const int adding = static_cast<int>(items.end() - first);
  // Room is made before inserting, so the count never exceeds the depth. With depth 999, 990 rows
  // and 20 arriving, TrimTo(979) drops the 11 oldest and the new rows become 979 to 998.
  TrimTo(depth_ - adding);
  const int at = static_cast<int>(rows_.size());
  beginInsertRows(QModelIndex(), at, at + adding - 1);
  rows_.insert(rows_.end(), std::make_move_iterator(first), std::make_move_iterator(items.end()));
  endInsertRows();
}

void LogListModel::Clear() {
  if (rows_.empty()) return;
  beginResetModel();
  rows_.clear();
  endResetModel();
}

void LogListModel::SetMaxDepth(int depth) {
  depth_ = std::max(depth, 1);
  TrimTo(depth_);
}

void LogListModel::TrimTo(int depth) {
  const int excess = static_cast<int>(rows_.size()) - std::max(depth, 0);
  if (excess <= 0) return;
  // Qt expects the last row itself, hence the - 1, while erase below takes one past the end.
  beginRemoveRows(QModelIndex(), 0, excess - 1);
  rows_.erase(rows_.begin(), rows_.begin() + excess);
  endRemoveRows();
}

void LogListModel::SetFilter(unsigned id) {
  filter_ = id;
  // Drop the other items' rows as runs, so a view keeps its place in the rest.
  int row = static_cast<int>(rows_.size()) - 1;
  // Walks from the end, so removing a run does not shift the rows still to be visited. With id 7
  // and rows of items 7, 3, 3, 7, 5 it removes row 4, then rows 1 to 2, and leaves the two 7s.
  while (row >= 0) {
    if (rows_[static_cast<size_t>(row)].Id() == id) {
      --row;
      continue;
    }
    int first = row;
    while (first > 0 && rows_[static_cast<size_t>(first - 1)].Id() != id) --first;
    beginRemoveRows(QModelIndex(), first, row);
    rows_.erase(rows_.begin() + first, rows_.begin() + row + 1);
    endRemoveRows();
    row = first - 1;
  }
}

// Rows dropped under the filter do not come back; only later events are let in.
void LogListModel::ClearFilter() { filter_.reset(); }

}  // namespace tesselui
