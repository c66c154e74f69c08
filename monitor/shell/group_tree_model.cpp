/*
 * Shows the groups and filters held by a GlobalManager as a one-column tree for Qt views. Fill
 * builds the whole tree and AddGroup one branch, both through Build and NewNode, which take
 * structure and names from the manager. nodes_ owns the nodes by item id, while tops_, the
 * children lists and the model indexes only point at them, so a node must leave its siblings when
 * it is freed. Refreshing reads names at once but only marks counts as stale; data counts the
 * checks when a view asks. setData writes a new name back to the manager.
 */
#include "monitor/shell/group_tree_model.h"

#include <QApplication>
#include <QHash>
#include <QMimeData>
#include <QPainter>
#include <QPalette>
#include <algorithm>
#include <array>

#include "core/model/filter_item.h"
#include "core/model/global_manager.h"
#include "monitor/shell/common_item.h"
#include "platform/ui/icons.h"
#include "platform/ui/plain_text.h"
#include "platform/ui/text_order.h"

namespace monitor {

// The manager is held by reference, not owned: it must outlive this model.
GroupTreeModel::GroupTreeModel(GlobalManager& manager, QObject* parent)
    : QAbstractItemModel(parent), manager_(manager) {}

GroupTreeModel::~GroupTreeModel() = default;

// ---- building ----

GroupTreeModel::Node* GroupTreeModel::NewNode(std::uint32_t id, Node* parent, const NodeMap* others,
                                              std::vector<std::uint32_t>& childIds) {
  const ItemPtr item = manager_.GetItem(id);
  // Null tells Build to pass over the id: an item gone from the manager, a check among a group's
  // children, or an id that already has a node.
  if (!item || item->as_group() == nullptr || nodes_.count(id) != 0) return nullptr;
  // AddGroup moves the model's nodes aside into others while it builds, so both maps are asked
  // before an id counts as new.
  if (others != nullptr && others->count(id) != 0) return nullptr;
  auto owned = std::make_unique<Node>();
  Node* node = owned.get();
  node->id = id;
  node->parent = parent;
  node->filter = item->is_filter();
  // Registered before its children are looked at: a child list that leads back to this id then
  // finds it here and stops.
  nodes_[id] = std::move(owned);
  Read(node);
  childIds.clear();
  // Copied out, since Build comes back to this list between the children's own subtrees.
  for (std::uint32_t child : item->as_group()->get_childs()) childIds.push_back(child);
  return node;
}

// Depth first on a stack of its own, so a tree of any depth is built; a node
// joins its parent's sorted children once its own subtree is complete. An id
// that has a node already (here or in others) is not built again, so a
// damaged tree that loops still ends.
GroupTreeModel::Node* GroupTreeModel::Build(std::uint32_t id, Node* parent, const NodeMap* others) {
  // One level of the walk: a node, its item's child ids and the position of the next id to try.
  struct Frame {
    Node* node;
    std::vector<std::uint32_t> children;
    size_t next = 0;
  };
  std::vector<Frame> stack(1);
  Node* root = NewNode(id, parent, others, stack.back().children);
  if (root == nullptr) return nullptr;
  stack.back().node = root;
  while (!stack.empty()) {
    Frame& top = stack.back();
    if (top.next < top.children.size()) {
      // next moves on before the child is built, so a child that gets no node is not tried again.
      const std::uint32_t child = top.children[top.next++];
      Frame below;
      below.node = NewNode(child, top.node, others, below.children);
      // push_back may move the frames, so top must not be used after this line; the loop takes it
      // afresh.
      if (below.node != nullptr) stack.push_back(std::move(below));
      continue;
    }
    Node* done = top.node;
    stack.pop_back();
    // The root has no frame above it and stays unlinked: Fill and AddGroup put it in place
    // themselves.
    if (!stack.empty()) {
      Node* above = stack.back().node;
      above->children.insert(above->children.begin() + SortedRow(above, done->name), done);
    }
  }
  return root;
}

// A reset makes views lose their current index and expanded nodes, so the caller has to restore
// them, as CGroupView::Rebuild does for the expansion.
void GroupTreeModel::Fill() {
  beginResetModel();
  tops_.clear();
  // Must be empty before building, as NewNode refuses an id that still has a node.
  nodes_.clear();
  cut_ = 0;
  if (Node* top = Build(kRootGroupId, nullptr, nullptr)) tops_.push_back(top);
  // The filters' top item always comes last.
  if (Node* filters = Build(kRootFilterId, nullptr, nullptr)) tops_.push_back(filters);
  endResetModel();
}

// Looks at direct children only; subgroups are neither counted nor entered. A check that is not
// started adds to total alone, and so does a started one in a status other than osOk and osError.
// Five checks, one stopped, two OK, one in error and one in another status, give total 5, ok 2 and
// fail 1. An unknown id gives zeros.
GroupTreeModel::Counts GroupTreeModel::CountsOf(std::uint32_t id) const {
  Counts counts;
  const ItemPtr item = manager_.GetItem(id);
  if (!item || item->as_group() == nullptr) return counts;
  for (std::uint32_t child : item->as_group()->get_childs()) {
    const ItemPtr check = manager_.GetItem(child);
    if (!check || !check->is_proto()) continue;
    ++counts.total;
    if (manager_.GetState(child) != stStarted) continue;
    const ObjectStatus status = manager_.GetStatus(child, true);
    if (status == osOk) ++counts.ok;
    if (status == osError) ++counts.fail;
  }
  return counts;
}

// Counts afresh on each call and needs no node, so it also works for an item the tree does not
// show; data builds the same text from the cached counts. An unknown id gives an empty text.
QString GroupTreeModel::NodeText(std::uint32_t id) const {
  const ItemPtr item = manager_.GetItem(id);
  if (!item) return {};
  const Counts counts = CountsOf(id);
  return QStringLiteral("%1 (total-%2 ok-%3 fail-%4)")
      .arg(QString::fromStdString(item->name()))
      .arg(counts.total)
      .arg(counts.ok)
      .arg(counts.fail);
}

// Takes the name at once but only marks the counts as out of date; NodeCounts works them out on
// the next request. If the item is gone, the node stays as it was.
void GroupTreeModel::Read(Node* node) {
  const ItemPtr item = manager_.GetItem(node->id);
  if (!item) return;
  node->name = QString::fromStdString(item->name());
  node->counted = false;
}

// The reference points into the node: it must not be kept beyond the node's life, and a later
// recount changes what it shows.
const GroupTreeModel::Counts& GroupTreeModel::NodeCounts(const Node* node) const {
  if (!node->counted) {
    node->counts = CountsOf(node->id);
    node->counted = true;
  }
  return node->counts;
}

// Binary search for the first sibling that sorts after name, so an equal name goes behind those
// already there: among a, b, b and c, a new b gets row 3. A null parent means the top nodes.
int GroupTreeModel::SortedRow(const Node* parent, const QString& name) const {
  const std::vector<Node*>& siblings = parent != nullptr ? parent->children : tops_;
  const auto at = std::upper_bound(siblings.begin(), siblings.end(), name, [](const QString& text, const Node* node) {
    return kv::TextLess(text, node->name);
  });
  return static_cast<int>(at - siblings.begin());
}

// ---- look-ups ----

GroupTreeModel::Node* GroupTreeModel::NodeOf(const QModelIndex& index) const {
  // The internal pointer is the node's address, so only indexes of this model may come in, and
  // only while their node exists. The invalid index gives null.
  return index.isValid() ? static_cast<Node*>(index.internalPointer()) : nullptr;
}

// A linear search, since rows shift as siblings come and go. The node must be linked; otherwise
// the result is the number of siblings, which is no row.
int GroupTreeModel::RowOf(const Node* node) const {
  const std::vector<Node*>& siblings = node->parent != nullptr ? node->parent->children : tops_;
  return static_cast<int>(std::find(siblings.begin(), siblings.end(), node) - siblings.begin());
}

QModelIndex GroupTreeModel::IndexOfNode(const Node* node) const {
  // The invalid index is Qt's root above the top nodes, which is what parent must give for a top
  // node.
  if (node == nullptr) return {};
  return createIndex(RowOf(node), 0, const_cast<Node*>(node));
}

QModelIndex GroupTreeModel::IndexOf(std::uint32_t id) const {
  const auto found = nodes_.find(id);
  return found == nodes_.end() ? QModelIndex() : IndexOfNode(found->second.get());
}

std::uint32_t GroupTreeModel::ItemId(const QModelIndex& index) const {
  const Node* node = NodeOf(index);
  // 0 stands for no node, and callers such as CGroupView test for it.
  return node != nullptr ? node->id : 0;
}

bool GroupTreeModel::IsPlainGroup(const QModelIndex& index) const {
  const Node* node = NodeOf(index);
  return node != nullptr && !node->filter;
}

bool GroupTreeModel::IsFilter(const QModelIndex& index) const {
  const Node* node = NodeOf(index);
  return node != nullptr && node->filter;
}

// ---- refreshing ----

void GroupTreeModel::Changed(Node* node) {
  // Makes the views ask data again for this one node, which is when stale counts are worked out.
  const QModelIndex at = IndexOfNode(node);
  emit dataChanged(at, at);
}

void GroupTreeModel::RefreshItem(std::uint32_t id) {
  const auto found = nodes_.find(id);
  if (found == nodes_.end()) return;
  Node* node = found->second.get();
  // A node whose item is gone takes its whole subtree along.
  if (!manager_.GetItem(id)) {
    RemoveNode(id);
    return;
  }
  Read(node);
  Changed(node);
}

void GroupTreeModel::ChangedBranch(Node* node) {
  std::vector<Node*> stack{node};
  while (!stack.empty()) {
    Node* next = stack.back();
    stack.pop_back();
    Read(next);
    Changed(next);
    // Pushed in reverse, so the stack gives the children out from the first row to the last.
    stack.insert(stack.end(), next->children.rbegin(), next->children.rend());
  }
}

void GroupTreeModel::RefreshBranch(std::uint32_t id) {
  if (id == 0xFFFFFFFFu) {
    for (Node* top : tops_) ChangedBranch(top);
    return;
  }
  const auto found = nodes_.find(id);
  if (found != nodes_.end()) ChangedBranch(found->second.get());
}

void GroupTreeModel::RefreshCheck(std::uint32_t checkId) {
  const ItemPtr check = manager_.GetItem(checkId);
  if (!check) return;
  // The check's own group is found by its parent id; for filters, the loop below asks the item of
  // each filter node whether it lists the check.
  RefreshItem(check->parent_id());
  for (auto& [id, node] : nodes_) {
    if (!node->filter) continue;
    const ItemPtr filter = manager_.GetItem(id);
    if (filter && filter->as_group() != nullptr && filter->as_group()->get_childs().Contains(checkId)) {
      // Not RefreshItem, which may remove a node and so spoil this walk over nodes_.
      Read(node.get());
      Changed(node.get());
    }
  }
}

QModelIndex GroupTreeModel::AddGroup(std::uint32_t id) {
  if (nodes_.count(id) != 0) return IndexOf(id);
  const ItemPtr item = manager_.GetItem(id);
  if (!item || item->as_group() == nullptr) return {};
  const auto parent = nodes_.find(item->parent_id());
  if (parent == nodes_.end()) return {};
  Node* above = parent->second.get();
  // Built apart first: the model learns of the node only when it is linked.
  NodeMap kept;
  // nodes_ is empty during Build and collects just the new branch; above stays valid, as swapping
  // the maps does not move the nodes.
  kept.swap(nodes_);
  Node* node = Build(id, above, &kept);
  // Swapped back before the test for failure, so the model has its nodes again in either case.
  // kept now holds the new branch.
  kept.swap(nodes_);
  if (node == nullptr) return {};
  // Only ownership moves: the nodes keep their addresses, so the links inside the branch stay
  // right.
  for (auto& [builtId, built] : kept) nodes_[builtId] = std::move(built);
  const int row = SortedRow(above, node->name);
  // Only the head of the branch is announced, with the very row used for the insert; its children
  // are linked already and come with it.
  beginInsertRows(IndexOfNode(above), row, row);
  above->children.insert(above->children.begin() + row, node);
  endInsertRows();
  return IndexOfNode(node);
}

void GroupTreeModel::Forget(Node* node) {
  std::vector<Node*> stack{node};
  while (!stack.empty()) {
    Node* next = stack.back();
    stack.pop_back();
    // The children go on the stack before the node is erased, since next is gone afterwards. A cut
    // mark on a freed node is dropped too, so cut_ does not name a missing node.
    stack.insert(stack.end(), next->children.begin(), next->children.end());
    if (cut_ == next->id) cut_ = 0;
    nodes_.erase(next->id);  // frees next
  }
}

void GroupTreeModel::RemoveNode(std::uint32_t id) {
  const auto found = nodes_.find(id);
  if (found == nodes_.end()) return;
  Node* node = found->second.get();
  std::vector<Node*>& siblings = node->parent != nullptr ? node->parent->children : tops_;
  // Row and parent index are worked out while the node is still linked, as Qt must be told of them
  // before anything changes.
  const int row = RowOf(node);
  beginRemoveRows(IndexOfNode(node->parent), row, row);
  siblings.erase(siblings.begin() + row);
  Forget(node);
  endRemoveRows();
}

void GroupTreeModel::SetCutItem(std::uint32_t id) {
  const std::uint32_t before = cut_;
  // An id without a node counts as none. The old and the new node are both repainted, so the grey
  // leaves the one as it reaches the other.
  cut_ = nodes_.count(id) != 0 ? id : 0;
  for (std::uint32_t changed : {before, cut_}) {
    const auto found = nodes_.find(changed);
    if (found != nodes_.end()) Changed(found->second.get());
  }
}

// ---- pictures ----

namespace {

std::array<QIcon, 3> MakeImages() {
  // Named pictures, never resource numbers: those of 345 on belong to the
  // add-in checks (the file check's page, the modem, the printer).
  const QIcon group = kv::ThemeIcon("folder");
  // The group's folder with a red mark in its corner, at one and two device
  // pixels per pixel.
  QIcon failed;
  for (const int side : {16, 32}) {
    // The small folder in both: the same picture, sharper.
    QPixmap pixmap = group.pixmap(QSize(16, 16), side / 16.0);
    // From here on the painter works in device pixels, which the mark's rectangle is given in.
    pixmap.setDevicePixelRatio(1.0);
    // A theme without a folder picture leaves the red mark on a clear ground.
    if (pixmap.isNull()) {
      pixmap = QPixmap(side, side);
      pixmap.fill(Qt::transparent);
    }
    QPainter painter(&pixmap);
    painter.setRenderHint(QPainter::Antialiasing);
    painter.setPen(Qt::NoPen);
    painter.setBrush(QColor(0xd0, 0x20, 0x20));
    // The bottom right quarter: for side 16 a circle 8 wide from (8, 8), for side 32 one 16 wide
    // from (16, 16).
    painter.drawEllipse(QRectF(side / 2.0, side / 2.0, side / 2.0, side / 2.0));
    painter.end();
    failed.addPixmap(pixmap);
  }
  QIcon filter = kv::ThemeIcon("view-filter");
  if (filter.isNull()) filter = kv::ThemeIcon("edit-find");
  // The order must follow the Image enum, whose values index this array.
  return {group, failed, filter};
}

}  // namespace

QIcon GroupTreeModel::ImageIcon(int image) {
  // Made again for another icon theme (the palette changed from light to
  // dark): the failing group's picture is drawn from that theme's folder.
  static QHash<QString, std::array<QIcon, 3>> made;
  // Kept by theme name, so a return to an earlier theme finds its pictures ready.
  auto images = made.find(QIcon::themeName());
  if (images == made.end()) images = made.insert(QIcon::themeName(), MakeImages());
  return image >= 0 && image < 3 ? (*images)[static_cast<size_t>(image)] : QIcon();
}

// ---- the model ----

QModelIndex GroupTreeModel::index(int row, int column, const QModelIndex& parent) const {
  if (column != 0 || row < 0) return {};
  const Node* above = NodeOf(parent);
  const std::vector<Node*>& siblings = above != nullptr ? above->children : tops_;
  if (row >= static_cast<int>(siblings.size())) return {};
  return createIndex(row, 0, siblings[static_cast<size_t>(row)]);
}

QModelIndex GroupTreeModel::parent(const QModelIndex& child) const {
  const Node* node = NodeOf(child);
  return node != nullptr ? IndexOfNode(node->parent) : QModelIndex();
}

int GroupTreeModel::rowCount(const QModelIndex& parent) const {
  // Only column 0 has children; the invalid parent has column -1 and passes on to the top nodes.
  if (parent.column() > 0) return 0;
  const Node* node = NodeOf(parent);
  return static_cast<int>(node != nullptr ? node->children.size() : tops_.size());
}

int GroupTreeModel::columnCount(const QModelIndex&) const { return 1; }

QVariant GroupTreeModel::data(const QModelIndex& index, int role) const {
  const Node* node = NodeOf(index);
  if (node == nullptr) return {};
  const auto image = [&] {
    // A filter keeps its picture whatever its counts; for a group this may set off the count.
    return node->filter ? kImageFilter : NodeCounts(node).fail != 0 ? kImageFailed : kImageGroup;
  };
  switch (role) {
    case Qt::DisplayRole: {
      const Counts& counts = NodeCounts(node);
      return QStringLiteral("%1 (total-%2 ok-%3 fail-%4)")
          .arg(node->name)
          .arg(counts.total)
          .arg(counts.ok)
          .arg(counts.fail);
    }
    case Qt::EditRole:
      // The bare name, so the counts do not get into the editor.
      return node->name;
    case Qt::ToolTipRole:
      // Group names come from files and other users: shown as they stand.
      return kv::PlainToolTip(QString::fromStdString(manager_.GetItemPath(node->id)));
    case Qt::DecorationRole:
      return ImageIcon(image());
    case Qt::ForegroundRole:
      if (node->id == cut_) return QApplication::palette().brush(QPalette::Disabled, QPalette::Text);
      return {};
    case ItemIdRole:
      return node->id;
    case ImageRole:
      return image();
    default:
      return {};
  }
}

bool GroupTreeModel::setData(const QModelIndex& index, const QVariant& value, int role) {
  Node* node = NodeOf(index);
  if (node == nullptr || role != Qt::EditRole || !(flags(index) & Qt::ItemIsEditable)) return false;
  const QString name = value.toString();
  if (name.isEmpty() || name == node->name) return false;
  const ItemPtr item = manager_.GetItem(node->id);
  if (!item || item->as_group() == nullptr) return false;
  item->as_group()->put_name(name.toStdString());
  // Read back from the item, so the node shows the name the item now has.
  Read(node);
  Changed(node);
  emit Renamed(node->id);
  return true;
}

// Plain groups take drops, and all but the top one can be dragged and renamed. Filters do neither;
// one can be renamed only when it is a top filter and not read-only. setData relies on these flags
// to refuse other edits.
Qt::ItemFlags GroupTreeModel::flags(const QModelIndex& index) const {
  const Node* node = NodeOf(index);
  if (node == nullptr) return Qt::NoItemFlags;
  Qt::ItemFlags flags = Qt::ItemIsEnabled | Qt::ItemIsSelectable;
  const bool top = node->id == kRootGroupId || node->id == kRootFilterId;
  if (!node->filter) {
    flags |= Qt::ItemIsDropEnabled;
    if (!top) flags |= Qt::ItemIsEditable | Qt::ItemIsDragEnabled;
  } else if (!top) {
    const ItemPtr item = manager_.GetItem(node->id);
    const IFilterItem* filter = item ? item->as_filter() : nullptr;
    if (filter != nullptr && filter->get_TopFilterIDP_FILTER_TOP() && !filter->get_ReadOnlyIDP_FILTER_READONLY())
      flags |= Qt::ItemIsEditable;
  }
  return flags;
}

Qt::DropActions GroupTreeModel::supportedDropActions() const { return Qt::CopyAction | Qt::MoveAction; }

QStringList GroupTreeModel::mimeTypes() const { return {QString::fromLatin1(kCommonItemMime)}; }

QMimeData* GroupTreeModel::mimeData(const QModelIndexList& indexes) const {
  CommonItem record;
  record.kind = CommonItemKind::Group;
  for (const QModelIndex& index : indexes) {
    if (IsPlainGroup(index) && ItemId(index) != kRootGroupId) {
      record.ids.push_back(ItemId(index));
      break;  // one group at a time
    }
  }
  // Null when no index names a plain group below the top one; startDrag then begins no drag. The
  // caller owns the result.
  return record.ids.empty() ? nullptr : MakeCommonItemMimeData(record);
}

bool GroupTreeModel::canDropMimeData(const QMimeData* data, Qt::DropAction, int, int, const QModelIndex& parent) const {
  // Action, row and column play no part: a drop goes onto a group, not between rows.
  return IsPlainGroup(parent) && CommonItemOf(data).has_value();
}

}  // namespace monitor
