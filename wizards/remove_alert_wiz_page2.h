// CRemoveAlertWizPage2: the last step of the Remove Alerts wizard: the
// tree of the checks with their alerts of the chosen types; Finish deletes
// the ticked alerts.
#pragma once

#include "wizards/prop_wiz_page2.h"

class CRemoveAlertWizPage2 : public CPropWizPage2 {
  Q_OBJECT

 public:
  explicit CRemoveAlertWizPage2(int helpContext);
  // What the first step of this wizard says above its lists.
  static QString TypesText();
  bool OnWizardFinish() override;
  int Removed() const { return removed_; }

 private:
  int removed_ = 0;
};
