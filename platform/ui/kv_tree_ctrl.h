// The tree control the tree windows stand on: a tree view over a model of
// the caller's, that can open a whole branch at once and tell whether one
// node lies inside another's branch.
#pragma once

#include <QModelIndex>
#include <QTreeView>

namespace kv {

class CKvTreeCtrl : public QTreeView {
  Q_OBJECT
 public:
  explicit CKvTreeCtrl(QWidget* parent = nullptr);

  // Expands item and every node below it; an invalid index (the root)
  // expands the whole tree.
  void ExpandAll(const QModelIndex& item = QModelIndex());

  // True when node is ancestor itself or lies anywhere below it; the root
  // (an invalid ancestor) holds every node. Indexes of different models
  // never nest.
  static bool IsInSubtree(const QModelIndex& node, const QModelIndex& ancestor);
};

}  // namespace kv
