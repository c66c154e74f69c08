/*
 * Sets up the page that chooses a service, its machine and the state to bring it to. The chosen
 * state drives the page: UpdateEnabling opens the start-only controls for one entry of the status
 * list and greys them for the others. The machine field also feeds the service browser, so the
 * services offered are those of the machine named at that moment. Both names enter their histories
 * only in WriteBack.
 */
#include "core/dialogs/alert_pages/service/nt_service_alert_dialog.h"

#include "core/dialogs/alert_pages/alert_pages.h"
#include "core/dialogs/services_list/list_service_dialog.h"
#include "ui_nt_service_alert_dialog.h"

using tesselui::CStdButton;

namespace {

const bool g_registered = tesselui::RegisterAlertPage(atNtService, [](const tesselui::AlertPageContext& context) {
  return std::make_unique<CNtServiceAlertDialog>(context.target);
});

// The entry of the status list that starts the service.
constexpr int kRunning = 0;

}  // namespace

CNtServiceAlertDialog::CNtServiceAlertDialog(_data::BaseData* target, QWidget* parent)
    : ExDialog(target, true, parent), ui_(std::make_unique<Ui::NtServiceAlertDialog>()) {
  ui_->setupUi(this);
  SetTemplateId(kTemplateId);  // the page's own help
  ui_->browseMachineButton->SetType(CStdButton::kComputer);
  ui_->browseServiceButton->SetType(CStdButton::kBrowse);
  ui_->machineCombo->SetHistoryPath("Alert NTService Host");
  ui_->serviceCombo->SetHistoryPath("Alert NTService Service Name");
  RegisterDropTarget(_data::IDP_NSA_SERVICE_NAME);
  RegisterDropTarget(_data::IDP_NSA_COMPUTER_NAME);
  connect(ui_->statusCombo, &QComboBox::currentIndexChanged, this, &CNtServiceAlertDialog::UpdateEnabling);
  connect(ui_->browseMachineButton, &QAbstractButton::clicked, this, &CNtServiceAlertDialog::OnBrowseMachine);
  connect(ui_->browseServiceButton, &QAbstractButton::clicked, this, &CNtServiceAlertDialog::OnBrowseService);
}

CNtServiceAlertDialog::~CNtServiceAlertDialog() = default;

bool CNtServiceAlertDialog::Create(QWidget* parent) {
  if (!ExDialog::Create(parent)) return false;
  // currentIndexChanged fires only when the index really changes, so a page that opens on the
  // entry already current would keep the form's initial enabling without this call.
  UpdateEnabling();
  return true;
}

void CNtServiceAlertDialog::UpdateEnabling() {
  // Stopping first and the parameters belong to a start.
  const bool start = ui_->statusCombo->currentIndex() == kRunning;
  // Index 0 enables these three controls; any other index, -1 for no choice included, disables
  // them. Disabling leaves their contents alone, so switching the status back shows what was
  // entered before.
  ui_->stopFirstCheck->setEnabled(start);
  ui_->argumentsLabel->setEnabled(start);
  ui_->argumentsEdit->setEnabled(start);
}

void CNtServiceAlertDialog::OnBrowseMachine() { tesselui::BrowseMachine(ui_->machineCombo); }

void CNtServiceAlertDialog::OnBrowseService() {
  const std::string machine = ui_->machineCombo->currentText().trimmed().toStdString();
  // The string machine is declared before the dialog and so outlives it, which keeps the pointer
  // from c_str() valid while the dialog is open.
  CListServiceDialog dialog(machine.c_str(), this);
  // Leaving the list by any way but OK keeps the service name as it was.
  if (dialog.DoModal() != QDialog::Accepted) return;
  ui_->serviceCombo->setEditText(QString::fromStdString(dialog.GetServiceName()));
}

void CNtServiceAlertDialog::WriteBack() {
  ExDialog::WriteBack();
  ui_->machineCombo->SaveHistory();
  ui_->serviceCombo->SaveHistory();
}
