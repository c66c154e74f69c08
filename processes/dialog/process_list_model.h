// The rows of the process list: an id and an image name per process.
#pragma once

#include <QAbstractTableModel>
#include <string>
#include <vector>

#include "processes/process_manager.h"

namespace kestrin {

class ProcessListModel : public QAbstractTableModel {
  Q_OBJECT

 public:
  enum Column { kPidColumn = 0, kImageColumn = 1, kColumnCount };
  // What the columns sort by: the id as a number, the name as a text.
  static constexpr int kSortRole = Qt::UserRole;

  using QAbstractTableModel::QAbstractTableModel;

  // Replaces the rows: the processes from the last record to the first,
  // without the "_Total" record.
  void SetProcesses(const std::vector<ProcessData>& processes);
  const ProcessData& Process(int row) const { return rows_[static_cast<size_t>(row)]; }

  int rowCount(const QModelIndex& parent = QModelIndex()) const override;
  int columnCount(const QModelIndex& parent = QModelIndex()) const override;
  QVariant data(const QModelIndex& index, int role = Qt::DisplayRole) const override;
  QVariant headerData(int section, Qt::Orientation orientation, int role = Qt::DisplayRole) const override;

 private:
  std::vector<ProcessData> rows_;
};

}  // namespace kestrin
