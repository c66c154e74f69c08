#include "core/dialogs/alert_pages/syslog/syslog_alert_dialog.h"

#include "core/dialogs/alert_pages/alert_pages.h"
#include "ui_syslog_alert_dialog.h"

using tesselui::CStdButton;

namespace {

const bool g_registered = tesselui::RegisterAlertPage(atSyslog, [](const tesselui::AlertPageContext& context) {
  return std::make_unique<CSyslogAlertDialog>(context.target);
});

}  // namespace

CSyslogAlertDialog::CSyslogAlertDialog(_data::BaseData* target, QWidget* parent)
    : ExDialog(target, true, parent), ui_(std::make_unique<Ui::SyslogAlertDialog>()) {
  ui_->setupUi(this);
  SetTemplateId(kTemplateId);  // the page's own help
  ui_->browseButton->SetType(CStdButton::kComputer);
  ui_->checkButton->SetType(CStdButton::kTest);
  ui_->serverCombo->SetHistoryPath("Syslog Alert Server");
  ui_->messageCombo->SetHistoryPath("Syslog Alert Message");
  AutoComplete(_data::IDP_SYSLOG_SERVER, kAcfUrlHistory | kAcfUrlMru);
  RegisterDropTarget(_data::IDP_SYSLOG_SERVER);
  RegisterDropTarget(_data::IDP_SYSLOG_MESSAGE);
  connect(ui_->browseButton, &QAbstractButton::clicked, this, &CSyslogAlertDialog::OnBrowse);
  connect(ui_->checkButton, &QAbstractButton::clicked, this, &CSyslogAlertDialog::OnCheckAddress);
}

CSyslogAlertDialog::~CSyslogAlertDialog() = default;

void CSyslogAlertDialog::OnBrowse() { tesselui::BrowseMachine(ui_->serverCombo); }

void CSyslogAlertDialog::OnCheckAddress() { TestHostName(ui_->serverCombo->currentText().trimmed()); }

void CSyslogAlertDialog::WriteBack() {
  ExDialog::WriteBack();
  ui_->serverCombo->SaveHistory();
  ui_->messageCombo->SaveHistory();
}
