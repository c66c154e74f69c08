// CHostWizPage2: the second step of the Add New Checks wizard. The user
// picks a check type and sets up one template check of it with the check's
// own dialog; Finish makes a copy of the template for every machine of the
// first step, group by group, and adds them to the document.
#pragma once

#include <QString>
#include <memory>

#include "wizards/check_creation.h"
#include "wizards/wizard_page.h"

namespace Ui {
class HostWizPage2;
}

class CHostWizPage2 : public CWizardPage {
  Q_OBJECT

 public:
  static constexpr int kTemplateId = 103;
  CHostWizPage2();
  ~CHostWizPage2() override;

  QString Caption() const override { return QStringLiteral("Step 2 of 2 (Select Check Type And Customize Check)"); }
  void OnSetActive() override;
  bool IsComplete() const override { return customized_; }
  bool OnWizardFinish() override;

  void OnTypeChosen();
  void OnCustomize();
  // What the last Finish did.
  const fennick::CreationResult& Result() const { return result_; }

  Ui::HostWizPage2& Form() { return *ui_; }

 private:
  // Makes the template of the current type unless there is one.
  void MakeTemplate();

  std::unique_ptr<Ui::HostWizPage2> ui_;
  bool customized_ = false;
  fennick::CreationResult result_;
};
