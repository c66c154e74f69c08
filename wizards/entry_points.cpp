// The library's entry points, found by name by the monitor. Each runs one
// wizard modally over the caller's manager and answers whether the
// document changed.
#include <QWidget>

#include "core/model/global_manager.h"
#include "wizards/add_alert_wiz_page3.h"
#include "wizards/fennick_module.h"
#include "wizards/host_wiz_page1.h"
#include "wizards/host_wiz_page2.h"
#include "wizards/prop_wiz_page1.h"
#include "wizards/prop_wiz_page2.h"
#include "wizards/prop_wiz_page3.h"
#include "wizards/remove_alert_wiz_page2.h"
#include "wizards/wizard_page.h"
#include "wizards/wizard_sheet.h"

#define FENNICK_EXPORT extern "C"

namespace {

// The help context of a wizard: that of its sheet's form.
constexpr int kCheckWizardHelp = CWizardPage::kHelpBase + 104;
constexpr int kPropWizardHelp = CWizardPage::kHelpBase + 105;
// The Remove Alerts wizard shows the Change Properties forms with its own
// texts: one help page of its own for the sheet and both steps.
constexpr int kRemoveAlertWizardHelp = CWizardPage::kHelpBase + 120;
// The Add New Alerts wizard likewise: the help of its last step's form.
constexpr int kAddAlertWizardHelp = CWizardPage::kHelpBase + CAddAlertWizPage3::kTemplateId;

}  // namespace

FENNICK_EXPORT bool ShowCheckWizard(QWidget* mainWindow, GlobalManager* manager) {
  if (manager == nullptr) return false;
  fennick::Module::CurrentScope scope(manager);
  CWizardSheet sheet(QStringLiteral("Add New Checks Wizard"), kCheckWizardHelp, mainWindow);
  sheet.AddPage(new CHostWizPage1);
  auto* last = new CHostWizPage2;
  sheet.AddPage(last);
  if (sheet.exec() != QDialog::Accepted) return false;
  return last->Result().changed;
}

// Whether the wizard of entry (0 Add New Checks, 1 Change Properties, 2 Add
// New Alerts, 3 Remove Alerts, the monitor's order) is there, so that the
// commands of the others can stay disabled. A library without this entry
// point has all four.
FENNICK_EXPORT bool FennickHasWizard(int entry) { return entry >= 0 && entry <= 3; }

FENNICK_EXPORT bool ShowPropWizard(QWidget* mainWindow, GlobalManager* manager) {
  if (manager == nullptr) return false;
  fennick::Module::CurrentScope scope(manager);
  fennick::Module::Get().selection.clear();
  CWizardSheet sheet(QStringLiteral("Change Properties Wizard"), kPropWizardHelp, mainWindow);
  sheet.AddPage(new CPropWizPage1);
  sheet.AddPage(new CPropWizPage2);
  auto* last = new CPropWizPage3;
  sheet.AddPage(last);
  if (sheet.exec() != QDialog::Accepted) return false;
  return last->Written() > 0;
}

// Answers true when alerts were deleted: the document changed.
FENNICK_EXPORT bool ShowRemoveAlertWizard(QWidget* mainWindow, GlobalManager* manager) {
  if (manager == nullptr) return false;
  fennick::Module::CurrentScope scope(manager);
  fennick::Module::Get().selection.clear();
  CWizardSheet sheet(QStringLiteral("Remove Alerts Wizard"), kRemoveAlertWizardHelp, mainWindow);
  auto* first = new CPropWizPage1(1, QStringLiteral("Step 1 of 2 (Select Types)"), kRemoveAlertWizardHelp, true);
  first->SetExplanation(CRemoveAlertWizPage2::TypesText());
  sheet.AddPage(first);
  auto* last = new CRemoveAlertWizPage2(kRemoveAlertWizardHelp);
  sheet.AddPage(last);
  if (sheet.exec() != QDialog::Accepted) return false;
  return last->Removed() > 0;
}

// Answers true when alerts were appended: the document changed. The alerts
// composed stay for the next run; the pages are new on every run.
FENNICK_EXPORT bool ShowAddAlertWizard(QWidget* mainWindow, GlobalManager* manager) {
  if (manager == nullptr) return false;
  fennick::Module::CurrentScope scope(manager);
  fennick::Module& module = fennick::Module::Get();
  module.selection.clear();
  module.changeMode = 0;
  module.alertTypes.clear();
  module.alertAddins.clear();
  CWizardSheet sheet(QStringLiteral("Add New Alerts Wizard"), kAddAlertWizardHelp, mainWindow);
  auto* first = new CPropWizPage1(0, QStringLiteral("Step 1 of 3 (Select Types)"), kAddAlertWizardHelp, true);
  first->SetExplanation(
      QStringLiteral("Choose the types of the checks that take the new alerts. The next step shows these checks."));
  sheet.AddPage(first);
  auto* second = new CPropWizPage2(QStringLiteral("Step 2 of 3 (Select Necessary Items)"), kAddAlertWizardHelp);
  second->SetExplanation(
      QStringLiteral("Tick the checks that take the new alerts. A tick on a group ticks everything in it."));
  sheet.AddPage(second);
  auto* last = new CAddAlertWizPage3(kAddAlertWizardHelp);
  sheet.AddPage(last);
  if (sheet.exec() != QDialog::Accepted) return false;
  return last->Changed() > 0;
}
