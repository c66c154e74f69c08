/*
 * Drives the schedule page and its time-period dialog without a user and compares the exact period
 * strings and message texts. A period is one line of five fields: from, to, month days, months,
 * week days. The tests work outwards: how one field is shown, how the dialog loads and composes a
 * period, then how the page edits a list of periods and stores it in a check. Message boxes take
 * answers queued before the call that may raise them, and a subclass of the page replaces the
 * modal dialog with a preset answer.
 */
#include <gtest/gtest.h>

#include <QAbstractItemModelTester>
#include <QApplication>
#include <QListWidget>
#include <QLocale>
#include <QTimeEdit>
#include <clocale>
#include <functional>
#include <string>

#include "core/dialogs/check_pages/scheduler/set_schedule_dialog.h"
#include "core/dialogs/check_pages/scheduler/time_period_dialog.h"
#include "core/dialogs/flat_buttons/std_button.h"
#include "core/dialogs/pages/dialog_array.h"
#include "core/model/global_manager.h"
#include "core/model/proto_item.h"
#include "platform/ui/message_box.h"
#include "system/error.h"
#include "ui_time_period_dialog.h"

namespace scheduler_page_test {

// Month days count from 1 but months from 0. The lists are spelled out because the dialog composes
// a full list as numbers, even if it was loaded as "*".
const char* const kAllDays = "1,2,3,4,5,6,7,8,9,10,11,12,13,14,15,16,17,18,19,20,21,22,23,24,25,26,27,28,29,30,31";
const char* const kAllMonths = "0,1,2,3,4,5,6,7,8,9,10,11";

TEST(SchedulePeriodColumns, ShowRunsNamesAndAll) {
  const QStringList& weekDays = CSetScheduleDialog::WeekDayNames();
  const QStringList& months = CSetScheduleDialog::MonthNames();
  struct Case {
    const char* field;
    int low, high;
    const QStringList* names;
    const char* shown;
  };
  // Values are sorted before runs are joined, so "11,1,2" reads "February-March, December", and
  // two neighbours already make a run. Names are looked up by value from 0, with Monday as 0. A
  // list that covers low to high becomes "All", just as "*" does.
  const Case cases[] = {
      {"*", 1, 31, nullptr, "All"},
      {kAllDays, 1, 31, nullptr, "All"},
      {"1,2,3,5", 1, 31, nullptr, "1-3, 5"},
      {"0,1,2", 0, 6, &weekDays, "Monday-Wednesday"},
      {"6,0", 0, 6, &weekDays, "Monday, Sunday"},
      {"0-11", 0, 11, &months, "All"},
      {"11,1,2", 0, 11, &months, "February-March, December"},
      {"0,31,40", 1, 31, nullptr, "31"},  // out of range: dropped
      {"", 1, 31, nullptr, ""},
      {"x", 1, 31, nullptr, ""},  // unparsable: nothing
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.field);
    // Without names the field gets an empty list and shows plain numbers.
    EXPECT_EQ(c.shown,
              CSetScheduleDialog::FieldText(c.field, c.low, c.high, c.names ? *c.names : QStringList()).toStdString());
  }
}

// OK in the time-period dialog: the period composed, or the refusal shown.
struct Outcome {
  // Accept fills one of the two: a period on success, a message on refusal. The table compares
  // both, so an unexpected refusal shows up with its text.
  std::string period;
  std::string message;
};

// The answer is queued before accept(), which may raise the box. A refusal is recognised by
// result() still being 0, the value of a QDialog that has not finished, so call this once on a
// fresh dialog.
Outcome Accept(CTimePeriodDialog& dialog) {
  kv::MessageBoxScript boxes;
  boxes.Answer(kv::kIdOk);
  dialog.accept();
  Outcome outcome;
  if (!boxes.Shown().empty()) {
    EXPECT_EQ("Time Period Is Invalid", boxes.Shown().front().caption.toStdString());
    EXPECT_EQ(static_cast<unsigned>(kv::kMbOk | kv::kMbIconStop), boxes.Shown().front().style);
    outcome.message = boxes.Shown().front().text.toStdString();
    EXPECT_EQ(0, dialog.result()) << "a refusal keeps the dialog open";
  } else {
    EXPECT_EQ(QDialog::Accepted, dialog.result());
    outcome.period = dialog.Period().toStdString();
  }
  return outcome;
}

