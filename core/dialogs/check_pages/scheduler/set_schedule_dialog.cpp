/*
 * Edits the periods of a schedule, held as text in periods_ and shown as table rows in rows_. Row
 * n shows period n, so adding, editing and removing must keep both in step. The cells are only
 * derived from the text and are not read back. Loading splits the stored text into lines and
 * saving joins them again; in between, the buttons change just the dialog's own lists.
 */
#include "core/dialogs/check_pages/scheduler/set_schedule_dialog.h"

#include <QHeaderView>
#include <QItemSelectionModel>
#include <QKeyEvent>
#include <algorithm>

#include "core/dialogs/check_pages/scheduler/time_period_dialog.h"
#include "core/model/scheduler.h"
#include "platform/ui/message_box.h"
#include "ui_set_schedule_dialog.h"

CSetScheduleDialog::CSetScheduleDialog(IScheduler* scheduler, QWidget* parent)
    : ExDialog(scheduler, true, parent), ui_(new Ui::SetScheduleDialog) {
  ui_->setupUi(this);
  SetTemplateId(kTemplateId);  // the page's own help
  rows_.setHorizontalHeaderLabels({"Time", "Days of the month", "Days of the week", "Monthes"});
  kv::CKvListCtrl* list = ui_->periodList;
  // The view gets its selection model from setModel, so this comes before the connect to
  // selectionModel() below. Setting another model later would replace the selection model and lose
  // that connection.
  list->setModel(&rows_);
  list->SetExtendedStyle(kv::kLvsExFullRowSelect | kv::kLvsExGridLines);
  list->horizontalHeader()->setStretchLastSection(true);
  list->ApplyColumnWidths({140, 150, 150, 150});
  list->installEventFilter(this);
  connect(ui_->addButton, &QPushButton::clicked, this, [this] { OnButtonAdd(); });
  connect(ui_->editButton, &QPushButton::clicked, this, [this] { OnButtonEdit(); });
  connect(ui_->deleteButton, &QPushButton::clicked, this, [this] { OnButtonRemove(); });
  connect(list, &QAbstractItemView::doubleClicked, this, [this] { OnButtonEdit(); });
  connect(list->selectionModel(), &QItemSelectionModel::selectionChanged, this, [this] { UpdateControlsState(); });
  // No selection change has been signalled yet, so this call gives Edit and Delete their first
  // state: disabled, as the table is empty.
  UpdateControlsState();
}

CSetScheduleDialog::~CSetScheduleDialog() = default;

const QStringList& CSetScheduleDialog::WeekDayNames() {
  static const QStringList names{"Monday", "Tuesday", "Wednesday", "Thursday", "Friday", "Saturday", "Sunday"};
  return names;
}

const QStringList& CSetScheduleDialog::MonthNames() {
  static const QStringList names{"January", "February", "March",     "April",   "May",      "June",
                                 "July",    "August",   "September", "October", "November", "December"};
  return names;
}

// Parses the field into values, then walks them once and folds neighbours into runs. Weekday
// values 0, 1, 2 and 4 come out as "Monday-Wednesday, Friday".
QString CSetScheduleDialog::FieldText(const QString& field, int low, int high, const QStringList& names) {
  std::vector<int> values;
  ParseScheduleList(field.toStdString().c_str(), values, low, high);
  // Compares counts only: 31 values for month days, 7 for weekdays, 12 for months. This relies on
  // the parser giving each value once.
  if (static_cast<int>(values.size()) == high - low + 1) return "All";
  const auto text = [&](int value) {
    // Names are indexed from low. Without names, or past their end, the number itself is shown.
    const int index = value - low;
    return names.isEmpty() || index >= names.size() ? QString::number(value) : names[index];
  };
  QStringList pieces;
  for (size_t i = 0; i < values.size();) {
    // For 1, 2, 3, 5 the end moves from index 0 to 2 and gives "1-3", then i becomes 3 and the
    // lone value gives "5". A pair such as 6, 7 also counts as a run, "6-7".
    size_t end = i;
    while (end + 1 < values.size() && values[end + 1] == values[end] + 1) ++end;
    pieces << (end == i ? text(values[i]) : text(values[i]) + "-" + text(values[end]));
    i = end + 1;
  }
  return pieces.join(", ");
}

bool CSetScheduleDialog::ExchangeData(bool save) {
  _data::BaseData& bag = Bag();
  bag.MarkUsed(_data::IDP_SCHEDULER_PERIODS);
  bag.MarkUsed(_data::IDP_SCHEDULED_CHECK_STATE);
  if (save) {
    QStringList lines;
    for (const QString& period : periods_) lines << period;
    bag.SetString(_data::IDP_SCHEDULER_PERIODS, lines.join('\n').toStdString());
    // A stored state that names neither entry stays as it was until one is
    // chosen.
    const int state = ui_->stateCombo->currentIndex();
    if (state >= 0) bag.SetLong(_data::IDP_SCHEDULED_CHECK_STATE, state);
    return true;
  }
  const int32_t state = bag.GetLong(_data::IDP_SCHEDULED_CHECK_STATE);
  // Only 0 and 1 have an entry in the list. Another value, say 5, shows as no selection (-1),
  // which the saving branch then leaves unwritten.
  ui_->stateCombo->setCurrentIndex(state == 0 || state == 1 ? state : -1);
  // Both lists are emptied together, so that a repeated load does not append to the earlier one.
  // removeRows keeps the column headers, which clear() would drop.
  rows_.removeRows(0, rows_.rowCount());
  periods_.clear();
  const QString text = QString::fromStdString(bag.GetString(_data::IDP_SCHEDULER_PERIODS));
  for (const QString& line : text.split('\n')) {
    const QString period = line.trimmed();
    if (!period.isEmpty()) AppendRow(period);
  }
  if (!periods_.empty()) SelectRows({0});
  UpdateControlsState();
  return true;
}

