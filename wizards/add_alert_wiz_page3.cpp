#include "wizards/add_alert_wiz_page3.h"

#include <QGuiApplication>

#include "core/dialogs/alert_list/set_alert_dialog.h"
#include "core/model/alert_manager.h"
#include "ui_add_alert_wiz_page3.h"
#include "wizards/fennick_module.h"
#include "wizards/property_change.h"

using fennick::Module;

CAddAlertWizPage3::CAddAlertWizPage3(int helpContext)
    : ui_(std::make_unique<Ui::AddAlertWizPage3>()), helpContext_(helpContext) {
  ui_->setupUi(this);
  SetTemplateId(kTemplateId);
  // No check owns the new alerts: the page is the repository's kind.
  alerts_ = std::make_unique<CSetAlertDialog>(Module::Get().NewAlerts(), nullptr);
  if (alerts_->Create(ui_->alertArea)) {
    ui_->alertAreaLayout->addWidget(alerts_.get());
    alerts_->show();
  }
}

// The alert page goes before the form that holds it.
CAddAlertWizPage3::~CAddAlertWizPage3() { alerts_.reset(); }

void CAddAlertWizPage3::OnOk() {
  CWizardPage::OnOk();
  alerts_->OnOk();
}

bool CAddAlertWizPage3::OnWizardFinish() {
  Module& module = Module::Get();
  if (module.Current() == nullptr) return false;
  // The list is kept for the next run as the user left it.
  alerts_->WriteBack();
  QGuiApplication::setOverrideCursor(Qt::WaitCursor);
  changed_ = fennick::AddAlerts(*module.Current(), module.selection, module.NewAlerts());
  QGuiApplication::restoreOverrideCursor();
  return true;
}