void Untick(QListWidget* list) {
  for (int row = 0; row < list->count(); ++row) list->item(row)->setCheckState(Qt::Unchecked);
}

TEST(TimePeriodDialog, LoadsAndComposesPeriods) {
  struct Case {
    const char* loaded;
    std::function<void(Ui::TimePeriodDialog&)> edit;
    Outcome expected;
  };
  const std::string all = std::string("00:00:00 23:59:59 ") + kAllDays + " " + kAllMonths + " 0,1,2,3,4,5,6";
  // A value out of range is dropped: month day 40 leaves an empty field, seen as two spaces in a
  // row, and is still accepted because week days are ticked. A missing fifth field leaves no week
  // day and a trailing space. "To" must be later than "From": equal times are refused, one second
  // more is enough.
  const Case cases[] = {
      {CTimePeriodDialog::kDefaultPeriod, nullptr, {all, ""}},
      {"8:5 17:0:9 1,15 0 5", nullptr, {"08:05:00 17:00:09 1,15 0 5", ""}},
      {"08:00:00 17:00:00 40 0-1 *", nullptr, {"08:00:00 17:00:00  0,1 0,1,2,3,4,5,6", ""}},
      {"08:00:00 17:00:00 * 3", nullptr, {std::string("08:00:00 17:00:00 ") + kAllDays + " 3 ", ""}},
      {"08:00:00 17:00:00 1 * 0",
       [](Ui::TimePeriodDialog& f) { Untick(f.monthList); },
       {"", "At least one month should be checked"}},
      {"08:00:00 17:00:00 1 0 0",
       [](Ui::TimePeriodDialog& f) {
         // Both day lists have to be empty for this refusal; the cases above pass with just one of
         // them empty.
         Untick(f.monthDayList);
         Untick(f.weekDayList);
       },
       {"", "At least one day should be checked"}},
      {"08:00:00 08:00:00 1 0 0", nullptr, {"", "Time value 'From' should be less than time value 'To'"}},
      {"09:00:00 08:00:00 1 0 0", nullptr, {"", "Time value 'From' should be less than time value 'To'"}},
      {"08:00:00 17:00:00 1 0 0",
       [](Ui::TimePeriodDialog& f) { f.toEdit->setTime(QTime(8, 0, 1)); },
       {"08:00:00 08:00:01 1 0 0", ""}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.loaded);
    CTimePeriodDialog dialog(c.loaded);
    // A null edit means the period is accepted just as it was loaded.
    if (c.edit) c.edit(dialog.Form());
    const Outcome outcome = Accept(dialog);
    EXPECT_EQ(c.expected.period, outcome.period);
    EXPECT_EQ(c.expected.message, outcome.message);
  }
}

TEST(TimePeriodDialog, ATimeThatDoesNotReadBecomesTheTimeNow) {
  // One text that is no time, then an hour and a minute just past their ranges.
  for (const char* loaded : {"soon 17:00:00 1 0 0", "24:00:00 17:00:00 1 0 0", "8:60 17:00:00 1 0 0"}) {
    SCOPED_TRACE(loaded);
    // The field shows whole seconds, so the window is widened by a second on each side; otherwise
    // a time cut down to its second could fall before the start.
    const QTime before = QTime::currentTime().addSecs(-1);
    CTimePeriodDialog dialog(loaded);
    const QTime after = QTime::currentTime().addSecs(1);
    const QTime shown = dialog.Form().fromEdit->time();
    EXPECT_TRUE(before <= shown && shown <= after) << shown.toString().toStdString();
    // The other time still loads: one bad field does not spoil its neighbour.
    EXPECT_EQ(QTime(17, 0), dialog.Form().toEdit->time());
  }
}

