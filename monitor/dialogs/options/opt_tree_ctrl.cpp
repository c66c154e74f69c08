/*
 * Shows a flat list of rows as a tree. items_ maps a row number to its tree item and levels_ says
 * how deep each row goes; InsertRow combines the two to find the parent. Selection travels both
 * ways through that map: SelectRow goes from row to item, and a change of the current item is
 * turned back into a row and emitted as RowChosen.
 */
#include "monitor/dialogs/options/opt_tree_ctrl.h"

#include <QHeaderView>
#include <algorithm>

COptTreeCtrl::COptTreeCtrl(QWidget* parent) : QTreeWidget(parent) {
  setHeaderHidden(true);
  setColumnCount(1);
  setRootIsDecorated(true);
  setSelectionMode(QAbstractItemView::SingleSelection);
  connect(this, &QTreeWidget::currentItemChanged, this, [this](QTreeWidgetItem* current, QTreeWidgetItem*) {
    // With no current item, or one not in items_, the row is -1 and nothing is emitted.
    const int row = RowOfItem(current);
    if (row != -1) emit RowChosen(row);
  });
}

int COptTreeCtrl::LevelOf(int row) const {
  // A row that has no level given counts as top-level.
  return row >= 0 && row < static_cast<int>(levels_.size()) ? levels_[static_cast<size_t>(row)] : 0;
}

QTreeWidgetItem* COptTreeCtrl::ItemOfRow(int row) const {
  return row >= 0 && row < RowCount() ? items_[static_cast<size_t>(row)] : nullptr;
}

int COptTreeCtrl::RowOfItem(const QTreeWidgetItem* item) const {
  const auto found = std::find(items_.begin(), items_.end(), item);
  return item == nullptr || found == items_.end() ? -1 : static_cast<int>(found - items_.begin());
}

void COptTreeCtrl::DeleteAllRows() {
  // The map is emptied before the items are deleted, so no lookup during clear() can meet a dead
  // pointer.
  items_.clear();
  clear();
}

void COptTreeCtrl::InsertRow(int row, const QString& caption, int /*image*/) {
  // The options tree only ever grows at its end.
  row = std::clamp(row, 0, RowCount());
  QTreeWidgetItem* parent = nullptr;
  const int level = LevelOf(row);
  // The nearest earlier row with a lower level becomes the parent. With levels 0, 1, 1, 0, row 2
  // passes over row 1 and lands under row 0, while row 3 skips the search and is added at the top.
  for (int above = row - 1; above >= 0 && level > 0; --above) {
    if (LevelOf(above) < level) {
      parent = items_[static_cast<size_t>(above)];
      break;
    }
  }
  auto* item = new QTreeWidgetItem(QStringList{caption});
  if (parent != nullptr) {
    parent->addChild(item);
    parent->setExpanded(true);
  } else {
    addTopLevelItem(item);
  }
  items_.insert(items_.begin() + row, item);
}

void COptTreeCtrl::SetRow(int row, const QString& caption, int /*image*/) {
  if (QTreeWidgetItem* item = ItemOfRow(row)) item->setText(0, caption);
}

void COptTreeCtrl::DeleteRow(int row) {
  QTreeWidgetItem* item = ItemOfRow(row);
  if (item == nullptr) return;
  items_.erase(items_.begin() + row);
  delete item;
}

int COptTreeCtrl::SelectedRow() const { return RowOfItem(currentItem()); }

void COptTreeCtrl::SelectRow(int row) {
  QTreeWidgetItem* item = ItemOfRow(row);
  if (item == nullptr) {
    setCurrentItem(nullptr);
    clearSelection();
    return;
  }
  setCurrentItem(item);
  scrollToItem(item);
}
