// The Write to NT EventLog alert's page: a record chosen in the log becomes
// the model of the record the alert writes.
#include <QPlainTextEdit>

#include "core/dialogs/alert_pages/event_log/event_log_alert_dialog.h"
#include "core/dialogs/tests/alert_page_fixture.h"
#include "platform/eventlog/event_log.h"
#include "ui_event_log_alert_dialog.h"

namespace event_log_alert_page_test {

class EventLogAlertPage : public alert_page_test::AlertPageTest {};

TEST_F(EventLogAlertPage, AChosenRecordGivesSourceTextTypeAndIdentifier) {
  struct Case {
    uint16_t recordType;
    int32_t storedType;  // "Success", "Error", "Warning", "Information"
  };
  // Six record types fall onto four stored ones: the alert has no audit types, so an audit success
  // is stored as Success (0) and an audit failure as Error (1).
  const Case cases[] = {
      {eventlog::EVENTLOG_SUCCESS, 0},       {eventlog::EVENTLOG_ERROR_TYPE, 1},
      {eventlog::EVENTLOG_WARNING_TYPE, 2},  {eventlog::EVENTLOG_INFORMATION_TYPE, 3},
      {eventlog::EVENTLOG_AUDIT_SUCCESS, 0}, {eventlog::EVENTLOG_AUDIT_FAILURE, 1},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.recordType);
    std::unique_ptr<IAlertItem> alert = NewAlert(atEventLog);
    // Set before the page is built, to show later that taking a record replaces the source, text,
    // type and identifier but not the machine.
    alert->SetString(_data::IDP_EVA_COMPUTER_NAME, "db1");
    auto& page = MakeAlertPage<CEventLogAlertDialog>(atEventLog, *alert);
    tesselui::EventLogChoice record;
    record.log = "Application";
    record.source = "sshd";
    // The tags and the line break must arrive unchanged in the stored message, which a field that
    // interpreted markup would not give back.
    record.description = "Accepted <b>publickey</b>\nfor backup";
    // 0xC0001234 & 0xFFFF is 0x1234, or 4660, and that is the identifier the alert stores.
    record.eventId = 0xC0001234;  // the log shows the low 16 bits
    record.type = c.recordType;
    page.TakeRecord(record);
    // The alert is read only after the page has agreed, since TakeRecord itself fills just the
    // page.
    ASSERT_EQ("", Ok());
    EXPECT_EQ("sshd", alert->GetString(_data::IDP_EVA_EVENT_SOURCE));
    EXPECT_EQ("Accepted <b>publickey</b>\nfor backup", alert->GetString(_data::IDP_EVA_MESSAGE)) << "taken as text";
    EXPECT_EQ(0x1234, alert->GetLong(_data::IDP_EVA_EVENT_ID));
    EXPECT_EQ(c.storedType, alert->GetLong(_data::IDP_EVA_EVENT_TYPE));
    EXPECT_EQ("db1", alert->GetString(_data::IDP_EVA_COMPUTER_NAME)) << "the machine stays";
  }
}

}  // namespace event_log_alert_page_test
