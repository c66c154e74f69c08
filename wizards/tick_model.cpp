/*
 * Keeps the ticks of an item tree in a set beside the tree, so the source model is left alone. A
 * tick set by the user runs down through SetBelow and then up the parents; TickAll uses the same
 * downward walk, and Invert turns node by node. Each node turned is announced on its own, and
 * ticksChanged follows once at the end, when Selection gives the finished choice. Selection reads
 * the set through Collect, which makes keys from ticked leaves. The set holds persistent source
 * indexes, so a tick stays with its node when rows move.
 */
#include "wizards/tick_model.h"

#include "core/dialogs/hierarchy/hierarchy_model.h"
#include "wizards/property_change.h"

namespace fennick {

using tesselui::HierarchyModel;

// The ticks point into the old source and mean nothing in a new one, so they go first.
void TickModel::setSourceModel(QAbstractItemModel* source) {
  ticked_.clear();
  QIdentityProxyModel::setSourceModel(source);
}

QVariant TickModel::data(const QModelIndex& index, int role) const {
  if (role == Qt::CheckStateRole && index.column() == 0) {
    return ticked_.contains(mapToSource(index)) ? Qt::Checked : Qt::Unchecked;
  }
  return QIdentityProxyModel::data(index, role);
}

Qt::ItemFlags TickModel::flags(const QModelIndex& index) const {
  return QIdentityProxyModel::flags(index) | Qt::ItemIsUserCheckable;
}

void TickModel::Changed(const QModelIndex& index) { emit dataChanged(index, index, {Qt::CheckStateRole}); }

// Goes on to the children even if this node needs no change: when w1 alone is ticked its group is
// ticked too, and ticking that group must still reach w2.
void TickModel::SetBelow(const QModelIndex& index, bool ticked) {
  const QPersistentModelIndex source(mapToSource(index));
  if (ticked ? !ticked_.contains(source) : ticked_.contains(source)) {
    if (ticked) {
      ticked_.insert(source);
    } else {
      ticked_.remove(source);
    }
    Changed(index);
  }
  for (int row = 0; row < rowCount(index); ++row) SetBelow(this->index(row, 0, index), ticked);
}

bool TickModel::setData(const QModelIndex& index, const QVariant& value, int role) {
  if (role != Qt::CheckStateRole || !index.isValid()) return QIdentityProxyModel::setData(index, value, role);
  // Anything but Checked counts as an untick, a partial check included.
  const bool ticked = value.toInt() == Qt::Checked;
  SetBelow(index.siblingAtColumn(0), ticked);
  if (ticked) {
    // Passes over ticked parents instead of stopping there, because after Invert a ticked group
    // can stand below an unticked one.
    for (QModelIndex up = index.parent(); up.isValid(); up = up.parent()) {
      if (ticked_.contains(mapToSource(up))) continue;
      ticked_.insert(mapToSource(up));
      Changed(up);
    }
  }
  emit ticksChanged();
  return true;
}

void TickModel::TickAll(bool ticked) {
  for (int row = 0; row < rowCount(); ++row) SetBelow(index(row, 0), ticked);
  emit ticksChanged();
}

// Turns each node by itself, without spreading. With w1 ticked and w2 not, their group goes off,
// w1 goes off and w2 comes on, so the group no longer reflects its checks; the choice is still
// exact, as it is read from leaves.
void TickModel::Invert() {
  std::vector<QModelIndex> stack;
  for (int row = 0; row < rowCount(); ++row) stack.push_back(index(row, 0));
  while (!stack.empty()) {
    const QModelIndex at = stack.back();
    stack.pop_back();
    const QPersistentModelIndex source(mapToSource(at));
    // remove() tells whether the node was ticked, so one call both tests and unticks.
    if (!ticked_.remove(source)) ticked_.insert(source);
    Changed(at);
    for (int row = 0; row < rowCount(at); ++row) stack.push_back(index(row, 0, at));
  }
  emit ticksChanged();
}

void TickModel::Collect(const QModelIndex& parent, std::vector<uint64_t>& keys) const {
  const auto* tree = static_cast<const HierarchyModel*>(sourceModel());
  for (int row = 0; row < rowCount(parent); ++row) {
    const QModelIndex at = index(row, 0, parent);
    // A node with children is only walked through; its own tick doesn't count.
    if (rowCount(at) > 0) {
      Collect(at, keys);
      continue;
    }
    const QModelIndex source = mapToSource(at);
    if (!ticked_.contains(source)) continue;
    const QModelIndex up = mapToSource(parent);
    switch (tree->Kind(source)) {
      case HierarchyModel::NodeKind::Check:
        if (alertMode_) break;
        // The first half is the parent's id, or 0 for a check at the top of the tree.
        keys.push_back(SelectionKey(up.isValid() ? tree->ItemId(up) : 0, tree->ItemId(source)));
        break;
      case HierarchyModel::NodeKind::Alert:
        keys.push_back(SelectionKey(tree->ItemId(up), static_cast<uint32_t>(tree->AlertIndex(source))));
        break;
      case HierarchyModel::NodeKind::Group:
        break;  // an empty group names nothing
    }
  }
}

std::vector<uint64_t> TickModel::Selection() const {
  std::vector<uint64_t> keys;
  // Collect uses the source tree without a check, so with no source the answer is an empty list.
  if (sourceModel() != nullptr) Collect(QModelIndex(), keys);
  return keys;
}

}  // namespace fennick
