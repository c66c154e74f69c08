// The groups tree as a Qt model: the group hierarchy of a GlobalManager
// (groups only, never checks) under the top group, and the filters under the
// filters' top item as a second top node. A node keeps the item's id, its
// name and the counts of the checks directly in it; it never keeps item
// handles, so a deleted item only leaves a node that the next refresh drops.
#pragma once

#include <QAbstractItemModel>
#include <QIcon>
#include <QString>
#include <cstdint>
#include <memory>
#include <unordered_map>
#include <vector>

class GlobalManager;

namespace monitor {

class GroupTreeModel : public QAbstractItemModel {
  Q_OBJECT

 public:
  enum Role { ItemIdRole = Qt::UserRole + 1, ImageRole };
  // The pictures of a node.
  enum Image { kImageGroup = 0, kImageFailed = 1, kImageFilter = 2 };

  struct Counts {
    int total = 0;
    int ok = 0;
    int fail = 0;
  };

  explicit GroupTreeModel(GlobalManager& manager, QObject* parent = nullptr);
  ~GroupTreeModel() override;

  GlobalManager& Manager() const { return manager_; }

  // Rebuilds the tree from the manager.
  void Fill();
  // The counts over the checks directly in the group or filter id: total,
  // started and OK, started and in error.
  Counts CountsOf(std::uint32_t id) const;
  // "name (total-n ok-n fail-n)".
  QString NodeText(std::uint32_t id) const;

  QModelIndex IndexOf(std::uint32_t id) const;
  std::uint32_t ItemId(const QModelIndex& index) const;
  // A group that is not a filter.
  bool IsPlainGroup(const QModelIndex& index) const;
  bool IsFilter(const QModelIndex& index) const;

  // The node text of id, read again.
  void RefreshItem(std::uint32_t id);
  // id and every node below it; 0xFFFFFFFF: the whole tree.
  void RefreshBranch(std::uint32_t id);
  // The counts of the check's group and of every filter node listing it.
  void RefreshCheck(std::uint32_t checkId);
  // A node for the group id (when it has none and its parent has one).
  QModelIndex AddGroup(std::uint32_t id);
  void RemoveNode(std::uint32_t id);
  // Greys the node of a cut group; one at a time (0: none).
  void SetCutItem(std::uint32_t id);
  std::uint32_t CutItem() const { return cut_; }

  static QIcon ImageIcon(int image);

  QModelIndex index(int row, int column, const QModelIndex& parent = QModelIndex()) const override;
  QModelIndex parent(const QModelIndex& child) const override;
  int rowCount(const QModelIndex& parent = QModelIndex()) const override;
  int columnCount(const QModelIndex& parent = QModelIndex()) const override;
  QVariant data(const QModelIndex& index, int role = Qt::DisplayRole) const override;
  // A new name (edit role): empty or unchanged changes nothing; else the
  // group is renamed and Renamed is told.
  bool setData(const QModelIndex& index, const QVariant& value, int role = Qt::EditRole) override;
  Qt::ItemFlags flags(const QModelIndex& index) const override;
  Qt::DropActions supportedDropActions() const override;
  QStringList mimeTypes() const override;
  QMimeData* mimeData(const QModelIndexList& indexes) const override;
  bool canDropMimeData(const QMimeData* data, Qt::DropAction action, int row, int column,
                       const QModelIndex& parent) const override;
  // Drops are carried out by the view.
  bool dropMimeData(const QMimeData*, Qt::DropAction, int, int, const QModelIndex&) override { return false; }

 signals:
  void Renamed(std::uint32_t id);

 private:
  struct Node {
    std::uint32_t id = 0;
    Node* parent = nullptr;
    std::vector<Node*> children;
    QString name;
    // Counted when first shown after a change: a flood of status changes
    // costs one count a node per paint, not one a change.
    mutable Counts counts;
    mutable bool counted = false;
    bool filter = false;
  };

  Node* NodeOf(const QModelIndex& index) const;
  QModelIndex IndexOfNode(const Node* node) const;
  int RowOf(const Node* node) const;
  using NodeMap = std::unordered_map<std::uint32_t, std::unique_ptr<Node>>;

  // A new node for the item id below parent (null: a top node) with its
  // subtree, unlinked; null when id is not a group or has a node already
  // (in this model or in others). No recursion: any depth is built.
  Node* Build(std::uint32_t id, Node* parent, const NodeMap* others);
  // One node, registered but unlinked, and the ids of its item's children.
  Node* NewNode(std::uint32_t id, Node* parent, const NodeMap* others, std::vector<std::uint32_t>& childIds);
  void Read(Node* node);
  const Counts& NodeCounts(const Node* node) const;
  // Drops node and its subtree from the map (they are freed).
  void Forget(Node* node);
  // Where name goes among parent's children.
  int SortedRow(const Node* parent, const QString& name) const;
  void Changed(Node* node);
  // Reads node and its subtree again, without recursion.
  void ChangedBranch(Node* node);

  GlobalManager& manager_;
  std::vector<Node*> tops_;
  NodeMap nodes_;
  std::uint32_t cut_ = 0;
};

}  // namespace monitor
