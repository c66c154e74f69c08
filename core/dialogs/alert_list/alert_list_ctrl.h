// CAlertListCtrl: the alerts of one AlertManager, a row each, with when they
// fire and what they target: "Type", "On Restore", "On Failure", "Info".
// Rows are put in by whoever fills the list (a DialogArray of alert pages,
// the repository picker); UpdateItem and UpdateInfo draw a row from settings
// that may still be edited.
#pragma once

#include <QAbstractTableModel>
#include <QIcon>
#include <array>
#include <vector>

#include "core/dialogs/pages/page_list.h"
#include "platform/ui/kv_list_ctrl.h"

class AlertManager;
namespace _data {
class BaseData;
}

namespace tesselui {

// The rows' texts and images; the list's own model.
class AlertListModel : public QAbstractTableModel {
  Q_OBJECT

 public:
  enum Column { kType, kOnRestore, kOnFailure, kInfo, kColumnCount };

  using QAbstractTableModel::QAbstractTableModel;

  int rowCount(const QModelIndex& parent = QModelIndex()) const override;
  int columnCount(const QModelIndex& parent = QModelIndex()) const override;
  QVariant data(const QModelIndex& index, int role = Qt::DisplayRole) const override;
  QVariant headerData(int section, Qt::Orientation orientation, int role = Qt::DisplayRole) const override;

  void InsertRow(int row, const QString& caption, int image);
  void RemoveRow(int row);
  void RemoveAll();
  void SetText(int row, int column, const QString& text);
  void SetImage(int row, int image);
  QString Text(int row, int column) const;

  // The picture of an alert type (AlertType order).
  static QIcon TypeImage(int image);

 private:
  struct Row {
    std::array<QString, kColumnCount> texts;
    int image = -1;
  };
  std::vector<Row> rows_;
};

}  // namespace tesselui

class CAlertListCtrl : public kv::CKvListCtrl, public PageList {
  Q_OBJECT

 public:
  explicit CAlertListCtrl(const AlertManager& alerts, QWidget* parent = nullptr);
  // A list of no alerts until SetAlerts (a list placed by a form).
  explicit CAlertListCtrl(QWidget* parent = nullptr);

  // The list the rows stand for; it must outlive the control.
  void SetAlerts(const AlertManager& alerts) { alerts_ = &alerts; }

  tesselui::AlertListModel& Model() { return *model_; }
  // "Yes" under "On Restore" when the alert fires on restoration; "Every" or
  // "Once" under "On Failure"; then UpdateInfo.
  void UpdateItem(int row, const _data::BaseData& settings);
  // "Info": what the alert at row would target with settings. Worked out on
  // a copy of the alert: the alert itself is never touched, as a check may
  // fire it meanwhile. A failure keeps the old text.
  void UpdateInfo(int row, const _data::BaseData& settings);
  // One row per alert of the list (type name and image), each drawn from the
  // alert's own settings.
  void Fill();

  // PageList
  int RowCount() const override;
  void DeleteAllRows() override;
  void InsertRow(int row, const QString& caption, int image) override;
  void SetRow(int row, const QString& caption, int image) override;
  void DeleteRow(int row) override;
  int SelectedRow() const override;
  void SelectRow(int row) override;
  void LockUpdates(bool locked) override;

 signals:
  // The user made row the current one.
  void rowSelected(int row);

 protected:
  // A click below the rows keeps the row that was selected: the list always
  // shows whose settings stand beside it.
  void mousePressEvent(QMouseEvent* event) override;

 private:
  const AlertManager* alerts_;
  tesselui::AlertListModel* model_;
  bool selecting_ = false;
};
