// The Write to SysLog alert's page: the facility and level lists against
// stored values, those outside the lists included.
#include <QComboBox>

#include "core/dialogs/alert_pages/syslog/syslog_alert_dialog.h"
#include "core/dialogs/tests/alert_page_fixture.h"
#include "core/net/syslog_sender.h"
#include "ui_syslog_alert_dialog.h"

namespace syslog_alert_page_test {

class SyslogAlertPage : public alert_page_test::AlertPageTest {
 protected:
  // Gives the alert a server, so that each OK in the test is expected to accept the page.
  SyslogAlertPage() { alert_->SetString(_data::IDP_SYSLOG_SERVER, "logs.example.org"); }
  std::unique_ptr<IAlertItem> alert_ = NewAlert(atSyslog);
};

// Opens the page on one stored value after another, and checks what the lists show, what OK stores
// and that both mean the same to the sender.
TEST_F(SyslogAlertPage, EveryListShowsAnEntryAndOkStoresOneThatSendsTheSame) {
  // A new alert: its levels come from the options, 10 unless set there.
  {
    auto& page = MakeAlertPage<CSyslogAlertDialog>(atSyslog, *alert_);
    // Guards the test's own premise: 10 has to lie outside the level list, or the checks below
    // would not show the fallback. As a facility 10 is a proper entry, Local0, and so OK keeps it,
    // while both levels turn from 10 into 5.
    ASSERT_EQ(10, alert_->GetLong(_data::IDP_SYSLOG_DOWN_LEVEL)) << "the fixture lost its out-of-range default";
    EXPECT_EQ("Notice", page.Form().downLevelCombo->currentText());
    EXPECT_EQ("Notice", page.Form().upLevelCombo->currentText());
    EXPECT_EQ("Local0", page.Form().downFacilityCombo->currentText());
    ASSERT_EQ("", Ok().toStdString());
    EXPECT_EQ(5, alert_->GetLong(_data::IDP_SYSLOG_DOWN_LEVEL));
    EXPECT_EQ(5, alert_->GetLong(_data::IDP_SYSLOG_UP_LEVEL));
    EXPECT_EQ(10, alert_->GetLong(_data::IDP_SYSLOG_DOWN_FACILITY));
  }

  struct Case {
    // Goes into all four properties, so one row tests the level and the facility lists at once.
    int32_t stored;
    const char* level;  // what the level lists show
    int32_t levelKept;  // what OK stores
    const char* facility;
    int32_t facilityKept;
  };
  // The rows sit at the ends of the lists. Levels run from 0 to 7, so 8 already shows Notice and
  // is stored as 5, while as a facility it is still UUCP. Facilities run to 17, so 18 shows User
  // and is stored as 1. -1 and the largest int32_t go the same way as 18.
  const Case cases[] = {
      {0, "Emergency", 0, "Kernel", 0},     {7, "Debug", 7, "News", 7},   {8, "Notice", 5, "UUCP", 8},
      {17, "Notice", 5, "Local7", 17},      {18, "Notice", 5, "User", 1}, {-1, "Notice", 5, "User", 1},
      {2147483647, "Notice", 5, "User", 1},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(testing::Message() << "stored " << c.stored);
    // The alert is shared by the rows and the last OK has written to it, so all four properties
    // are set again before the next page is made.
    for (uint32_t id : {_data::IDP_SYSLOG_DOWN_LEVEL, _data::IDP_SYSLOG_UP_LEVEL, _data::IDP_SYSLOG_DOWN_FACILITY,
                        _data::IDP_SYSLOG_UP_FACILITY}) {
      alert_->SetLong(id, c.stored);
    }
    auto& page = MakeAlertPage<CSyslogAlertDialog>(atSyslog, *alert_);
    auto& form = page.Form();
    EXPECT_EQ(c.level, form.downLevelCombo->currentText());
    EXPECT_EQ(c.level, form.upLevelCombo->currentText());
    EXPECT_EQ(c.facility, form.downFacilityCombo->currentText());
    EXPECT_EQ(c.facility, form.upFacilityCombo->currentText());
    ASSERT_EQ("", Ok().toStdString());
    EXPECT_EQ(c.levelKept, alert_->GetLong(_data::IDP_SYSLOG_DOWN_LEVEL));
    EXPECT_EQ(c.levelKept, alert_->GetLong(_data::IDP_SYSLOG_UP_LEVEL));
    EXPECT_EQ(c.facilityKept, alert_->GetLong(_data::IDP_SYSLOG_DOWN_FACILITY));
    EXPECT_EQ(c.facilityKept, alert_->GetLong(_data::IDP_SYSLOG_UP_FACILITY));
    // The alert sends what it sent before the page was opened.
    EXPECT_EQ(SyslogSender::SeverityOfListEntry(c.stored), SyslogSender::SeverityOfListEntry(c.levelKept));
    // For a stored 18 this compares the entries 18 and 1: the stored number may change, but the
    // facility sent may not.
    EXPECT_EQ(SyslogSender::FacilityOfListEntry(c.stored), SyslogSender::FacilityOfListEntry(c.facilityKept));
  }
}

}  // namespace syslog_alert_page_test
