// CPropWizPage1: the first step of the Change Properties wizard, what is
// changed: properties of checks or of alerts, and of which types.
#pragma once

#include <QString>
#include <memory>
#include <string>
#include <vector>

#include "wizards/wizard_page.h"

class QListWidget;
namespace Ui {
class PropWizPage1;
}

class CPropWizPage1 : public CWizardPage {
  Q_OBJECT

 public:
  static constexpr int kTemplateId = 105;
  // fixedMode 1: alerts only, the mode not shown (the Remove Alerts
  // wizard); 0: checks only, neither the mode nor the alert types shown
  // (the Add New Alerts wizard); -1: the user chooses. listAddins: the
  // registered add-in checks and alerts follow the built-in types.
  explicit CPropWizPage1(int fixedMode = -1, QString caption = QStringLiteral("Step 1 of 3 (Select Types)"),
                         int helpContext = -1, bool listAddins = false);
  ~CPropWizPage1() override;

  QString Caption() const override { return caption_; }
  int HelpContextId() const override { return helpContext_ != -1 ? helpContext_ : CWizardPage::HelpContextId(); }
  bool IsComplete() const override;
  bool OnWizardNext() override;
  // The text above the lists, for a wizard that uses the step otherwise.
  void SetExplanation(const QString& text);

  Ui::PropWizPage1& Form() { return *ui_; }

 private:
  static std::vector<int> Ticked(const QListWidget& list);
  static std::vector<std::string> TickedAddins(const QListWidget& list);
  void OnModeChanged();
  void OnItemChanged(QListWidget* list, int row);

  std::unique_ptr<Ui::PropWizPage1> ui_;
  QString caption_;
  int helpContext_;
  bool updating_ = false;
};
