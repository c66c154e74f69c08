/*
 * Turns the choices of the report form into a stored period and group. The constructor fills the
 * form before it connects the signals; from then on the radio buttons decide which inputs are
 * enabled, and the two date edits keep each other in order. No period is computed until accept,
 * which gives the form's values to ComputeReportPeriod and keeps the answer in period_ for the
 * accessors. The group is separate: it changes as soon as the picker is accepted.
 */
#include "monitor/dialogs/report/generate_report_dialog.h"

#include <QDate>
#include <QPushButton>
#include <QShortcut>

#include "core/dialogs/hierarchy/hierarchy_dialog.h"
#include "core/dialogs/pages/paged_dialog.h"
#include "core/model/global_manager.h"
#include "ui_generate_report_dialog.h"

namespace monitor {

namespace {

using bastrel::CDateTimeUtils;
using bastrel::CTime;

// The day days away from time's, counted on the calendar: at noon, which
// every day has, however long a daylight-saving change makes it.
CTime AddDays(CTime time, int days) { return CTime(time.GetYear(), time.GetMonth(), time.GetDay() + days, 12, 0, 0); }

CTime FromDate(const QDate& date) { return CTime(date.year(), date.month(), date.day(), 12, 0, 0); }

}  // namespace

// The cases only pick days; the lines after the switch widen them to whole days, so the time of
// day passed in has no effect.
ReportPeriod ComputeReportPeriod(int kind, CTime now, CTime from, CTime to) {
  ReportPeriod period{kind, from, to};
  switch (kind) {
    case kReportToday:
      period.start = period.end = now;
      break;
    case kReportYesterday:
      period.start = period.end = AddDays(now, -1);
      break;
    case kReportLast7Days:
      // Today is one of the seven, hence 6: on the 20th the period starts on the 14th. Early in a
      // month the day number drops below 1, and CTime has to carry it into the month before.
      period.start = AddDays(now, -6);
      period.end = now;
      break;
    case kReportLastWeek:
    case kReportLastBusinessWeek: {
      // Monday (2) gives 0, Wednesday (4) gives 2, Sunday (1) gives 6. On Wednesday the 17th the
      // start is 17 - 2 - 7, Monday the 8th, and the end Sunday the 14th or Friday the 12th.
      const int sinceMonday = (now.GetDayOfWeek() + 5) % 7;  // Sunday is 1
      period.start = AddDays(now, -sinceMonday - 7);
      period.end = AddDays(period.start, kind == kReportLastWeek ? 6 : 4);
      break;
    }
    case kReportThisMonth:
      period.start = CTime(now.GetYear(), now.GetMonth(), 1, 12, 0, 0);
      period.end = now;
      break;
    case kReportLastMonth: {
      // January goes back to December, and the year goes back with it.
      const int month = now.GetMonth() == 1 ? 12 : now.GetMonth() - 1;
      const int year = now.GetMonth() == 1 ? now.GetYear() - 1 : now.GetYear();
      period.start = CTime(year, month, 1, 12, 0, 0);
      period.end = CTime(year, month, CDateTimeUtils::GetDaysInMonth(month, year), 12, 0, 0);
      break;
    }
    default:  // all, and the dates: as given
      break;
  }
  period.start = CDateTimeUtils::BeginDay(period.start);
  period.end = CDateTimeUtils::EndDay(period.end);
  return period;
}

CGenerateReportDialog::CGenerateReportDialog(GlobalManager& manager, QWidget* parent, uint32_t group)
    : QDialog(parent), ui_(std::make_unique<Ui::GenerateReportDialog>()), manager_(manager), group_(group) {
  ui_->setupUi(this);
  if (group_ == kv::kNoGroup || !manager_.GetItem(group_)) group_ = kRootGroupId;
  const QDate today = QDate::currentDate();
  ui_->startEdit->setDate(today);
  ui_->endEdit->setDate(today);
  ui_->presetRadio->setChecked(true);
  ui_->presetCombo->setCurrentIndex(0);
  ShowGroup();
  UpdateStates();

  connect(ui_->presetRadio, &QRadioButton::toggled, this, &CGenerateReportDialog::UpdateStates);
  connect(ui_->browseButton, &QPushButton::clicked, this, &CGenerateReportDialog::OnBrowse);
  auto* help = new QShortcut(QKeySequence::HelpContents, this);
  connect(help, &QShortcut::activated, this, [this] { PagedDialog::OpenHelpFile(this, {kHelpContext}); });
  // The two dates never cross: the one not moved follows the other.
  connect(ui_->startEdit, &QDateEdit::dateChanged, this, [this](const QDate& start) {
    // This fires the handler below, which finds the dates equal and stops, so the two do not chase
    // each other.
    if (start > ui_->endEdit->date()) ui_->endEdit->setDate(start);
  });
  connect(ui_->endEdit, &QDateEdit::dateChanged, this, [this](const QDate& end) {
    if (end < ui_->startEdit->date()) ui_->startEdit->setDate(end);
  });
}

CGenerateReportDialog::~CGenerateReportDialog() = default;

void CGenerateReportDialog::SetPeriod(int kind, CTime start, CTime end, bool includeSubgroups) {
  if (kind == kReportDates) {
    ui_->datesRadio->setChecked(true);
    // Start goes first: it may push the end date forward, but the next line then sets the end
    // wanted.
    ui_->startEdit->setDate(QDate(start.GetYear(), start.GetMonth(), start.GetDay()));
    ui_->endEdit->setDate(QDate(end.GetYear(), end.GetMonth(), end.GetDay()));
  } else if (kind >= 0 && kind < ui_->presetCombo->count()) {
    ui_->presetRadio->setChecked(true);
    ui_->presetCombo->setCurrentIndex(kind);
  }
  ui_->subgroupsCheck->setChecked(includeSubgroups);
  UpdateStates();
}

bool CGenerateReportDialog::IncludeSubgroups() const { return ui_->subgroupsCheck->isChecked(); }

void CGenerateReportDialog::UpdateStates() {
  const bool preset = ui_->presetRadio->isChecked();
  ui_->presetCombo->setEnabled(preset);
  ui_->startEdit->setEnabled(!preset);
  ui_->endEdit->setEnabled(!preset);
}

void CGenerateReportDialog::ShowGroup() {
  ui_->groupEdit->setText(QString::fromStdString(manager_.GetItemPath(group_)));
}

void CGenerateReportDialog::OnBrowse() {
  CHierarchyDialog picker(this, &manager_);
  picker.SetTitle(QStringLiteral("Select Group"));
  picker.SetSelectedId(group_);
  if (picker.exec() != QDialog::Accepted) return;
  group_ = picker.SelectedId();
  ShowGroup();
}

void CGenerateReportDialog::accept() {
  // The combo's index is used as the kind, so its entries must stay in the order of
  // ReportPeriodKind.
  const int kind = ui_->presetRadio->isChecked() ? ui_->presetCombo->currentIndex() : kReportDates;
  // Stored before QDialog::accept, which ends exec and lets the caller read the period.
  period_ = ComputeReportPeriod(kind, now_.value_or(CTime::GetCurrentTime()), FromDate(ui_->startEdit->date()),
                                FromDate(ui_->endEdit->date()));
  QDialog::accept();
}

}  // namespace monitor
