// The list control every list window of the desktop side stands on: a
// table view over a model of the caller's, with column widths kept in the
// options store, sorting by one column with the sort mark in the header, and
// a header context menu that knows which column it was opened on.
#pragma once

#include <QPointer>
#include <QSortFilterProxyModel>
#include <QTableView>
#include <cstdint>
#include <vector>

#include <QMenu>

namespace kv {

// Extended styles of a list (the classic values).
enum ListExStyle : unsigned {
  kLvsExGridLines = 0x1,
  kLvsExCheckBoxes = 0x4,
  kLvsExFullRowSelect = 0x20,
};

// The value under which a list's column widths are stored in its section.
inline constexpr const char* kColumnWidthValue = "Column Width";

// Widths outside this range are damage in the stored value, not a choice.
inline constexpr int kMinColumnWidth = 4;
inline constexpr int kMaxColumnWidth = 8192;

class CKvListCtrl : public QTableView {
  Q_OBJECT
 public:
  explicit CKvListCtrl(QWidget* parent = nullptr);

  void SetExtendedStyle(unsigned styles);
  unsigned GetExtendedStyle() const { return exStyle_; }

  // Column widths, one per column in model order. Applying keeps the
  // current width of every column the array does not cover or that holds a
  // damaged width (0, negative, absurdly large); extra entries are ignored.
  std::vector<uint32_t> ColumnWidths() const;
  void ApplyColumnWidths(const std::vector<uint32_t>& widths);

  // Loads or saves the widths as the section's "Column Width" value of an
  // options store (an array of 32-bit unsigned widths). A template so that
  // this layer needs no link to the store.
  template <class Configurator>
  void LoadColumnWidths(const Configurator& cfgr, const char* section) {
    std::vector<uint32_t> widths;
    cfgr.ReadUintArray(section, kColumnWidthValue, widths);
    ApplyColumnWidths(widths);
  }
  template <class Configurator>
  void SaveColumnWidths(Configurator& cfgr, const char* section) const {
    const std::vector<uint32_t> widths = ColumnWidths();
    cfgr.WriteUintArray(section, kColumnWidthValue, widths.data(), static_cast<int>(widths.size()));
  }

  // Sorts by column (-1: no sorting, the mark goes) in the direction given
  // and shows the mark. The model sorts (QAbstractItemModel::sort).
  void SortByColumn(int column, bool ascending);
  // The sorted column, -1 when none.
  int GetSortedColumn() const { return sortedColumn_; }
  bool IsSortAscending() const { return ascending_; }

  // The menu a right click on the header opens (not owned; null: none).
  void SetHeaderMenu(QMenu* menu) { headerMenu_ = menu; }
  // The model column of the header section the last header click or header
  // menu referred to; -1 when it was outside every column.
  int GetHeaderColumn() const { return headerColumn_; }
  // The model column of the header section at a point of the header.
  int HeaderColumnAt(const QPoint& headerPos) const;

 Q_SIGNALS:
  // The user sorted by a click on the header.
  void sortChanged(int column, bool ascending);
  // A right click on the header, with the column it refers to; sent before
  // the header menu opens.
  void headerContextMenu(int column, const QPoint& globalPos);

 private:
  void OnHeaderClicked(int logicalIndex);
  void OnHeaderContextMenu(const QPoint& pos);

  unsigned exStyle_ = 0;
  int sortedColumn_ = -1;
  bool ascending_ = true;
  int headerColumn_ = -1;
  QPointer<QMenu> headerMenu_;
};

// Sorts the rows of a list by one column: a proxy between the data and the
// list. Texts compare in the one text order (TextLess, text_order.h) and
// numbers as numbers; a
// column can be told to compare the model's sort role as text or numbers.
class CKvSortClass : public QSortFilterProxyModel {
  Q_OBJECT
 public:
  enum SortType { kAuto, kText, kNumber };

  explicit CKvSortClass(QObject* parent = nullptr);
  void SetColumnType(int column, SortType type);
  // Sorts by column; -1 returns to the source order.
  void Sort(int column, bool ascending) { sort(column, ascending ? Qt::AscendingOrder : Qt::DescendingOrder); }

 protected:
  bool lessThan(const QModelIndex& left, const QModelIndex& right) const override;

 private:
  std::vector<SortType> types_;
};

}  // namespace kv