TEST(TimePeriodDialog, TimesAreHoursMinutesSecondsInAnyLocale) {
  // Copied into a string because a later setlocale call may overwrite the buffer this pointer
  // refers to.
  const std::string savedTime = std::setlocale(LC_TIME, nullptr);
  const QLocale savedDefault;
  for (const char* name : {"de_DE", "ar_EG", "en_US"}) {
    SCOPED_TRACE(name);
    // The C library and Qt keep separate locales, so both are switched before the dialog is built.
    std::setlocale(LC_TIME, (std::string(name) + ".UTF-8").c_str());
    QLocale::setDefault(QLocale(name));
    CTimePeriodDialog dialog("8:5:3 21:30:00 1 0 0");
    EXPECT_EQ("08:05:03", dialog.Form().fromEdit->text().toStdString());
    EXPECT_EQ("21:30:00", dialog.Form().toEdit->text().toStdString());
    EXPECT_EQ("08:05:03 21:30:00 1 0 0", Accept(dialog).period);
  }
  // Both settings belong to the whole process and would otherwise leak into the tests that follow.
  QLocale::setDefault(savedDefault);
  std::setlocale(LC_TIME, savedTime.c_str());
}

TEST(TimePeriodDialog, SelectedItemsTickTogetherAndTheButtonsTickAll) {
  CTimePeriodDialog dialog("08:00:00 17:00:00 1 0 0");
  Ui::TimePeriodDialog& form = dialog.Form();
  QListWidget* list = form.weekDayList;
  list->item(2)->setSelected(true);
  list->item(4)->setSelected(true);
  // Ticking item 4 passes its state on to item 2, which is also selected. Item 0 was ticked by the
  // loaded period, hence "0,2,4" below.
  list->item(4)->setCheckState(Qt::Checked);
  EXPECT_EQ(Qt::Checked, list->item(2)->checkState()) << "a selected item follows";
  EXPECT_EQ(Qt::Unchecked, list->item(3)->checkState()) << "an unselected one does not";
  EXPECT_EQ("08:00:00 17:00:00 1 0 0,2,4", Accept(dialog).period);

  CTimePeriodDialog again("08:00:00 17:00:00 1,2 0 0");
  Ui::TimePeriodDialog& f = again.Form();
  f.monthDayInvert->click();
  f.weekDayUncheckAll->click();
  f.monthCheckAll->click();
  EXPECT_EQ(tesselui::CStdCheckButton::kInvert, f.monthDayInvert->GetType());
  std::string days;
  // Inverting the loaded days 1 and 2 leaves 3 to 31. No week day remains ticked, so the expected
  // period ends in a space.
  for (int day = 3; day <= 31; ++day) days += (days.empty() ? "" : ",") + std::to_string(day);
  EXPECT_EQ("08:00:00 17:00:00 " + days + " " + kAllMonths + " ", Accept(again).period);
}

// The page with the time-period dialog answered by the test.
class Page : public CSetScheduleDialog {
 public:
  using CSetScheduleDialog::CSetScheduleDialog;
  QString answer;  // empty: cancelled

 protected:
  // Stands in for the modal dialog: false leaves the period untouched, true hands the answer back
  // through the reference.
  bool EditPeriod(QString& period) override {
    if (answer.isEmpty()) return false;
    period = answer;
    return true;
  }
};

class SchedulePage : public ::testing::Test {
 protected:
  void SetUp() override {
    manager.SetPassiveMode(true);
    // The fixture finds the check by the id of the new item and keeps a plain pointer, which it
    // does not delete.
    check = manager.GetProto(manager.NewItem(kRootGroupId, otPing));
    check->put_Address4120("gw");
  }
  std::vector<std::string> Times(Page& page) {
    std::vector<std::string> times;
    for (int row = 0; row < page.Rows().rowCount(); ++row) {
      times.push_back(page.Rows().item(row, 0)->text().toStdString());
    }
    return times;
  }

  GlobalManager manager;
  IProtoItem* check = nullptr;
  QWidget window;
};

