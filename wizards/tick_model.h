// TickModel: the item tree with a check box on every node, for the wizards
// that act on the items the user ticks. A tick goes down to every node
// below and up to every node above (a ticked check ticks its groups); an
// untick goes down only. The ticked leaves are the choice, each named by a
// 64-bit selection key (property_change.h): a check under its group, or in
// alert mode an alert's index under its check.
#pragma once

#include <QIdentityProxyModel>
#include <QSet>
#include <vector>

namespace fennick {

class TickModel : public QIdentityProxyModel {
  Q_OBJECT

 public:
  using QIdentityProxyModel::QIdentityProxyModel;

  // source: a tesselui::HierarchyModel.
  void setSourceModel(QAbstractItemModel* source) override;

  QVariant data(const QModelIndex& index, int role) const override;
  bool setData(const QModelIndex& index, const QVariant& value, int role) override;
  Qt::ItemFlags flags(const QModelIndex& index) const override;

  // Ticks (or unticks) every node; Invert turns every node.
  void TickAll(bool ticked);
  void Invert();
  // In alert mode only alerts are chosen: a check without alerts shown is
  // a leaf of the tree but names no alert.
  void SetAlertMode(bool alerts) { alertMode_ = alerts; }
  // The keys of the ticked leaves, in tree order. Only checks and alerts
  // are leaves that count: an empty group names nothing.
  std::vector<uint64_t> Selection() const;
  bool AnyLeafTicked() const { return !Selection().empty(); }

 signals:
  void ticksChanged();

 private:
  void SetBelow(const QModelIndex& index, bool ticked);
  void Changed(const QModelIndex& index);
  void Collect(const QModelIndex& parent, std::vector<uint64_t>& keys) const;

  // Ticked nodes by their source index.
  QSet<QPersistentModelIndex> ticked_;
  bool alertMode_ = false;
};

}  // namespace fennick
