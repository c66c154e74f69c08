/*
 * Turns the text of one period into two time fields and three tick lists, and back into text on
 * OK. The constructor fills the lists and wires the buttons before it calls Load, which needs the
 * rows to tick. From then on the widgets hold the state; period_ stays empty until accept has
 * checked them and writes it.
 */
#include "core/dialogs/check_pages/scheduler/time_period_dialog.h"

#include <QLocale>
#include <QTime>
#include <vector>

#include "core/dialogs/check_pages/scheduler/set_schedule_dialog.h"
#include "core/dialogs/flat_buttons/std_button.h"
#include "core/model/scheduler.h"
#include "platform/ui/message_box.h"
#include "ui_time_period_dialog.h"

namespace {

const QString kTimeFormat = QStringLiteral("HH:mm:ss");

// The time of a period's field; one that does not read becomes the time now
// (the user sees it before the period is taken).
QTime FieldTime(const QString& field) {
  const int32_t seconds = _data::ReadTimeOfDay(field.toStdString());
  if (seconds < 0) {
    // The milliseconds are dropped because accept compares the times: two that look the same in
    // the fields must also compare equal.
    const QTime now = QTime::currentTime();
    return QTime(now.hour(), now.minute(), now.second());
  }
  // Counts from midnight: 3661 seconds become 01:01:01. addSecs wraps at the end of the day, so
  // 86400 would give 00:00:00.
  return QTime(0, 0).addSecs(seconds);
}

void Fill(QListWidget* list, const QStringList& texts) {
  for (const QString& text : texts) {
    // Giving the list as parent appends the item and hands over its ownership, so row numbers
    // follow the order of the texts. The box appears only once a check state is set, hence the
    // explicit Unchecked.
    auto* item = new QListWidgetItem(text, list);
    item->setFlags(item->flags() | Qt::ItemIsUserCheckable);
    item->setCheckState(Qt::Unchecked);
  }
}

// Ticks item value - base of each value the field selects.
void Tick(QListWidget* list, const QString& field, int low, int high, int base) {
  std::vector<int> values;
  ParseScheduleList(field.toStdString().c_str(), values, low, high);
  for (int value : values) {
    // item() is null for a row the list does not have, so such a value is passed over. Day 15 with
    // base 1 is row 14.
    if (QListWidgetItem* item = list->item(value - base)) item->setCheckState(Qt::Checked);
  }
}

// The rows whose box is ticked.
std::vector<int> Ticked(const QListWidget* list) {
  std::vector<int> rows;
  for (int row = 0; row < list->count(); ++row) {
    if (list->item(row)->checkState() == Qt::Checked) rows.push_back(row);
  }
  return rows;
}

// Any kind other than the two named ones inverts, each box from its own state.
void SetAll(QListWidget* list, int kind) {
  for (int row = 0; row < list->count(); ++row) {
    QListWidgetItem* item = list->item(row);
    Qt::CheckState state = Qt::Unchecked;
    if (kind == tesselui::CStdCheckButton::kCheckAll) {
      state = Qt::Checked;
    } else if (kind != tesselui::CStdCheckButton::kUncheckAll) {
      state = item->checkState() == Qt::Checked ? Qt::Unchecked : Qt::Checked;
    }
    item->setCheckState(state);
  }
}

}  // namespace

