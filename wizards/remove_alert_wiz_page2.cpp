#include "wizards/remove_alert_wiz_page2.h"

#include <QGuiApplication>

#include "wizards/fennick_module.h"
#include "wizards/property_change.h"

CRemoveAlertWizPage2::CRemoveAlertWizPage2(int helpContext)
    : CPropWizPage2(QStringLiteral("Step 2 of 2 (Remove Necessary Items)"), helpContext) {
  SetExplanation(QStringLiteral("Tick the alerts to remove. A tick on a check or a group ticks everything in it."));
}

bool CRemoveAlertWizPage2::OnWizardFinish() {
  fennick::Module& module = fennick::Module::Get();
  if (module.Current() == nullptr) return false;
  QGuiApplication::setOverrideCursor(Qt::WaitCursor);
  module.selection = Ticks().Selection();
  removed_ = fennick::RemoveAlerts(*module.Current(), module.selection);
  QGuiApplication::restoreOverrideCursor();
  return true;
}

QString CRemoveAlertWizPage2::TypesText() {
  return QStringLiteral(
      "Choose the types of the checks whose alerts are removed, and the types of the alerts to remove. The next step "
      "shows these alerts under their checks.");
}
