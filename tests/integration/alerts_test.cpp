// A failing check and its alerts on a real run of the engine: a port check
// against a loopback port that refuses, then accepts, with mail alerts sent
// to a real mail server (aiosmtpd) and command alerts that write what they
// saw, all logged into the application's log file.
#include <arpa/inet.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <sstream>

#include "core/engine/tests/engine_test_support.h"
#include "core/model/alert_types.h"
#include "core/model/global_variables.h"
#include "platform/logger/file_logger.h"
#include "platform/logger/logger_manager.h"
#include "tests/support/peers/proto_peers.h"

using engine_test::ActiveEngine;
using engine_test::ElapseWait;
using peers_test::PeerProcess;
using peers_test::ReadFile;
using ::testing::ElementsAre;
using ::testing::HasSubstr;

namespace {

// A loopback port that refuses connections (bound, not listening) until
// Open makes it listen; the kernel then completes connections by itself.
class SwitchablePort {
 public:
  SwitchablePort() {
    fd_ = socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    sockaddr_in a{};
    a.sin_family = AF_INET;
    a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    socklen_t n = sizeof a;
    if (bind(fd_, reinterpret_cast<sockaddr*>(&a), sizeof a) == 0 &&
        getsockname(fd_, reinterpret_cast<sockaddr*>(&a), &n) == 0)
      port_ = ntohs(a.sin_port);
  }
  ~SwitchablePort() { close(fd_); }
  uint16_t Port() const { return port_; }
  bool Open() { return listen(fd_, 16) == 0; }

 private:
  int fd_ = -1;
  uint16_t port_ = 0;
};

std::vector<std::string> Lines(const std::string& path) {
  std::string text;
  ReadFile(path, &text);
  std::vector<std::string> lines;
  std::istringstream in(text);
  for (std::string line; std::getline(in, line);) lines.push_back(line);
  return lines;
}

class Alerts : public ActiveEngine {
 protected:
  void SetUp() override {
    if (!peers_test::HavePython("aiosmtpd")) GTEST_SKIP() << "python3-aiosmtpd is not installed";
    smtp_ = std::make_unique<PeerProcess>(
        std::vector<std::string>{peers_test::kPython, peers_test::PeerDir() + "/smtp_peer.py", spool_.Path()});
    PROTO_REQUIRE_PEER(*smtp_);
    ASSERT_NE(target_.Port(), 0);

    logger_.SetBaseDir(dir_.Path());
    logger_.SetBaseFilename("corvane");
    logger_.SetRotate(0);
    logger_.Start();
    Logger::LoggerManager::GetInstance()->RegisterLogger(&logger_);
  }
  void TearDown() override {
    Logger::LoggerManager::GetInstance()->RemoveLogger(&logger_);
    logger_.Stop();
    g_variables.RemoveKey("SITE");
  }

  void AddMail(IProtoItem* check, bool onFail, bool onBackup, const std::string& subject, const std::string& body) {
    stdl::aptr<IAlertItem> mail = check->GetAlerts().Add(atSendMail);
    mail->SetString(_data::IDP_MAIL_SMTP_SERVER, "127.0.0.1");
    mail->SetLong(_data::IDP_MAIL_SMTP_PORT, smtp_->Port());
    mail->SetLong(_data::IDP_MAIL_SMTP_TIMEOUT, 30);
    mail->SetString(_data::IDP_MAIL_SMTP_USER, "");
    mail->SetString(_data::IDP_MAIL_FROM, "monitor@corvane.test");
    mail->SetString(_data::IDP_MAIL_TO, "ops@corvane.test");
    mail->SetString(_data::IDP_MAIL_SUBJECT, subject);
    mail->SetString(_data::IDP_MAIL_BODY, body);
    mail->put_ActivateOnFailIDP_ALERT_ONFAIL(onFail);
    mail->put_ActivateOnEveryFailIDP_ALERT_ONEVERYFAIL(false);
    mail->put_ActivateOnBackupIDP_ALERT_ONBACKUP(onBackup);
  }
  // A command that appends word to the "ran" file; the run waits for it, so
  // the file is whole once the check waits again.
  void AddCommand(IProtoItem* check, const std::string& word, bool onFail, bool onEvery, bool onBackup) {
    stdl::aptr<IAlertItem> command = check->GetAlerts().Add(atExecuteCommand);
    command->SetString(_data::IDP_CMD_COMMAND, "sh -c 'echo " + word + " %Address% >> \"" + (dir_ / "ran") + "\"'");
    command->SetBool(_data::IDP_CMD_BLOCKED, true);
    command->SetLong(_data::IDP_CMD_HIDE_CONSOLE, 1);
    command->put_ActivateOnFailIDP_ALERT_ONFAIL(onFail);
    command->put_ActivateOnEveryFailIDP_ALERT_ONEVERYFAIL(onEvery);
    command->put_ActivateOnBackupIDP_ALERT_ONBACKUP(onBackup);
  }

