// The checks of one group or filter as a table model. A row holds only the
// check's id; its texts and pictures are read from the container when the
// view draws the row, so 100,000 rows cost a few bytes each and a status
// change repaints one row (coalesced, at most every 50 ms).
#pragma once

#include <QAbstractTableModel>
#include <cstdint>
#include <unordered_map>
#include <vector>

#include "monitor/shell/repaint_coalescer.h"

class GlobalManager;

namespace monitor {

// The column kinds; a kind is also the model column.
enum CheckColumn : int {
  kColState = 0,
  kColHost = 1,
  kColCheckType = 2,
  kColStatus = 3,
  kColInterval = 4,
  kColAlerts = 5,
  kColDescription = 6,
  kColPath = 7,
  kCheckColumnCount = 8,
};

class CheckListModel : public QAbstractTableModel {
  Q_OBJECT
 public:
  // The check id of a row (uint).
  static constexpr int kItemIdRole = Qt::UserRole + 1;

  explicit CheckListModel(GlobalManager& manager, QObject* parent = nullptr);

  // The captions of the columns, by kind.
  static QString Caption(int column);

  // Replaces every row by the checks ids names (in that order; ids that are
  // not checks are left out). The rows stay unsorted until sort().
  void SetChecks(const std::vector<std::uint32_t>& ids);
  // Adds a row for a check that has none; the row's index, or -1.
  int AddCheck(std::uint32_t id);
  // Removes the check's row; false when it has none.
  bool RemoveCheck(std::uint32_t id);
  // The check's row, -1 when it has none.
  int RowOf(std::uint32_t id) const;
  std::uint32_t IdAt(int row) const;
  const std::vector<std::uint32_t>& Ids() const { return ids_; }

  // The check's row is repainted soon (with others changed meanwhile).
  void MarkChanged(std::uint32_t id);
  // Every row is read again.
  void RefreshAll();
  const RepaintCoalescer& Repaints() const { return repaints_; }

  // The cell's text as the list shows it.
  QString Text(std::uint32_t id, int column) const;

  int rowCount(const QModelIndex& parent = QModelIndex()) const override;
  int columnCount(const QModelIndex& parent = QModelIndex()) const override;
  QVariant data(const QModelIndex& index, int role = Qt::DisplayRole) const override;
  QVariant headerData(int section, Qt::Orientation orientation, int role = Qt::DisplayRole) const override;
  Qt::ItemFlags flags(const QModelIndex& index) const override;
  // Texts compare without regard to case, numbers (interval, alerts) as
  // numbers and the state column by state; equal keys keep their order.
  void sort(int column, Qt::SortOrder order = Qt::AscendingOrder) override;

 private:
  void Reindex(int from);

  GlobalManager& manager_;
  std::vector<std::uint32_t> ids_;
  std::unordered_map<std::uint32_t, int> rows_;
  RepaintCoalescer repaints_;
};

}  // namespace monitor
