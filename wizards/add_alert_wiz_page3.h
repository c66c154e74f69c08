// CAddAlertWizPage3: the last step of the Add New Alerts wizard: the list
// of alerts to add, composed on the Alerts page of the check dialog (add,
// remove, move, test, the repository); Finish appends copies of them to
// every check ticked in the step before.
#pragma once

#include <memory>

#include "wizards/wizard_page.h"

class CSetAlertDialog;
namespace Ui {
class AddAlertWizPage3;
}

class CAddAlertWizPage3 : public CWizardPage {
  Q_OBJECT

 public:
  static constexpr int kTemplateId = 119;
  // The alerts composed are the library's new-alert list, kept from one run
  // to the next; the page edits a copy until Finish.
  explicit CAddAlertWizPage3(int helpContext);
  ~CAddAlertWizPage3() override;

  QString Caption() const override { return QStringLiteral("Step 3 of 3 (Add New Alerts)"); }
  int HelpContextId() const override { return helpContext_; }
  // The page's own fields, then every alert's page; the first that refuses
  // is shown and keeps the wizard here.
  void OnOk() override;
  bool OnWizardFinish() override;

  CSetAlertDialog& Alerts() { return *alerts_; }
  // The checks that took the alerts at Finish.
  int Changed() const { return changed_; }

 private:
  std::unique_ptr<Ui::AddAlertWizPage3> ui_;
  std::unique_ptr<CSetAlertDialog> alerts_;
  int helpContext_;
  int changed_ = 0;
};
