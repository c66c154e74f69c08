#include "core/dialogs/alert_pages/event_log/event_log_alert_dialog.h"

#include "core/dialogs/alert_pages/alert_pages.h"
#include "platform/eventlog/event_log.h"
#include "ui_event_log_alert_dialog.h"

using tesselui::CStdButton;
using tesselui::EventLogChoice;

namespace {

const bool g_registered = tesselui::RegisterAlertPage(atEventLog, [](const tesselui::AlertPageContext& context) {
  return std::make_unique<CEventLogAlertDialog>(context.target);
});

// The entry of the type list ("Success", "Error", "Warning", "Information")
// for a record's type. The list is not in the records' numbering (an
// information record is 4); audits count as success and error.
int TypeEntryOfRecord(uint16_t type) {
  switch (type) {
    case eventlog::EVENTLOG_ERROR_TYPE:
    case eventlog::EVENTLOG_AUDIT_FAILURE:
      return 1;
    case eventlog::EVENTLOG_WARNING_TYPE:
      return 2;
    case eventlog::EVENTLOG_INFORMATION_TYPE:
      return 3;
    default:
      return 0;
  }
}

}  // namespace

CEventLogAlertDialog::CEventLogAlertDialog(_data::BaseData* target, QWidget* parent)
    : ExDialog(target, true, parent), ui_(std::make_unique<Ui::EventLogAlertDialog>()) {
  ui_->setupUi(this);
  SetTemplateId(kTemplateId);  // the page's own help
  ui_->browseMachineButton->SetType(CStdButton::kComputer);
  ui_->machineCombo->SetHistoryPath("Alert EventLog Host");
  ui_->sourceCombo->SetHistoryPath("Alert EventLog Source");
  RegisterDropTarget(_data::IDP_EVA_COMPUTER_NAME);
  RegisterDropTarget(_data::IDP_EVA_EVENT_SOURCE);
  connect(ui_->browseMachineButton, &QAbstractButton::clicked, this, &CEventLogAlertDialog::OnBrowseMachine);
  connect(ui_->browseRecordButton, &QAbstractButton::clicked, this, &CEventLogAlertDialog::OnBrowseRecord);
}

CEventLogAlertDialog::~CEventLogAlertDialog() = default;

void CEventLogAlertDialog::OnBrowseMachine() { tesselui::BrowseMachine(ui_->machineCombo); }

void CEventLogAlertDialog::OnBrowseRecord() {
  // The alert writes into the application log.
  CChooseEventLogItemDialog dialog(ui_->machineCombo->currentText(), QStringLiteral("Application"), this);
  if (dialog.Run() != QDialog::Accepted || !dialog.HasChoice()) return;
  TakeRecord(dialog.Chosen());
}

void CEventLogAlertDialog::TakeRecord(const EventLogChoice& record) {
  ui_->sourceCombo->setEditText(record.source);
  ui_->messageEdit->setPlainText(record.description);
  ui_->typeCombo->setCurrentIndex(TypeEntryOfRecord(record.type));
  // The identifier as the log shows it: its low 16 bits.
  ui_->idSpin->setValue(static_cast<int>(record.eventId & 0xFFFF));
}

void CEventLogAlertDialog::WriteBack() {
  ExDialog::WriteBack();
  ui_->machineCombo->SaveHistory();
  ui_->sourceCombo->SaveHistory();
}
