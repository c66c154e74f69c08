// COptTraceDialog: which protocols' traces go into the log folder.
#pragma once

#include <memory>

#include "monitor/dialogs/options/opt_base_dialog.h"

namespace Ui {
class OptTraceDialog;
}

class COptTraceDialog : public COptBaseDialog {
  Q_OBJECT

 public:
  static constexpr int kTemplateId = 243;
  // Each id picks one switch in the registration, in Load and in Save, so the values must stay
  // distinct.
  enum : uint32_t { kIdSmtp = 7030, kIdFtp = 7031, kIdHttp = 7032 };

  explicit COptTraceDialog(cfg::Configurator* configurator);
  // Defined in the .cpp, where the form's type is complete: unique_ptr cannot delete a type that
  // is only declared.
  ~COptTraceDialog() override;
  Ui::OptTraceDialog& Form() { return *ui_; }

 protected:
  void Load(cfg::Configurator& configurator) override;
  void Save(cfg::Configurator& configurator) override;

 private:
  std::unique_ptr<Ui::OptTraceDialog> ui_;
};
