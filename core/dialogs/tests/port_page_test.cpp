// The TCP port check's Settings page.
#include "core/dialogs/check_pages/port/port_proto_dialog.h"

#include "core/dialogs/tests/settings_page_fixture.h"
#include "core/model/check_data.h"
#include "ui_port_proto_dialog.h"

namespace settings_page_test {

using PortPage = SettingsPageTest;

TEST_F(PortPage, ListsTheWellKnownPortsAndShowsTheStoredOne) {
  _data::PortData target;
  target.put_Port4141(443);
  auto& ui = Make<CPortProtoDialog>(otPort, target).Form();
  QStringList entries;
  for (int i = 0; i < ui.portCombo->count(); ++i) entries << ui.portCombo->itemText(i);
  EXPECT_EQ(QStringList({"Echo (7)", "FTP (21)", "Telnet (23)", "SMTP (25)", "DNS-TCP (53)", "Gopher (70)", "HTTP (80)",
                         "POP3 (110)", "NNTP (119)", "IMAP4 (143)", "LDAP (389)", "HTTPS (443)", "WINS (1512)"}),
            entries);
  // Counted from 0 in the list above, entry 11 is "HTTPS (443)".
  EXPECT_EQ(11, ui.portCombo->currentIndex());

  _data::PortData other;
  other.put_Port4141(8080);
  auto& typed = Make<CPortProtoDialog>(otPort, other).Form();
  // Port 8080 is not in the list, so no entry is current and the number stands alone as the
  // combo's text.
  EXPECT_EQ(-1, typed.portCombo->currentIndex());
  EXPECT_EQ("8080", typed.portCombo->currentText());
}

// A typed number that the list knows is stored under the list's name, even with spaces around it:
// " 1512 " becomes 1512 and "WINS (1512)". One it doesn't know gets its own digits as the name, as
// 8080 does. The accepted range is tried at both ends, 1 and 65535, and just outside them.
TEST_F(PortPage, PortsAreStoredWithTheirNamesOrRefused) {
  const QString invalid = "TCP port number is invalid";
  struct Case {
    const char* typed;  // null: the entry below is picked from the list
    int entry;
    QString refusal;  // empty: stored
    int port;
    const char* name;
  } cases[] = {
      {nullptr, 3, {}, 25, "SMTP (25)"},
      {"8080", -1, {}, 8080, "8080"},
      {"25", -1, {}, 25, "SMTP (25)"},
      {" 1512 ", -1, {}, 1512, "WINS (1512)"},
      {"1", -1, {}, 1, "1"},
      {"65534", -1, {}, 65534, "65534"},
      {"65535", -1, {}, 65535, "65535"},
      // The port's own limits, as every port field has them.
      {"65536", -1, invalid, 0, nullptr},
      {"70000", -1, invalid, 0, nullptr},
      {"-5", -1, invalid, 0, nullptr},
      {"0", -1, invalid, 0, nullptr},
      {"abc", -1, invalid, 0, nullptr},
      {"", -1, invalid, 0, nullptr},
      {"0x50", -1, invalid, 0, nullptr},
  };
  for (const Case& c : cases) {
    _data::PortData target;
    // No accepted case ends in port 80, so a page that stored nothing would fail the checks below.
    target.put_Port4141(80);
    target.put_PortName4141("HTTP (80)");
    // The copy is taken before the page exists, so the comparison after a refusal also catches a
    // change made while the page was being built or typed in.
    const _data::PortData before = target;
    auto& ui = Make<CPortProtoDialog>(otPort, target).Form();
    if (c.typed == nullptr) {
      ui.portCombo->setCurrentIndex(c.entry);
    } else {
      Retype(ui.portCombo, c.typed);
    }
    // A std::string can't be made from a null pointer, so a picked entry gets a label of its own.
    const std::string what = c.typed != nullptr ? c.typed : "entry";
    EXPECT_EQ(c.refusal, Ok()) << what;
    if (!c.refusal.isEmpty()) {
      EXPECT_TRUE(target.IsEqual(before, {})) << what << ": a refusal stores nothing";
      // Refused rows carry port 0 and a null name only as fillers, so they must not reach the
      // comparisons below.
      continue;
    }
    EXPECT_EQ(c.port, target.get_Port4141()) << what;
    EXPECT_EQ(c.name, target.get_PortName4141()) << what;
  }
}

}  // namespace settings_page_test
