#include "platform/ui/kv_tree_ctrl.h"

#include <QKeyEvent>

namespace kv {

void ExpandLevels(QTreeView& tree, const QModelIndex& node) {
  // expandRecursively counts the levels below its index; the root is no
  // node of its own.
  tree.expandRecursively(node, node.isValid() ? kMaxOpenedLevels - 1 : kMaxOpenedLevels);
}

namespace {

class ExpandAllKey : public QObject {
 public:
  explicit ExpandAllKey(QTreeView& tree) : QObject(&tree), tree_(tree) {}

  bool eventFilter(QObject* watched, QEvent* event) override {
    if (watched != &tree_ || event->type() != QEvent::KeyPress) return false;
    if (static_cast<QKeyEvent*>(event)->key() != Qt::Key_Asterisk || !tree_.itemsExpandable()) return false;
    const QModelIndex current = tree_.currentIndex();
    if (current.isValid()) ExpandLevels(tree_, current.siblingAtColumn(0));
    return true;
  }

 private:
  QTreeView& tree_;
};

}  // namespace

void LimitExpandAllKey(QTreeView& tree) { tree.installEventFilter(new ExpandAllKey(tree)); }

CKvTreeCtrl::CKvTreeCtrl(QWidget* parent) : QTreeView(parent) {
  setHeaderHidden(true);
  setUniformRowHeights(true);
  setEditTriggers(QAbstractItemView::NoEditTriggers);
  LimitExpandAllKey(*this);
}

void CKvTreeCtrl::ExpandAll(const QModelIndex& item) { ExpandLevels(*this, item); }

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
