/*
 * Checks the report dialog and the calculation of the period it reports on. ComputeReportPeriod
 * takes the current time as an argument, so a table can fix it and compare start and end as local
 * time, in UTC and in a zone with daylight saving. The dialog tests choose a preset, dates or a
 * group over a real manager, press OK and read the result back. The time zone is a setting of the
 * whole process, so times have to be made and printed while the LocalZone that applies to them is
 * alive.
 */
#include <stdlib.h>
#include <time.h>

#include <QApplication>
#include <QDialogButtonBox>
#include <QPushButton>
#include <QTest>
#include <QTimer>
#include <string>

#include "core/dialogs/hierarchy/hierarchy_dialog.h"
#include "core/dialogs/hierarchy/hierarchy_tree_ctrl.h"
#include "core/model/global_manager.h"
#include "monitor/dialogs/report/generate_report_dialog.h"
#include "monitor/tests/monitor_test_support.h"
#include "platform/ui/message_box.h"
#include "ui_generate_report_dialog.h"

namespace generate_report_test {

using bastrel::CTime;
using monitor::CGenerateReportDialog;
using monitor::ComputeReportPeriod;

// Central Europe: summer time from the last Sunday of March (02:00 becomes
// 03:00) to the last Sunday of October; a day of 23 hours and one of 25.
constexpr const char* kDstZone = "CET-1CEST,M3.5.0,M10.5.0/3";

// Switches the zone of the process for as long as the object lives and then puts the former one
// back, so a test that fails or returns early does not leave its zone to the next.
class LocalZone {
 public:
  explicit LocalZone(const char* zone) {
    // Copied into a string, since the text getenv returns may be overwritten by the setenv below.
    if (const char* old = getenv("TZ")) old_ = old;
    setenv("TZ", zone, 1);
    // Makes the C library read TZ again; not every conversion function does so by itself.
    tzset();
  }
  ~LocalZone() {
    if (old_.empty())
      unsetenv("TZ");
    else
      setenv("TZ", old_.c_str(), 1);
    tzset();
  }

