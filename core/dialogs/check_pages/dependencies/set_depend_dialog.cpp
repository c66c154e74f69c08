/*
 * Edits the dependencies of one check as a table, with one row for each check under a term. The id
 * lists ok_ and fail_ are copies taken from the check and are what WriteBack hands back; the rows
 * only mirror them, so code that changes one has to change the other. Adding goes from the term
 * dialog through DoAddGroupItem, which fills a list and then attaches a row. Removing and changing
 * terms start from the selected rows and read the id and term stored in each row to find the right
 * list.
 */
#include "core/dialogs/check_pages/dependencies/set_depend_dialog.h"

#include <QHeaderView>
#include <QItemSelectionModel>
#include <algorithm>

#include "core/dialogs/check_pages/dependencies/depend_term_dialog.h"
#include "core/model/global_manager.h"
#include "core/model/group_item.h"
#include "core/model/proto_item.h"
#include "platform/ui/icons.h"
#include "platform/ui/kv_menu.h"
#include "platform/ui/string_table.h"
#include "ui_set_depend_dialog.h"

namespace {

// Both roles sit on the row's Host item, so a row knows its id and term without a lookup by
// position in the id lists.
constexpr int kIdRole = Qt::UserRole + 1;
constexpr int kTermRole = Qt::UserRole + 2;

QString TermText(int term) {
  return term == CSetDependDialog::kIfStatusOk ? QStringLiteral("If status OK") : QStringLiteral("If status Error");
}

QIcon TermIcon(int term) { return kv::ThemeIcon(term == CSetDependDialog::kIfStatusOk ? "dialog-ok" : "dialog-error"); }

}  // namespace

CSetDependDialog::CSetDependDialog(IProtoItem* item, QWidget* parent)
    : ExDialog(nullptr, false, parent),
      item_(item),
      manager_(&item->GetManager()),
      ok_(item->GetDepsOk()),
      fail_(item->GetDepsFail()),
      ui_(new Ui::SetDependDialog) {
  ui_->setupUi(this);
  SetTemplateId(kTemplateId);  // the page's own help
  rows_.setHorizontalHeaderLabels({"Host", "Dependency Term", "Check type", "Description"});
  kv::CKvListCtrl* list = ui_->dependList;
  list->setModel(&rows_);
  list->SetExtendedStyle(kv::kLvsExFullRowSelect | kv::kLvsExGridLines);
  list->horizontalHeader()->setStretchLastSection(true);
  list->ApplyColumnWidths({220, 115, 90, 150});
  list->setToolTip(kv::LoadString(kv::kIdsSelectedDependencies));
  ui_->addButton->setToolTip(kv::LoadString(kv::kIdsAddDependency));
  ui_->removeButton->setToolTip(kv::LoadString(kv::kIdsDeleteDependency));

  // AttachDepend only builds rows and does not touch the lists. An id that no longer names a check
  // therefore gets no row, yet WriteBack still stores it.
  for (const auto& entry : ok_) AttachDepend(entry.first, kIfStatusOk);
  for (const auto& entry : fail_) AttachDepend(entry.first, kIfStatusError);

  connect(ui_->addButton, &QPushButton::clicked, this, [this] { OnButtonAdd(); });
  connect(ui_->removeButton, &QPushButton::clicked, this, [this] { OnButtonRemove(); });
  connect(ui_->changeTermButton, &QPushButton::clicked, this, [this] { OnButtonChangeTerm(); });
  // The view creates its selection model in setModel, so this connection has to come after that
  // call; made earlier, it would watch a model no longer in use.
  connect(list->selectionModel(), &QItemSelectionModel::selectionChanged, this, [this] { SetupButtons(); });
  SetupButtons();
}

CSetDependDialog::~CSetDependDialog() = default;

void CSetDependDialog::WriteBack() {
  item_->SetDepsOk(ok_);
  item_->SetDepsFail(fail_);
}

uint32_t CSetDependDialog::RowId(int row) const { return rows_.item(row, kHostColumn)->data(kIdRole).toUInt(); }

