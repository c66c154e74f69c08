// The tree control the tree windows stand on: a tree view over a model of
// the caller's, that can open a whole branch at once and tell whether one
// node lies inside another's branch.
#pragma once

#include <QModelIndex>
#include <QTreeView>

namespace kv {

// How many levels of nodes a tree opens at once: the tree lays out the
// nodes below an open node by recursion, so a branch opened whole as deep as
// groups may nest (100,000 levels) would overflow the stack.
inline constexpr int kMaxOpenedLevels = 100;

// Opens node and the nodes below it, kMaxOpenedLevels levels of nodes in
// all; an invalid node (the root) opens the top nodes and those below them.
// Deeper nodes stay as they were: the user opens them. Every tree's "open
// all" goes through it.
void ExpandLevels(QTreeView& tree, const QModelIndex& node);

// Makes the "*" key of tree (open the current node's branch) open its
// levels through ExpandLevels. Every tree of the program that shows groups
// calls it once.
void LimitExpandAllKey(QTreeView& tree);

class CKvTreeCtrl : public QTreeView {
  Q_OBJECT
 public:
  explicit CKvTreeCtrl(QWidget* parent = nullptr);

  // Expands item and the nodes below it, at most kMaxOpenedLevels levels of
  // nodes (ExpandLevels); an invalid index (the root) expands the tree from
  // its top nodes.
  void ExpandAll(const QModelIndex& item = QModelIndex());

  // True when node is ancestor itself or lies anywhere below it; the root
  // (an invalid ancestor) holds every node. Indexes of different models
  // never nest.
  static bool IsInSubtree(const QModelIndex& node, const QModelIndex& ancestor);
};

}  // namespace kv
