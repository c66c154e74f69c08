/*
 * Registers and runs the settings page of an alert that restarts a computer, and asks for consent
 * before that alert is tested. A factory filed during static initialization builds the page for
 * the alert being edited. The question arrives as a window message, which OnMessage turns into a
 * call of ConfirmTest, and the answer goes back as the message's result. Browsing, the question
 * and the history all work on the same machine field.
 */
#include "core/dialogs/alert_pages/restart/restart_computer_alert_dialog.h"

#include "core/dialogs/alert_pages/alert_pages.h"
#include "core/model/alert_manager.h"
#include "platform/ui/message_box.h"
#include "ui_restart_computer_alert_dialog.h"

using tesselui::CStdButton;

namespace {

const bool g_registered = tesselui::RegisterAlertPage(atRestartComputer, [](const tesselui::AlertPageContext& context) {
  return std::make_unique<CRestartComputerAlertDialog>(context.target);
});

}  // namespace

CRestartComputerAlertDialog::CRestartComputerAlertDialog(_data::BaseData* target, QWidget* parent)
    : ExDialog(target, true, parent), ui_(std::make_unique<Ui::RestartComputerAlertDialog>()) {
  ui_->setupUi(this);
  SetTemplateId(kTemplateId);  // the page's own help
  ui_->browseButton->SetType(CStdButton::kComputer);
  ui_->machineCombo->SetHistoryPath("Alert Reboot Host");
  RegisterDropTarget(_data::IDP_RESTART_COMPUTER_NAME);
  connect(ui_->browseButton, &QAbstractButton::clicked, this, &CRestartComputerAlertDialog::OnBrowse);
}

CRestartComputerAlertDialog::~CRestartComputerAlertDialog() = default;

void CRestartComputerAlertDialog::OnBrowse() { tesselui::BrowseMachine(ui_->machineCombo); }

// Reads the field on screen, not the stored setting, so the question names the machine as typed
// even before OK.
std::int64_t CRestartComputerAlertDialog::ConfirmTest(const IProtoItem* check) {
  const QString machine = ui_->machineCombo->currentText();
  QString question;
  if (machine.isEmpty()) {
    question = QStringLiteral("Do you really want to rebool local machine ?");
  } else {
    const std::string expanded = AlertMessageFormatter(check).ProcessNamedItems(machine.toStdString());
    question = QStringLiteral("Do you really want to reboot machine : %1 ?").arg(QString::fromStdString(expanded));
  }
  // No is the default: Enter alone never restarts the machine.
  const int answer = kv::MessageBox(this, question, kv::kMbYesNo | kv::kMbIconQuestion | kv::kMbDefButton2);
  // Any answer but Yes, closing the box included, gives 1.
  return answer == kv::kIdYes ? 0 : 1;
}

std::int64_t CRestartComputerAlertDialog::OnMessage(int msg, std::uint64_t, std::int64_t lParam) {
  // An unrelated message also gives 0, the value that stands for Yes, so the result means consent
  // only for kMsgConfirmAlertTest.
  if (msg != tesselui::kMsgConfirmAlertTest) return 0;
  return ConfirmTest(reinterpret_cast<const IProtoItem*>(lParam));
}

void CRestartComputerAlertDialog::WriteBack() {
  ExDialog::WriteBack();
  ui_->machineCombo->SaveHistory();
}
