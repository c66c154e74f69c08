/*
 * Holds the tree of groups, checks and alerts as a Qt item model. The nodes lie in one flat
 * vector, nodes_, and refer to each other by position; node 0 is the invisible root, and a
 * QModelIndex carries its node's position as internal id. AttachTo copies texts and ids out of the
 * items into a new subtree at the vector's end, prunes and sorts it, then links it in with one row
 * insert. The lookups and the Qt overrides only read that vector.
 */
#include "core/dialogs/hierarchy/hierarchy_model.h"

#include <QApplication>
#include <QStyle>
#include <algorithm>
#include <array>

#include "core/model/alert_manager.h"
#include "core/model/global_manager.h"
#include "core/model/proto_item.h"
#include "platform/ui/text_order.h"

namespace tesselui {

namespace {

// Parent of a subtree's top node while AttachTo is still building it; the views cannot reach such
// a node.
constexpr uint32_t kUnlinked = 0xFFFFFFFF;

// A check named "Ping" of type "ICMP" with description "router" reads "Ping (ICMP) router"; a
// group, or a check without a type string, shows its name only.
QString NodeText(const ItemPtr& item) {
  QString text = QString::fromStdString(item->name());
  if (IProtoItem* check = item->as_proto()) {
    const std::string type = check->GetCheckTypeString();
    if (!type.empty()) {
      text += QStringLiteral(" (") + QString::fromStdString(type) + QStringLiteral(") ") +
              QString::fromStdString(check->get_Description4121());
    }
  }
  return text;
}

}  // namespace

HierarchyModel::HierarchyModel(GlobalManager* manager, QObject* parent)
    : QAbstractItemModel(parent), manager_(manager), nodes_(1) {}

void HierarchyModel::SetGlobalManager(GlobalManager* manager) {
  Clear();
  manager_ = manager;
}

void HierarchyModel::Clear() {
  beginResetModel();
  // One default node remains, because the other methods read nodes_[0] as the root without testing
  // for it.
  nodes_.assign(1, Node());
  endResetModel();
}

uint32_t HierarchyModel::NodeOf(const QModelIndex& index) const {
  // An invalid index, or one from another model, counts as the root.
  if (!index.isValid() || index.model() != this) return 0;
  return static_cast<uint32_t>(index.internalId());
}

QModelIndex HierarchyModel::IndexOf(uint32_t node) const {
  // The root has no index of its own, which is how Qt expects top-level rows to report their
  // parent. The size test also turns kUnlinked into an invalid index.
  if (node == 0 || node >= nodes_.size()) return {};
  return createIndex(static_cast<int>(nodes_[node].row), 0, quintptr{node});
}

uint32_t HierarchyModel::NewNode(const ItemPtr& item, uint32_t parent) {
  Node node;
  node.text = NodeText(item);
  node.value = item->id();
  node.kind = item->as_group() != nullptr ? NodeKind::Group : NodeKind::Check;
  node.parent = parent;
  // The position is taken before the push_back below, so the parent's child entry and the returned
  // number both name the new node.
  const auto made = static_cast<uint32_t>(nodes_.size());
  if (parent != kUnlinked) {
    node.row = static_cast<uint32_t>(nodes_[parent].children.size());
    nodes_[parent].children.push_back(made);
  }
  nodes_.push_back(std::move(node));
  return made;
}

// Returns false when the caller must drop the check: an alert filter is set,
// keepChecksWithoutAlerts is 0 and no alert passed. Without an alert filter that setting has no
// effect.
bool HierarchyModel::AddAlerts(uint32_t node, ItemPtr& item, const CAttachData* data) {
  if (data == nullptr || !data->attachAlertProc) return true;
  IProtoItem* check = item->as_proto();
  if (check == nullptr) return true;
  const std::vector<stdl::aptr<IAlertItem>> alerts = check->GetAlerts().items();
  for (size_t i = 0; i < alerts.size(); ++i) {
    if (data->attachAlertProc(item, alerts[i].get()) == 0) continue;
    Node alert;
    alert.text = QString::fromStdString(alerts[i]->GetCaption());
    // The alert's position in the check's full list, not its row: if only alerts 0 and 2 pass,
    // they get rows 0 and 1 but values 0 and 2.
    alert.value = static_cast<uint32_t>(i);
    alert.kind = NodeKind::Alert;
    alert.parent = node;
    alert.row = static_cast<uint32_t>(nodes_[node].children.size());
    nodes_[node].children.push_back(static_cast<uint32_t>(nodes_.size()));
    nodes_.push_back(std::move(alert));
  }
  return data->keepChecksWithoutAlerts != 0 || !nodes_[node].children.empty();
}

// Groups and checks are sorted together by text, equal texts keeping their walk order. The rows
// must be renumbered afterwards, since IndexOf builds indexes from them.
void HierarchyModel::SortChildren(uint32_t node) {
  std::vector<uint32_t>& children = nodes_[node].children;
  std::stable_sort(children.begin(), children.end(),
                   [this](uint32_t a, uint32_t b) { return kv::TextLess(nodes_[a].text, nodes_[b].text); });
  for (size_t row = 0; row < children.size(); ++row) nodes_[children[row]].row = static_cast<uint32_t>(row);
}

// Takes back the newest subtree. The node must still be its parent's last child, so this has to
// run before that parent's children are sorted.
void HierarchyModel::DropLast(uint32_t node) {
  const uint32_t parent = nodes_[node].parent;
  if (parent != kUnlinked) nodes_[parent].children.pop_back();
  // Nodes are made depth first, so everything after node is its subtree.
  nodes_.resize(node);
}

QModelIndex HierarchyModel::AttachTo(const QModelIndex& parent, ItemPtr& item, const CAttachData* data) {
  if (!item) return {};
  const uint32_t parentNode = NodeOf(parent);
  // An alert node is always a leaf.
  if (parentNode != 0 && nodes_[parentNode].kind == NodeKind::Alert) return {};
  // The new subtree is built out of the model's sight and shown in one insert.
  const uint32_t top = NewNode(item, kUnlinked);
  bool keep = true;
  if (IGroupItem* group = item->as_group()) {
    // The groups being walked, outermost first; a new node goes under the last one.
    std::vector<uint32_t> open{top};
    // Runs when a group's children are complete. Inner groups finish first, so with
    // keepEmptyGroups 0 a group whose only child was an emptied group is removed as well.
    auto finishGroup = [&](uint32_t node) {
      SortChildren(node);
      if (data != nullptr && data->keepEmptyGroups == 0 && nodes_[node].children.empty()) {
        if (node == top) keep = false;
        DropLast(node);
      }
    };
    group->WalkBelow(
        [&](const ItemPtr& child, size_t /*level*/) {
          ItemPtr shown = child;
          // Refusing a group hides everything below it too. The attached item itself is never put
          // to this filter.
          if (data != nullptr && data->attachProc && data->attachProc(shown) == 0) return false;
          const uint32_t node = NewNode(shown, open.back());
          if (shown->as_group() != nullptr) {
            open.push_back(node);
            return true;
          }
          if (!AddAlerts(node, shown, data)) DropLast(node);
          return false;
        },
        [&](const ItemPtr& /*group*/) {
          finishGroup(open.back());
          open.pop_back();
        });
    finishGroup(top);
  } else if (!AddAlerts(top, item, data)) {
    DropLast(top);
    keep = false;
  }
  if (!keep) return {};

  // The subtree goes after the existing children and is not sorted among them.
  const int row = static_cast<int>(nodes_[parentNode].children.size());
  beginInsertRows(parent.model() == this ? parent : QModelIndex(), row, row);
  nodes_[top].parent = parentNode;
  nodes_[top].row = static_cast<uint32_t>(row);
  nodes_[parentNode].children.push_back(top);
  endInsertRows();
  return IndexOf(top);
}

QModelIndex HierarchyModel::FindItem(uint32_t id, const QModelIndex& start) const {
  const uint32_t from = NodeOf(start);
  // Children are stacked in reverse so that the first one is popped first: the search runs in
  // display order and returns the first match. The start node itself is not tested.
  std::vector<uint32_t> pending(nodes_[from].children.rbegin(), nodes_[from].children.rend());
  while (!pending.empty()) {
    const uint32_t node = pending.back();
    pending.pop_back();
    const Node& n = nodes_[node];
    // An alert's value is a list position and could equal an item id by chance.
    if (n.kind == NodeKind::Alert) continue;
    if (n.value == id) return IndexOf(node);
    pending.insert(pending.end(), n.children.rbegin(), n.children.rend());
  }
  return {};
}

QModelIndex HierarchyModel::FindAlert(uint32_t checkId, int alertIndex) const {
  const QModelIndex check = FindItem(checkId);
  if (!check.isValid() || Kind(check) != NodeKind::Check) return {};
  for (uint32_t child : nodes_[NodeOf(check)].children) {
    // A negative alertIndex becomes a huge unsigned number and matches nothing.
    if (nodes_[child].kind == NodeKind::Alert && nodes_[child].value == static_cast<uint32_t>(alertIndex)) {
      return IndexOf(child);
    }
  }
  return {};
}

uint32_t HierarchyModel::ItemId(const QModelIndex& index) const {
  const uint32_t node = NodeOf(index);
  if (node == 0 || nodes_[node].kind == NodeKind::Alert) return kNoItem;
  return nodes_[node].value;
}

int HierarchyModel::AlertIndex(const QModelIndex& index) const {
  const uint32_t node = NodeOf(index);
  if (node == 0 || nodes_[node].kind != NodeKind::Alert) return -1;
  return static_cast<int>(nodes_[node].value);
}

HierarchyModel::NodeKind HierarchyModel::Kind(const QModelIndex& index) const { return nodes_[NodeOf(index)].kind; }

QModelIndex HierarchyModel::index(int row, int column, const QModelIndex& parent) const {
  if (column != 0 || row < 0) return {};
  if (parent.isValid() && parent.model() != this) return {};
  const Node& p = nodes_[NodeOf(parent)];
  if (static_cast<size_t>(row) >= p.children.size()) return {};
  return createIndex(row, 0, quintptr{p.children[static_cast<size_t>(row)]});
}

QModelIndex HierarchyModel::parent(const QModelIndex& child) const {
  const uint32_t node = NodeOf(child);
  if (node == 0) return {};
  return IndexOf(nodes_[node].parent);
}

int HierarchyModel::rowCount(const QModelIndex& parent) const {
  // By Qt convention only column 0 has children.
  if (parent.isValid() && parent.column() != 0) return 0;
  return static_cast<int>(nodes_[NodeOf(parent)].children.size());
}

int HierarchyModel::columnCount(const QModelIndex& /*parent*/) const { return 1; }

QVariant HierarchyModel::data(const QModelIndex& index, int role) const {
  const uint32_t node = NodeOf(index);
  if (node == 0) return {};
  const Node& n = nodes_[node];
  switch (role) {
    case Qt::DisplayRole:
      return n.text;
    case Qt::DecorationRole:
      return Image(n.kind);
    case ItemIdRole:
      return n.kind == NodeKind::Alert ? QVariant() : QVariant(n.value);
    case AlertIndexRole:
      return n.kind == NodeKind::Alert ? QVariant(n.value) : QVariant();
    case NodeKindRole:
      return static_cast<int>(n.kind);
    default:
      return {};
  }
}

Qt::ItemFlags HierarchyModel::flags(const QModelIndex& index) const {
  if (NodeOf(index) == 0) return Qt::NoItemFlags;
  return Qt::ItemIsEnabled | Qt::ItemIsSelectable;
}

QIcon HierarchyModel::Image(NodeKind kind) {
  // Made once and kept for the process: the icons are shared by every tree.
  static const auto* images = new std::array<QIcon, 3>{
      QIcon::fromTheme(QStringLiteral("folder"), QApplication::style()->standardIcon(QStyle::SP_DirIcon)),
      QIcon::fromTheme(QStringLiteral("network-server"), QApplication::style()->standardIcon(QStyle::SP_ComputerIcon)),
      QIcon::fromTheme(QStringLiteral("dialog-warning"),
                       QApplication::style()->standardIcon(QStyle::SP_MessageBoxWarning)),
  };
  // The kind is the array index, so the pictures must follow the order of NodeKind's values.
  return (*images)[static_cast<size_t>(kind)];
}

}  // namespace tesselui
