// CPropWizPage1: the first step of the Change Properties wizard, what is
// changed: properties of checks or of alerts, and of which types.
#pragma once

#include <QString>
#include <memory>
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
  CPropWizPage1();
  ~CPropWizPage1() override;

  QString Caption() const override { return QStringLiteral("Step 1 of 3 (Select Types)"); }
  bool IsComplete() const override;
  bool OnWizardNext() override;

  Ui::PropWizPage1& Form() { return *ui_; }

 private:
  static std::vector<int> Ticked(const QListWidget& list);
  void OnModeChanged();
  void OnItemChanged(QListWidget* list, int row);

  std::unique_ptr<Ui::PropWizPage1> ui_;
  bool updating_ = false;
};
