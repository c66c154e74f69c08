// The group view: the left pane of the main window, a caption "Groups" with
// a close button over the groups tree. Selecting a group tells the other
// views (2026); the view edits the hierarchy: new group, rename, delete,
// start and stop, copy, cut and paste through the clipboard and drags within
// the tree, in the one "Corvane Common Item" record.
#pragma once

#include <QTreeView>
#include <QWidget>
#include <cstdint>
#include <memory>
#include <optional>

#include "monitor/shell/common_item.h"
#include "monitor/shell/group_tree_model.h"
#include "platform/ui/kv_tree_ctrl.h"
#include "platform/ui/window_message.h"

class QAction;
class QMenu;

namespace monitor {

class CCorvaneDoc;
class CPaneHeader;

// The view's command ids (menus and toolbar).
enum GroupCommand : int {
  kCmdNewGroup = 32839,
  kCmdNewFilter = 322,
  kCmdFilterProperties = 318,
  kCmdDeleteFilter = 321,
  kCmdDeleteGroup = 32840,
  kCmdDelete = 32856,
  kCmdLocateGroup = 320,
  kCmdStartGroup = 32841,
  kCmdStopGroup = 32842,
  kCmdCopy = 57634,
  kCmdCut = 57635,
  kCmdPaste = 57637,
  kCmdClosePane = 106,
};

// The view's own message: the current node changed (posted to itself, so
// the announcement 2026 never runs inside another broadcast, which the
// document refuses).
inline constexpr int kMsgGroupCurrentChanged = kv::kWmUser + 101;

// How many levels of the tree open by themselves when it is filled (as
// their groups were left) or at once with "*"; deeper nodes open when the
// user opens them.
inline constexpr int kMaxOpenedLevels = kv::kMaxOpenedLevels;

// The tree: drags carry the record of the dragged group; drops (and paste)
// go to the view.
class CGroupTreeCtrl : public QTreeView {
  Q_OBJECT

 public:
  explicit CGroupTreeCtrl(QWidget* parent = nullptr);
  bool IsEditing() const { return state() == QAbstractItemView::EditingState; }
  void dragMoveEvent(QDragMoveEvent* event) override;
  void dropEvent(QDropEvent* event) override;

 signals:
  // A record dropped on the group target; copy or move.
  void Dropped(const monitor::CommonItem& record, std::uint32_t target, bool move);

 protected:
  void startDrag(Qt::DropActions supportedActions) override;
};

class CGroupView : public QWidget, public kv::MessageTarget {
  Q_OBJECT

 public:
  explicit CGroupView(CCorvaneDoc& doc, QWidget* parent = nullptr);
  ~CGroupView() override;

  // Rebuilds the tree from the document's manager (after a file was loaded).
  void Fill();

  CGroupTreeCtrl* Tree() const { return tree_; }
  GroupTreeModel& Model() const { return *model_; }
  // The width the pane needs to show the first node (the top group with
  // its counts) whole.
  int FirstNodeWidth() const;
  // The selected node's item id; 0 without a selection.
  std::uint32_t SelectedId() const;
  void Select(std::uint32_t id);

  bool IsCommandEnabled(int command) const;
  // Runs a command of the view; false when it is not one.
  bool OnCommand(int command);
  QAction* Action(int command) const;

  // Copies (cut: moves) the record's items into the group target. Ids are
  // looked up first: those that name no item are skipped. Errors are shown;
  // false when nothing was done.
  bool Transfer(const CommonItem& record, std::uint32_t target, bool move);

  std::int64_t OnMessage(int msg, std::uint64_t wParam, std::int64_t lParam) override;

 signals:
  // The close button: the frame hides the pane.
  void CloseRequested();
  // A kind of check (or an add-in check) chosen in a group's "&New" popup:
  // a new check of it in the selected group.
  void NewCheckRequested(int command);

 protected:
  void contextMenuEvent(QContextMenuEvent* event) override;
  bool eventFilter(QObject* watched, QEvent* event) override;

 private:
  void Rebuild();
  void NewGroup();
  // A new permanent top filter, edited at once; Cancel takes it away again.
  void NewFilter();
  // The selected filter's properties.
  void EditFilter();
  // What both do after OK: the filter's node and the views learn of it.
  void FilterEdited(std::uint32_t id);
  void DeleteSelected();
  void StartStop(bool start);
  void CopyOrCut(bool cut);
  void Paste();
  void ApplyExpanded(const QModelIndex& parent);
  void UpdateActions();
  bool IsEditing() const;

  CCorvaneDoc& doc_;
  GroupTreeModel* model_ = nullptr;
  CGroupTreeCtrl* tree_ = nullptr;
  CPaneHeader* header_ = nullptr;
  std::vector<QAction*> actions_;
  // A kMsgGroupCurrentChanged is on its way.
  bool announcing_ = false;
};

}  // namespace monitor
