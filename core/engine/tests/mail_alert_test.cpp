// The mail alert against a real mail server (aiosmtpd, started by the test):
// what its settings become on the wire, with the check's values put in.
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <map>
#include <sstream>

#include "core/model/alert_types.h"
#include "core/model/configurator.h"
#include "core/model/global_manager.h"
#include "core/model/global_variables.h"
#include "core/model/proto_item.h"
#include "core/model/tests/item_test_support.h"
#include "tests/support/peers/proto_peers.h"
#include "tests/support/temporary_hives.h"

using peers_test::PeerProcess;
using peers_test::ReadFile;
using ::testing::ElementsAre;
using ::testing::HasSubstr;

namespace {

// The server is started with this user name, while NewAlert leaves the alert's user empty, so a
// test logs in only when it sets the name itself.
constexpr const char* kUser = "mailer";
// The server checks it as written: a "%" in it is no variable.
constexpr const char* kPassword = "pa%USER%ss";

// One delivered message as the server kept it.
struct Delivered {
  // Filled by Message from the ".env" file: a repeated key appends to its list in file order,
  // which is what lets a test check the order of the recipients. Reading a missing key with []
  // gives an empty list.
  std::map<std::string, std::vector<std::string>> envelope;  // "rcpt" -> addresses, "auth" -> ...
  // One entry per physical line, without its carriage return; a folded header would stay split
  // over several entries.
  std::vector<std::string> headerLines;
  std::string body;

  // rfind with position 0 can match only at the start of the line, so "Subject" finds "Subject:
  // alert" and gives "alert". The match is case-sensitive. All matches are returned, so a header
  // sent twice shows up as two values.
  std::vector<std::string> Header(const std::string& name) const {
    std::vector<std::string> values;
    for (const std::string& line : headerLines) {
      if (line.rfind(name + ": ", 0) == 0) values.push_back(line.substr(name.size() + 2));
    }
    return values;
  }
};

TEST(MailAlertTexts, SemicolonListsDropEmptyPiecesAndKeepBlanks) {
  using V = std::vector<std::string>;
  EXPECT_EQ(SendMailAlert::SplitSemicolonList(""), V{});
  EXPECT_EQ(SendMailAlert::SplitSemicolonList(";;"), V{});
  EXPECT_EQ(SendMailAlert::SplitSemicolonList("a@x;;b@y;"), (V{"a@x", "b@y"}));
  // Only empty pieces are dropped: the blank after the semicolon stays part of the second address.
  EXPECT_EQ(SendMailAlert::SplitSemicolonList("a@x; b@y"), (V{"a@x", " b@y"}));
  // A CR LF pair counts as one break and becomes one blank; a lone CR or LF becomes one as well,
  // even at the end of the text.
  EXPECT_EQ(SendMailAlert::OneLine("down\r\nBcc: x@y\rz\n"), "down Bcc: x@y z ");
}

// SetUp starts the mail server on the spool folder and makes one ping check, whose address is what
// %Address% stands for. NewAlert hangs a mail alert pointed at that server on the check, and after
// Run a test reads the delivered mail back with Message.
class MailAlert : public ::testing::Test {
 protected:
  void SetUp() override {
    // The skip returns from SetUp, so no server or check exists then, and the test's body is not
    // run either.
    if (!peers_test::HavePython("aiosmtpd")) GTEST_SKIP() << "python3-aiosmtpd is not installed";
    peer_ = std::make_unique<PeerProcess>(
        std::vector<std::string>{peers_test::kPython, peers_test::PeerDir() + "/smtp_peer.py", spool_.Path(), "--user",
                                 kUser, "--password", kPassword});
    PROTO_REQUIRE_PEER(*peer_);
    manager_.SetPassiveMode(true);
    check_ = manager_.GetProto(manager_.NewItem(kRootGroupId, otPing));
    check_->put_Address4120("db1.example");
  }
  // The variables are global and outlive the fixture; a value left behind would be expanded in
  // later tests of the same process.
  void TearDown() override { g_variables.RemoveKey("SITE"); }

