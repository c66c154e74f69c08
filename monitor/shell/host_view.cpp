/*
 * Shows the checks of one group or filter as a sortable list and runs the commands given on them.
 * A group chosen elsewhere arrives as a message in OnMessage, ShowGroup fills the model from the
 * manager, and shown_ then decides what may be added or pasted. Keys, menus, double clicks and
 * posted commands meet in RunCommand, which hands them to the Do methods. Changes of the current
 * row are posted back to the view and sent to the other views only when the check differs from the
 * last one announced. Columns, sorting and grid are read in the constructor and written in the
 * destructor.
 */
#include "monitor/shell/host_view.h"

#include <QAction>
#include <QApplication>
#include <QClipboard>
#include <QContextMenuEvent>
#include <QDrag>
#include <QHeaderView>
#include <QKeyEvent>
#include <QMenu>
#include <QMimeData>
#include <QVBoxLayout>
#include <algorithm>
#include <set>

#include "core/model/check_types.h"
#include "core/model/configurator.h"
#include "core/model/global_manager.h"
#include "core/model/group_item.h"
#include "core/model/proto_item.h"
#include "monitor/shell/check_list_model.h"
#include "monitor/shell/command_table.h"
#include "monitor/shell/common_item.h"
#include "monitor/shell/corvane_doc.h"
#include "monitor/shell/pane_header.h"
#include "platform/ui/message_box.h"
#include "system/error.h"

