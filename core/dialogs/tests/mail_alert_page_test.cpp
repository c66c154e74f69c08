// The Send mail alert's page: which addresses OK takes, asks about or
// refuses, and where it puts the focus when it refuses.
#include <QApplication>
#include <QTest>

#include "core/dialogs/alert_pages/mail/send_mail_alert_dialog.h"
#include "core/dialogs/tests/alert_page_fixture.h"
#include "core/model/global_variables.h"
#include "ui_send_mail_alert_dialog.h"

namespace mail_alert_page_test {

// Takes a single address: a semicolon is refused even at the end, so a list has to be split before
// its parts are tested.
TEST(MailAddress, ReadsAsOneAddress) {
  const std::pair<const char*, bool> cases[] = {
      {"ops@example.org", true},
      {"  ops@example.org\t", true},  // blanks around it are ignored
      {"first.last@mail.example.co.uk", true},
      {"ops@example.", false},
      {"ops@.org", false},
      {"@example.org", false},
      {"ops@localhost", false},  // no full stop after the domain
      {"ops@example..org", false},
      {"", false},
      {"   ", false},
      {"ops team@example.org", false},  // a blank inside
      {"ops@exam ple.org", false},
      {"ops:x@example.org", false},
      {"\"ops\"@example.org", false},
      {"ops@example.org;", false},
      {"<ops@example.org>", true},  // angle brackets are not refused
      {"a,b@example.org", false},
      {"ops@[10.0.0.1]", false},
  };
  for (const auto& [text, valid] : cases) EXPECT_EQ(valid, tesselui::IsMailAddress(text)) << "'" << text << "'";
}

class MailAlertPage : public alert_page_test::AlertPageTest {
 protected:
  // alert_ is made by its member initializer before this body runs. Its addresses are valid, so a
  // test changes only what it is about.
  MailAlertPage() {
    alert_->SetString(_data::IDP_MAIL_FROM, "monitor@example.org");
    alert_->SetString(_data::IDP_MAIL_TO, "ops@example.org");
    alert_->SetString(_data::IDP_MAIL_SMTP_SERVER, "smtp.example.org");
    alert_->SetString(_data::IDP_MAIL_SUBJECT, "%Address% is down");
  }
  // The variables are global and outlive the test. Removing the key here also covers a test that
  // an ASSERT ended early.
  ~MailAlertPage() override { g_variables.RemoveKey("ONCALL"); }

