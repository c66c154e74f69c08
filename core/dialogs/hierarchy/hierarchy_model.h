// The item tree of a GlobalManager as a Qt model: groups, filters, checks
// and, on request, each check's alerts. The model holds a snapshot of names
// and ids taken when a subtree is attached; it never keeps item handles, so
// a tree of 100,000 checks costs a few hundred bytes per row.
#pragma once

#include <QAbstractItemModel>
#include <QIcon>
#include <QString>
#include <cstdint>
#include <vector>

#include "core/dialogs/hierarchy/attach_data.h"

class GlobalManager;

namespace tesselui {

// What GetSelectedID and friends answer when no item node is meant.
constexpr uint32_t kNoItem = 0xFFFFFFFF;

class HierarchyModel : public QAbstractItemModel {
  Q_OBJECT

 public:
  enum Role {
    // The item id of a group, filter or check node; no value on an alert node.
    ItemIdRole = Qt::UserRole + 1,
    // The alert's index in its check's list; no value on an item node.
    AlertIndexRole,
    NodeKindRole,
  };
  enum class NodeKind : uint8_t { Group, Check, Alert };

  explicit HierarchyModel(GlobalManager* manager, QObject* parent = nullptr);

  GlobalManager* GetGlobalManager() const { return manager_; }
  // Empties the tree; later attaches read the new manager.
  void SetGlobalManager(GlobalManager* manager);
  void Clear();

  // Adds item with the subtree data lets through as the last child of
  // parent (invalid: a top node). The item filter applies to everything
  // below item, never to item itself; children of a group are sorted by
  // their text. Returns the new node, or an invalid index when the flags of
  // data removed it again. With data null everything but alerts is shown
  // and nothing is removed.
  QModelIndex AttachTo(const QModelIndex& parent, ItemPtr& item, const CAttachData* data);

  // The first group, filter or check node below start (pre-order) whose item
  // id is id. Alert nodes never match: their number is an index in a list,
  // not an item id.
  QModelIndex FindItem(uint32_t id, const QModelIndex& start = QModelIndex()) const;
  // The first alert node with that index under the node of check id.
  QModelIndex FindAlert(uint32_t checkId, int alertIndex) const;

  // The item id of a group, filter or check node; kNoItem for an alert node
  // or an invalid index.
  uint32_t ItemId(const QModelIndex& index) const;
  // The alert's index for an alert node, else -1.
  int AlertIndex(const QModelIndex& index) const;
  NodeKind Kind(const QModelIndex& index) const;

  QModelIndex index(int row, int column, const QModelIndex& parent = QModelIndex()) const override;
  QModelIndex parent(const QModelIndex& child) const override;
  int rowCount(const QModelIndex& parent = QModelIndex()) const override;
  int columnCount(const QModelIndex& parent = QModelIndex()) const override;
  QVariant data(const QModelIndex& index, int role = Qt::DisplayRole) const override;
  Qt::ItemFlags flags(const QModelIndex& index) const override;

  // The three pictures: group or filter, check, alert.
  static QIcon Image(NodeKind kind);

 private:
  struct Node {
    QString text;
    uint32_t value = 0;  // item id, or the alert's index
    uint32_t parent = 0;
    uint32_t row = 0;
    NodeKind kind = NodeKind::Group;
    std::vector<uint32_t> children;
  };

  uint32_t NodeOf(const QModelIndex& index) const;
  QModelIndex IndexOf(uint32_t node) const;
  // Appends a node for item below parent (linked into parent's children
  // unless parent is kUnlinked).
  uint32_t NewNode(const ItemPtr& item, uint32_t parent);
  // The alert nodes of a check; false when flags say the check goes again.
  bool AddAlerts(uint32_t node, ItemPtr& item, const CAttachData* data);
  void SortChildren(uint32_t node);
  // Drops node, which was made last with all its subtree, from its parent.
  void DropLast(uint32_t node);

  GlobalManager* manager_;
  std::vector<Node> nodes_;  // [0] is the invisible root
};

}  // namespace tesselui
