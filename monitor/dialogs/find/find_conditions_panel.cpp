/*
 * Keeps an ordered vector of conditions and shows it as a list in which row i is always
 * conditions_[i]. Changes go to the vector first; then WriteRow renews one row, or Rebuild refills
 * the list when rows were added, moved or removed. The selection lives in the list widget, so it
 * is carried across a rebuild as a vector of flags, one per condition. Edit and the AND/OR box act
 * on the first selected row, while moving and removing act on every selected one.
 */
#include "monitor/dialogs/find/find_conditions_panel.h"

#include <QHeaderView>
#include <QPushButton>
#include <QTreeWidget>

#include "core/dialogs/hierarchy/hierarchy_dialog.h"
#include "core/model/global_manager.h"
#include "monitor/dialogs/find/find_condition_dialog.h"
#include "ui_find_conditions_panel.h"

namespace monitor {

namespace {

// Equality has no case of its own: it takes the default, together with any value not listed here.
const char* RelationWord(int32_t type) {
  switch (type) {
    case fcGreater:
      return "more";
    case fcGreaterOrEqual:
      return "more or equal";
    case fcLess:
      return "less";
    case fcLessOrEqual:
      return "less or equal";
    case fcContains:
      return "contains";
    default:
      return "equal";
  }
}

}  // namespace

CFindConditionsPanel::CFindConditionsPanel(GlobalManager& manager, QWidget* parent)
    : QWidget(parent), ui_(std::make_unique<Ui::FindConditionsPanel>()), manager_(manager) {
  ui_->setupUi(this);
  ui_->conditionList->header()->setStretchLastSection(true);
  connect(ui_->browseButton, &QPushButton::clicked, this, &CFindConditionsPanel::OnBrowse);
  connect(ui_->addButton, &QPushButton::clicked, this, &CFindConditionsPanel::OnAdd);
  connect(ui_->editButton, &QPushButton::clicked, this, &CFindConditionsPanel::OnEdit);
  connect(ui_->upButton, &QPushButton::clicked, this, &CFindConditionsPanel::OnUp);
  connect(ui_->downButton, &QPushButton::clicked, this, &CFindConditionsPanel::OnDown);
  connect(ui_->removeButton, &QPushButton::clicked, this, &CFindConditionsPanel::OnRemove);
  // The activated signal comes from the user's choice only. UpdateButtons also sets this box, and
  // with currentIndexChanged that would run OnInterrelation as if the user had picked a link.
  connect(ui_->interrelationCombo, &QComboBox::activated, this, &CFindConditionsPanel::OnInterrelation);
  connect(ui_->conditionList, &QTreeWidget::itemSelectionChanged, this, &CFindConditionsPanel::UpdateButtons);
  connect(ui_->conditionList, &QTreeWidget::itemDoubleClicked, this, [this](QTreeWidgetItem* item) {
    // A double click with Ctrl held can leave the row unselected, and OnEdit would then open
    // another selected row or none.
    if (item && item->isSelected()) OnEdit();
  });
  UpdateButtons();
}

CFindConditionsPanel::~CFindConditionsPanel() = default;

// For kNoGroup the field is emptied without asking the manager for a path.
void CFindConditionsPanel::SetGroup(uint32_t id) {
  group_ = id;
  ui_->groupEdit->setText(id == kv::kNoGroup ? QString() : QString::fromStdString(manager_.GetItemPath(id)));
}

bool CFindConditionsPanel::IncludeSubgroups() const { return ui_->subgroupsCheck->isChecked(); }

void CFindConditionsPanel::SetIncludeSubgroups(bool on) { ui_->subgroupsCheck->setChecked(on); }

void CFindConditionsPanel::SetConditions(const FilterConditions& conditions) {
  conditions_ = conditions;
  std::vector<bool> selected(conditions_.size(), false);
  if (!selected.empty()) selected[0] = true;
  Rebuild(selected);
}

// A negated equality that is not last reads: "State" NOT equal "Good" AND. All five parts go into
// a single arg call, which replaces the markers in one pass; with chained calls a "%2" typed in a
// name or value would itself be replaced.
QString CFindConditionsPanel::ConditionText(const IFilterCondition& condition, bool last) {
  const char* link = last ? "" : condition.get_Interrelation4500() == fiAnd ? "AND" : "OR";
  return QStringLiteral("\"%1\" %2%3 \"%4\" %5")
      .arg(QString::fromStdString(condition.get_Name4503()),
           condition.get_PositiveIDP_FILTERCOND_POSITIVE() ? QString() : QStringLiteral("NOT "),
           QString::fromUtf8(RelationWord(condition.get_Type4501())), QString::fromStdString(condition.get_Value4505()),
           QString::fromUtf8(link));
}

int CFindConditionsPanel::SelectedRow() const {
  for (int row = 0; row < ui_->conditionList->topLevelItemCount(); ++row)
    if (ui_->conditionList->topLevelItem(row)->isSelected()) return row;
  return -1;
}

// The flags are sized by conditions_ but filled by list rows, so this must run while both have the
// same length. Callers take the selection before they change the vector.
std::vector<bool> CFindConditionsPanel::Selection() const {
  std::vector<bool> selected(conditions_.size(), false);
  for (int row = 0; row < ui_->conditionList->topLevelItemCount(); ++row)
    selected[row] = ui_->conditionList->topLevelItem(row)->isSelected();
  return selected;
}

// The row's place decides whether the link word is shown, so a change that alters which row is
// last needs Rebuild instead.
void CFindConditionsPanel::WriteRow(int row) {
  QTreeWidgetItem* item = ui_->conditionList->topLevelItem(row);
  if (!item) return;
  item->setText(0, ConditionText(conditions_[row], row + 1 == static_cast<int>(conditions_.size())));
}

void CFindConditionsPanel::Rebuild(const std::vector<bool>& selected) {
  QTreeWidget* list = ui_->conditionList;
  // Clearing and selecting would otherwise emit itemSelectionChanged and run UpdateButtons on a
  // half-filled list. That is why it is called by hand at the end.
  const QSignalBlocker quiet(list);
  list->clear();
  for (std::size_t row = 0; row < conditions_.size(); ++row) {
    auto* item = new QTreeWidgetItem(list);
    item->setText(0, ConditionText(conditions_[row], row + 1 == conditions_.size()));
    // A flag vector shorter than the conditions is allowed: rows beyond its end stay unselected.
    item->setSelected(row < selected.size() && selected[row]);
  }
  const int first = SelectedRow();
  // NoUpdate moves the keyboard position without touching the selection, so several selected rows
  // survive a rebuild.
  if (first >= 0) list->setCurrentItem(list->topLevelItem(first), 0, QItemSelectionModel::NoUpdate);
  UpdateButtons();
}

// The last row has no next condition, so it can neither move down nor carry a link. With three
// rows and row 2 selected, last is 2: Up is on, Down and the AND/OR box are off. An empty list
// gives -1 for both numbers and disables everything but Add and Browse.
void CFindConditionsPanel::UpdateButtons() {
  const int selected = SelectedRow();
  const int last = static_cast<int>(conditions_.size()) - 1;
  ui_->editButton->setEnabled(selected != -1);
  ui_->removeButton->setEnabled(selected != -1);
  ui_->upButton->setEnabled(selected > 0);
  const bool linked = selected != -1 && selected != last;
  ui_->downButton->setEnabled(linked);
  ui_->interrelationCombo->setEnabled(linked);
  ui_->interrelationLabel->setEnabled(linked);
  // Entry 0 of the box stands for AND and entry 1 for OR, the same mapping OnInterrelation uses to
  // store the choice.
  if (linked) ui_->interrelationCombo->setCurrentIndex(conditions_[selected].get_Interrelation4500() == fiAnd ? 0 : 1);
}

void CFindConditionsPanel::OnInterrelation(int index) {
  const int selected = SelectedRow();
  if (selected < 0 || selected >= static_cast<int>(conditions_.size())) return;
  conditions_[selected].put_Interrelation4500(index == 0 ? fiAnd : fiOr);
  WriteRow(selected);
}

void CFindConditionsPanel::OnBrowse() {
  CHierarchyDialog picker(this, &manager_);
  picker.SetTitle(QStringLiteral("Select Group"));
  picker.SetSelectedId(group_);
  if (picker.exec() == QDialog::Accepted) SetGroup(picker.SelectedId());
}

// The new condition goes to the end and becomes the only selected row. The row that was last now
// has a successor and must show its link word, so the whole list is rebuilt.
void CFindConditionsPanel::OnAdd() {
  CFindConditionDialog dialog(IFilterCondition{}, this);
  dialog.SetCaption(QStringLiteral("New ") + CFindConditionDialog::DefaultCaption());
  if (dialog.exec() != QDialog::Accepted) return;
  conditions_.push_back(dialog.GetCondition());
  std::vector<bool> selected(conditions_.size(), false);
  selected.back() = true;
  Rebuild(selected);
}

// The dialog works on a copy, so Cancel leaves the condition as it was. The number of rows does
// not change, and rewriting one row is enough.
void CFindConditionsPanel::OnEdit() {
  const int selected = SelectedRow();
  if (selected < 0) return;
  CFindConditionDialog dialog(conditions_[selected], this);
  dialog.SetCaption(QStringLiteral("Edit ") + CFindConditionDialog::DefaultCaption());
  if (dialog.exec() != QDialog::Accepted) return;
  conditions_[selected] = dialog.GetCondition();
  WriteRow(selected);
  UpdateButtons();
}

void CFindConditionsPanel::Move(int step) {
  std::vector<bool> selected = Selection();
  const int count = static_cast<int>(conditions_.size());
  // From the end the rows move towards, so that a run of selected rows
  // moves as one and a row at that end stays.
  for (int i = step < 0 ? 1 : count - 2; i >= 0 && i < count; i -= step) {
    const int to = i + step;
    if (to < 0 || to >= count || !selected[i] || selected[to]) continue;
    // The whole condition is swapped, so its link moves with it.
    std::swap(conditions_[i], conditions_[to]);
    selected[i] = false;
    selected[to] = true;
  }
  Rebuild(selected);
}

void CFindConditionsPanel::OnUp() { Move(-1); }

void CFindConditionsPanel::OnDown() { Move(1); }

void CFindConditionsPanel::OnRemove() {
  const std::vector<bool> selected = Selection();
  FilterConditions kept;
  for (std::size_t row = 0; row < conditions_.size(); ++row)
    if (!selected[row]) kept.push_back(conditions_[row]);
  // The flags no longer match the shorter vector, so a new set is made that selects the first
  // remaining row, if there is one.
  conditions_ = kept;
  std::vector<bool> first(conditions_.size(), false);
  if (!first.empty()) first[0] = true;
  Rebuild(first);
}

}  // namespace monitor
