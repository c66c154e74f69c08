#include "platform/ui/kv_tree_ctrl.h"

#include <QHeaderView>

namespace kv {

CKvTreeCtrl::CKvTreeCtrl(QWidget* parent) : QTreeView(parent) {
  setHeaderHidden(true);
  setUniformRowHeights(true);
  setEditTriggers(QAbstractItemView::NoEditTriggers);
}

void CKvTreeCtrl::ExpandAll(const QModelIndex& item) {
  if (!item.isValid()) {
    expandAll();
    return;
  }
  expandRecursively(item);
}

bool CKvTreeCtrl::IsInSubtree(const QModelIndex& node, const QModelIndex& ancestor) {
  if (!node.isValid()) return !ancestor.isValid();
  if (!ancestor.isValid()) return true;
  if (node.model() != ancestor.model()) return false;
  // Compare by row and parent on column 0: any column of a row is the node.
  const QModelIndex target = ancestor.siblingAtColumn(0);
  for (QModelIndex i = node.siblingAtColumn(0); i.isValid(); i = i.parent()) {
    if (i == target) return true;
  }
  return false;
}

}  // namespace kv