namespace monitor {

namespace {

// The 32-bit form of -1. SaveSettings pads the unused slots of "Order1" with it, and LoadSettings
// stops reading there.
constexpr std::uint32_t kOrderEnd = 0xFFFFFFFF;
// What a stored order of seven entries is grown with: it names no column.
constexpr std::uint32_t kOrderFiller = 200;

// Indexed by column kind, not by place on screen, so a column keeps its default width wherever the
// user drags it.
constexpr int kDefaultWidths[kCheckColumnCount] = {26, 160, 210, 110, 64, 56, 200, 180};

// The column each column command shows or hides.
struct ColumnCommand {
  int command;
  int kind;
};
// One of the eight kinds has no entry, so no command of this table hides it. RunCommand, the
// header menu and the check marks all walk this table, so a new row here reaches all three.
constexpr ColumnCommand kColumnCommands[] = {
    {kHostCmdColumnHost, kColHost},     {kHostCmdColumnCheckType, kColCheckType},
    {kHostCmdColumnStatus, kColStatus}, {kHostCmdColumnInterval, kColInterval},
    {kHostCmdColumnAlerts, kColAlerts}, {kHostCmdColumnDescription, kColDescription},
    {kHostCmdColumnPath, kColPath},
};

cfg::Configurator& Settings() { return cfg::GetCfgr("Application"); }

QString Quoted(const std::string& name) { return QStringLiteral("\"%1\"").arg(QString::fromStdString(name)); }

// The caption while no group is shown.
constexpr const char* kInitialCaption = "Group's Hosts";

}  // namespace

// ---- the list control -----------------------------------------------------------------------------

CCheckListCtrl::CCheckListCtrl(QWidget* parent) : kv::CKvListCtrl(parent) {
  setObjectName("checkList");
  setProperty("ctrlId", 109);
  setAccessibleName("Checks");
  SetExtendedStyle(kv::kLvsExFullRowSelect);
  setDragEnabled(true);
  // Rows can be dragged out, but nothing can be dropped on the list; checks come in through paste
  // instead.
  setDragDropMode(QAbstractItemView::DragOnly);
  // Tab leaves the list for the next pane.
  setTabKeyNavigation(false);
  // The order the user drags the headers into is read back through ShownColumns when the settings
  // are saved.
  horizontalHeader()->setSectionsMovable(true);
  setIconSize(QSize(16, 16));
}

// Enter and Delete end here and never reach the base class. The list only signals them; the view
// turns them into commands.
void CCheckListCtrl::keyPressEvent(QKeyEvent* event) {
  if (event->key() == Qt::Key_Return || event->key() == Qt::Key_Enter) {
    Q_EMIT enterPressed();
    return;
  }
  if (event->matches(QKeySequence::Delete)) {
    Q_EMIT deletePressed();
    return;
  }
  kv::CKvListCtrl::keyPressEvent(event);
}

// Puts the ids of the selected rows into a drag record from the bottom row up, the same order
// DoCopy gives the clipboard. With rows 0, 2 and 5 selected the record holds the ids of rows 5, 2
// and 0.
void CCheckListCtrl::startDrag(Qt::DropActions /*supported*/) {
  const QModelIndexList rows = selectionModel() != nullptr ? selectionModel()->selectedRows() : QModelIndexList();
  if (rows.isEmpty()) return;
  std::vector<int> ordered;
  for (const QModelIndex& index : rows) ordered.push_back(index.row());
  // Sorting through reverse iterators gives descending rows; selectedRows itself promises no
  // order.
  std::sort(ordered.rbegin(), ordered.rend());
  CommonItem item;
  item.kind = CommonItemKind::Checks;
  for (int row : ordered) item.ids.push_back(model()->index(row, 0).data(CheckListModel::kItemIdRole).toUInt());
  auto* drag = new QDrag(this);
  drag->setMimeData(MakeCommonItemMimeData(item));
  // exec returns only when the drag has ended, with the action that was carried out. After a move
  // the rows shown are out of date, so the view is told to read the group again; a copy leaves
  // this list as it is.
  if (drag->exec(Qt::CopyAction | Qt::MoveAction, Qt::MoveAction) == Qt::MoveAction) Q_EMIT movedOut();
}

// ---- the view -------------------------------------------------------------------------------------

CHostView::CHostView(GlobalManager& manager, CCorvaneDoc* document, QWidget* parent)
    : QWidget(parent), manager_(manager), views_(document) {
  setObjectName("hostView");
  auto* layout = new QVBoxLayout(this);
  layout->setContentsMargins(0, 0, 0, 0);
  layout->setSpacing(0);
  header_ = new CPaneHeader(QString::fromLatin1(kInitialCaption), 0, this);
  connect(header_, &CPaneHeader::closeClicked, this, &CHostView::closeRequested);
  layout->addWidget(header_);
  list_ = new CCheckListCtrl(this);
  model_ = new CheckListModel(manager_, this);
  list_->setModel(model_);
  layout->addWidget(list_, 1);
  // The next-pane keys and the caption's click land in the list: its keys
  // (Up, Down, the Menu key) work at once.
  setFocusProxy(list_);

  // Must come after setModel, because LoadSettings addresses header sections by column kind, and
  // before UpdateActions, which uses the entries of actions_ without a null test.
  MakeActions();
  LoadSettings();

  connect(list_, &CCheckListCtrl::enterPressed, this, [this] { RunCommand(kHostCmdProperties); });
  connect(list_, &CCheckListCtrl::deletePressed, this, [this] { RunCommand(kHostCmdDelete); });
  connect(list_, &QAbstractItemView::doubleClicked, this, [this](const QModelIndex& index) {
    if (index.isValid()) RunCommand(kHostCmdProperties);
  });
  connect(list_, &CCheckListCtrl::movedOut, this, [this] {
    Reshow();
    MarkModified();
  });
  // Connected after setModel, which gives the list a new selection model. The posted id is not
  // relied on: the handler reads the current row again, so a burst of changes ends in one
  // announcement of the final row.
  connect(list_->selectionModel(), &QItemSelectionModel::currentChanged, this,
          [this](const QModelIndex& current) { kv::Post(this, kMsgSelectionChanged, 0, model_->IdAt(current.row())); });
  connect(list_->selectionModel(), &QItemSelectionModel::selectionChanged, this, [this] { UpdateActions(); });
  kv::DeliverMessages(this);
  // The view also works without a document; every use of views_ is therefore guarded.
  if (views_ != nullptr) views_->AddView(this);
  UpdateActions();
}

CHostView::~CHostView() {
  // The list is a child widget, destroyed only later by the QWidget base, so its header and sizes
  // can still be read here.
  SaveSettings();
  if (views_ != nullptr) views_->RemoveView(this);
}

QString CHostView::CaptionText() const { return header_->Text(); }

bool CHostView::ShowsFilter() const {
  ItemPtr item = manager_.GetItem(shown_);
  return item && item->is_filter();
}

// Not the opposite of ShowsFilter: when shown_ names no item, both are false. New checks and paste
// are allowed only when this is true, since a filter does not own the checks it lists.
bool CHostView::IsPlainGroupShown() const {
  ItemPtr item = manager_.GetItem(shown_);
  return item && item->is_group() && !item->is_filter();
}

// Creates the actions and files them by command id. Each id that UpdateActions or a menu looks up
// with the index operator must be made here, otherwise the lookup inserts a null pointer that is
// then used.
void CHostView::MakeActions() {
  const auto run = [this](int command) { RunCommand(command); };
  // Keys work while the list has the focus.
  auto add = [&](int command, bool key = false) {
    // FindCommand's result is dereferenced untested, so a command passed to add must be in the
    // command table.
    QAction* action = MakeCommandAction(*FindCommand(command), CommandPlace::kPane, this, run, key ? list_ : nullptr);
    actions_[command] = action;
    return action;
  };
  for (const CheckType& type : CheckTypes()) {
    actions_[type.command] = MakeCheckTypeAction(type, CommandPlace::kPane, this, run);
  }
  // The add-ins are listed once; their actions, the "&New" menu and DoNewCheck all work from this
  // same list.
  addins_ = ListAddinChecks();
  for (const AddinCheck& addin : addins_)
    actions_[addin.command] = MakeAction(addin.command, MenuText(addin), this, run);
  for (int command : {kHostCmdDelete, kHostCmdCopy, kHostCmdCut, kHostCmdPaste, kHostCmdSelectAll}) add(command, true);
  for (int command : {kHostCmdDelete2, kHostCmdProperties, kHostCmdProperties2, kHostCmdStart, kHostCmdCheckNow,
                      kHostCmdStop, kHostCmdStop2, kHostCmdHold, kHostCmdLocateCheck, kHostCmdShowGrid}) {
    add(command);
  }
  for (const auto& entry : kColumnCommands) add(entry.command);
  // The header's menu: the columns and the grid.
  auto* header = new QMenu(this);
  header->setObjectName("headerMenu");
  for (const auto& entry : kColumnCommands) header->addAction(actions_[entry.command]);
  header->addSeparator();
  header->addAction(actions_[kHostCmdShowGrid]);
  // The check marks are brought up to date just before the menu opens.
  connect(header, &QMenu::aboutToShow, this, &CHostView::UpdateActions);
  list_->SetHeaderMenu(header);
}

QAction* CHostView::Action(int command) const {
  // Looks up with find, so an unknown id gives null and leaves no empty entry behind in the map.
  const auto found = actions_.find(command);
  return found == actions_.end() ? nullptr : found->second;
}

// Derives the enabled and checked states from the selection, the shown group, the clipboard and
// the header. It must run after a change to any of these, as nothing here watches the clipboard by
// itself.
void CHostView::UpdateActions() {
  const bool selected = !SelectedIds().empty();
  const bool plainGroup = IsPlainGroupShown();
  for (const CheckType& type : CheckTypes()) {
    // DoNewCheck applies the same two conditions again, because a command can also arrive as a
    // message without passing through its action.
    actions_[type.command]->setEnabled(plainGroup && !IsLaterCommand(type.command));
  }
  for (const AddinCheck& addin : addins_)
    actions_[addin.command]->setEnabled(plainGroup && !IsLaterCommand(addin.command));
  for (int command : {kHostCmdDelete, kHostCmdDelete2, kHostCmdProperties, kHostCmdProperties2, kHostCmdCopy,
                      kHostCmdCut, kHostCmdStart, kHostCmdCheckNow, kHostCmdStop, kHostCmdStop2, kHostCmdHold}) {
    actions_[command]->setEnabled(selected);
  }
  const QMimeData* clip = QApplication::clipboard()->mimeData();
  // Only the format is tested here. DoPaste reads the record itself and ignores one that does not
  // hold checks.
  actions_[kHostCmdPaste]->setEnabled(plainGroup && clip != nullptr && clip->hasFormat(kCommonItemMime));
  actions_[kHostCmdSelectAll]->setEnabled(model_->rowCount() > 0);
  // Locating makes sense only from a filter, where the check belongs to some other group, and only
  // for a single check.
  actions_[kHostCmdLocateCheck]->setEnabled(SelectedIds().size() == 1 && ShowsFilter());
  const std::vector<int> shown = ShownColumns();
  for (const auto& entry : kColumnCommands) {
    actions_[entry.command]->setChecked(std::find(shown.begin(), shown.end(), entry.kind) != shown.end());
  }
  actions_[kHostCmdShowGrid]->setChecked(list_->showGrid());
}

// ---- settings -------------------------------------------------------------------------------------

std::vector<int> CHostView::ShownColumns() const {
  std::vector<int> shown;
  const QHeaderView* header = list_->horizontalHeader();
  for (int visual = 0; visual < header->count(); ++visual) {
    // The model's column number is the column kind, so the logical index can be used as the kind
    // directly.
    const int kind = header->logicalIndex(visual);
    if (!header->isSectionHidden(kind)) shown.push_back(kind);
  }
  return shown;
}

// Restores the columns in three steps: which kinds are shown, in what order, and how wide. It
// needs the model set, as the header has no sections to hide or move before that.
void CHostView::LoadSettings() {
  cfg::Configurator& settings = Settings();
  QHeaderView* header = list_->horizontalHeader();
  for (int kind = 0; kind < kCheckColumnCount; ++kind) list_->setColumnWidth(kind, kDefaultWidths[kind]);

  // "Order1": the column kinds in the order they were inserted, ended by -1;
  // "Order2": the header's order of those columns. Anything damaged falls
  // back to every column in kind order.
  std::vector<std::uint32_t> order;
  settings.ReadUintArray(kHostViewSection, "Order1", order);
  // The filler is outside the range of kinds, so the loop below skips it; it only brings the array
  // to the length that is accepted.
  if (order.size() == kCheckColumnCount - 1) order.push_back(kOrderFiller);
  std::vector<int> kinds;
  if (order.size() == kCheckColumnCount) {
    for (std::uint32_t kind : order) {
      if (kind == kOrderEnd) break;
      // Unknown kinds and repeats are dropped, so each kind appears at most once. A stored 3, 1,
      // 3, 200, -1 and so on gives the kinds 3 and 1.
      if (kind < kCheckColumnCount && std::find(kinds.begin(), kinds.end(), static_cast<int>(kind)) == kinds.end()) {
        kinds.push_back(static_cast<int>(kind));
      }
    }
  }
  if (kinds.empty()) {
    for (int kind = 0; kind < kCheckColumnCount; ++kind) kinds.push_back(kind);
  }
  std::vector<std::uint32_t> headerOrder;
  settings.ReadUintArray(kHostViewSection, "Order2", headerOrder);
  // Each entry is a position within kinds, not a kind. With kinds 1, 3, 4 and a stored 2, 0, 1 the
  // columns are shown as 4, 1, 3.
  if (headerOrder.size() == kinds.size()) {
    std::vector<int> permuted;
    std::set<std::uint32_t> seen;
    for (std::uint32_t position : headerOrder) {
      // A position out of range or seen twice ends the loop early. The result is then too short,
      // the size test below fails and the order from "Order1" stays.
      if (position >= kinds.size() || !seen.insert(position).second) break;
      permuted.push_back(kinds[position]);
    }
    if (permuted.size() == kinds.size()) kinds = permuted;
  }
  for (int kind = 0; kind < kCheckColumnCount; ++kind) {
    header->setSectionHidden(kind, std::find(kinds.begin(), kinds.end(), kind) == kinds.end());
  }
  // Works from left to right. The kinds are distinct, so each column is fetched from its target
  // place or further right and those already placed do not shift; hidden columns end up behind the
  // shown ones.
  for (size_t visual = 0; visual < kinds.size(); ++visual) {
    header->moveSection(header->visualIndex(kinds[visual]), static_cast<int>(visual));
  }
  // Comes after the default widths were set at the top, so that stored widths replace them.
  list_->LoadColumnWidths(settings, kHostViewSection);

  list_->setShowGrid(settings.ReadInt(kHostViewSection, "Show Grid", 1) != 0);
  int sorted = settings.ReadInt(kHostViewSection, "Sorted Column ID", 0);
  // A stored column outside the range falls back to column 0. With nothing stored, the list sorts
  // by column 0 in descending order.
  if (sorted < 0 || sorted >= kCheckColumnCount) sorted = 0;
  list_->SortByColumn(sorted, settings.ReadInt(kHostViewSection, "Ascending", 0) != 0);
}

void CHostView::SaveSettings() const {
  cfg::Configurator& settings = Settings();
  const QSize now = size();
  const cfg::Size stored{now.width(), now.height()};
  settings.WriteSize(kHostViewSection, "Size", &stored);
  // The sorted column is negative while the list is unsorted; 0 is stored in that case.
  settings.WriteInt(kHostViewSection, "Sorted Column ID", std::max(0, list_->GetSortedColumn()));
  settings.WriteInt(kHostViewSection, "Ascending", list_->IsSortAscending() ? 1 : 0);
  settings.WriteInt(kHostViewSection, "Show Grid", list_->showGrid() ? 1 : 0);
  // The shown columns in display order, so the header order is the plain one.
  std::vector<std::uint32_t> order(kCheckColumnCount, kOrderEnd);
  std::vector<std::uint32_t> headerOrder;
  const std::vector<int> shown = ShownColumns();
  // With columns 1, 4, 2 on screen, "Order1" becomes 1, 4, 2 followed by five end marks and
  // "Order2" becomes 0, 1, 2. LoadSettings accepts the pair because "Order2" is as long as the
  // list of shown kinds.
  for (size_t i = 0; i < shown.size(); ++i) {
    order[i] = static_cast<std::uint32_t>(shown[i]);
    headerOrder.push_back(static_cast<std::uint32_t>(i));
  }
  settings.WriteUintArray(kHostViewSection, "Order1", order.data(), static_cast<int>(order.size()));
  settings.WriteUintArray(kHostViewSection, "Order2", headerOrder.data(), static_cast<int>(headerOrder.size()));
  list_->SaveColumnWidths(settings, kHostViewSection);
}

void CHostView::SetColumnShown(int kind, bool shown) {
  QHeaderView* header = list_->horizontalHeader();
  // Already in the wanted state. Going on would move a visible column to the end and reset its
  // width.
  if (shown == !header->isSectionHidden(kind)) return;
  if (shown) {
    // A column shown again goes last, at its default width.
    header->setSectionHidden(kind, false);
    header->moveSection(header->visualIndex(kind), header->count() - 1);
    list_->setColumnWidth(kind, kDefaultWidths[kind]);
  } else {
    header->setSectionHidden(kind, true);
  }
  UpdateActions();
}

// Puts the rows back in order after the model's content changed, keeping the column and direction.
// The current row may have moved in the process, so it is scrolled into view again.
void CHostView::SortAgain() {
  if (list_->GetSortedColumn() >= 0) list_->SortByColumn(list_->GetSortedColumn(), list_->IsSortAscending());
  const QModelIndex current = list_->currentIndex();
  if (current.isValid()) list_->scrollTo(current);
}

// ---- showing a group --------------------------------------------------------------------------------

std::vector<std::uint32_t> CHostView::ChecksOf(std::uint32_t group) const {
  // Serves filters as well as plain groups. An id that names no item, or an item that is not a
  // group, gives an empty list; the child ids are passed on without picking out the checks among
  // them.
  ItemPtr item = manager_.GetItem(group);
  if (!item || !item->is_group()) return {};
  std::vector<std::uint32_t> ids;
  for (std::uint32_t child : item->as_group()->get_childs()) ids.push_back(child);
  return ids;
}

// Builds the type text, a space and the name in quotes. A missing item, an item that is no group
// and an empty name all give the general caption.
QString CHostView::GroupCaption(std::uint32_t id) const {
  ItemPtr item = manager_.GetItem(id);
  IGroupItem* group = item ? item->as_group() : nullptr;
  if (group == nullptr || group->get_name().empty()) return QStringLiteral("Group's View");
  return QString::fromStdString(group->type()) + " " + Quoted(group->get_name());
}

// Switches the list to another group and brings back the check that was current when that group
// was last left. If that check is no longer listed, the first row is taken; an empty group gets no
// current row.
void CHostView::ShowGroup(std::uint32_t id) {
  if (shown_ != kv::kNoGroup) {
    const QModelIndex current = list_->currentIndex();
    // Has to happen before shown_ and the model change: both the key and the row still belong to
    // the group being left.
    selectedOf_[shown_] = current.isValid() ? model_->IdAt(current.row()) : 0;
  }
  shown_ = id;
  model_->SetChecks(ChecksOf(id));
  SortAgain();
  header_->SetText(GroupCaption(id));
  const auto remembered = selectedOf_.find(id);
  if (remembered == selectedOf_.end() || !SelectCheck(remembered->second)) {
    if (model_->rowCount() > 0) SelectCheck(model_->IdAt(0));
  }
  UpdateActions();
  // Posted explicitly, because replacing the rows need not raise currentChanged, for instance when
  // the new group is empty. A surplus message does no harm, since its handler compares with
  // announced_.
  AnnounceSelection();
}

void CHostView::Reshow() {
  // A refresh follows edits made elsewhere, a filter's new name among them.
  header_->SetText(GroupCaption(shown_));
  // The selection is kept as ids, because row numbers lose their meaning once the model is
  // refilled and sorted. If checks 7, 9 and 12 were selected and 9 is gone, 7 and 12 are selected
  // afterwards.
  const std::vector<std::uint32_t> selected = SelectedIds();
  const QModelIndex current = list_->currentIndex();
  const std::uint32_t currentId = current.isValid() ? model_->IdAt(current.row()) : 0;
  model_->SetChecks(ChecksOf(shown_));
  SortAgain();
  QItemSelection selection;
  for (std::uint32_t id : selected) {
    const int row = model_->RowOf(id);
    if (row >= 0) selection.select(model_->index(row, 0), model_->index(row, kCheckColumnCount - 1));
  }
  const int currentRow = model_->RowOf(currentId);
  if (currentRow >= 0) {
    // NoUpdate moves the current row without touching the selection, which is then set as a whole
    // below. If the current check is gone, no other is made current here.
    list_->selectionModel()->setCurrentIndex(model_->index(currentRow, 0), QItemSelectionModel::NoUpdate);
  }
  list_->selectionModel()->select(selection, QItemSelectionModel::ClearAndSelect);
  UpdateActions();
  AnnounceSelection();
}

// Returns false and changes nothing when the check is not listed; ShowGroup relies on this to fall
// back to the first row.
bool CHostView::SelectCheck(std::uint32_t id) {
  const int row = model_->RowOf(id);
  if (row < 0) return false;
  const QModelIndex index = model_->index(row, 0);
  list_->selectionModel()->setCurrentIndex(index, QItemSelectionModel::ClearAndSelect | QItemSelectionModel::Rows);
  list_->scrollTo(index);
  // The row becomes the current one; the keyboard focus stays where the
  // user has it (a group chosen by keys in the tree keeps the tree's).
  return true;
}

std::vector<std::uint32_t> CHostView::SelectedIds() const {
  std::vector<int> rows;
  for (const QModelIndex& index : list_->selectionModel()->selectedRows()) rows.push_back(index.row());
  // Gives the ids in display order, whatever order the rows were clicked in. DoProperties, DoCopy,
  // DoDelete and the context menu depend on the first and last id being the top and bottom rows.
  std::sort(rows.begin(), rows.end());
  std::vector<std::uint32_t> ids;
  for (int row : rows) ids.push_back(model_->IdAt(row));
  return ids;
}

// Only posts to the view itself. The kMsgSelectionChanged case decides later whether the other
// views need to hear of it.
void CHostView::AnnounceSelection() {
  const QModelIndex current = list_->currentIndex();
  kv::Post(this, kMsgSelectionChanged, 0, current.isValid() ? model_->IdAt(current.row()) : 0);
}

void CHostView::MarkModified() {
  // The document keeps the change (its backup is written at once) and the
  // frame's title and Save follow its flag.
  if (views_ != nullptr) views_->SetModifiedFlag(true);
  // Emitted even without a document.
  Q_EMIT documentModified();
}

void CHostView::SendToViews(int msg, std::uint64_t wParam, std::int64_t lParam) {
  if (views_ != nullptr) views_->SendToViews(msg, wParam, lParam);
}

// ---- messages -------------------------------------------------------------------------------------

std::int64_t CHostView::OnMessage(int msg, std::uint64_t wParam, std::int64_t lParam) {
  // The id sits in different places: a group selection carries it in lParam, status, new and
  // deleted items in wParam. The two filter messages use both, the filter in wParam and the check
  // in lParam.
  const auto id = static_cast<std::uint32_t>(lParam);
  switch (msg) {
    case kv::kWmCommand:
      RunCommand(static_cast<int>(wParam));
      return 1;
    case kv::kMsgGroupSelected:
      ShowGroup(id);
      return 1;
    case kv::kMsgGroupRenamed:
      // Only the shown group's name is the caption's business.
      if (static_cast<std::uint32_t>(wParam) == shown_) header_->SetText(GroupCaption(shown_));
      return 1;
    case kv::kMsgStatusChanged:
    case kv::kMsgStateChanged:
      model_->MarkChanged(static_cast<std::uint32_t>(wParam));
      return 1;
    case kv::kMsgNewItem: {
      const auto newId = static_cast<std::uint32_t>(wParam);
      // While DoNewCheck has its dialog open, the new item must not show up in the list, since
      // Cancel deletes it again. The row test prevents a second row for a check already listed.
      if (adding_ || model_->RowOf(newId) >= 0) return 1;
      ItemPtr item = manager_.GetItem(newId);
      // Only a check placed directly in the shown group is added. A filter gets its checks through
      // the entered and left messages instead.
      if (item && item->is_proto() && item->parent_id() == shown_ && !ShowsFilter()) {
        model_->AddCheck(newId);
        SortAgain();
      }
      return 1;
    }
    case kv::kMsgDeletedItem: {
      // A row must not outlive its check: its id may soon name another item.
      const auto gone = static_cast<std::uint32_t>(wParam);
      // The shown group itself was deleted. Clearing shown_ disables new checks and paste and
      // keeps ShowGroup from remembering a selection under the dead id.
      if (gone == shown_) {
        shown_ = kv::kNoGroup;
        model_->SetChecks({});
        header_->SetText(QStringLiteral("Group's View"));
      } else {
        model_->RemoveCheck(gone);
      }
      UpdateActions();
      return 1;
    }
    case kv::kMsgRefreshGroup:
      if (shown_ != kv::kNoGroup) Reshow();
      return 1;
    case kv::kMsgCheckLeftFilter:
      // Announced only if a row was really removed, as the current check may then have changed.
      if (static_cast<std::uint32_t>(wParam) == shown_ && model_->RemoveCheck(id)) AnnounceSelection();
      return 1;
    case kv::kMsgCheckEnteredFilter:
      if (static_cast<std::uint32_t>(wParam) == shown_ && model_->AddCheck(id) >= 0) SortAgain();
      return 1;
    case kv::kMsgFilterRefreshed:
      return 1;
    case kMsgContentsChanged:
      // Content was only added and the shown group still exists, so its id stays valid and the
      // selection can be kept.
      if (wParam == CCorvaneDoc::ContentsChange::kAdded && manager_.GetItem(shown_)) {
        Reshow();
      } else {
        // Every id kept names another item now, or none: the rows, the
        // selections remembered per group and the last announced check go.
        shown_ = kv::kNoGroup;
        selectedOf_.clear();
        // If the old value stayed, a check of the new content with the same id would count as
        // already announced and the other views would not hear of it.
        announced_ = 0;
        popupActions_.clear();
        popupCheck_ = 0;
        model_->SetChecks({});
        header_->SetText(QString::fromLatin1(kInitialCaption));
        UpdateActions();
      }
      return 1;
    case kMsgSelectionChanged: {
      const QModelIndex current = list_->currentIndex();
      const std::uint32_t now = current.isValid() ? model_->IdAt(current.row()) : 0;
      // Several posted messages can be waiting at once; the first sends the final row and the rest
      // find nothing new.
      if (now != announced_) {
        announced_ = now;
        SendToViews(kv::kMsgCheckSelected, 0, now);
      }
      return 1;
    }
    default:
      return 0;
  }
}

// ---- commands -------------------------------------------------------------------------------------

void CHostView::RunCommand(int command) {
  for (const auto& entry : kColumnCommands) {
    if (entry.command == command) {
      // The present hidden state is passed as the wanted shown state, which makes the command a
      // toggle.
      SetColumnShown(entry.kind, list_->horizontalHeader()->isSectionHidden(entry.kind));
      return;
    }
  }
  // The offset into this range is the index in popupActions_: the first id plus 2 runs the third
  // action.
  if (command >= kHostCmdPopupActionFirst && command < kHostCmdPopupActionFirst + 1000) {
    DoPopupAction(command - kHostCmdPopupActionFirst);
    return;
  }
  switch (command) {
    case kHostCmdDelete:
    case kHostCmdDelete2:
      DoDelete();
      return;
    case kHostCmdProperties:
    case kHostCmdProperties2:
      DoProperties();
      return;
    case kHostCmdStart:
    case kHostCmdCheckNow:
    case kHostCmdStop:
    case kHostCmdStop2:
    case kHostCmdHold:
      DoStartStop(command);
      return;
    case kHostCmdCopy:
      DoCopy(false);
      return;
    case kHostCmdCut:
      DoCopy(true);
      return;
    case kHostCmdPaste:
      DoPaste();
      return;
    case kHostCmdSelectAll:
      list_->selectAll();
      return;
    case kHostCmdShowGrid:
      list_->setShowGrid(!list_->showGrid());
      UpdateActions();
      return;
    case kHostCmdLocateCheck:
      DoLocate();
      return;
    default:
      DoNewCheck(command);
      return;
  }
}

void CHostView::DoStartStop(int command) {
  const std::vector<std::uint32_t> ids = SelectedIds();
  const bool starting = command == kHostCmdStart || command == kHostCmdCheckNow;
  bool allHeld = !ids.empty();
  // Read for the whole selection before any check is changed. Hold works as a common toggle: with
  // two of three checks held all three are set to hold, and only when all three are held are they
  // released.
  for (std::uint32_t id : ids) allHeld = allHeld && manager_.GetState(id) == stHold;
  // The first error ends the loop: checks before it keep their new state and those after it are
  // not touched.
  try {
    for (std::uint32_t id : ids) {
      ItemPtr item = manager_.GetItem(id);
      IProtoItem* check = item ? item->as_proto() : nullptr;
      if (check == nullptr) continue;
      if (command == kHostCmdStart) {
        check->Start();
      } else if (command == kHostCmdCheckNow) {
        check->CheckNow();
      } else if (command == kHostCmdHold) {
        check->Hold(!allHeld);
      } else {
        check->Stop();
      }
    }
  } catch (const std_error::Error&) {
    kv::MessageBox(this, starting ? "Error while starting check." : "Error while stopping check.",
                   kv::kMbOk | kv::kMbIconStop);
  }
  // The run state is part of the document; have it saved.
  if (!starting) manager_.CmdAutosave();
}

void CHostView::DoDelete() {
  const std::vector<std::uint32_t> ids = SelectedIds();
  if (ids.empty()) return;
  if (kv::MessageBox(this, "Do you really want to delete selected item(s)?", kv::kMbYesNo | kv::kMbIconQuestion) !=
      kv::kIdYes) {
    return;
  }
  // Deletes from the bottom row up, and stops at the first failure so that one message is shown
  // rather than one for each check.
  for (auto it = ids.rbegin(); it != ids.rend(); ++it) {
    bool deleted = false;
    try {
      deleted = manager_.DeleteItem(*it);
    } catch (const std_error::Error&) {
      deleted = false;
    }
    if (!deleted) {
      kv::MessageBox(this, "Error while deleting item.", kv::kMbOk | kv::kMbIconStop);
      break;
    }
    model_->RemoveCheck(*it);
  }
  UpdateActions();
  AnnounceSelection();
  MarkModified();
}

void CHostView::DoProperties() {
  const QModelIndex current = list_->currentIndex();
  const std::vector<std::uint32_t> selected = SelectedIds();
  if (selected.empty()) return;
  // The row with the focus when it is selected, else the last selected one.
  std::uint32_t id = selected.back();
  // The current row need not be selected, for example after it was toggled off with Ctrl.
  if (current.isValid() && std::find(selected.begin(), selected.end(), model_->IdAt(current.row())) != selected.end()) {
    id = model_->IdAt(current.row());
  }
  if (id < 2) return;
  ItemPtr item = manager_.GetItem(id);
  if (!item || !item->is_proto()) return;
  try {
    // False means the dialog changed nothing, so the document is not marked. The first flag is
    // false here and true in DoNewCheck, where the item has just been made.
    if (!item->OnProperties(this, false, true)) return;
  } catch (const std_error::Error&) {
    kv::MessageBox(this, "Can't modify check", kv::kMbOk | kv::kMbIconStop);
    return;
  }
  model_->MarkChanged(id);
  MarkModified();
  SendToViews(kv::kMsgShowCheckProperties, 0, id);
}

// Creates the item first and lets the user edit it in place, so every way out other than OK has to
// delete it again. The adding_ flag covers that whole time.
void CHostView::DoNewCheck(int command) {
  const CheckType* type = FindCheckType(command);
  const AddinCheck* addin = FindAddinCheck(addins_, command);
  if ((type == nullptr && addin == nullptr) || IsLaterCommand(command) || !IsPlainGroupShown()) return;
  std::uint32_t id = 0;
  adding_ = true;
  try {
    id = manager_.NewItem(shown_, addin != nullptr ? otAddin : type->type);
    ItemPtr item = manager_.GetItem(id);
    // An add-in check is made of the add-in's class.
    if (auto* custom = addin != nullptr ? dynamic_cast<CustomProto*>(item.get()) : nullptr) {
      // Set before the dialog opens, so that OnProperties already works on an item of the chosen
      // class.
      custom->put_ModuleCLSID4380(addin->classText);
    }
    if (item && item->OnProperties(this, true, true)) {
      adding_ = false;
      // Added by hand, because the kMsgNewItem sent for this item was ignored while adding_ was
      // set.
      model_->AddCheck(id);
      SortAgain();
      SelectCheck(id);
      MarkModified();
      return;
    }
    manager_.DeleteItem(id);
  } catch (const std_error::Error&) {
    // Still 0 if NewItem itself threw; then there is nothing to take back.
    if (id != 0) {
      try {
        manager_.DeleteItem(id);
      } catch (const std_error::Error&) {
      }
    }
    kv::MessageBox(this, "Can't add new check.", kv::kMbOk | kv::kMbIconStop);
  } catch (const std::exception&) {
    if (id != 0) manager_.DeleteItem(id);
    kv::MessageBox(this, "Unknown error", kv::kMbOk | kv::kMbIconStop);
  }
  // Reached after Cancel and after a handled error. If the flag stayed set, the list would ignore
  // every later kMsgNewItem.
  adding_ = false;
}

// A cut moves nothing yet: the record only carries the flag, and the checks stay in their group
// until DoPaste moves them. Selected ids 4, 7, 9 are stored as 9, 7, 4.
void CHostView::DoCopy(bool cut) {
  std::vector<std::uint32_t> ids = SelectedIds();
  if (ids.empty()) return;
  // The first selected row's id goes last.
  std::reverse(ids.begin(), ids.end());
  QApplication::clipboard()->setMimeData(MakeCommonItemMimeData({cut, CommonItemKind::Checks, ids}));
  // The clipboard now holds a record, so Paste may become available.
  UpdateActions();
}

void CHostView::DoPaste() {
  if (!IsPlainGroupShown()) return;
  std::optional<CommonItem> record = CommonItemOf(QApplication::clipboard()->mimeData());
  if (!record || record->kind != CommonItemKind::Checks) return;
  // This cut only decides on the notice shown after the loop. It is not record->cut, which makes
  // the paste a move instead of a copy.
  const bool cut = CutToItemsHeld(*record, manager_.GetCount());
  std::size_t taken = 0;
  try {
    for (std::uint32_t id : record->ids) {
      // The ids may come from another monitor: only checks of ours count.
      ItemPtr item = manager_.GetItem(id);
      if (!item || !item->is_proto()) continue;
      if (record->cut) {
        manager_.Move(shown_, id);
      } else {
        manager_.Copy(shown_, id, true);
      }
      ++taken;
    }
  } catch (const std_error::Error& error) {
    kv::MessageBox(this, QString::fromUtf8(error.Message()), kv::kMbOk | kv::kMbIconStop);
  }
  // Told once it is known how many were taken.
  if (cut) kv::MessageBox(this, CutRecordText(taken), kv::kMbOk | kv::kMbIconExclamation);
  // Nothing was taken, so the document must not be marked as changed.
  if (taken == 0) return;
  Reshow();
  MarkModified();
}

void CHostView::DoLocate() {
  const std::vector<std::uint32_t> ids = SelectedIds();
  if (ids.size() == 1) kv::Send(frame_, kv::kMsgLocateCheck, ids.front(), 0);
}

void CHostView::DoPopupAction(int index) {
  // The list is emptied when the document's content changes, so an index from a menu built earlier
  // may no longer exist. The check is looked up again for the same reason.
  if (index < 0 || index >= static_cast<int>(popupActions_.size())) return;
  ItemPtr item = manager_.GetItem(popupCheck_);
  if (!item || !item->is_proto()) return;
  try {
    item->as_proto()->RunPopupAction(popupActions_[static_cast<size_t>(index)]);
  } catch (const std_error::Error& error) {
    error.Report();
  }
}

// ---- the context menu -----------------------------------------------------------------------------

QMenu* CHostView::BuildContextMenu() {
  // Comes first, because the menu shows the view's shared actions and takes over their states.
  UpdateActions();
  auto* menu = new QMenu(this);
  menu->setObjectName("checkPopup");
  const bool filterRoot = shown_ == kRootFilterId;
  QMenu* newMenu = menu->addMenu("&New");
  for (const CheckType& type : CheckTypes()) newMenu->addAction(actions_[type.command]);
  if (!addins_.empty()) newMenu->addSeparator();
  for (const AddinCheck& addin : addins_) newMenu->addAction(actions_[addin.command]);
  menu->addSeparator();
  for (int command : {kHostCmdStart, kHostCmdCheckNow, kHostCmdStop, kHostCmdHold}) menu->addAction(actions_[command]);
  menu->addSeparator();
  for (int command : {kHostCmdCut, kHostCmdCopy, kHostCmdPaste, kHostCmdDelete}) menu->addAction(actions_[command]);
  menu->addSeparator();
  menu->addAction(actions_[kHostCmdSelectAll]);
  menu->addAction(actions_[kHostCmdLocateCheck]);
  menu->addAction(actions_[kHostCmdProperties]);
  // On the root filter the whole menu is disabled. These are the same action objects the list's
  // keys use, so they stay disabled until the next UpdateActions.
  if (filterRoot) {
    for (QAction* action : menu->actions()) action->setEnabled(false);
    for (QAction* action : newMenu->actions()) action->setEnabled(false);
  }
  popupActions_.clear();
  popupCheck_ = 0;
  const std::vector<std::uint32_t> selected = SelectedIds();
  if (!selected.empty()) {
    const QModelIndex current = list_->currentIndex();
    // Popup actions belong to a single check: the current one if it is selected, otherwise the
    // topmost selected one. The check is remembered, so a later change of selection does not
    // redirect the action.
    popupCheck_ = current.isValid() && list_->selectionModel()->isRowSelected(current.row())
                      ? model_->IdAt(current.row())
                      : selected.front();
    ItemPtr item = manager_.GetItem(popupCheck_);
    if (item && item->is_proto()) item->as_proto()->GetPopupActions(popupActions_);
    if (!popupActions_.empty()) menu->addSeparator();
    for (size_t i = 0; i < popupActions_.size(); ++i) {
      // RunCommand subtracts the same base to get the index back.
      const int command = kHostCmdPopupActionFirst + static_cast<int>(i);
      QAction* action = menu->addAction("  " + QString::fromStdString(popupActions_[i]));
      action->setData(command);
      action->setEnabled(!filterRoot);
      connect(action, &QAction::triggered, this, [this, command] { RunCommand(command); });
    }
  }
  return menu;
}

void CHostView::contextMenuEvent(QContextMenuEvent* event) {
  QPoint at = event->globalPos();
  // The event's own position stays in use when nothing is selected.
  if (event->reason() == QContextMenuEvent::Keyboard) {
    // From the keyboard: at the centre of the first selected row.
    const std::vector<std::uint32_t> selected = SelectedIds();
    if (!selected.empty()) {
      const QRect rect = list_->visualRect(model_->index(model_->RowOf(selected.front()), kColHost));
      at = list_->viewport()->mapToGlobal(rect.center());
    }
  }
  QMenu* menu = BuildContextMenu();
  // popup returns at once, so the menu cannot be deleted here. Without this attribute each menu
  // would live on as a child of the view until the view is destroyed.
  menu->setAttribute(Qt::WA_DeleteOnClose);
  menu->popup(at);
}

}  // namespace monitor