TEST_F(SchedulePage, StoredSchedulesAndWhatOkStores) {
  struct Case {
    const char* periods;
    int32_t state;
    std::vector<std::string> times;
    int shownState;
    const char* storedPeriods;
    int32_t storedState;
  };
  // Blank lines and outer spaces go, but the times stay as written: "8:0" is not padded to
  // "08:00:00". State 7 matches no entry, so the combo shows -1 and OK must still store 7 rather
  // than -1. A line with one word shows that word as its start and nothing as its end.
  const Case cases[] = {
      {"08:00:00 17:00:00 * 0-11 0-4", 1, {"08:00:00 - 17:00:00"}, 1, "08:00:00 17:00:00 * 0-11 0-4", 1},
      {"  8:0 9:0 1 0 0 \n\n 10:0:0 11:0:0 * * *\n",
       0,
       {"8:0 - 9:0", "10:0:0 - 11:0:0"},
       0,
       "8:0 9:0 1 0 0\n10:0:0 11:0:0 * * *",
       0},
      {"", 7, {}, -1, "", 7},  // a state of no entry stays
      {"garbage", -1, {"garbage - "}, -1, "garbage", -1},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.periods);
    check->put_SchPeriods4370(c.periods);
    check->put_SchState4371(c.state);
    Page page(check);
    // Attached before Create, so filling the rows is checked as well; a broken model aborts the
    // run.
    QAbstractItemModelTester tester(&page.Rows(), QAbstractItemModelTester::FailureReportingMode::Fatal);
    ASSERT_TRUE(page.Create(&window));
    EXPECT_EQ(c.times, Times(page));
    EXPECT_EQ(c.shownState, page.Control(1103)->property("currentIndex").toInt());
    EXPECT_EQ(!c.times.empty(), page.Control(1013)->isEnabled()) << "the first row is selected";
    page.OnOk();
    page.WriteBack();
    EXPECT_EQ(c.storedPeriods, check->get_SchPeriods4370());
    EXPECT_EQ(c.storedState, check->get_SchState4371());
  }
}

TEST_F(SchedulePage, EditingReachesTheCheckOnlyWithTheWholeDialog) {
  check->put_SchPeriods4370("08:00:00 17:00:00 * * *\n09:00:00 10:00:00 1 0 0");
  check->put_SchState4371(0);
  // The refusing pass has to come first: it leaves the stored schedule as it was, so the second
  // pass starts from the same two periods.
  for (bool refuse : {true, false}) {
    SCOPED_TRACE(refuse ? "another page refuses" : "every page agrees");
    kv::MessageBoxScript boxes;
    DialogArray array;
    auto* page = new Page(check);
    ASSERT_TRUE(array.Add("Scheduler", DialogArray::Page(page), 4));
    struct Refusing : ExDialog {
      Refusing() : ExDialog(nullptr) {}
      // Throwing from OnOk is how a page stops the commit of the whole array.
      void OnOk() override { throw std_error::InternalError("Failed"); }
    };
    if (refuse) {
      ASSERT_TRUE(array.Add("Security", DialogArray::Page(new Refusing), 5));
    }
    ASSERT_TRUE(array.Create(&window));

    // The rows go from 08, 09 to 08, 09, 12 after the add, then 06, 09, 12 after the edit, and 06,
    // 12 once the removal is confirmed. The count of 3 below also shows that the cancelled add
    // left no row.
    page->answer = "";  // the dialog cancelled: nothing
    page->OnButtonAdd();
    page->answer = "12:00:00 13:00:00 2 1 1";
    page->OnButtonAdd();
    page->SelectRows({0});
    page->answer = "06:00:00 07:00:00 3 2 2";
    page->OnButtonEdit();
    page->SelectRows({1});
    boxes.Answer(kv::kIdNo);
    page->OnButtonRemove();
    EXPECT_EQ(3, page->Rows().rowCount()) << "No removes nothing";
    boxes.Answer(kv::kIdYes);
    page->OnButtonRemove();
    ASSERT_EQ(2u, boxes.Shown().size());
    EXPECT_EQ("Do You really want to remove selected items ?", boxes.Shown()[1].text.toStdString());
    EXPECT_EQ("Selected Items Removal Confirmation", boxes.Shown()[1].caption.toStdString());
    page->Control(1103)->setProperty("currentIndex", 1);
    // Meanwhile another part of the program changes the check.
    check->put_Address4120("gw2");

    if (refuse) {
      EXPECT_THROW(array.OnOk(), std_error::InternalError);
      EXPECT_EQ("08:00:00 17:00:00 * * *\n09:00:00 10:00:00 1 0 0", check->get_SchPeriods4370());
      EXPECT_EQ(0, check->get_SchState4371());
    } else {
      array.OnOk();
      EXPECT_EQ("06:00:00 07:00:00 3 2 2\n12:00:00 13:00:00 2 1 1", check->get_SchPeriods4370());
      EXPECT_EQ(1, check->get_SchState4371());
    }
    EXPECT_EQ("gw2", check->get_Address4120()) << "the page writes only the schedule";
  }
}

}  // namespace scheduler_page_test