// Maps any stored value other than kIfStatusOk to kIfStatusError, the same split that Deps makes,
// so a row and its list always agree.
int CSetDependDialog::GetType(int row) const {
  return rows_.item(row, kHostColumn)->data(kTermRole).toInt() == kIfStatusOk ? kIfStatusOk : kIfStatusError;
}

// Keeps the stored term, the icon and the visible text in step. It does not move the id between
// the lists; the caller does that. The row must already have its Host and Term items.
void CSetDependDialog::SetType(int row, int term) {
  QStandardItem* host = rows_.item(row, kHostColumn);
  host->setData(term, kTermRole);
  host->setIcon(TermIcon(term));
  rows_.item(row, kTermColumn)->setText(TermText(term));
}

// Leaves the Term item blank and lets SetType fill it, which works by row number; the row
// therefore has to be in the model first. The model owns the items once they are appended.
// Duplicates are not looked for here, so callers check the list beforehand.
bool CSetDependDialog::AttachDepend(uint32_t id, int term) {
  ItemPtr item = manager_->GetItem(id);
  IProtoItem* check = item ? item->as_proto() : nullptr;
  if (check == nullptr) return false;
  auto* host = new QStandardItem(QString::fromStdString(manager_->GetItemPath(id)));
  host->setData(id, kIdRole);
  QList<QStandardItem*> row{host, new QStandardItem,
                            new QStandardItem(QString::fromStdString(check->GetCheckTypeString())),
                            new QStandardItem(QString::fromStdString(check->get_Description4121()))};
  rows_.appendRow(row);
  SetType(rows_.rowCount() - 1, term);
  return true;
}

// A check is inserted directly; a group is walked with a work list instead of by recursion.
// Suppose group 10 holds check 11 and group 12, and group 12 holds check 13. With recursive set,
// 11 is added, 12 is queued, and the next round adds 13; without it, only 11 is added.
void CSetDependDialog::DoAddGroupItem(uint32_t id, bool recursive, int term) {
  // Checks found inside a group come back through this function, so this test also keeps the
  // edited check out when its own group is added.
  if (id == item_->id()) return;
  ItemPtr item = manager_->GetItem(id);
  if (!item) return;
  if (item->as_group() != nullptr) {
    // Each group once, so that a damaged tree that loops still ends.
    std::vector<uint32_t> pending{id};
    std::vector<uint32_t> seen{id};
    while (!pending.empty()) {
      IGroupItem* current = nullptr;
      ItemPtr held = manager_->GetItem(pending.back());
      pending.pop_back();
      if (held) current = held->as_group();
      if (current == nullptr) continue;
      for (uint32_t child : current->get_childs()) {
        ItemPtr childItem = manager_->GetItem(child);
        if (!childItem) continue;
        if (childItem->as_group() != nullptr) {
          if (recursive && std::find(seen.begin(), seen.end(), child) == seen.end()) {
            seen.push_back(child);
            // Inserted at the front and taken from the back, groups are handled in the order
            // found, level by level: after sub-groups 12 and 14 the list is {14, 12}, and 12 comes
            // out first.
            pending.insert(pending.begin(), child);
          }
        } else {
          // This goes one call deep at most, because the child is known not to be a group. An item
          // that is neither group nor check is dropped by the as_proto test below.
          DoAddGroupItem(child, false, term);
        }
      }
    }
    return;
  }
  if (item->as_proto() == nullptr) return;
  id_collection& list = Deps(term);
  // Only the list of this term is searched. A check may thus stand under both terms, with a row
  // for each, a case ChangeTerm has to handle.
  if (list.Contains(id)) return;
  list.Insert(id);
  AttachDepend(id, term);
}

void CSetDependDialog::OnButtonAdd() {
  uint32_t id = 0xFFFFFFFF;
  bool recursive = false;
  int term = kIfStatusOk;
  if (!QueryTerm(id, recursive, term)) return;
  DoAddGroupItem(id, recursive, term);
  SetupButtons();
}

