// A two-column list of a property bag's named properties, name and value,
// in ascending name order. The monitor's properties pane and the wizards'
// summary pages show a check's settings with it. The control keeps no copy
// of the bag: SetProperties lists it afresh, Refresh updates the values of
// the rows it already has.
#pragma once

#include <QAbstractTableModel>
#include <cstdint>
#include <vector>

#include "core/model/base_data.h"
#include "platform/ui/kv_list_ctrl.h"

namespace tesselui {

class PropertyListModel : public QAbstractTableModel {
  Q_OBJECT

 public:
  enum Column { kNameColumn = 0, kValueColumn = 1 };
  // The row's property id, in both columns.
  static constexpr int kIdRole = Qt::UserRole;

  explicit PropertyListModel(QObject* parent = nullptr);

  void Clear();
  // Lists every named, listable property of bag: numbers, then texts. An id
  // that holds both a number and a text is one row.
  void SetProperties(const _data::BaseData& bag);
  // New values for the listed ids that bag holds; other rows keep theirs.
  void Refresh(const _data::BaseData& bag);

  uint32_t IdAt(int row) const { return rows_.at(static_cast<size_t>(row)).id; }

  int rowCount(const QModelIndex& parent = QModelIndex()) const override;
  int columnCount(const QModelIndex& parent = QModelIndex()) const override;
  QVariant data(const QModelIndex& index, int role = Qt::DisplayRole) const override;
  QVariant headerData(int section, Qt::Orientation orientation, int role = Qt::DisplayRole) const override;
  Qt::ItemFlags flags(const QModelIndex& index) const override;

 protected:
  // The step of SetProperties for one property; false when it is not listed.
  virtual bool OnAddProperty(uint32_t id, const _data::AbstractProperty& property, const _data::BaseData& bag);

 private:
  struct Row {
    uint32_t id;
    QString name;
    QString value;
  };
  std::vector<Row> rows_;
};

}  // namespace tesselui

class CPropertyListCtrl : public kv::CKvListCtrl {
  Q_OBJECT

 public:
  explicit CPropertyListCtrl(QWidget* parent = nullptr);

  void Clear();
  void SetProperties(const _data::BaseData& bag);
  void Refresh(const _data::BaseData& bag);
  // "name = value" per row, the selected rows (all: every row) in list
  // order, each line ended by lineEnd.
  QString CopyText(bool all, const QString& lineEnd) const;

  tesselui::PropertyListModel& Model() { return *model_; }

 private:
  tesselui::PropertyListModel* model_;
};