CTimePeriodDialog::CTimePeriodDialog(const QString& period, QWidget* parent)
    : QDialog(parent), ui_(new Ui::TimePeriodDialog) {
  ui_->setupUi(this);
  for (QTimeEdit* edit : {ui_->fromEdit, ui_->toEdit}) {
    // Digits and separators of the C locale: what the period text holds.
    edit->setLocale(QLocale::c());
    edit->setDisplayFormat(kTimeFormat);
  }
  ui_->fromEdit->setToolTip("Specify begin of the time period");
  ui_->toEdit->setToolTip("Specify end of the time period");
  ui_->monthDayList->setToolTip(
      "Days of the month.\r\nTo check/uncheck more then 1 item just select required items and check/uncheck any "
      "selected item");
  ui_->weekDayList->setToolTip(
      "Days of the week. To check/uncheck more then 1 item just select required items and check/uncheck any selected "
      "item");
  ui_->monthList->setToolTip(
      "Monthes. To check/uncheck more then 1 item just select required items and check/uncheck any selected item");

  QStringList days;
  // Pads single digits to two places. The text is for display only; accept works out the day from
  // the row number.
  for (int day = 1; day <= 31; ++day) days << QString::asprintf("%2d", day);
  Fill(ui_->monthDayList, days);
  Fill(ui_->weekDayList, CSetScheduleDialog::WeekDayNames());
  Fill(ui_->monthList, CSetScheduleDialog::MonthNames());
  ui_->monthDayList->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);

  struct Group {
    QListWidget* list;
    tesselui::CStdCheckButton* buttons[3];
  };
  // A button's place in its row is the kind given to both SetType and SetAll, so the order within
  // each row matters.
  const Group groups[] = {
      {ui_->monthDayList, {ui_->monthDayCheckAll, ui_->monthDayUncheckAll, ui_->monthDayInvert}},
      {ui_->weekDayList, {ui_->weekDayCheckAll, ui_->weekDayUncheckAll, ui_->weekDayInvert}},
      {ui_->monthList, {ui_->monthCheckAll, ui_->monthUncheckAll, ui_->monthInvert}},
  };
  for (const Group& group : groups) {
    QListWidget* list = group.list;
    for (int kind = 0; kind < 3; ++kind) {
      group.buttons[kind]->SetType(kind);
      // Captured by value, as the loop variables are gone by the time a button is clicked.
      connect(group.buttons[kind], &QAbstractButton::clicked, this, [list, kind] { SetAll(list, kind); });
    }
    connect(list, &QListWidget::itemChanged, this, [this, list](QListWidgetItem* item) { OnItemChanged(list, item); });
  }
  // Comes last because it needs the filled lists. The itemChanged connections are already live,
  // but new items are not selected, so loading spreads no ticks.
  Load(period);
}

CTimePeriodDialog::~CTimePeriodDialog() = default;

void CTimePeriodDialog::Load(const QString& period) {
  const QStringList fields = period.trimmed().split(' ');
  const auto field = [&fields](int i) { return i < fields.size() ? fields[i] : QString(); };
  ui_->fromEdit->setTime(FieldTime(field(0)));
  ui_->toEdit->setTime(FieldTime(field(1)));
  // Tick only sets boxes, so the lists are cleared first.
  for (QListWidget* list : {ui_->monthDayList, ui_->weekDayList, ui_->monthList}) SetAll(list, 1);
  Tick(ui_->monthDayList, field(2), 1, 31, 1);
  Tick(ui_->monthList, field(3), 0, 11, 0);
  Tick(ui_->weekDayList, field(4), 0, 6, 0);
}

void CTimePeriodDialog::OnItemChanged(QListWidget* list, QListWidgetItem* changed) {
  // A box outside the selection changes alone. The flag is needed because setCheckState below
  // emits itemChanged again at once, which would re-enter this method for the other selected
  // items.
  if (propagating_ || !changed->isSelected()) return;
  propagating_ = true;
  for (QListWidgetItem* item : list->selectedItems()) {
    if (item != changed) item->setCheckState(changed->checkState());
  }
  propagating_ = false;
}

void CTimePeriodDialog::accept() {
  const std::vector<int> days = Ticked(ui_->monthDayList);
  const std::vector<int> weekDays = Ticked(ui_->weekDayList);
  const std::vector<int> months = Ticked(ui_->monthList);
  const QTime from = ui_->fromEdit->time();
  const QTime to = ui_->toEdit->time();
  QString refusal;
  if (months.empty()) {
    refusal = "At least one month should be checked";
  } else if (days.empty() && weekDays.empty()) {
    // Either list of days is enough. An empty one leaves an empty field, as in "08:00:00 09:00:00
    // 0 0" without month days; splitting at each single space keeps the later fields in place.
    refusal = "At least one day should be checked";
  } else if (from >= to) {
    // Equal times are refused too, and a period cannot cross midnight: 22:00:00 to 06:00:00 has to
    // be entered as two periods.
    refusal = "Time value 'From' should be less than time value 'To'";
  }
  if (!refusal.isEmpty()) {
    kv::MessageBox(this, refusal, "Time Period Is Invalid", kv::kMbOk | kv::kMbIconStop);
    return;
  }
  const auto join = [](const std::vector<int>& rows, int base) {
    QStringList texts;
    for (int row : rows) texts << QString::number(row + base);
    return texts.join(',');
  };
  const QLocale c = QLocale::c();
  // Months go before weekdays, the order Load reads. Month days 1 and 15 (rows 0 and 14), January,
  // Monday and Tuesday end the text with "1,15 0 0,1".
  period_ = QString("%1 %2 %3 %4 %5")
                .arg(c.toString(from, kTimeFormat), c.toString(to, kTimeFormat), join(days, 1), join(months, 0),
                     join(weekDays, 0));
  QDialog::accept();
}
