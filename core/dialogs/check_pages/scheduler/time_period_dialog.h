// "Time Period": edits one period of a check's schedule, the times of day
// it spans and the days of the month, weekdays and months it applies to.
//
// Times are shown and written as HH:MM:SS whatever the locale: the period
// text is stored and read by the scheduler, which knows no other form, and
// a file must mean the same on every machine.
#pragma once

#include <QDialog>
#include <QString>
#include <memory>

class QListWidget;
class QListWidgetItem;

namespace Ui {
class TimePeriodDialog;
}

class CTimePeriodDialog : public QDialog {
  Q_OBJECT

 public:
  // A period of all times, days and months.
  static constexpr const char* kDefaultPeriod = "0:0:0 23:59:59 * * *";

  explicit CTimePeriodDialog(const QString& period, QWidget* parent = nullptr);
  ~CTimePeriodDialog() override;

  // After OK: the period as edited.
  const QString& Period() const { return period_; }
  Ui::TimePeriodDialog& Form() { return *ui_; }

  // Refuses (a message, and the dialog stays open) a period without a month,
  // without a day, or whose start is not before its end.
  void accept() override;

 private:
  void Load(const QString& period);
  // A change of a selected item's box reaches the other selected items.
  void OnItemChanged(QListWidget* list, QListWidgetItem* changed);

  std::unique_ptr<Ui::TimePeriodDialog> ui_;
  QString period_;
  bool propagating_ = false;
};