  std::unique_ptr<IAlertItem> alert_ = NewAlert(atSendMail);
};

TEST_F(MailAlertPage, AddressesTakenAskedAboutOrRefused) {
  // Shown in a box with the caption "Error", unlike the questions, whose caption is "Warning".
  const QString kTwoSenders = "Field 'from' must contain only one E-Mail address";
  // The properties' own rule comes first.
  const QString kEmpty = "String value is not allowed to be empty!";
  struct Case {
    const char* name;
    const char* from;
    const char* to;
    const char* cc;
    std::vector<int> answers;    // of the questions, in order
    std::vector<QString> asked;  // the addresses asked about
    QString refusal;             // empty: accepted
    const char* focus;           // the field given the focus on a refusal
  };
  const Case cases[] = {
      {"plain", "monitor@example.org", "ops@example.org;dba@example.org", "", {}, {}, "", nullptr},
      {"two senders",
       "monitor@example.org;backup@example.org",
       "ops@example.org",
       "",
       {},
       {},
       kTwoSenders,
       "fromCombo"},
      {"senders from a variable", "%ONCALL%", "ops@example.org", "", {}, {}, kTwoSenders, "fromCombo"},
      {"no sender", "", "ops@example.org", "", {}, {}, kEmpty, "fromCombo"},
      {"a sender not an address, gone on with",
       "monitor",
       "ops@example.org",
       "",
       {kv::kIdYes},
       {"monitor"},
       "",
       nullptr},
      {"no domain, gone on with",
       "monitor@example.org",
       "ops@localhost",
       "",
       {kv::kIdYes},
       {"ops@localhost"},
       "",
       nullptr},
      {"no domain, not gone on with",
       "monitor@example.org",
       "ops@localhost",
       "",
       {kv::kIdNo},
       {"ops@localhost"},
       check_page_test::kRefusedSilently,
       "toCombo"},
      {"a trailing semicolon",
       "monitor@example.org",
       "ops@example.org;",
       "",
       {kv::kIdNo},
       {""},
       check_page_test::kRefusedSilently,
       "toCombo"},
      {"no recipient", "monitor@example.org", "  ", "", {}, {}, check_page_test::kRefusedSilently, "toCombo"},
      {"a copy with a colon",
       "monitor@example.org",
       "ops@example.org",
       "boss:x@example.org",
       {kv::kIdNo},
       {"boss:x@example.org"},
       check_page_test::kRefusedSilently,
       "ccCombo"},
  };
  // Has to be set before OK: %ONCALL% expands to two addresses, which makes it two senders
  // although the field holds no semicolon.
  g_variables.SetValue("ONCALL", "ann@example.org;bob@example.org");
  window_.show();
  // focusWidget gives null unless one of the application's windows is active, and the focus checks
  // below need it.
  QApplication::setActiveWindow(&window_);
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    // One alert serves all the cases, so each case sets all three fields, or the values of the
    // case before would remain.
    alert_->SetString(_data::IDP_MAIL_FROM, c.from);
    alert_->SetString(_data::IDP_MAIL_TO, c.to);
    alert_->SetString(_data::IDP_MAIL_CC, c.cc);
    auto& page = MakeAlertPage<CSendMailAlertDialog>(atSendMail, *alert_);
    // No case expects the focus here, so finding it on the named field shows that the refusal
    // moved it.
    page.Form().subjectCombo->setFocus();
    // boxes_ keeps the boxes of earlier cases; those of this case start at this index.
    const size_t before = boxes_.Shown().size();
    // Queued before OK, which asks its questions while it runs.
    for (int answer : c.answers) boxes_.Answer(answer);
    const QString refusal = Ok();
    std::vector<QString> asked;
    for (size_t i = before; i < boxes_.Shown().size(); ++i) {
      const kv::ShownMessageBox& box = boxes_.Shown()[i];
      // Skips boxes that are not questions, such as the error about two senders.
      if (box.caption != "Warning") continue;
      EXPECT_EQ(unsigned{kv::kMbYesNo | kv::kMbIconQuestion}, box.style);
      const QString prefix = "E-Mail address '", suffix = "' is not valid\r\nContinue anyway ?";
      ASSERT_TRUE(box.text.startsWith(prefix) && box.text.endsWith(suffix)) << box.text.toStdString();
      // Cuts out what stands between the fixed texts, so an empty address gives an empty string
      // and still counts as asked.
      asked.push_back(box.text.mid(prefix.size(), box.text.size() - prefix.size() - suffix.size()));
    }
    EXPECT_EQ(c.asked, asked);
    // An answer left over would go to a question of the next case.
    EXPECT_EQ(0u, boxes_.Pending()) << "every question scripted was asked";
    // A No ends in a refusal without a message of its own: the question is
    // the last box shown.
    const QString expected = c.refusal == check_page_test::kRefusedSilently && !c.asked.empty()
                                 ? "E-Mail address '" + c.asked.back() + "' is not valid\r\nContinue anyway ?"
                                 : c.refusal;
    EXPECT_EQ(expected, refusal);
    if (c.refusal == kTwoSenders) {
      EXPECT_EQ("Error", boxes_.Shown().back().caption);
    }
    if (c.focus != nullptr) {
      ASSERT_NE(nullptr, QApplication::focusWidget());
      // The focus may sit on a child of the combo box, such as its line edit, so the search climbs
      // through the parents. It ends in null when none of them has the expected name.
      const QWidget* focused = QApplication::focusWidget();
      while (focused != nullptr && focused->objectName() != c.focus) focused = focused->parentWidget();
      EXPECT_NE(nullptr, focused) << "focus on " << QApplication::focusWidget()->objectName().toStdString();
    }
  }
}

// A hidden copy that is no address passes OK without a question and keeps its value, unlike the
// sender, recipient and copy fields above.
TEST_F(MailAlertPage, StoredHiddenCopiesNeitherBlockOkNorChange) {
  alert_->SetString(_data::IDP_MAIL_BCC, "not an address");
  auto& page = MakeAlertPage<CSendMailAlertDialog>(atSendMail, *alert_);
  Retype(page.Form().subjectCombo, "Check %Description% failed");
  EXPECT_EQ("", Ok().toStdString());
  EXPECT_EQ("Check %Description% failed", alert_->GetString(_data::IDP_MAIL_SUBJECT));
  EXPECT_EQ("not an address", alert_->GetString(_data::IDP_MAIL_BCC));
  EXPECT_TRUE(boxes_.Shown().empty());
  // OK adds the fields' values to their histories, the recipient too, although only the subject
  // was retyped.
  EXPECT_EQ("Check %Description% failed", History("SMTP Alert Subject"));
  EXPECT_EQ("ops@example.org", History("SMTP Alert To"));
}

}  // namespace mail_alert_page_test