// The period and its four empty cells must exist before UpdateTimeRecord runs: it checks the row
// against periods_ and writes through rows_.item(), which is null for a cell without an item.
void CSetScheduleDialog::AppendRow(const QString& period) {
  periods_.push_back(period);
  rows_.appendRow({new QStandardItem, new QStandardItem, new QStandardItem, new QStandardItem});
  UpdateTimeRecord(static_cast<int>(periods_.size()) - 1);
}

void CSetScheduleDialog::UpdateTimeRecord(int row) {
  if (row < 0 || row >= static_cast<int>(periods_.size())) return;
  // The text holds start, end, month days, months and weekdays, each after a single space, as
  // split keeps empty parts and a second space would shift the fields. The table shows weekdays
  // before months, hence field 4 ahead of field 3. Month days count from 1, weekdays and months
  // from 0, so 0 is Monday or January.
  const QStringList fields = periods_[static_cast<size_t>(row)].split(' ');
  const auto field = [&fields](int i) { return i < fields.size() ? fields[i] : QString(); };
  rows_.item(row, kTimeColumn)->setText(field(0) + " - " + field(1));
  rows_.item(row, kMonthDaysColumn)->setText(FieldText(field(2), 1, 31));
  rows_.item(row, kWeekDaysColumn)->setText(FieldText(field(4), 0, 6, WeekDayNames()));
  rows_.item(row, kMonthsColumn)->setText(FieldText(field(3), 0, 11, MonthNames()));
}

std::vector<int> CSetScheduleDialog::SelectedRows() const {
  std::vector<int> rows;
  for (const QModelIndex& index : ui_->periodList->selectionModel()->selectedRows()) rows.push_back(index.row());
  // Callers need ascending order: editing takes the first row as the topmost, and removal walks
  // from the last.
  std::sort(rows.begin(), rows.end());
  return rows;
}

void CSetScheduleDialog::SelectRows(const std::vector<int>& rows) {
  QItemSelectionModel* selection = ui_->periodList->selectionModel();
  selection->clearSelection();
  // Select adds to the selection instead of replacing it, so several rows can be chosen; that is
  // why the old selection is cleared first.
  for (int row : rows) selection->select(rows_.index(row, 0), QItemSelectionModel::Select | QItemSelectionModel::Rows);
}

void CSetScheduleDialog::UpdateControlsState() {
  const bool selected = ui_->periodList->selectionModel()->hasSelection();
  ui_->editButton->setEnabled(selected);
  ui_->deleteButton->setEnabled(selected);
}

bool CSetScheduleDialog::EditPeriod(QString& period) {
  CTimePeriodDialog dialog(period, this);
  if (dialog.exec() != QDialog::Accepted) return false;
  // Written only after OK, so a caller's text is unchanged when this returns false.
  period = dialog.Period();
  return true;
}

void CSetScheduleDialog::OnButtonAdd() {
  QString period = CTimePeriodDialog::kDefaultPeriod;
  if (!EditPeriod(period)) return;
  AppendRow(period);
}

// With several rows selected only the topmost is edited. The dialog works on a copy, which
// replaces the stored period after OK.
void CSetScheduleDialog::OnButtonEdit() {
  const std::vector<int> rows = SelectedRows();
  if (rows.empty()) return;
  QString period = periods_[static_cast<size_t>(rows.front())];
  if (!EditPeriod(period)) return;
  periods_[static_cast<size_t>(rows.front())] = period;
  UpdateTimeRecord(rows.front());
}

void CSetScheduleDialog::OnButtonRemove() {
  const std::vector<int> rows = SelectedRows();
  if (rows.empty()) return;
  if (kv::MessageBox(this, "Do You really want to remove selected items ?", "Selected Items Removal Confirmation",
                     kv::kMbYesNo | kv::kMbIconQuestion) != kv::kIdYes) {
    return;
  }
  // Goes from the bottom up so that the remaining indexes stay valid. With rows 1 and 3 selected,
  // removing 1 first would move the old row 3 to 2, and the wrong period would go.
  for (auto it = rows.rbegin(); it != rows.rend(); ++it) {
    periods_.erase(periods_.begin() + *it);
    rows_.removeRow(*it);
  }
  UpdateControlsState();
}

bool CSetScheduleDialog::eventFilter(QObject* watched, QEvent* event) {
  if (watched == ui_->periodList && event->type() == QEvent::KeyPress &&
      static_cast<QKeyEvent*>(event)->key() == Qt::Key_Delete) {
    // The Delete key takes the same path as the button, confirmation included. The key is consumed
    // even when nothing is selected.
    OnButtonRemove();
    return true;
  }
  return ExDialog::eventFilter(watched, event);
}