bool CSetDependDialog::QueryTerm(uint32_t& id, bool& recursive, int& term) {
  CDependTermDialog dialog(manager_, item_->id(), this);
  if (dialog.exec() != QDialog::Accepted) return false;
  id = dialog.ItemId();
  recursive = dialog.Recursive();
  term = dialog.Term();
  return true;
}

// Returns the rows in ascending order, because the selection model promises none. The loops that
// may delete rows rely on this and run through the result backwards.
std::vector<int> CSetDependDialog::SelectedRows() const {
  std::vector<int> rows;
  for (const QModelIndex& index : ui_->dependList->selectionModel()->selectedRows()) rows.push_back(index.row());
  std::sort(rows.begin(), rows.end());
  return rows;
}

void CSetDependDialog::SelectRows(const std::vector<int>& rows) {
  QItemSelectionModel* selection = ui_->dependList->selectionModel();
  selection->clearSelection();
  for (int row : rows) {
    // The Rows flag extends the selection over all columns; selectedRows() reports only rows that
    // are selected completely, so selecting column 0 alone would not count.
    selection->select(rows_.index(row, 0), QItemSelectionModel::Select | QItemSelectionModel::Rows);
  }
}

void CSetDependDialog::OnButtonRemove() {
  const std::vector<int> rows = SelectedRows();
  // Last first, so that the rows still to come keep their numbers. A row
  // goes only with its id: where the list keeps the id (its listener
  // refused), the row stays, so that the page shows what will be stored.
  for (auto it = rows.rbegin(); it != rows.rend(); ++it) {
    if (Deps(GetType(*it)).Remove(RowId(*it))) rows_.removeRow(*it);
  }
  SetupButtons();
}

// Removes the id from the old list first and stops if that is refused, so list and row stay as
// they were. When the id is already in the target list, this row is deleted instead of changed;
// callers must expect the row count to shrink by one.
void CSetDependDialog::ChangeTerm(int row, int term) {
  const int from = GetType(row);
  if (from == term) return;
  const uint32_t id = RowId(row);
  if (!Deps(from).Remove(id)) return;
  id_collection& to = Deps(term);
  if (to.Contains(id)) {
    // The other row already shows it under that term.
    rows_.removeRow(row);
    return;
  }
  to.Insert(id);
  SetType(row, term);
}

int CSetDependDialog::TrackTermMenu() {
  kv::CKvMenu menu(this);
  menu.AppendODMenu("check if Ok", kv::kMfString, kCmdTermOk, TermIcon(kIfStatusOk));
  menu.AppendODMenu("check if Error", kv::kMfString, kCmdTermError, TermIcon(kIfStatusError));
  QPushButton* button = ui_->changeTermButton;
  return menu.TrackPopupMenu(button->mapToGlobal(QPoint(0, button->height())));
}

// One selected row simply flips to the other term. Several rows may have mixed terms, so the menu
// asks for one term for all of them, and rows that already have it are left alone.
void CSetDependDialog::OnButtonChangeTerm() {
  const std::vector<int> rows = SelectedRows();
  if (rows.empty()) return;
  if (rows.size() == 1) {
    ChangeTerm(rows.front(), GetType(rows.front()) == kIfStatusOk ? kIfStatusError : kIfStatusOk);
  } else {
    const int command = TrackTermMenu();
    // A dismissed menu yields 0, which matches neither command and leaves all rows unchanged.
    if (command != kCmdTermOk && command != kCmdTermError) return;
    const int term = command == kCmdTermOk ? kIfStatusOk : kIfStatusError;
    // Last row first, since ChangeTerm can delete a row. With rows 2 and 5 selected, deleting 5
    // leaves 2 in place, whereas deleting 2 first would turn 5 into 4.
    for (auto it = rows.rbegin(); it != rows.rend(); ++it) ChangeTerm(*it, term);
  }
  SetupButtons();
}

void CSetDependDialog::SetupButtons() {
  const bool selected = ui_->dependList->selectionModel()->hasSelection();
  ui_->removeButton->setEnabled(selected);
  ui_->changeTermButton->setEnabled(selected);
}
