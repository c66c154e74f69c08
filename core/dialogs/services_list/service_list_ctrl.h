// The report list of a computer's services: name, display name and state,
// one row per service in the order given.
#pragma once

#include <QAbstractTableModel>
#include <QTreeView>
#include <vector>

#include "core/engine/service_control.h"

namespace tesselui {

class ServiceListModel : public QAbstractTableModel {
  Q_OBJECT

 public:
  enum Column { kServiceColumn = 0, kDisplayNameColumn = 1, kStateColumn = 2, kColumnCount };

  using QAbstractTableModel::QAbstractTableModel;

  void SetServices(std::vector<ntservman::ServiceInfo> services);
  const ntservman::ServiceInfo& Service(int row) const { return rows_[static_cast<size_t>(row)]; }

  int rowCount(const QModelIndex& parent = QModelIndex()) const override;
  int columnCount(const QModelIndex& parent = QModelIndex()) const override;
  QVariant data(const QModelIndex& index, int role = Qt::DisplayRole) const override;
  QVariant headerData(int section, Qt::Orientation orientation, int role = Qt::DisplayRole) const override;

 private:
  std::vector<ntservman::ServiceInfo> rows_;
};

}  // namespace tesselui

// The list control of the service list dialog: a single-selection report
// list over its own model.
class CServiceListCtrl : public QTreeView {
  Q_OBJECT

 public:
  explicit CServiceListCtrl(QWidget* parent = nullptr);

  void SetServices(std::vector<ntservman::ServiceInfo> services);
  void DeleteAllItems() { SetServices({}); }
  int GetItemCount() const { return model_->rowCount(); }
  int GetSelectedCount() const;
  // The selected row; -1 when none is.
  int GetSelectedIndex() const;
  const ntservman::ServiceInfo& Service(int row) const { return model_->Service(row); }
  tesselui::ServiceListModel* Model() const { return model_; }

 private:
  tesselui::ServiceListModel* model_;
};
