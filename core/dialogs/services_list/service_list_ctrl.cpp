/*
 * Shows services as a flat, three-column, read-only table in a tree view. The control owns the
 * model and passes new rows to it, and the view then asks for text cell by cell. Rows are shown in
 * the order they were given, so a selected row number is also the position of its service.
 */
#include "core/dialogs/services_list/service_list_ctrl.h"

namespace tesselui {

// The reset makes attached views drop their indexes and selection, so a row number taken earlier
// must not be used afterwards.
void ServiceListModel::SetServices(std::vector<ntservman::ServiceInfo> services) {
  beginResetModel();
  rows_ = std::move(services);
  endResetModel();
}

int ServiceListModel::rowCount(const QModelIndex& parent) const {
  // Rows have no children: a valid parent gives 0, which keeps the tree flat.
  return parent.isValid() ? 0 : static_cast<int>(rows_.size());
}

int ServiceListModel::columnCount(const QModelIndex& parent) const { return parent.isValid() ? 0 : kColumnCount; }

QVariant ServiceListModel::data(const QModelIndex& index, int role) const {
  if (role != Qt::DisplayRole) return {};
  // Rejects an index outside the current rows before it is used to look up a service.
  if (!checkIndex(index, CheckIndexOption::IndexIsValid | CheckIndexOption::ParentIsInvalid)) return {};
  const ntservman::ServiceInfo& service = Service(index.row());
  switch (index.column()) {
    case kServiceColumn:
      return QString::fromStdString(service.GetServiceName());
    case kDisplayNameColumn:
      return QString::fromStdString(service.GetDisplayName());
    case kStateColumn:
      return QString::fromLatin1(service.GetStateText());
    default:
      return {};
  }
}

QVariant ServiceListModel::headerData(int section, Qt::Orientation orientation, int role) const {
  if (orientation != Qt::Horizontal || role != Qt::DisplayRole) return {};
  switch (section) {
    case kServiceColumn:
      return QStringLiteral("Service");
    case kDisplayNameColumn:
      return QStringLiteral("Service Name");
    case kStateColumn:
      return QStringLiteral("State");
    default:
      return {};
  }
}

}  // namespace tesselui

CServiceListCtrl::CServiceListCtrl(QWidget* parent) : QTreeView(parent), model_(new tesselui::ServiceListModel(this)) {
  setModel(model_);
  setRootIsDecorated(false);
  setItemsExpandable(false);
  setUniformRowHeights(true);
  setSelectionMode(QAbstractItemView::SingleSelection);
  // Whole-row selection matters to the methods below: selectedRows counts a row only when all its
  // columns are selected.
  setSelectionBehavior(QAbstractItemView::SelectRows);
}

void CServiceListCtrl::SetServices(std::vector<ntservman::ServiceInfo> services) {
  model_->SetServices(std::move(services));
}

int CServiceListCtrl::GetSelectedCount() const { return static_cast<int>(selectionModel()->selectedRows().size()); }

// Gives -1 when nothing is selected; with single selection the first row is the only one.
int CServiceListCtrl::GetSelectedIndex() const {
  const QModelIndexList rows = selectionModel()->selectedRows();
  return rows.isEmpty() ? -1 : rows.first().row();
}
