// "Generate Report": the period and the group of a statistics report. The
// period is a preset (today, yesterday, the last seven days, last week, last
// business week, this month, last month, all) counted from now, or two
// dates; either way it runs from the beginning of its first day to the end
// of its last. Days are calendar days, so a period is the same days
// whether or not a daylight-saving change falls inside it.
//
//   monitor::CGenerateReportDialog dialog(manager, parent, selectedGroup);
//   if (dialog.exec() == QDialog::Accepted)
//     ... dialog.PeriodKind(), dialog.Start(), dialog.End(), dialog.GroupId(), dialog.IncludeSubgroups()
#pragma once

#include <QDialog>
#include <cstdint>
#include <memory>
#include <optional>

#include "platform/ui/window_message.h"
#include "system/date_time_utils.h"

class GlobalManager;

namespace Ui {
class GenerateReportDialog;
}

namespace monitor {

// The presets in their list's order; the dates are kind 8.
enum ReportPeriodKind : int {
  kReportToday = 0,
  kReportYesterday = 1,
  kReportLast7Days = 2,
  kReportLastWeek = 3,
  kReportLastBusinessWeek = 4,
  kReportThisMonth = 5,
  kReportLastMonth = 6,
  kReportAll = 7,
  kReportDates = 8,
};

struct ReportPeriod {
  int kind = kReportDates;
  bastrel::CTime start;  // 00:00:00 of the first day
  bastrel::CTime end;    // 23:59:59 of the last day
};

// The period of kind counted from now (local time). "Last week" and "Last
// business week" are the calendar week before the one holding today
// (weeks run Monday to Sunday). All and the dates take from and to.
ReportPeriod ComputeReportPeriod(int kind, bastrel::CTime now, bastrel::CTime from, bastrel::CTime to);

class CGenerateReportDialog : public QDialog {
  Q_OBJECT

 public:
  static constexpr int kHelpContext = 0x20000 + 359;

  // group: the group first chosen; the top group when it names none.
  explicit CGenerateReportDialog(GlobalManager& manager, QWidget* parent = nullptr, uint32_t group = kv::kNoGroup);
  ~CGenerateReportDialog() override;

  // The moment the presets count from: the time of OK unless set.
  void SetNow(bastrel::CTime now) { now_ = now; }

  // Starts from a period chosen before: its preset, or (kind 8) its dates.
  void SetPeriod(int kind, bastrel::CTime start, bastrel::CTime end, bool includeSubgroups);

  // After OK.
  int PeriodKind() const { return period_.kind; }
  bastrel::CTime Start() const { return period_.start; }
  bastrel::CTime End() const { return period_.end; }
  uint32_t GroupId() const { return group_; }
  bool IncludeSubgroups() const;

  Ui::GenerateReportDialog& Form() { return *ui_; }

 public slots:
  void accept() override;
  void OnBrowse();

 private:
  void UpdateStates();
  void ShowGroup();

  std::unique_ptr<Ui::GenerateReportDialog> ui_;
  GlobalManager& manager_;
  uint32_t group_;
  std::optional<bastrel::CTime> now_;
  ReportPeriod period_;
};

}  // namespace monitor
