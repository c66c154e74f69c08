/*
 * Keeps a table of statistics, one row per check, and the widget that shows it. The view hands
 * item ids to the model, which copies the values out of the items; painting and sorting then work
 * on those copies until a row is read again. Reported changes gather in a set of ids and are
 * applied together when a one-shot timer fires, followed by one sort. Rows can move with a sort or
 * a removal, so the view remembers ids and lets the model map them to rows. Check Info windows
 * announce themselves by message and are tracked by check id.
 */
#include "monitor/shell/statistic_view.h"

#include <QAction>
#include <QApplication>
#include <QClipboard>
#include <QContextMenuEvent>
#include <QHeaderView>
#include <QKeyEvent>
#include <QMenu>
#include <QVBoxLayout>
#include <algorithm>
#include <numeric>

#include "core/model/configurator.h"
#include "core/model/global_manager.h"
#include "core/model/group_item.h"
#include "core/model/proto_item.h"
#include "monitor/shell/repaint_coalescer.h"
#include "monitor/shell/statistic_format.h"
#include "monitor/shell/view_commands.h"
#include "platform/ui/text_order.h"

namespace monitor {

namespace {

// Must stay in the order of StatColumn, as Caption() indexes it by column number.
constexpr const char* kCaptions[kStatColumnCount] = {
    "Host",           "Description", "Started At",   "Last Fail At",    "Last Backup At",    "Max. Fail Time",
    "Min. Fail Time", "Fail Count",  "Backup Count", "Total Fail Time", "Total Backup Time",
};

// Relies on the three time columns standing next to each other in StatColumn.
bool IsTimeColumn(int column) { return column >= kStatStartedAt && column <= kStatLastBackupAt; }
bool IsCountColumn(int column) { return column == kStatFailCount || column == kStatBackupCount; }

}  // namespace

// ---- the model ------------------------------------------------------------------------------------

StatListModel::StatListModel(GlobalManager& manager, QObject* parent)
    : QAbstractTableModel(parent), manager_(manager) {}

QString StatListModel::Caption(int column) {
  return column >= 0 && column < kStatColumnCount ? QString::fromLatin1(kCaptions[column]) : QString();
}

// Fills row only when the id leads to a check. On false the row is untouched, so after a failed
// Update() the list goes on showing the last values read.
bool StatListModel::Read(std::uint32_t id, Row& row) const {
  ItemPtr item = manager_.GetItem(id);
  IProtoItem* check = item ? item->as_proto() : nullptr;
  if (check == nullptr) return false;
  const std::string address = check->get_Address4120();
  row.id = id;
  row.host = address.empty() ? QStringLiteral("localhost") : QString::fromStdString(address);
  row.description = QString::fromStdString(check->get_Description4121());
  const _data::StatisticData& stat = *check->GetStatistics();
  // Must follow the column order from kStatStartedAt on, because Text(), data() and sort() find a
  // value at column - kStatStartedAt: the fail count is column 7 and so sits at 7 - 2 = 5. The
  // counts therefore come before the two total times, unlike the numbering of the getters.
  const std::int64_t values[] = {
      stat.get_statStartTime4320(),   stat.get_statLastFailTime4321(), stat.get_statLastBackupTime4322(),
      stat.get_statMaxFailTime4323(), stat.get_statMinFailTime4324(),  stat.get_statFailCount4327(),
      stat.get_statBackupCount4328(), stat.get_statFailTime4325(),     stat.get_statBackupTime4326(),
  };
  std::copy(std::begin(values), std::end(values), std::begin(row.values));
  return true;
}

// Rebuilds the whole map from id to row. Needed after anything that shifts rows; AddCheck()
// appends and can add its single entry instead.
void StatListModel::Reindex() {
  index_.clear();
  for (size_t i = 0; i < rows_.size(); ++i) index_[rows_[i].id] = static_cast<int>(i);
}

void StatListModel::SetChecks(const std::vector<std::uint32_t>& ids) {
  beginResetModel();
  rows_.clear();
  rows_.reserve(ids.size());
  for (std::uint32_t id : ids) {
    Row row;
    if (Read(id, row)) rows_.push_back(std::move(row));
  }
  // The map has to be right before endResetModel(), since listeners may query the model from
  // within that signal.
  Reindex();
  endResetModel();
}

// Appends at the end whatever the sort order, so the caller sorts afterwards. Both refusals come
// before beginInsertRows(), which must be paired with endInsertRows().
int StatListModel::AddCheck(std::uint32_t id) {
  if (index_.count(id) != 0) return -1;
  Row row;
  if (!Read(id, row)) return -1;
  const int at = static_cast<int>(rows_.size());
  beginInsertRows({}, at, at);
  rows_.push_back(std::move(row));
  index_[id] = at;
  endInsertRows();
  return at;
}

bool StatListModel::RemoveCheck(std::uint32_t id) {
  const int row = RowOf(id);
  if (row < 0) return false;
  beginRemoveRows({}, row, row);
  rows_.erase(rows_.begin() + row);
  Reindex();
  endRemoveRows();
  return true;
}

bool StatListModel::Update(std::uint32_t id) {
  const int row = RowOf(id);
  if (row < 0) return false;
  if (!Read(id, rows_[static_cast<size_t>(row)])) return false;
  // One reading replaces the whole row, so all its columns are announced. The row keeps its place
  // even if its sort value changed; moving it is left to sort().
  Q_EMIT dataChanged(index(row, 0), index(row, kStatColumnCount - 1), {Qt::DisplayRole});
  return true;
}

int StatListModel::RowOf(std::uint32_t id) const {
  const auto found = index_.find(id);
  return found == index_.end() ? -1 : found->second;
}

// Gives 0 for a row out of range.
std::uint32_t StatListModel::IdAt(int row) const {
  return row >= 0 && row < rowCount() ? rows_[static_cast<size_t>(row)].id : 0;
}

QString StatListModel::Text(int row, int column) const {
  if (row < 0 || row >= rowCount()) return {};
  const Row& r = rows_[static_cast<size_t>(row)];
  if (column == kStatHost) return r.host;
  if (column == kStatDescription) return r.description;
  // Keeps the index below inside values, for a negative column as well as one past the end.
  if (column < kStatStartedAt || column >= kStatColumnCount) return {};
  const std::int64_t value = r.values[column - kStatStartedAt];
  if (IsTimeColumn(column)) return FormatStatTime(value);
  if (IsCountColumn(column)) return QString::number(value);
  return FormatStatDuration(value);
}

// A table has no rows beneath a cell, so a valid parent gives 0.
int StatListModel::rowCount(const QModelIndex& parent) const {
  return parent.isValid() ? 0 : static_cast<int>(rows_.size());
}

int StatListModel::columnCount(const QModelIndex& parent) const { return parent.isValid() ? 0 : kStatColumnCount; }

QVariant StatListModel::data(const QModelIndex& index, int role) const {
  if (!index.isValid() || index.row() >= rowCount() || index.column() >= kStatColumnCount) return {};
  const Row& row = rows_[static_cast<size_t>(index.row())];
  switch (role) {
    case Qt::DisplayRole:
      return Text(index.row(), index.column());
    case kItemIdRole:
      return row.id;
    case kSortKeyRole:
      // sort() builds its own keys from rows_, so a change here does not alter the order it
      // produces.
      if (index.column() == kStatHost) return row.host.toCaseFolded();
      if (index.column() == kStatDescription) return row.description.toCaseFolded();
      return QVariant::fromValue<qint64>(row.values[index.column() - kStatStartedAt]);
    case Qt::TextAlignmentRole:
      // From this column on the cells hold spans and counts, which line up on the right; earlier
      // columns keep the view's default.
      if (index.column() >= kStatMaxFailTime) return QVariant(static_cast<int>(Qt::AlignRight | Qt::AlignVCenter));
      return {};
    default:
      return {};
  }
}

QVariant StatListModel::headerData(int section, Qt::Orientation orientation, int role) const {
  if (orientation != Qt::Horizontal || role != Qt::DisplayRole) return {};
  return Caption(section);
}

Qt::ItemFlags StatListModel::flags(const QModelIndex& index) const {
  return index.isValid() ? Qt::ItemIsEnabled | Qt::ItemIsSelectable : Qt::NoItemFlags;
}

// Sorts row numbers first and moves the rows only once the order is known, so that persistent
// indexes, such as those behind the selection, can follow through the same permutation. The sort
// is stable: rows with equal values keep their present order in both directions.
void StatListModel::sort(int column, Qt::SortOrder order) {
  if (column < 0 || column >= kStatColumnCount || rows_.size() < 2) return;
  const bool ascending = order == Qt::AscendingOrder;
  std::vector<size_t> perm(rows_.size());
  std::iota(perm.begin(), perm.end(), size_t{0});
  if (column == kStatHost || column == kStatDescription) {
    std::vector<QCollatorSortKey> keys;
    keys.reserve(rows_.size());
    // One collation key per row is made up front, so the comparisons need not collate the same
    // text again and again.
    for (const Row& row : rows_) keys.push_back(kv::TextKey(column == kStatHost ? row.host : row.description));
    std::stable_sort(perm.begin(), perm.end(),
                     [&](size_t a, size_t b) { return ascending ? keys[a] < keys[b] : keys[b] < keys[a]; });
  } else {
    const size_t at = static_cast<size_t>(column - kStatStartedAt);
    std::stable_sort(perm.begin(), perm.end(), [&](size_t a, size_t b) {
      // Descending order swaps the operands instead of negating the result: a negated "less" would
      // be true for equal values, which std::stable_sort does not allow.
      return ascending ? rows_[a].values[at] < rows_[b].values[at] : rows_[b].values[at] < rows_[a].values[at];
    });
  }
  // Has to be emitted before rows_ changes, because views and selection models save their
  // positions on this signal.
  Q_EMIT layoutAboutToBeChanged({}, QAbstractItemModel::VerticalSortHint);
  std::vector<Row> sorted;
  sorted.reserve(rows_.size());
  std::vector<int> newRow(rows_.size());
  for (size_t i = 0; i < perm.size(); ++i) {
    sorted.push_back(std::move(rows_[perm[i]]));
    // perm leads from new to old position and newRow back again. With perm {2, 0, 1} the row once
    // at 2 is now at 0, and newRow becomes {1, 2, 0}.
    newRow[perm[i]] = static_cast<int>(i);
  }
  rows_ = std::move(sorted);
  Reindex();
  // Read after the signal above, so that indexes its listeners have just made persistent are moved
  // too.
  const QModelIndexList before = persistentIndexList();
  QModelIndexList after;
  after.reserve(before.size());
  for (const QModelIndex& old : before) after.push_back(index(newRow[static_cast<size_t>(old.row())], old.column()));
  changePersistentIndexList(before, after);
  Q_EMIT layoutChanged({}, QAbstractItemModel::VerticalSortHint);
}

// ---- the view -------------------------------------------------------------------------------------

CStatView::CStatView(GlobalManager& manager, QWidget* parent) : QWidget(parent), manager_(manager) {
  setObjectName("statView");
  auto* layout = new QVBoxLayout(this);
  layout->setContentsMargins(0, 0, 0, 0);
  list_ = new kv::CKvListCtrl(this);
  list_->setObjectName("statList");
  list_->setProperty("ctrlId", 117);
  list_->setAccessibleName("Statistics");
  list_->SetExtendedStyle(kv::kLvsExFullRowSelect);
  list_->setTabKeyNavigation(false);
  model_ = new StatListModel(manager_, this);
  list_->setModel(model_);
  layout->addWidget(list_);
  setFocusProxy(list_);
  // The columns fit their captions and contents at every fill until the
  // user sizes one (or has stored widths).
  list_->resizeColumnsToContents();
  std::vector<std::uint32_t> stored;
  cfg::GetCfgr("Application").ReadUintArray(kStatViewSection, kv::kColumnWidthValue, stored);
  autoWidths_ = stored.empty();
  list_->LoadColumnWidths(cfg::GetCfgr("Application"), kStatViewSection);
  // Connected after the first fit and the loading of widths, so neither counts as the user's
  // sizing. Later fits in ShowGroup() are told apart by autosizing_.
  connect(list_->horizontalHeader(), &QHeaderView::sectionResized, this, [this] {
    if (!autosizing_) autoWidths_ = false;
  });

  auto add = [this](int command, const QString& text, const QKeySequence& key = {}) {
    AddViewCommand(this, list_, actions_, command, text, key, [this](int chosen) { RunCommand(chosen); });
  };
  // UpdateActions() uses its entries of actions_ without a null test, so these commands must be
  // added before it first runs.
  add(kStatCmdCopy, "&Copy", QKeySequence::Copy);
  add(kStatCmdCopyAll, "Copy A&ll");
  add(kStatCmdReset, "&Reset");
  add(kStatCmdSelectAll, "Select &All", QKeySequence::SelectAll);
  add(kStatCmdHidePanel, "Hide Panel");

  updateTimer_.setSingleShot(true);
  updateTimer_.setInterval(RepaintCoalescer::kIntervalMs);
  connect(&updateTimer_, &QTimer::timeout, this, &CStatView::FlushUpdates);
  connect(list_, &QAbstractItemView::doubleClicked, this, [this](const QModelIndex& index) {
    if (index.isValid()) OpenInfoWindow(model_->IdAt(index.row()));
  });
  // Enter does what the double click does: the row's Check Info window.
  list_->installEventFilter(this);
  // Has to come after setModel(), which gives the list a new selection model.
  connect(list_->selectionModel(), &QItemSelectionModel::selectionChanged, this, &CStatView::UpdateActions);
  kv::DeliverMessages(this);
  UpdateActions();
}

CStatView::~CStatView() {
  // A first parameter of 0 is the order to close, as in OnMessage().
  for (auto& [id, window] : windows_) kv::Post(window, kv::kMsgInfoWindowControl, 0, 0);
  list_->SaveColumnWidths(cfg::GetCfgr("Application"), kStatViewSection);
}

// The model does not keep itself sorted: new rows go last and updated ones stay where they are, so
// callers that add or update rows finish with this. With no sorted column the rows keep the order
// they were added in.
void CStatView::SortAgain() {
  if (list_->GetSortedColumn() >= 0) list_->SortByColumn(list_->GetSortedColumn(), list_->IsSortAscending());
}

void CStatView::ShowGroup(std::uint32_t id) {
  shown_ = id;
  // The waiting ids belong to the rows about to be dropped, and the new rows are read afresh.
  pending_.clear();
  std::vector<std::uint32_t> ids;
  ItemPtr item = manager_.GetItem(id);
  // An id that is not a group leaves the list empty, though shown_ still takes it.
  if (item && item->is_group()) {
    for (std::uint32_t child : item->as_group()->get_childs()) ids.push_back(child);
  }
  model_->SetChecks(ids);
  SortAgain();
  if (autoWidths_) {
    autosizing_ = true;
    list_->resizeColumnsToContents();
    autosizing_ = false;
  }
  UpdateActions();
}

void CStatView::AddCheck(std::uint32_t id) {
  if (model_->AddCheck(id) < 0) return;
  SortAgain();
  UpdateActions();
}

void CStatView::AddNewItem(std::uint32_t id) {
  ItemPtr item = manager_.GetItem(id);
  ItemPtr group = manager_.GetItem(shown_);
  // The parent must be the shown group itself, so a check in one of its subgroups adds no row.
  if (!item || !item->is_proto() || item->parent_id() != shown_ || !group || group->is_filter()) return;
  AddCheck(id);
}

void CStatView::RemoveCheck(std::uint32_t id) {
  pending_.erase(id);
  if (model_->RemoveCheck(id)) UpdateActions();
}

// A running timer is not restarted, so a steady stream of changes cannot put the flush off. The
// set folds repeated reports about one check into a single read.
void CStatView::UpdateStatistics(std::uint32_t id) {
  if (model_->RowOf(id) < 0) return;
  pending_.insert(id);
  if (!updateTimer_.isActive()) updateTimer_.start();
}

void CStatView::FlushUpdates() {
  // For callers that flush ahead of the timer: the run it had planned is no longer needed.
  updateTimer_.stop();
  if (pending_.empty()) return;
  for (std::uint32_t id : pending_) model_->Update(id);
  pending_.clear();
  // Sorted once after all rows are read, not once per row.
  SortAgain();
}

std::vector<std::uint32_t> CStatView::SelectedIds() const {
  std::vector<int> rows;
  for (const QModelIndex& index : list_->selectionModel()->selectedRows()) rows.push_back(index.row());
  // selectedRows() promises no order by position; sorting makes the copied lines follow the list
  // from top to bottom.
  std::sort(rows.begin(), rows.end());
  std::vector<std::uint32_t> ids;
  for (int row : rows) ids.push_back(model_->IdAt(row));
  return ids;
}

// Cells come from the model's Text(), so the copy reads like the list. With all false and nothing
// selected, the result is the header line alone.
QString CStatView::CopyText(bool all) const {
  QString text;
  for (int column = 0; column < kStatColumnCount; ++column) text += QLatin1Char('\t') + StatListModel::Caption(column);
  text += QLatin1Char('\n');
  std::vector<int> rows;
  if (all) {
    rows.resize(static_cast<size_t>(model_->rowCount()));
    std::iota(rows.begin(), rows.end(), 0);
  } else {
    for (std::uint32_t id : SelectedIds()) rows.push_back(model_->RowOf(id));
  }
  for (int row : rows) {
    for (int column = 0; column < kStatColumnCount; ++column) text += QLatin1Char('\t') + model_->Text(row, column);
    text += QLatin1Char('\n');
  }
  return text;
}

void CStatView::Reset() {
  for (std::uint32_t id : SelectedIds()) {
    ItemPtr item = manager_.GetItem(id);
    if (IProtoItem* check = item ? item->as_proto() : nullptr) check->statClear();
    // The row is read again right here, which leaves a waiting update for it nothing to do.
    pending_.erase(id);
    model_->Update(id);
  }
  SortAgain();
}

// Code 2 asks a window whether it shows this check, and a nonzero answer ends the search. The
// answer decides, not the key the window is stored under.
void CStatView::OpenInfoWindow(std::uint32_t id) {
  for (auto& [check, window] : windows_) {
    if (window && kv::Send(window, kv::kMsgInfoWindowControl, 2, id) != 0) return;
  }
  ItemPtr item = manager_.GetItem(id);
  if (opener_ && item && item->is_proto()) opener_(id, this);
}

QAction* CStatView::Action(int command) const {
  const auto found = actions_.find(command);
  return found == actions_.end() ? nullptr : found->second;
}

// Copy and Reset need a selection, the two "all" commands only a row. Must be called after changes
// to the row count, which need not change the selection.
void CStatView::UpdateActions() {
  const bool rows = model_->rowCount() > 0;
  const bool selected = list_->selectionModel()->hasSelection();
  actions_[kStatCmdCopy]->setEnabled(selected);
  actions_[kStatCmdReset]->setEnabled(selected);
  actions_[kStatCmdCopyAll]->setEnabled(rows);
  actions_[kStatCmdSelectAll]->setEnabled(rows);
}

void CStatView::RunCommand(int command) {
  switch (command) {
    case kStatCmdCopy:
    case kStatCmdCopyAll:
      QApplication::clipboard()->setText(CopyText(command == kStatCmdCopyAll));
      return;
    case kStatCmdReset:
      Reset();
      return;
    case kStatCmdSelectAll:
      list_->selectAll();
      return;
    case kStatCmdHidePanel:
      kv::Send(frame_, kv::kWmCommand, kStatCmdHidePanel, 0);
      return;
    default:
      return;
  }
}

// Makes a new menu at each call, while the actions in it are shared, so their enabled state is
// refreshed first. The menu is a child of the view and stays until the view goes unless the caller
// disposes of it.
QMenu* CStatView::BuildContextMenu() {
  UpdateActions();
  auto* menu = new QMenu(this);
  menu->setObjectName("statPopup");
  for (int command : {kStatCmdCopy, kStatCmdCopyAll}) menu->addAction(actions_[command]);
  menu->addSeparator();
  menu->addAction(actions_[kStatCmdReset]);
  menu->addSeparator();
  menu->addAction(actions_[kStatCmdSelectAll]);
  menu->addSeparator();
  menu->addAction(actions_[kStatCmdHidePanel]);
  return menu;
}

bool CStatView::eventFilter(QObject* watched, QEvent* event) {
  if (watched == list_ && event->type() == QEvent::KeyPress) {
    const auto* key = static_cast<QKeyEvent*>(event);
    // Enter on the numeric pad carries KeypadModifier, so that one is ignored; with Ctrl, Shift or
    // Alt the key passes on to the list.
    if ((key->key() == Qt::Key_Return || key->key() == Qt::Key_Enter) &&
        (key->modifiers() & ~Qt::KeypadModifier) == Qt::NoModifier) {
      const QModelIndex current = list_->currentIndex();
      if (current.isValid()) OpenInfoWindow(model_->IdAt(current.row()));
      // Taken even when there is no current row, so the list does not act on Enter itself.
      return true;
    }
  }
  return QWidget::eventFilter(watched, event);
}

void CStatView::contextMenuEvent(QContextMenuEvent* event) {
  QMenu* menu = BuildContextMenu();
  // popup() returns at once, so the menu has to delete itself when it closes.
  menu->setAttribute(Qt::WA_DeleteOnClose);
  menu->popup(event->globalPos());
}

std::int64_t CStatView::OnMessage(int msg, std::uint64_t wParam, std::int64_t lParam) {
  switch (msg) {
    case kv::kMsgInfoWindowOpened:
      // Held as a QPointer: if the window is destroyed without its end message, the entry turns
      // null but still counts in InfoWindowCount().
      windows_[static_cast<std::uint32_t>(wParam)] = reinterpret_cast<QObject*>(lParam);
      return 1;
    case kv::kMsgInfoWindowEnded:
      windows_.erase(static_cast<std::uint32_t>(wParam));
      return 1;
    case kv::kMsgInfoWindowControl:
      // The main window was shown or hidden (1), or all must close (0): every
      // window hears it.
      if (wParam > 1) return 0;
      // An end message handled during this loop would erase from windows_ while it is being
      // walked, so the windows are posted to, not called directly.
      for (auto& [id, window] : windows_) kv::Post(window, msg, wParam, lParam);
      return 1;
    default:
      return 0;
  }
}

}  // namespace monitor
