// The Restart Computer alert's page: before a test the user is asked about
// the machine the alert would restart, and only Yes lets the test run.
#include <QComboBox>

#include "core/dialogs/alert_pages/restart/restart_computer_alert_dialog.h"
#include "core/dialogs/tests/alert_page_fixture.h"
#include "core/model/proto_item.h"
#include "ui_restart_computer_alert_dialog.h"

namespace restart_alert_page_test {

class RestartAlertPage : public alert_page_test::AlertPageTest {};

TEST_F(RestartAlertPage, ATestRunsOnlyAfterYesToTheQuestionAboutTheMachine) {
  auto& check = NewCheck<IProtoItem>(otPing);
  check.put_Address4120("db1");
  std::unique_ptr<IAlertItem> alert = NewAlert(atRestartComputer);
  auto& page = MakeAlertPage<CRestartComputerAlertDialog>(atRestartComputer, *alert);

  struct Case {
    QString machine;
    int answer;
    std::int64_t expected;  // 0: the test runs
    QString question;
  };
  const Case cases[] = {
      {"", kv::kIdYes, 0, "Do you really want to rebool local machine ?"},
      {"", kv::kIdNo, 1, "Do you really want to rebool local machine ?"},
      // The name as the alert would expand it with the check's values.
      {"%Address%-mgmt", kv::kIdYes, 0, "Do you really want to reboot machine : db1-mgmt ?"},
      {"%Address%-mgmt", kv::kIdNo, 1, "Do you really want to reboot machine : db1-mgmt ?"},
      // Closed without an answer.
      {"db2", kv::EscapeAnswer(kv::kMbYesNo), 1, "Do you really want to reboot machine : db2 ?"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.question.toStdString());
    page.Form().machineCombo->setEditText(c.machine);
    boxes_.Answer(c.answer);
    const size_t before = boxes_.Shown().size();
    EXPECT_EQ(c.expected, tesselui::ConfirmAlertTest(page, &check));
    ASSERT_EQ(before + 1, boxes_.Shown().size());
    const kv::ShownMessageBox& box = boxes_.Shown().back();
    EXPECT_EQ(c.question, box.text);
    EXPECT_EQ(unsigned{kv::kMbYesNo | kv::kMbIconQuestion | kv::kMbDefButton2}, box.style)
        << "a question, with No as the default";
  }
}

TEST_F(RestartAlertPage, OtherPagesLetATestRunWithoutAsking) {
  std::unique_ptr<IAlertItem> alert = NewAlert(atPlaySound);
  std::unique_ptr<ExDialog> page = tesselui::MakeAlertPage(atPlaySound, {alert.get()});
  ASSERT_NE(nullptr, page);
  EXPECT_EQ(0, tesselui::ConfirmAlertTest(*page, nullptr));
  EXPECT_TRUE(boxes_.Shown().empty());
}

}  // namespace restart_alert_page_test
