/*
 * Puts the group tree in a pane: a QTreeView with its own drag and drop, and a widget that carries
 * out commands on the current group or filter. Commands and drops end in methods that change the
 * GlobalManager first and bring the tree model into line after it; edits also mark the document as
 * modified. News from the document arrives in OnMessage, which refreshes the nodes concerned. A
 * change of the current node is announced to the views by a posted message, one at a time. The
 * view is registered with the document from its constructor to its destructor.
 */
#include "monitor/shell/group_view.h"

#include <QAction>
#include <QApplication>
#include <QClipboard>
#include <QContextMenuEvent>
#include <QDrag>
#include <QDropEvent>
#include <QHBoxLayout>
#include <QHeaderView>
#include <QKeyEvent>
#include <QLineEdit>
#include <QMenu>
#include <QMimeData>
#include <QStyle>
#include <QStyledItemDelegate>
#include <QVBoxLayout>

#include "core/model/filter_item.h"
#include "core/model/global_manager.h"
#include "monitor/dialogs/filter/filter_dialog.h"
#include "monitor/shell/addin_checks.h"
#include "monitor/shell/command_table.h"
#include "monitor/shell/corvane_doc.h"
#include "monitor/shell/pane_header.h"
#include "platform/ui/kv_caption.h"
#include "platform/ui/message_box.h"
#include "system/error.h"