 private:
  std::string old_;
};

// Prints in the zone in force at the time of the call, so the same moment gives another text under
// another LocalZone.
std::string Text(CTime time) { return time.Format("%Y-%m-%d %H:%M:%S"); }

TEST(ReportPeriod, PresetsCoverWholeCalendarDaysInUtcAndAcrossDaylightSaving) {
  struct Case {
    const char* zone;
    int year, month, day, hour, minute;  // now, local
    int kind;
    const char* start;
    const char* end;
  };
  // Periods run from midnight to the last second of a day. The last 7 days include today: from
  // December 13 back to the 7th. Weeks start on Monday, so both Monday the 7th and Sunday the 13th
  // give November 30 to December 6, and the business week stops on Friday the 4th. This month ends
  // today. On October 26, midnight less 24 hours would be 01:00 on the 25th, so days have to be
  // counted by the calendar.
  const Case cases[] = {
      // 2026-12-13 is a Sunday.
      {"UTC", 2026, 12, 13, 15, 0, monitor::kReportToday, "2026-12-13 00:00:00", "2026-12-13 23:59:59"},
      {"UTC", 2026, 12, 13, 0, 0, monitor::kReportYesterday, "2026-12-12 00:00:00", "2026-12-12 23:59:59"},
      {"UTC", 2026, 12, 13, 23, 59, monitor::kReportLast7Days, "2026-12-07 00:00:00", "2026-12-13 23:59:59"},
      // Last week is the calendar week before today's, from any weekday.
      {"UTC", 2026, 12, 7, 9, 0, monitor::kReportLastWeek, "2026-11-30 00:00:00", "2026-12-06 23:59:59"},
      {"UTC", 2026, 12, 9, 9, 0, monitor::kReportLastWeek, "2026-11-30 00:00:00", "2026-12-06 23:59:59"},
      {"UTC", 2026, 12, 12, 9, 0, monitor::kReportLastWeek, "2026-11-30 00:00:00", "2026-12-06 23:59:59"},
      {"UTC", 2026, 12, 13, 9, 0, monitor::kReportLastWeek, "2026-11-30 00:00:00", "2026-12-06 23:59:59"},
      {"UTC", 2026, 12, 13, 9, 0, monitor::kReportLastBusinessWeek, "2026-11-30 00:00:00", "2026-12-04 23:59:59"},
      {"UTC", 2026, 12, 13, 9, 0, monitor::kReportThisMonth, "2026-12-01 00:00:00", "2026-12-13 23:59:59"},
      {"UTC", 2027, 1, 15, 9, 0, monitor::kReportLastMonth, "2026-12-01 00:00:00", "2026-12-31 23:59:59"},
      {"UTC", 2028, 3, 10, 9, 0, monitor::kReportLastMonth, "2028-02-01 00:00:00", "2028-02-29 23:59:59"},
      // Just after the spring change, 24 hours back is still two days ago.
      {kDstZone, 2026, 3, 30, 0, 30, monitor::kReportYesterday, "2026-03-29 00:00:00", "2026-03-29 23:59:59"},
      {kDstZone, 2026, 4, 4, 0, 30, monitor::kReportLast7Days, "2026-03-29 00:00:00", "2026-04-04 23:59:59"},
      {kDstZone, 2026, 3, 30, 0, 30, monitor::kReportLastWeek, "2026-03-23 00:00:00", "2026-03-29 23:59:59"},
      {kDstZone, 2026, 3, 29, 12, 0, monitor::kReportToday, "2026-03-29 00:00:00", "2026-03-29 23:59:59"},
      {kDstZone, 2026, 3, 30, 0, 30, monitor::kReportThisMonth, "2026-03-01 00:00:00", "2026-03-30 23:59:59"},
      // The autumn change: a day of 25 hours.
      {kDstZone, 2026, 10, 26, 23, 30, monitor::kReportYesterday, "2026-10-25 00:00:00", "2026-10-25 23:59:59"},
      {kDstZone, 2026, 10, 26, 0, 30, monitor::kReportLastWeek, "2026-10-19 00:00:00", "2026-10-25 23:59:59"},
      {kDstZone, 2026, 11, 2, 0, 30, monitor::kReportLastMonth, "2026-10-01 00:00:00", "2026-10-31 23:59:59"},
  };
  for (const Case& c : cases) {
    // Has to come before now is built, because the constructor reads its fields as local time. The
    // scope of the loop body restores the zone before the next case.
    LocalZone zone(c.zone);
    const CTime now(c.year, c.month, c.day, c.hour, c.minute, 0);
    SCOPED_TRACE(std::string(c.zone) + " now " + Text(now) + " kind " + std::to_string(c.kind));
    // The table holds presets only, so now also serves as the two picked dates.
    const monitor::ReportPeriod period = ComputeReportPeriod(c.kind, now, now, now);
    EXPECT_EQ(period.kind, c.kind);
    EXPECT_EQ(Text(period.start), c.start);
    EXPECT_EQ(Text(period.end), c.end);
  }
}

TEST(ReportPeriod, DatesAndAllTakeThePickedDaysWhole) {
  LocalZone zone(kDstZone);
  // The picked times, 15:00 and 01:00, have to widen to whole days, with the 23-hour day of March
  // 29 between them. Now lies months later, so a period counted from it would stand out.
  const CTime from(2026, 3, 28, 15, 0, 0), to(2026, 3, 30, 1, 0, 0), now(2026, 12, 1, 9, 0, 0);
  for (int kind : {monitor::kReportAll, monitor::kReportDates}) {
    const monitor::ReportPeriod period = ComputeReportPeriod(kind, now, from, to);
    EXPECT_EQ(Text(period.start), "2026-03-28 00:00:00");
    EXPECT_EQ(Text(period.end), "2026-03-30 23:59:59");
  }
}

class GenerateReport : public monitor_test::MonitorTest {};

TEST_F(GenerateReport, PresetOrDatesDecideWhatIsEnabledAndWhatOkGives) {
  const uint32_t web = Group(kRootGroupId, "web");
  CGenerateReportDialog dialog(manager, nullptr, web);
  dialog.show();
  auto& ui = dialog.Form();
  EXPECT_EQ(ui.groupEdit->text(), QString::fromStdString(manager.GetItemPath(web)));
  EXPECT_TRUE(ui.presetRadio->isChecked());
  EXPECT_TRUE(ui.presetCombo->isEnabled());
  EXPECT_FALSE(ui.startEdit->isEnabled());

  QTest::mouseClick(ui.datesRadio, Qt::LeftButton);
  EXPECT_FALSE(ui.presetCombo->isEnabled());
  ASSERT_TRUE(ui.startEdit->isEnabled());
  // Neither date may pass the other. Start goes to May 20 and pulls the end from the 10th to the
  // 20th; the end then goes to the 2nd and pulls the start back to it. The last change, to the
  // 9th, leaves the start alone, so OK gives May 2 to 9.
  ui.startEdit->setDate(QDate(2026, 5, 1));
  ui.endEdit->setDate(QDate(2026, 5, 10));
  ui.startEdit->setDate(QDate(2026, 5, 20));
  EXPECT_EQ(ui.endEdit->date(), QDate(2026, 5, 20)) << "the last day follows the first";
  ui.endEdit->setDate(QDate(2026, 5, 2));
  EXPECT_EQ(ui.startEdit->date(), QDate(2026, 5, 2)) << "the first day follows the last";
  ui.endEdit->setDate(QDate(2026, 5, 9));
  // Subgroups are included by default, so this one click turns them off.
  QTest::mouseClick(ui.subgroupsCheck, Qt::LeftButton, {}, QPoint(6, ui.subgroupsCheck->height() / 2));

  QTest::mouseClick(ui.buttonBox->button(QDialogButtonBox::Ok), Qt::LeftButton);
  ASSERT_EQ(dialog.result(), QDialog::Accepted);
  EXPECT_EQ(dialog.PeriodKind(), monitor::kReportDates);
  EXPECT_EQ(Text(dialog.Start()), "2026-05-02 00:00:00");
  EXPECT_EQ(Text(dialog.End()), "2026-05-09 23:59:59");
  EXPECT_EQ(dialog.GroupId(), web);
  EXPECT_FALSE(dialog.IncludeSubgroups());
}

TEST_F(GenerateReport, APresetCountsFromNowAndAMissingGroupFallsBackToTheTop) {
  // This id names no group in the new manager, so the dialog has to open on the top group instead.
  CGenerateReportDialog dialog(manager, nullptr, 987654);
  EXPECT_EQ(dialog.Form().groupEdit->text(), QString::fromStdString(manager.GetItemPath(kRootGroupId)));
  // Fixes the clock, so that last month is December 2026, across the turn of the year.
  dialog.SetNow(CTime(2027, 1, 15, 9, 0, 0));
  dialog.show();
  // The combo index is used as the period kind, so the entries must stay in the order of the
  // kReport constants.
  dialog.Form().presetCombo->setCurrentIndex(monitor::kReportLastMonth);
  QTest::mouseClick(dialog.Form().buttonBox->button(QDialogButtonBox::Ok), Qt::LeftButton);
  EXPECT_EQ(dialog.PeriodKind(), monitor::kReportLastMonth);
  EXPECT_EQ(Text(dialog.Start()), "2026-12-01 00:00:00");
  EXPECT_EQ(Text(dialog.End()), "2026-12-31 23:59:59");
  EXPECT_EQ(dialog.GroupId(), kRootGroupId);
  EXPECT_TRUE(dialog.IncludeSubgroups());
}

TEST_F(GenerateReport, BrowseChoosesTheGroupInThePicker) {
  const uint32_t web = Group(kRootGroupId, "web");
  const uint32_t mail = Group(web, "mail");
  CGenerateReportDialog dialog(manager, nullptr, web);
  dialog.show();
  QString title;
  uint32_t first = 0;
  // The click on Browse returns only after the modal picker has closed, so the answer is queued
  // beforehand and runs in the picker's own event loop. Capturing locals by reference works
  // because it runs before the click returns.
  QTimer::singleShot(0, [&] {
    auto* picker = qobject_cast<CHierarchyDialog*>(QApplication::activeModalWidget());
    if (!picker) {
      ADD_FAILURE() << "no group picker";
      return;
    }
    title = picker->windowTitle();
    // Read before the selection is changed, to learn which group the picker opened on.
    first = picker->Tree().GetSelectedID();
    picker->Tree().SetItemSelected(mail);
    // Called through the base class, where accept is public.
    static_cast<QDialog*>(picker)->accept();
  });
  QTest::mouseClick(dialog.Form().browseButton, Qt::LeftButton);
  EXPECT_EQ(title, "Select Group");
  EXPECT_EQ(first, web) << "the picker opens on the group chosen";
  EXPECT_EQ(dialog.Form().groupEdit->text(), QString::fromStdString(manager.GetItemPath(mail)));
  QTest::mouseClick(dialog.Form().buttonBox->button(QDialogButtonBox::Ok), Qt::LeftButton);
  EXPECT_EQ(dialog.GroupId(), mail);
}

}  // namespace generate_report_test
