// CWizardPage: a page of a wizard sheet. It is a page like any other
// (ExDialog) over a bag of its own, and the sheet asks it in addition when
// it is shown (OnSetActive), whether it lets the user on (OnWizardNext,
// OnWizardFinish) and whether its step is complete enough for Next or
// Finish (IsComplete, told through completeChanged).
#pragma once

#include "core/dialogs/pages/ex_dialog.h"

class CWizardPage : public ExDialog {
  Q_OBJECT

 public:
  // The library numbers its forms apart from the program's, so its help
  // contexts are kHelpBase + the form number where the program's are
  // 0x20000 + theirs (the two would meet: the event log page is form 104
  // of the program, the Add New Checks sheet form 104 of the library).
  static constexpr int kHelpBase = 0x30000;

  explicit CWizardPage(QWidget* parent = nullptr);

  int HelpContextId() const override { return TemplateId() > 0 ? kHelpBase + TemplateId() : -1; }

  // The text of the page's row in the sheet's list of steps.
  virtual QString Caption() const = 0;
  virtual void OnSetActive() {}
  // False keeps the sheet on this page (the page has said why).
  virtual bool OnWizardNext() { return true; }
  // False keeps the sheet on this page (the user chose to stay).
  virtual bool OnWizardBack() { return true; }
  virtual bool OnWizardFinish() { return true; }
  virtual bool IsComplete() const { return true; }

 signals:
  void completeChanged();
};