  stdl::aptr<IAlertItem> NewAlert(const std::string& to) {
    stdl::aptr<IAlertItem> alert = check_->GetAlerts().Add(atSendMail);
    alert->SetString(_data::IDP_MAIL_SMTP_SERVER, "127.0.0.1");
    // The port is known only once the server runs, so it is asked for here.
    alert->SetLong(_data::IDP_MAIL_SMTP_PORT, peer_->Port());
    alert->SetLong(_data::IDP_MAIL_SMTP_TIMEOUT, 30);
    alert->SetString(_data::IDP_MAIL_FROM, "monitor@corvane.test");
    alert->SetString(_data::IDP_MAIL_TO, to);
    alert->SetString(_data::IDP_MAIL_SUBJECT, "alert");
    alert->SetString(_data::IDP_MAIL_SMTP_USER, "");
    return alert;
  }

  // The n-th message the server received (1 is the first).
  Delivered Message(int n) {
    Delivered mail;
    std::string env, raw;
    // A missing message is reported but does not end the test: ASSERT cannot be used in a function
    // that returns a value. The caller then gets an empty mail.
    EXPECT_TRUE(ReadFile(spool_ / (std::to_string(n) + ".env"), &env)) << "no message " << n;
    EXPECT_TRUE(ReadFile(spool_ / (std::to_string(n) + ".eml"), &raw));
    std::istringstream lines(env);
    std::string line;
    while (std::getline(lines, line)) {
      const size_t blank = line.find(' ');
      // "rcpt a@x" adds "a@x" under "rcpt"; a line without a blank becomes a key with an empty
      // value.
      mail.envelope[line.substr(0, blank)].push_back(blank == std::string::npos ? "" : line.substr(blank + 1));
    }
    // The first empty line parts the headers from the body. Without one, the whole text is taken
    // as headers and the body stays empty.
    const size_t end = raw.find("\r\n\r\n");
    std::istringstream head(raw.substr(0, end));
    while (std::getline(head, line)) {
      // getline cuts at the line feed only, so the carriage return of each CR LF is still there.
      if (!line.empty() && line.back() == '\r') line.pop_back();
      mail.headerLines.push_back(line);
    }
    mail.body = end == std::string::npos ? "" : raw.substr(end + 4);
    return mail;
  }

