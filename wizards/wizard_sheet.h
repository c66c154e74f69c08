// CWizardSheet: the paged frame as a wizard. The steps are listed on the
// left for the user to see where he is, and walked with Back and Next; the
// last page ends the wizard with Finish. Next and Finish ask the page shown
// first (its exchange with validation, then OnWizardNext or
// OnWizardFinish); Back and Cancel ask nothing. exec answers Accepted only
// after Finish.
#pragma once

#include <memory>

#include "core/dialogs/pages/paged_dialog.h"

class CWizardPage;
namespace Ui {
class WizardSheet;
}

class CWizardSheet : public PagedDialog {
  Q_OBJECT

 public:
  CWizardSheet(const QString& title, int helpContext, QWidget* parent = nullptr);
  ~CWizardSheet() override;

  // Appends a page; the sheet owns it.
  void AddPage(CWizardPage* page);
  CWizardPage* Page(int index);
  CWizardPage* CurrentPage();
  int CurrentIndex() { return Pages().GetSelected(); }

  bool Init();
  int exec() override;

  void Back();
  void Next();
  void Finish();
  // Accept (Enter) is Next, or Finish on the last page.
  void accept() override;

  Ui::WizardSheet& Form() { return *ui_; }

 protected:
  // Ctrl+PageDown and Ctrl+PageUp are Next and Back here: a wizard's pages
  // are never switched past the checks of Next.
  bool eventFilter(QObject* watched, QEvent* event) override;

 private:
  void Activate(int index);
  void UpdateButtons();
  // Each step's row as high as its text wrapped at the list's width.
  void FitSteps();
  // The page's exchange with validation; false when it refused.
  bool Validated(CWizardPage& page);

  std::unique_ptr<Ui::WizardSheet> ui_;
};