  // Lets the check's wait run out and waits until the pass it starts is over.
  void NextPass(int64_t expectedWaitMs) {
    ASSERT_EQ(ElapseWait(clock), expectedWaitMs);
    ASSERT_TRUE(clock.WaitForWaiters(1)) << "the check did not come back to wait";
  }

  std::string Subject(int n) {
    std::string mail;
    EXPECT_TRUE(ReadFile(spool_ / (std::to_string(n) + ".eml"), &mail)) << "no mail " << n;
    const size_t at = mail.find("\r\nSubject: ");
    if (at == std::string::npos) return "<none>";
    const size_t begin = at + 11;
    return mail.substr(begin, mail.find("\r\n", begin) - begin);
  }
  std::string Body(int n) {
    std::string mail;
    ReadFile(spool_ / (std::to_string(n) + ".eml"), &mail);
    const size_t end = mail.find("\r\n\r\n");
    return end == std::string::npos ? "" : mail.substr(end + 4);
  }

  peers_test::TempDir spool_;
  peers_test::TempDir dir_;
  std::unique_ptr<PeerProcess> smtp_;
  SwitchablePort target_;
  Logger::FileLogger logger_;
};

TEST_F(Alerts, AFailingCheckMailsRunsCommandsByTheRulesAndLogsEveryRun) {
  g_variables.SetValue("SITE", "Riverside");
  IProtoItem* check = manager.GetProto(manager.NewItem(kRootGroupId, otPort));
  check->put_Address4120("127.0.0.1");
  check->SetLong(_data::IDP_PORT, target_.Port());
  check->put_Interval4122(60);
  check->put_IntervalOnError4290(120);
  check->put_IntervalOnErrorAsOk4291(false);
  check->put_RetryCount4124(1);
  AddMail(check, true, false, "[%SITE%] %Address% failed", "Last error: %Last Error%");
  AddMail(check, false, true, "[%SITE%] %Address% restored", "Back.");
  AddCommand(check, "first", true, false, false);
  AddCommand(check, "every", true, true, false);
  AddCommand(check, "restored", false, false, true);

  check->Start();
  NextPass(123);  // the first pause, then the first failure
  EXPECT_EQ(check->status(), osError);
  const std::string refused = check->get_LastError4125();
  NextPass(120000);  // failing again
  NextPass(120000);
  ASSERT_TRUE(target_.Open());
  NextPass(120000);  // restored
  EXPECT_EQ(check->status(), osOk);
  check->Stop();

  // The commands: once for the first failure, once per failure, once for
  // the restoration, each with the check's address put in.
  EXPECT_THAT(Lines(dir_ / "ran"), ElementsAre("first 127.0.0.1", "every 127.0.0.1", "every 127.0.0.1",
                                               "every 127.0.0.1", "restored 127.0.0.1"));

  // The mails: one for the first failure, one for the restoration.
  EXPECT_EQ(Subject(1), "[Riverside] 127.0.0.1 failed");
  EXPECT_EQ(Body(1), "Last error: " + refused + "\r\n");
  EXPECT_THAT(refused, HasSubstr("refused"));
  EXPECT_EQ(Subject(2), "[Riverside] 127.0.0.1 restored");
  std::string none;
  EXPECT_FALSE(ReadFile(spool_ / "3.eml", &none)) << "a third mail was sent";

  // Every run is in the log file: type A, category ALERT, with the check's
  // name; no alert failed.
  std::vector<std::string> runs;
  for (const std::string& line : Lines(dir_ / "corvane.log")) {
    EXPECT_THAT(line, ::testing::Not(HasSubstr("\tA\tSend mail")));
    EXPECT_THAT(line, ::testing::Not(HasSubstr("\tA\tExecute command")));
    if (line.find("\tA\tALERT\t") == std::string::npos) continue;
    const size_t caption =
        line.find("\tSend mail [") != std::string::npos ? line.find("\tSend mail [") : line.find("\tExecute command [");
    ASSERT_NE(caption, std::string::npos) << line;
    runs.push_back(line.substr(caption + 1, line.find('\t', caption + 1) - caption - 1));
  }
  auto commandRun = [&](const std::string& word) {
    return "Execute command [sh -c 'echo " + word + " %Address% >> \"" + (dir_ / "ran") + "\"'] [127.0.0.1]";
  };
  EXPECT_THAT(runs, ElementsAre("Send mail [ops@corvane.test] [127.0.0.1]", commandRun("first"), commandRun("every"),
                                commandRun("every"), commandRun("every"), "Send mail [ops@corvane.test] [127.0.0.1]",
                                commandRun("restored")));
}

}  // namespace