  // Members are destroyed in reverse order: manager_ goes before the hives, and peer_ before the
  // spool folder it was given.
  support_test::TemporaryHives hives_;
  peers_test::TempDir spool_;
  std::unique_ptr<PeerProcess> peer_;
  GlobalManager manager_;
  IProtoItem* check_ = nullptr;
};

TEST_F(MailAlert, SendsTheExpandedMailToEveryListInSettingOrder) {
  g_variables.SetValue("SITE", "Riverside");
  stdl::aptr<IAlertItem> alert = NewAlert("first@corvane.test;;second@corvane.test;");
  alert->SetString(_data::IDP_MAIL_CC, "cc@corvane.test");
  alert->SetString(_data::IDP_MAIL_BCC, "hidden@corvane.test");
  alert->SetString(_data::IDP_MAIL_SUBJECT, "%SITE%: %Address% is down");
  // In SMTP a line holding only "." ends the mail, so the sender has to double such a dot for the
  // body to arrive whole.
  alert->SetString(_data::IDP_MAIL_BODY, "Last error: %Last Error%\n.\nend");
  check_->put_LastError4125("Request timed out");

  alert->Run();

  Delivered mail = Message(1);
  EXPECT_THAT(mail.envelope["from"], ElementsAre("monitor@corvane.test"));
  // The empty pieces of the To list give no recipient; To comes first, then Cc, then Bcc.
  EXPECT_THAT(mail.envelope["rcpt"],
              ElementsAre("first@corvane.test", "second@corvane.test", "cc@corvane.test", "hidden@corvane.test"));
  EXPECT_THAT(mail.Header("To"), ElementsAre("<first@corvane.test>, <second@corvane.test>"));
  EXPECT_THAT(mail.Header("Subject"), ElementsAre("Riverside: db1.example is down"));
  // The hidden recipient may stand in the envelope only; a header would show the address to
  // everyone.
  EXPECT_TRUE(mail.Header("Bcc").empty());
  // The body's lone "." is the body's, not the end of the mail.
  EXPECT_EQ(mail.body, "Last error: Request timed out\r\n.\r\nend\r\n");
  EXPECT_THAT(mail.envelope["auth"], ElementsAre("-"));
  // The settings themselves keep their names.
  EXPECT_EQ(alert->GetString(_data::IDP_MAIL_SUBJECT), "%SITE%: %Address% is down");
  EXPECT_EQ(alert->GetInfo(), "first@corvane.test;;second@corvane.test;");
}

TEST_F(MailAlert, AuthenticatesOnlyWithAUserAndWithThePasswordAsStored) {
  stdl::aptr<IAlertItem> alert = NewAlert("ops@corvane.test");
  alert->SetString(_data::IDP_MAIL_SMTP_PASS, kPassword);
  alert->Run();  // no user: no AUTH, though the server offers it
  alert->SetString(_data::IDP_MAIL_SMTP_USER, kUser);
  alert->Run();

  EXPECT_THAT(Message(1).envelope["auth"], ElementsAre("-"));
  ASSERT_EQ(Message(2).envelope["auth"].size(), 1u);
  EXPECT_THAT(Message(2).envelope["auth"][0], HasSubstr(kUser));
}

TEST_F(MailAlert, ALineBreakInACheckValueStaysInsideTheSubject) {
  stdl::aptr<IAlertItem> alert = NewAlert("ops@corvane.test");
  alert->SetString(_data::IDP_MAIL_SUBJECT, "Failed: %Last Error%");
  // Put into the Subject as it is, this value would end the header after "two" and begin a Bcc
  // header of its own.
  check_->put_LastError4125("two\r\nBcc: thief@corvane.test");

  alert->Run();

  Delivered mail = Message(1);
  EXPECT_THAT(mail.Header("Subject"), ElementsAre("Failed: two Bcc: thief@corvane.test"));
  EXPECT_TRUE(mail.Header("Bcc").empty());
  EXPECT_THAT(mail.envelope["rcpt"], ElementsAre("ops@corvane.test"));
}

TEST_F(MailAlert, TheSessionIsTracedWhenTheSettingsSaySo) {
  // The settings are shared beyond this test, so the trace is switched off again after the run.
  cfg::Configurator& settings = cfg::GetCfgr("Application");
  settings.SetLogFileDir(hives_.Dir());
  settings.SetSMTPTrace(true);
  NewAlert("ops@corvane.test")->Run();
  settings.SetSMTPTrace(false);

  std::string trace;
  ASSERT_TRUE(ReadFile(hives_.Dir() + "/smtp.log", &trace));
  EXPECT_THAT(trace, HasSubstr("RCPT TO:<ops@corvane.test>"));
  EXPECT_THAT(trace, HasSubstr("Subject: alert"));
}

TEST_F(MailAlert, AFailedSessionIsLoggedUnderTheAlertsCaption) {
  peers_test::FakeServer refusing("554 5.3.2 not today\r\n", nullptr);
  stdl::aptr<IAlertItem> alert = NewAlert("ops@corvane.test");
  alert->SetLong(_data::IDP_MAIL_SMTP_PORT, refusing.Port());
  // Fire_Failed is to run the alert, so it has to be active for failures; the other tests call Run
  // directly and need no such setting.
  alert->put_ActivateOnFailIDP_ALERT_ONFAIL(true);
  item_test::LogCollector log;

  // The refused session must end in the log here: an exception coming out of this call would fail
  // the test.
  check_->GetAlerts().Fire_Failed(true);

  ASSERT_EQ(log.Messages().size(), 1u);
  EXPECT_THAT(log.Messages()[0], HasSubstr("A|Send mail [ops@corvane.test]|"));
  EXPECT_THAT(log.Messages()[0], HasSubstr("not today"));
}

}  // namespace