namespace monitor {

namespace {

// Group names are edited in place, at most 30 characters.
class NameDelegate : public QStyledItemDelegate {
 public:
  using QStyledItemDelegate::QStyledItemDelegate;
  QWidget* createEditor(QWidget* parent, const QStyleOptionViewItem& option, const QModelIndex& index) const override {
    QWidget* editor = QStyledItemDelegate::createEditor(parent, option, index);
    // The limit holds only for typing in this editor; names set in code do not pass through it.
    if (auto* line = qobject_cast<QLineEdit*>(editor)) line->setMaxLength(30);
    return editor;
  }
};

void ShowError(QWidget* parent, const QString& text) { kv::MessageBox(parent, text, kv::kMbOk | kv::kMbIconStop); }

QString Text(const std_error::Error& error) { return QString::fromUtf8(error.Message()); }

}  // namespace

// ---- the tree ----

CGroupTreeCtrl::CGroupTreeCtrl(QWidget* parent) : QTreeView(parent) {
  setObjectName(QStringLiteral("groupTree"));
  setHeaderHidden(true);
  setDragEnabled(true);
  setAcceptDrops(true);
  setDropIndicatorShown(true);
  setDragDropMode(QAbstractItemView::DragDrop);
  setDefaultDropAction(Qt::MoveAction);
  // A closed node opens when a drag rests on it for 800 milliseconds, so nested groups can be
  // reached as targets.
  setAutoExpandDelay(800);
  setAutoScroll(true);
  // These only ask for an editor; the model's flags decide whether the node gets one.
  setEditTriggers(QAbstractItemView::EditKeyPressed | QAbstractItemView::SelectedClicked);
  setItemDelegate(new NameDelegate(this));
  setAccessibleName(QStringLiteral("Groups"));
  // Groups nest to any depth: "*" opens as many levels as the tree opens
  // by itself.
  kv::LimitExpandAllKey(*this);
}

// Qt's own drag would remove the source rows after a move; the tree is
// rebuilt from the manager instead.
void CGroupTreeCtrl::startDrag(Qt::DropActions) {
  const QModelIndex current = currentIndex();
  if (!current.isValid()) return;
  QMimeData* mime = model()->mimeData({current});
  // The model gives null for a filter and for the top group, which therefore cannot be dragged.
  if (mime == nullptr) return;
  auto* drag = new QDrag(this);
  // The drag owns mime from here on.
  drag->setMimeData(mime);
  drag->setPixmap(model()->data(current, Qt::DecorationRole).value<QIcon>().pixmap(16, 16));
  // The result is not used: whatever the drop did, no rows are taken out here.
  drag->exec(Qt::CopyAction | Qt::MoveAction, Qt::MoveAction);
}

void CGroupTreeCtrl::dragMoveEvent(QDragMoveEvent* event) {
  // The base class runs first for its scrolling, delayed opening and drop indicator; its verdict
  // on the drop is then replaced below.
  QTreeView::dragMoveEvent(event);
  const QModelIndex target = indexAt(event->position().toPoint());
  auto* groups = qobject_cast<GroupTreeModel*>(model());
  // Empty space gives an invalid index, which is no plain group, so it refuses the drop as a
  // filter does.
  if (groups == nullptr || !groups->IsPlainGroup(target) || !CommonItemOf(event->mimeData())) {
    event->ignore();
    return;
  }
  // Move unless Ctrl is held, the same rule as in dropEvent, so the cursor shows what the drop
  // will do.
  event->setDropAction((event->modifiers() & Qt::ControlModifier) ? Qt::CopyAction : Qt::MoveAction);
  event->accept();
}

// The base class is not called: it would hand the drop to the model, whose dropMimeData refuses
// it. The drop leaves as the Dropped signal instead, and CGroupView::Transfer does the work.
void CGroupTreeCtrl::dropEvent(QDropEvent* event) {
  const QModelIndex target = indexAt(event->position().toPoint());
  auto* groups = qobject_cast<GroupTreeModel*>(model());
  const std::optional<CommonItem> record = CommonItemOf(event->mimeData());
  if (groups == nullptr || !groups->IsPlainGroup(target) || !record) {
    event->ignore();
    return;
  }
  const bool move = !(event->modifiers() & Qt::ControlModifier);
  event->setDropAction(move ? Qt::MoveAction : Qt::CopyAction);
  event->accept();
  emit Dropped(*record, groups->ItemId(target), move);
}

// ---- the view ----

CGroupView::CGroupView(CCorvaneDoc& doc, QWidget* parent) : QWidget(parent), doc_(doc) {
  setObjectName(QStringLiteral("groupView"));
  model_ = new GroupTreeModel(doc.Manager(), this);
  tree_ = new CGroupTreeCtrl(this);
  tree_->setModel(model_);
  // Lets eventFilter see the tree's keys before the tree does.
  tree_->installEventFilter(this);

  header_ = new CPaneHeader(QStringLiteral("Groups"), kCmdClosePane, this);
  connect(header_, &CPaneHeader::closeClicked, this, &CGroupView::CloseRequested);
  auto* layout = new QVBoxLayout(this);
  layout->setContentsMargins(0, 0, 0, 0);
  layout->setSpacing(0);
  layout->addWidget(header_);
  layout->addWidget(tree_, 1);
  setFocusProxy(tree_);

  // The commands that have an action in this pane. Each needs an entry in the command table, as
  // FindCommand's result is used without a test, and contextMenuEvent can offer only ids listed
  // here.
  for (int id : {kCmdNewGroup, kCmdNewFilter, kCmdFilterProperties, kCmdDelete, kCmdLocateGroup, kCmdStartGroup,
                 kCmdStopGroup, kCmdCopy, kCmdCut, kCmdPaste}) {
    actions_.push_back(MakeCommandAction(
        *FindCommand(id), CommandPlace::kPane, this, [this](int command) { OnCommand(command); }, this));
  }

  // The model has renamed the item by now; what remains is to tell the views and mark the
  // document.
  connect(model_, &GroupTreeModel::Renamed, this, [this](std::uint32_t id) {
    doc_.SendToViews(kv::kMsgGroupRenamed, id, 0);
    doc_.SetModifiedFlag(true);
  });
  connect(tree_, &CGroupTreeCtrl::Dropped, this,
          [this](const CommonItem& record, std::uint32_t target, bool move) { Transfer(record, target, move); });
  // The expanded state is kept in the group's property, saved with the file.
  const auto keepExpanded = [this](const QModelIndex& index, bool expanded) {
    // ApplyExpanded's calls to expand come through here as well and write back the value it has
    // just read.
    const ItemPtr item = doc_.Manager().GetItem(model_->ItemId(index));
    if (item && item->as_group() != nullptr) item->as_group()->put_Expanded4194(expanded);
  };
  connect(tree_, &QTreeView::expanded, this, [keepExpanded](const QModelIndex& index) { keepExpanded(index, true); });
  connect(tree_, &QTreeView::collapsed, this, [keepExpanded](const QModelIndex& index) { keepExpanded(index, false); });
  // setModel gave the tree its selection model, so this has to come after it.
  connect(tree_->selectionModel(), &QItemSelectionModel::currentChanged, this, [this] {
    UpdateActions();
    // Qt tells this from inside whatever changed the tree, often the
    // document's broadcast of a deletion: announce from the loop instead.
    if (!announcing_) announcing_ = kv::Post(this, kMsgGroupCurrentChanged);
  });
  kv::DeliverMessages(this);
  // Registered once model, tree and actions exist, as OnMessage uses them.
  doc_.AddView(this);
  UpdateActions();
}

// doc_ is a reference, so the document must outlive the view.
CGroupView::~CGroupView() { doc_.RemoveView(this); }

// For contents that replace the old ones; Rebuild alone leaves the clipboard as it is.
void CGroupView::Fill() {
  Rebuild();
  // The ids on the clipboard belong to the previous document.
  QClipboard* clipboard = QApplication::clipboard();
  // Only a group or check record is cleared; other clipboard contents stay.
  if (CommonItemOf(clipboard->mimeData())) clipboard->clear();
  UpdateActions();
}

void CGroupView::Rebuild() {
  model_->Fill();
  // The reset has closed the nodes; an invalid index starts the walk at the root above the top
  // nodes.
  ApplyExpanded({});
}

// A node whose group has the expanded property is expanded when it is a top
// node or its parent node is expanded; so only the children of expanded
// nodes need a look. A stack of its own: a tree of any depth. Groups are
// expanded by default, and the tree lays out its expanded nodes level by
// level: below kMaxOpenedLevels the user opens the nodes.
void CGroupView::ApplyExpanded(const QModelIndex& top) {
  // Each entry is a parent and its level, the root being 0. With a limit of 2, the root's pass
  // opens the top nodes, the pass at level 1 opens their children, and entries at level 2 are
  // dropped.
  std::vector<std::pair<QModelIndex, int>> stack{{top, 0}};
  while (!stack.empty()) {
    const auto [parent, level] = stack.back();
    stack.pop_back();
    // The root has no node of its own to be expanded, so only valid parents are asked.
    if (level >= kMaxOpenedLevels || (parent.isValid() && !tree_->isExpanded(parent))) continue;
    for (int row = 0; row < model_->rowCount(parent); ++row) {
      const QModelIndex index = model_->index(row, 0, parent);
      const ItemPtr item = doc_.Manager().GetItem(model_->ItemId(index));
      if (item && item->as_group() != nullptr && item->as_group()->get_Expanded4194()) {
        tree_->expand(index);
        stack.emplace_back(index, level + 1);
      }
    }
  }
}

// The width that shows the first top node in full: its text and picture, its indent, the spare
// digits and the frame on both sides. 0 when the tree is empty.
int CGroupView::FirstNodeWidth() const {
  const QModelIndex first = model_->index(0, 0);
  if (!first.isValid()) return 0;
  // The counts grow as the checks run: room for two more digits.
  const int growth = tree_->fontMetrics().horizontalAdvance(QStringLiteral("00"));
  const int indent = tree_->rootIsDecorated() ? tree_->indentation() : 0;
  return tree_->sizeHintForIndex(first).width() + indent + growth + 2 * tree_->frameWidth();
}

// The current node counts as the selected one; 0 when there is none.
std::uint32_t CGroupView::SelectedId() const { return model_->ItemId(tree_->currentIndex()); }

void CGroupView::Select(std::uint32_t id) {
  const QModelIndex index = model_->IndexOf(id);
  // An id without a node leaves the current node as it is.
  if (index.isValid()) tree_->setCurrentIndex(index);
}

bool CGroupView::IsEditing() const { return tree_->IsEditing(); }

QAction* CGroupView::Action(int command) const {
  for (QAction* action : actions_) {
    if (action->data().toInt() == command) return action;
  }
  // Null for commands handled without an action here, such as kCmdClosePane.
  return nullptr;
}

void CGroupView::UpdateActions() {
  for (QAction* action : actions_) action->setEnabled(IsCommandEnabled(action->data().toInt()));
}

// Decides from the current node and the clipboard alone. UpdateActions uses it to grey the
// actions, and OnCommand asks it again before doing anything, so a command added to one switch
// needs its case in the other.
bool CGroupView::IsCommandEnabled(int command) const {
  const QModelIndex current = tree_->currentIndex();
  const std::uint32_t id = model_->ItemId(current);
  const bool plain = model_->IsPlainGroup(current);
  const ItemPtr item = id != 0 ? doc_.Manager().GetItem(id) : ItemPtr();
  const IFilterItem* filter = item ? item->as_filter() : nullptr;
  // Only a filter that is both top and permanent can be edited or deleted here; the filters' top
  // item does not qualify.
  const bool permanentTop = filter != nullptr && id != kRootFilterId && filter->get_TopFilterIDP_FILTER_TOP() &&
                            filter->get_PermanentIDP_FILTER_PERMANENT();
  switch (command) {
    case kCmdCopy:
    case kCmdCut:
      return plain && id != kRootGroupId && !IsEditing();
    case kCmdPaste:
      // The clipboard can change without any change in the tree, so contextMenuEvent updates the
      // actions before it shows them.
      return plain && CommonItemOf(QApplication::clipboard()->mimeData()).has_value();
    case kCmdStartGroup:
    case kCmdStopGroup:
    case kCmdNewGroup:
      return plain;
    case kCmdDeleteGroup:
      return plain && id != kRootGroupId;
    case kCmdDelete:
      return (plain && id != kRootGroupId) || permanentTop;
    case kCmdDeleteFilter:
      return permanentTop;
    case kCmdLocateGroup:
      // Any filter below the filters' top item will do, permanent or not.
      return filter != nullptr && id != kRootFilterId;
    case kCmdNewFilter:
      return true;
    case kCmdFilterProperties:
      return permanentTop;
    case kCmdClosePane:
      return true;
    default:
      return false;
  }
}

bool CGroupView::OnCommand(int command) {
  // An action may still look enabled when its command no longer is, hence the test. The result
  // says whether the command was handled; kCmdFilterProperties counts as handled even when it
  // cannot open.
  if (!IsCommandEnabled(command)) return command == kCmdFilterProperties;
  switch (command) {
    case kCmdNewGroup:
      NewGroup();
      return true;
    case kCmdNewFilter:
      NewFilter();
      return true;
    case kCmdFilterProperties:
      EditFilter();
      return true;
    case kCmdDelete:
    case kCmdDeleteGroup:
    case kCmdDeleteFilter:
      DeleteSelected();
      return true;
    case kCmdStartGroup:
    case kCmdStopGroup:
      StartStop(command == kCmdStartGroup);
      return true;
    case kCmdCopy:
    case kCmdCut:
      CopyOrCut(command == kCmdCut);
      return true;
    case kCmdPaste:
      Paste();
      return true;
    case kCmdLocateGroup: {
      const ItemPtr item = doc_.Manager().GetItem(SelectedId());
      if (item && item->as_filter() != nullptr) {
        // Posted to the top-level window, not called, so it is dealt with after this command has
        // returned.
        kv::Post(window(), kv::kMsgLocateGroup, static_cast<std::uint32_t>(item->as_filter()->get_GroupID4511()));
      }
      return true;
    }
    case kCmdClosePane:
      emit CloseRequested();
      return true;
    default:
      return false;
  }
}

// Creates the item in the manager first, then its node, and opens the name for editing. id stays 0
// until the item exists, which tells the handler whether there is anything to undo.
void CGroupView::NewGroup() {
  const std::uint32_t parent = SelectedId();
  GlobalManager& manager = doc_.Manager();
  std::uint32_t id = 0;
  try {
    // Thrown, not just returned, so the handler below shows it in the same way as an error from
    // the manager.
    if (parent == 0 || !manager.GetItem(parent)) throw std_error::InternalError("Can't determine item parent.");
    id = manager.NewItem(parent, otGroup);
    // Named before AddGroup, which reads the name for the node and sorts it in by that name.
    manager.GetGroup(id)->put_name("New group");
    const QModelIndex index = model_->AddGroup(id);
    if (!index.isValid()) throw std_error::InternalError("Can't determine item parent.");
    tree_->setCurrentIndex(index);
    doc_.SetModifiedFlag(true);
    // A name typed here goes through setData and the Renamed signal like any later one.
    tree_->edit(index);
  } catch (const std_error::Error& error) {
    if (id != 0) {
      // Neither the node nor the item of a half-made group may stay behind.
      model_->RemoveNode(id);
      manager.DeleteItem(id);
    }
    ShowError(this, QStringLiteral("Can't add new group.\n") + Text(error));
  }
}

// The filter is created in full before the dialog opens on it, so cancelling has to delete it
// again. The document is marked as modified only through FilterEdited, once the dialog is
// accepted.
void CGroupView::NewFilter() {
  GlobalManager& manager = doc_.Manager();
  std::uint32_t id = 0;
  try {
    id = manager.NewItem(kRootFilterId, otFilter);
    const ItemPtr item = manager.GetItem(id);
    IFilterItem* filter = item ? item->as_filter() : nullptr;
    if (filter == nullptr) throw std_error::InternalError("Can't create the filter.");
    // Top and permanent are what IsCommandEnabled asks for before it allows properties and
    // deletion; not being read-only lets the model's flags allow renaming.
    filter->put_TopFilterIDP_FILTER_TOP(true);
    filter->put_PermanentIDP_FILTER_PERMANENT(true);
    filter->put_ReadOnlyIDP_FILTER_READONLY(false);
    filter->put_HiddenIDP_FILTER_HIDDEN(false);
    filter->put_RecursiveIDP_FILTER_RECURSIVE(true);
    filter->put_name("New Filter");
    // Starts out with the top group, the id that kCmdLocateGroup passes on.
    filter->put_GroupID4511(static_cast<std::int32_t>(kRootGroupId));
    const QModelIndex index = model_->AddGroup(id);
    // Unlike in NewGroup, a missing node is no error: the dialog opens all the same.
    if (index.isValid()) tree_->setCurrentIndex(index);
  } catch (const std_error::Error& error) {
    if (id != 0) {
      model_->RemoveNode(id);
      manager.DeleteItem(id);
    }
    ShowError(this, QStringLiteral("Can' add new filter\n") + Text(error));
    return;
  }
  CFilterDialog dialog(manager, id, this);
  if (dialog.exec() != QDialog::Accepted) {
    // Nothing of it is kept: neither the filter nor its node.
    model_->RemoveNode(id);
    manager.DeleteItem(id);
    return;
  }
  FilterEdited(id);
}

void CGroupView::EditFilter() {
  // Taken before the dialog runs, so FilterEdited gets the filter that was edited whatever the
  // tree selects by then.
  const std::uint32_t id = SelectedId();
  CFilterDialog dialog(doc_.Manager(), id, this);
  if (dialog.exec() != QDialog::Accepted) return;
  FilterEdited(id);
}

void CGroupView::FilterEdited(std::uint32_t id) {
  doc_.SetModifiedFlag(true);
  // The views (the node's name and counts among them) follow the filter.
  doc_.SendToViews(kv::kMsgRefreshGroup, id, 0);
  // Looked up after the broadcast, since an index taken before it could be out of date.
  const QModelIndex index = model_->IndexOf(id);
  if (index.isValid()) tree_->setCurrentIndex(index);
}

// Asks first, deletes the item, then its node. An error is shown but does not end the method:
// whether the node goes depends only on whether the manager still has the item.
void CGroupView::DeleteSelected() {
  const std::uint32_t id = SelectedId();
  if (id == 0 || id == kRootGroupId || id == kRootFilterId) return;
  GlobalManager& manager = doc_.Manager();
  const ItemPtr item = manager.GetItem(id);
  if (!item) {
    ShowError(this, QStringLiteral("Can't delete.\nNo group associated with the tree item."));
    return;
  }
  // Both texts go in with one call of arg, so a name that holds %1 or %2 is not filled in again.
  const QString question = QStringLiteral("Do you really want to remove %1 - '%2'?")
                               .arg(item->is_filter() ? QStringLiteral("filter") : QStringLiteral("group"),
                                    QString::fromStdString(item->name()));
  if (kv::MessageBox(this, question, kv::kMbYesNo | kv::kMbIconQuestion) != kv::kIdYes) return;
  try {
    manager.DeleteItem(id);
  } catch (const std_error::Error& error) {
    ShowError(this, QStringLiteral("Can't delete.\n") + Text(error));
  }
  // The node goes only with its item, so the tree never shows what is not.
  if (!manager.GetItem(id)) {
    // Does nothing if a kMsgDeletedItem has already taken the node out.
    model_->RemoveNode(id);
    doc_.SetModifiedFlag(true);
  }
}

void CGroupView::StartStop(bool start) {
  GlobalManager& manager = doc_.Manager();
  const ItemPtr item = manager.GetItem(SelectedId());
  if (!item || item->as_group() == nullptr) return;
  IGroupItem* group = item->as_group();
  // Only a group with subgroups raises the question; for others the recursive settings stay as
  // they are.
  if (group->HasSubGroups()) {
    const QString path = QString::fromStdString(manager.GetItemPath(item->id()));
    const QString question =
        start ? QStringLiteral(
                    "Group '%1'  has sub-groups.\nStart all sub-groups recursively?\n  \"Yes\" to start this "
                    "group and all sub-groups.\n  \"No\" to start only selected group.\n")
                    .arg(path)
              : QStringLiteral(
                    "Group '%1'  has sub-groups.\nStop all sub-groups recursively?\n  \"Yes\" to stop this "
                    "group and all sub-groups.\n  \"No\" to stop only selected group.")
                    .arg(path);
    // Cancel leaves before any setting is written or any check is touched.
    const int answer = kv::MessageBox(this, question, kv::kMbYesNoCancel | kv::kMbIconQuestion);
    if (answer == kv::kIdCancel) return;
    // Start and Stop take no argument, so the answer is stored in the group before they run. No is
    // stored as well and replaces an earlier Yes.
    if (start) {
      group->put_RecursiveStart4190(answer == kv::kIdYes);
    } else {
      group->put_RecursiveStop4191(answer == kv::kIdYes);
    }
  }
  try {
    if (start) {
      item->Start();
    } else {
      item->Stop();
    }
  } catch (const std_error::Error&) {
    // A check that will not start or stop keeps its state; the rest go on.
  }
  // Reached after an error too, as some checks may have changed by then. The whole branch is read
  // again whatever the answer was.
  model_->RefreshBranch(item->id());
}

void CGroupView::CopyOrCut(bool cut) {
  const std::uint32_t id = SelectedId();
  if (id == 0 || id == kRootGroupId || !model_->IsPlainGroup(tree_->currentIndex())) return;
  CommonItem record;
  // A cut leaves the group where it is: the record only says that a later Paste is to move it.
  record.cut = cut;
  record.kind = CommonItemKind::Group;
  record.ids = {id};
  QApplication::clipboard()->setMimeData(MakeCommonItemMimeData(record));
  // A copy also takes the grey off a group cut before, since that record has just been replaced on
  // the clipboard.
  model_->SetCutItem(cut ? id : 0);
  // Paste depends on the clipboard, which now holds a record.
  UpdateActions();
}

void CGroupView::Paste() {
  const std::uint32_t target = SelectedId();
  const std::optional<CommonItem> record = CommonItemOf(QApplication::clipboard()->mimeData());
  if (target == 0 || !record) return;
  // The group stays grey when nothing was taken.
  if (Transfer(*record, target, record->cut)) model_->SetCutItem(0);
}

// Shared by Paste and by drops on the tree: moves or copies the record's items into the group
// target. True means that at least one item was taken, even if a later one failed; the tree is
// then rebuilt with target selected.
bool CGroupView::Transfer(const CommonItem& given, std::uint32_t target, bool move) {
  GlobalManager& manager = doc_.Manager();
  const ItemPtr destination = manager.GetItem(target);
  if (!destination || destination->as_group() == nullptr || destination->is_filter()) return false;
  CommonItem record = given;
  // cut only remembers that the message further down is due; it has nothing to do with cutting to
  // the clipboard, which arrives here as move.
  const bool cut = CutToItemsHeld(record, manager.GetCount());
  std::size_t taken = 0;
  // The first error ends the loop, but what was moved or copied before it stays so. taken counts
  // those items, so the tree is still rebuilt for them.
  try {
    for (std::uint32_t id : record.ids) {
      // The record may come from another process or an earlier document.
      const ItemPtr item = manager.GetItem(id);
      // Unknown ids, filters and the top group are passed over without an error and do not count
      // as taken.
      if (!item || item->is_filter() || id == kRootGroupId) continue;
      if (id == target) throw std_error::InternalError("Tree item can not be both source and destination.");
      // Only a group can contain the target, so a check needs no walk up.
      if (item->as_group() != nullptr) {
        // Walks from the target up to the top group, looking for the item itself. With 5 holding 7
        // and 7 holding 9, putting 5 into 9 visits 9, 7 and then 5, and is refused; a move would
        // otherwise hang the branch below itself.
        for (std::uint32_t up = target; up != kNoParent && up != 0;) {
          if (up == id) {
            throw std_error::Error(move ? "Can't move the item. A group cannot be moved into one of its subgroups."
                                        : "Can't copy the item. A group cannot be copied into one of its subgroups.",
                                   0, std_error::SEVERITY_ERROR);
          }
          const ItemPtr above = manager.GetItem(up);
          if (!above || up == kRootGroupId) break;
          up = above->parent_id();
        }
      }
      if (move) {
        manager.Move(target, id);
      } else {
        manager.Copy(target, id, true);
      }
      ++taken;
    }
  } catch (const std_error::Error& error) {
    const QString text = Text(error);
    // Texts that begin like the ones thrown above stand by themselves; others get a line saying
    // what failed.
    ShowError(this, text.startsWith(QStringLiteral("Can't")) || text.startsWith(QStringLiteral("Tree item"))
                        ? text
                        : QStringLiteral("Unable to copy branch.\n") + text);
  }
  // Told once it is known how many were taken.
  if (cut) kv::MessageBox(this, CutRecordText(taken), kv::kMbOk | kv::kMbIconExclamation);
  // Nothing has changed, so the tree, the selection and the modified flag are left alone.
  if (taken == 0) return false;
  // Moves and copies may touch any part of the tree: it is read again.
  Rebuild();
  // The reset has lost the current node, so the target is looked up by id in the new tree.
  Select(target);
  doc_.SendToViews(kv::kMsgGroupSelected, 0, target);
  doc_.SetModifiedFlag(true);
  return true;
}

// Makes the node under the mouse current before building the menu, because both the actions and
// their commands work on the current node.
void CGroupView::contextMenuEvent(QContextMenuEvent* event) {
  QPoint globalAt = event->globalPos();
  if (event->reason() == QContextMenuEvent::Keyboard) {
    // From the keyboard: the node's popup at the node's centre.
    const QRect node = tree_->visualRect(tree_->currentIndex());
    // If the node has no valid rectangle, the menu opens where the event says.
    if (node.isValid()) globalAt = tree_->viewport()->mapToGlobal(node.center());
  } else {
    // indexAt expects viewport coordinates. A click beside the nodes keeps the current one, and
    // the menu is then for that.
    const QModelIndex index = tree_->indexAt(tree_->viewport()->mapFromGlobal(globalAt));
    if (index.isValid()) tree_->setCurrentIndex(index);
  }
  if (!tree_->currentIndex().isValid()) return;
  UpdateActions();
  QMenu menu(this);
  const bool filter = model_->IsFilter(tree_->currentIndex());
  if (!filter) {
    // A group's "&New": a check of any kind in it.
    QMenu* newMenu = menu.addMenu(QStringLiteral("&New"));
    newMenu->setObjectName("groupNewMenu");
    // A choice from this submenu only emits a signal; no check is created here.
    const auto request = [this](int command) { emit NewCheckRequested(command); };
    for (const CheckType& type : CheckTypes()) {
      QAction* action = MakeCheckTypeAction(type, CommandPlace::kPane, newMenu, request);
      action->setEnabled(!IsLaterCommand(type.command));
      newMenu->addAction(action);
    }
    const std::vector<AddinCheck> addins = ListAddinChecks();
    if (!addins.empty()) newMenu->addSeparator();
    for (const AddinCheck& addin : addins) {
      QAction* action = MakeAction(addin.command, MenuText(addin), newMenu, request);
      action->setEnabled(!IsLaterCommand(addin.command));
      newMenu->addAction(action);
    }
    menu.addSeparator();
  }
  // 0 stands for a separator; the other ids must have an action in the constructor's list.
  const std::vector<int> items =
      filter ? std::vector<int>{kCmdNewFilter, kCmdFilterProperties, kCmdDelete, 0, kCmdLocateGroup}
             : std::vector<int>{kCmdNewGroup, kCmdDelete, 0,        kCmdStartGroup, kCmdStopGroup, 0,
                                kCmdCut,      kCmdCopy,   kCmdPaste};
  for (int id : items) {
    if (id == 0) {
      menu.addSeparator();
    } else {
      menu.addAction(Action(id));
    }
  }
  // Returns when the menu has closed. The New submenu is destroyed with the menu, while the
  // actions from actions_ stay for the next one.
  menu.exec(globalAt);
}

// While no name is being edited, Space and F2 rename the current node if its flags allow it. They
// are swallowed even when they do not, so the tree does not act on them itself.
bool CGroupView::eventFilter(QObject* watched, QEvent* event) {
  if (watched == tree_ && event->type() == QEvent::KeyPress) {
    auto* key = static_cast<QKeyEvent*>(event);
    if ((key->key() == Qt::Key_Space || key->key() == Qt::Key_F2) && !IsEditing()) {
      const QModelIndex current = tree_->currentIndex();
      if (model_->flags(current) & Qt::ItemIsEditable) tree_->edit(current);
      return true;
    }
  }
  return QWidget::eventFilter(watched, event);
}

// Returns 1 for the messages handled here and 0 for others. Ids without a node do no harm, as the
// model's refresh and remove methods ignore them.
std::int64_t CGroupView::OnMessage(int msg, std::uint64_t wParam, std::int64_t lParam) {
  const auto id = static_cast<std::uint32_t>(wParam);
  switch (msg) {
    case kv::kMsgGroupRenamed:
    case kv::kMsgCheckLeftFilter:
    case kv::kMsgCheckEnteredFilter:
      // RefreshItem also marks the counts as stale, so it serves for a check entering or leaving a
      // filter as well as for a new name.
      model_->RefreshItem(id);
      break;
    case kv::kMsgStateChanged:
      model_->RefreshCheck(id);
      break;
    case kv::kMsgStatusChangedPacked: {
      // Bits 16 to 31 hold one status and the low byte another to compare it with: 0x30001 gives 3
      // and 1. Refreshing only when the first is osOk or osError and differs from the second saves
      // needless repaints.
      const auto now = static_cast<std::uint32_t>(lParam >> 16) & 0xFFFF;
      if ((now == osOk || now == osError) && now != (static_cast<std::uint32_t>(lParam) & 0xFF)) {
        model_->RefreshCheck(id);
      }
      break;
    }
    case kv::kMsgNewItem: {
      const ItemPtr item = doc_.Manager().GetItem(id);
      if (!item) break;
      // A new check gets no node; it only changes the counts of its parent.
      if (item->is_proto()) {
        model_->RefreshItem(item->parent_id());
      } else if (item->as_group() != nullptr && !model_->IndexOf(id).isValid()) {
        model_->AddGroup(id);
      }
      break;
    }
    case kv::kMsgDeletedItem:
      // The node stays as long as the manager still holds the item.
      if (!doc_.Manager().GetItem(id)) model_->RemoveNode(id);
      // lParam is the id of the item to read again after the deletion.
      model_->RefreshItem(static_cast<std::uint32_t>(lParam));
      break;
    case kv::kMsgGroupNameOrFilter: {
      const QModelIndex index = model_->IndexOf(id);
      if (index.isValid()) {
        tree_->setCurrentIndex(index);
        if (model_->flags(index) & Qt::ItemIsEditable) tree_->edit(index);
      }
      break;
    }
    case kv::kMsgRefreshGroup:
      // An id of 0xFFFFFFFF reads the whole tree again.
      model_->RefreshBranch(id);
      break;
    case kv::kMsgFilterGone:
      // The manager is not asked here, unlike for a deleted item: the node goes in any case.
      model_->RemoveNode(id);
      break;
    case kMsgContentsChanged: {
      // Read before the rebuild, which clears the current node.
      const std::uint32_t before = SelectedId();
      const bool added = wParam == CCorvaneDoc::ContentsChange::kAdded;
      if (added) {
        // The clipboard's ids still name what they named.
        Rebuild();
        UpdateActions();
      } else {
        Fill();
      }
      // The other views show what the tree selects: the top group, or after
      // a merge the group that was selected.
      Select(added && model_->IndexOf(before).isValid() ? before : kRootGroupId);
      // Posted whether or not Select moved the current node, as the contents behind it are new;
      // announcing_ keeps it to one message.
      if (!announcing_) announcing_ = kv::Post(this, kMsgGroupCurrentChanged);
      break;
    }
    case kMsgGroupCurrentChanged: {
      // Cleared before the broadcast, so a change of the current node that it causes is announced
      // in turn. The node is read now, not when the message was posted: several quick changes end
      // in one announcement, of the last.
      announcing_ = false;
      const QModelIndex current = tree_->currentIndex();
      if (current.isValid()) doc_.SendToViews(kv::kMsgGroupSelected, 0, model_->ItemId(current));
      break;
    }
    default:
      return 0;
  }
  return 1;
}

}  // namespace monitor
