// The event-log check's Settings page: values stored or refused, which
// fields each box enables, and the record chooser over a private journald
// filling the page from a record.
#include <gtest/gtest.h>
#include <unistd.h>

#include <QTableView>

#include "core/dialogs/check_options/settings_pages.h"
#include "core/dialogs/check_pages/event_log/event_log_proto_dialog.h"
#include "core/dialogs/tests/check_page_test_support.h"
#include "core/model/check_data.h"
#include "platform/eventlog/event_log.h"
#include "platform/eventlog/tests/journal_test_support.h"
#include "tests/support/wait_for.h"
#include "ui_choose_event_log_item_dialog.h"
#include "ui_event_log_proto_dialog.h"

namespace event_log_page_test {

using check_page_test::WhenShown;

class EventLogPage : public check_page_test::PageTest {
 protected:
  // Builds the page through the type's registration and replaces the one made before, so pointers
  // to an earlier page or its form are invalid after the next call.
  CEventLogProtoDialog* Make() {
    page_.reset(
        dynamic_cast<CEventLogProtoDialog*>(tesselui::MakeSettingsPage(otEventLog, {&target_, &target_}).release()));
    EXPECT_NE(nullptr, page_) << "the event-log type registers its page";
    EXPECT_TRUE(page_->Create(&window_));
    return page_.get();
  }
  EventLogProto& target_ = NewCheck<EventLogProto>(otEventLog);
  std::unique_ptr<CEventLogProtoDialog> page_;
};

TEST_F(EventLogPage, ValuesStoredOrRefused) {
  using Form = Ui::EventLogProtoDialog;
  struct Case {
    const char* name;
    std::function<void(Form&)> edit;
    std::string message;
  };
  // Clears all six type boxes, so a case can then tick exactly the ones it needs.
  const auto noTypes = [](Form& f) {
    for (QCheckBox* box :
         {f.errorCheck, f.informationCheck, f.successCheck, f.warningCheck, f.auditSuccessCheck, f.auditFailureCheck}) {
      box->setChecked(false);
    }
  };
  const auto pattern = [](int type, const char* text) {
    // Captures by value, because the returned function runs long after the parameters of this call
    // are gone.
    return [=](Form& f) {
      f.useDescriptionCheck->setChecked(true);
      f.searchTypeCombo->setCurrentIndex(type);
      f.descriptionEdit->setText(text);
    };
  };
  // The unclosed bracket in "disk (full" is an error only for search type 2, the regular
  // expression; as phrases, types 0 and 1, the same text is fine. In the same way "70x" is refused
  // only while the id box is ticked: fields that are not searched are not validated. The event id
  // has no narrower limit, so its message quotes the full 32-bit range.
  const Case cases[] = {
      {"defaults", [](Form&) {}, ""},
      {"no event type", noTypes, "At least one event type should be chosen"},
      {"only audit failure",
       [&](Form& f) {
         noTypes(f);
         f.auditFailureCheck->setChecked(true);
       },
       ""},
      {"regular expression", pattern(2, "disk (full|gone)"), ""},
      {"broken regular expression", pattern(2, "disk (full"), "Invalid regular expression"},
      {"the same text as all phrases", pattern(0, "disk (full"), ""},
      {"the same text as any phrase", pattern(1, "disk (full"), ""},
      {"description search without text", pattern(0, ""), "String value is not allowed to be empty!"},
      {"event id",
       [](Form& f) {
         f.useIdCheck->setChecked(true);
         f.idEdit->setText("7036");
       },
       ""},
      {"event id not a number",
       [](Form& f) {
         f.useIdCheck->setChecked(true);
         f.idEdit->setText("70x");
       },
       "Enter a whole number between -2147483648 and 2147483647."},
      {"event id not a number but not searched", [](Form& f) { f.idEdit->setText("70x"); }, ""},
      {"source searched but empty",
       [](Form& f) {
         f.useSourceCheck->setChecked(true);
         f.sourceCombo->setEditText("");
       },
       "String value is not allowed to be empty!"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    // A new page per case starts from the target again. The cases never write back, so the target
    // keeps its defaults throughout the loop.
    CEventLogProtoDialog* page = Make();
    c.edit(page->Form());
    EXPECT_EQ(c.message, Ok(*page));
  }

  // What a page that agreed stores.
  CEventLogProtoDialog* page = Make();
  auto& f = page->Form();
  f.logCombo->setCurrentIndex(2);
  f.useIdCheck->setChecked(true);
  // Negative ids lie within the allowed range and must survive the round trip with their sign.
  f.idEdit->setText("-5");
  f.useSourceCheck->setChecked(true);
  f.sourceCombo->setEditText("sshd");
  noTypes(f);
  f.warningCheck->setChecked(true);
  f.failConditionCombo->setCurrentIndex(1);
  ASSERT_EQ("", Ok(*page));
  page->WriteBack();
  // The log is stored by name, not by index: entry 2 of the drop-down is "System".
  EXPECT_EQ("System", target_.get_FileName4335());
  EXPECT_TRUE(target_.get_UseEventID4336());
  EXPECT_EQ(-5, target_.get_EventID4337());
  EXPECT_EQ("sshd", target_.get_EventSrc4339());
  EXPECT_EQ(0, target_.get_TypeError4345());
  EXPECT_EQ(1, target_.get_TypeWarning4347());
  EXPECT_EQ(1, target_.get_FailCondition4400());
  // The description box was never ticked on this page, and the edits made by the cases above did
  // not reach the target.
  EXPECT_FALSE(target_.get_UseEventDescription4342());
}

TEST_F(EventLogPage, EachBoxEnablesItsFields) {
  CEventLogProtoDialog* page = Make();
  auto& f = page->Form();
  const std::pair<QCheckBox*, std::vector<QWidget*>> boxes[] = {
      {f.useIdCheck, {f.idEdit}},
      {f.useCategoryCheck, {f.categoryEdit}},
      {f.useSourceCheck, {f.sourceCombo}},
      {f.useDescriptionCheck, {f.descriptionEdit, f.searchTypeCombo}},
  };
  for (const auto& [box, fields] : boxes) {
    SCOPED_TRACE(box->text().toStdString());
    // With the new target's defaults every search is off, so the fields start disabled and one
    // click on their box has to enable all of them.
    for (QWidget* field : fields) EXPECT_FALSE(field->isEnabled());
    box->click();
    for (QWidget* field : fields) EXPECT_TRUE(field->isEnabled());
  }
}

TEST_F(EventLogPage, ARecordFillsTheSearchedFieldsAndExactlyItsType) {
  struct Case {
    // A pointer to member lets the table name a check box before any form exists; it is applied to
    // the form of the current page at the end of the loop.
    uint16_t type;
    QCheckBox* Ui::EventLogProtoDialog::*box;
  };
  // The numbers are the event types of the Windows event log, where 0 is success.
  const Case cases[] = {
      {1, &Ui::EventLogProtoDialog::errorCheck},         {2, &Ui::EventLogProtoDialog::warningCheck},
      {4, &Ui::EventLogProtoDialog::informationCheck},   {8, &Ui::EventLogProtoDialog::auditSuccessCheck},
      {16, &Ui::EventLogProtoDialog::auditFailureCheck}, {0, &Ui::EventLogProtoDialog::successCheck},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.type);
    CEventLogProtoDialog* page = Make();
    auto& f = page->Form();
    // Only source and id are searched. The record also brings a category and a description, and
    // those must not reach the fields whose boxes are off.
    f.useSourceCheck->setChecked(true);
    f.useIdCheck->setChecked(true);
    page->TakeRecord({"Security", "sudo", "a text", 0x10007, 3, c.type});
    EXPECT_EQ("Security", f.logCombo->currentText());
    EXPECT_EQ("sudo", f.sourceCombo->currentText());
    // 0x10007 is 65536 + 7, or 65543. Cutting it to the low 16 bits would give 7 and the check
    // would then look for a different id.
    EXPECT_EQ("65543", f.idEdit->text()) << "the whole id, as the check compares it";
    EXPECT_EQ("0", f.categoryEdit->text()) << "category search is off";
    EXPECT_EQ("", f.descriptionEdit->text()) << "description search is off";
    // Counting the ticked boxes shows that the types ticked before were cleared, which looking at
    // the expected box alone would not.
    int ticked = 0;
    for (QCheckBox* box : f.typesGroup->findChildren<QCheckBox*>()) ticked += box->isChecked();
    EXPECT_EQ(1, ticked);
    EXPECT_TRUE((f.*c.box)->isChecked());
  }
}

// One journald for the program; each test finds its own records by source.
journal_test::PrivateJournald& Journald() {
  // Started on first use and kept until the program ends, so tests that do not need a journal do
  // not start one.
  static journal_test::PrivateJournald journald;
  return journald;
}

TEST_F(EventLogPage, BrowseTakesARecordFromTheJournal) {
  // Where the private journald cannot run, the test is skipped with the reason instead of failing.
  if (!Journald().Skipped().empty()) GTEST_SKIP() << Journald().Skipped();
  // Both variables must be set before the source is registered and the dialog opened, so that
  // writing and reading use the same private journal.
  journal_test::ScopedEnv socket(eventlog::kSocketVariable, Journald().SocketPath());
  journal_test::ScopedEnv directory(eventlog::kDirectoryVariable, Journald().Directory());
  // The process id sets this run's records apart from those of other runs.
  const std::string source = "page-test-" + std::to_string(getpid());
  void* writer = eventlog::RegisterEventSource(nullptr, source.c_str());
  ASSERT_NE(nullptr, writer);
  // The id 0x20004 has bits above the low 16, so the list's shortened id can be told from the full
  // one.
  ASSERT_TRUE(eventlog::ReportEvent(writer, eventlog::EVENTLOG_WARNING_TYPE, 12, 0x20004, {"disk almost full"}));
  eventlog::DeregisterEventSource(writer);

  // The searches are switched on in the target before the page is built, because a record fills
  // only searched fields. The text "before" shows that old contents are replaced.
  target_.put_UseEventSource4338(true);
  target_.put_EventSrc4339("before");
  target_.put_UseEventDescription4342(true);
  target_.put_EventDescription4343("before");
  target_.put_UseEventCategory4340(true);
  auto* page = InArray(std::make_unique<CEventLogProtoDialog>(&target_), "localhost");
  bool found = false;
  QStringList row;
  // The journal shows an entry a moment after it took it.
  ASSERT_TRUE(support_test::WaitFor([&] {
    // Installed anew on each attempt, since every Browse opens a new dialog.
    WhenShown<CChooseEventLogItemDialog>([&](CChooseEventLogItemDialog& dialog) {
      auto& model = dialog.Model();
      // Starts at the last row and stops at the first entry with this test's source.
      for (int r = model.rowCount() - 1; r >= 0 && !found; --r) {
        if (model.Entry(r).source != source) continue;
        found = true;
        // The cells are copied now, as the model is not available once the dialog is gone.
        for (int c = 0; c < model.columnCount(); ++c) row << model.index(r, c).data().toString();
        dialog.Form().recordList->selectRow(r);
        EXPECT_EQ("disk almost full", dialog.Form().descriptionView->toPlainText());
        dialog.accept();
        return;
      }
      // Closes the dialog without a choice when the record is not listed yet, so Browse returns
      // and WaitFor can try again.
      dialog.reject();
    });
    page->Browse();
    return found;
  }));
  // Fatal, because the lines below index into the row.
  ASSERT_EQ(6, row.size());
  EXPECT_EQ("Warning", row[0]);
  EXPECT_EQ(QString::fromStdString(source), row[3]);
  EXPECT_EQ("12", row[4]);
  // 0x20004 & 0xFFFF is 4. The list shortens the id, unlike the page, which takes it whole.
  EXPECT_EQ("4", row[5]) << "the low 16 bits of the id";
  auto& f = page->Form();
  EXPECT_EQ("Application", f.logCombo->currentText());
  EXPECT_EQ(QString::fromStdString(source), f.sourceCombo->currentText());
  EXPECT_EQ("disk almost full", f.descriptionEdit->text());
  EXPECT_EQ("12", f.categoryEdit->text());
  EXPECT_TRUE(f.warningCheck->isChecked());
  // The record's type replaces the ticked types instead of being added to them.
  EXPECT_FALSE(f.errorCheck->isChecked());
  EXPECT_TRUE(boxes_.Shown().empty());
}

TEST_F(EventLogPage, AnotherComputersLogIsAMessageAndChangesNothing) {
  auto* page = InArray(std::make_unique<CEventLogProtoDialog>(&target_), "faraway.example.org");
  page->Browse();
  ASSERT_EQ(1u, boxes_.Shown().size());
  // Only the host name is looked for, so the rest of the wording may change without breaking the
  // test.
  EXPECT_NE(-1, boxes_.Shown()[0].text.indexOf("faraway.example.org"));
  // The log field still shows its default, so the refused browse left it alone.
  EXPECT_EQ("Application", page->Form().logCombo->currentText());
}

}  // namespace event_log_page_test
