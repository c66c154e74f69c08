// CPropWizPage2: the second step of the Change Properties wizard: the
// document's tree, cut down to the chosen types, in which the user ticks
// the checks (or alerts) to change.
#pragma once

#include <QString>
#include <memory>
#include <vector>

#include "core/dialogs/hierarchy/hierarchy_model.h"
#include "wizards/tick_model.h"
#include "wizards/wizard_page.h"

namespace Ui {
class PropWizPage2;
}

class CPropWizPage2 : public CWizardPage {
  Q_OBJECT

 public:
  static constexpr int kTemplateId = 112;
  CPropWizPage2(QString caption = QStringLiteral("Step 2 of 3 (Select Necessary Items)"), int helpContext = -1);
  ~CPropWizPage2() override;

  QString Caption() const override { return caption_; }
  int HelpContextId() const override { return helpContext_ != -1 ? helpContext_ : CWizardPage::HelpContextId(); }
  // Builds the tree afresh when the first step chose other types.
  void OnSetActive() override;
  bool IsComplete() const override { return ticks_.AnyLeafTicked(); }
  bool OnWizardNext() override;
  // The text above the lists, for a wizard that uses the step otherwise.
  void SetExplanation(const QString& text);

  fennick::TickModel& Ticks() { return ticks_; }
  Ui::PropWizPage2& Form() { return *ui_; }

 private:
  void Build();

  std::unique_ptr<Ui::PropWizPage2> ui_;
  QString caption_;
  int helpContext_;
  tesselui::HierarchyModel tree_{nullptr};
  fennick::TickModel ticks_;
  // What the tree was built for: mode, check types, alert types.
  int builtMode_ = -1;
  std::vector<int> builtChecks_;
  std::vector<int> builtAlerts_;
  std::vector<std::string> builtCheckAddins_;
  std::vector<std::string> builtAlertAddins_;
};
