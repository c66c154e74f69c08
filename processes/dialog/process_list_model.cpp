/*
 * Holds a snapshot of process records as a two-column table, replaced as a whole between reset
 * signals so that views and proxies drop their old indexes.
 */
#include "processes/dialog/process_list_model.h"

#include <strings.h>

namespace kestrin {

void ProcessListModel::SetProcesses(const std::vector<ProcessData>& processes) {
  beginResetModel();
  rows_.clear();
  rows_.reserve(processes.size());
  for (auto it = processes.rbegin(); it != processes.rend(); ++it)
    if (strcasecmp(it->GetName().c_str(), "_Total") != 0) rows_.push_back(*it);
  endResetModel();
}

int ProcessListModel::rowCount(const QModelIndex& parent) const {
  return parent.isValid() ? 0 : static_cast<int>(rows_.size());
}

int ProcessListModel::columnCount(const QModelIndex& parent) const { return parent.isValid() ? 0 : kColumnCount; }

QVariant ProcessListModel::data(const QModelIndex& index, int role) const {
  // Process indexes the vector unchecked, so a stale or out-of-range index has to be turned away
  // first.
  if (!checkIndex(index, CheckIndexOption::IndexIsValid | CheckIndexOption::ParentIsInvalid)) return {};
  const ProcessData& process = Process(index.row());
  const bool pid = index.column() == kPidColumn;
  switch (role) {
    case Qt::DisplayRole:
      return pid ? QString::number(process.GetID()) : QString::fromStdString(process.GetName());
    case kSortRole:
      // The id goes out as a number because text would sort "10" before "9"; the name's case is
      // left to the proxy's setting.
      return pid ? QVariant(process.GetID()) : QVariant(QString::fromStdString(process.GetName()));
    default:
      return {};
  }
}

QVariant ProcessListModel::headerData(int section, Qt::Orientation orientation, int role) const {
  // The vertical header gets no text from here.
  if (orientation != Qt::Horizontal || role != Qt::DisplayRole) return {};
  switch (section) {
    case kPidColumn:
      return QStringLiteral("PID");
    case kImageColumn:
      return QStringLiteral("Image Name");
    default:
      return {};
  }
}

}  // namespace kestrin
