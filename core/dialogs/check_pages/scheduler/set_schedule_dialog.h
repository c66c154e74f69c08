// The "Scheduler" page of a check: the periods of its schedule and the
// state the check takes in them. The page edits a copy of the schedule
// ("SchPeriods", "SchState"); the check takes it when the whole dialog is
// confirmed (WriteBack).
#pragma once

#include <QStandardItemModel>
#include <QString>
#include <QStringList>
#include <memory>
#include <vector>

#include "core/dialogs/pages/ex_dialog.h"

class IScheduler;

namespace Ui {
class SetScheduleDialog;
}

class CSetScheduleDialog : public ExDialog {
  Q_OBJECT

 public:
  // The number of the page's form; its help context follows it.
  static constexpr int kTemplateId = 165;

  enum Column : int { kTimeColumn, kMonthDaysColumn, kWeekDaysColumn, kMonthsColumn };
  static constexpr int kIdd = 165;

  explicit CSetScheduleDialog(IScheduler* scheduler, QWidget* parent = nullptr);
  ~CSetScheduleDialog() override;

  QStandardItemModel& Rows() { return rows_; }
  const std::vector<QString>& Periods() const { return periods_; }
  void SelectRows(const std::vector<int>& rows);

  void OnButtonAdd();
  void OnButtonEdit();
  void OnButtonRemove();

  // One column's text for a list field of a period: the values it selects
  // between low and high as runs ("1-3, 5", or with names "Monday-Wednesday"),
  // "All" when it selects every one.
  static QString FieldText(const QString& field, int low, int high, const QStringList& names = {});
  static const QStringList& WeekDayNames();
  static const QStringList& MonthNames();

 protected:
  bool ExchangeData(bool save) override;
  // Runs the time-period dialog over period; false when it was cancelled.
  virtual bool EditPeriod(QString& period);

 private:
  void UpdateTimeRecord(int row);
  void AppendRow(const QString& period);
  std::vector<int> SelectedRows() const;
  void UpdateControlsState();
  bool eventFilter(QObject* watched, QEvent* event) override;

  std::vector<QString> periods_;
  QStandardItemModel rows_;
  std::unique_ptr<Ui::SetScheduleDialog> ui_;
};
