// COptServiceGeneralDialog: the service's own settings, on this computer:
// the data file it loads at start. Made, it roots its configurator at the
// service's key of the machine hive and makes sure the service is there to
// take them; it needs a data file name.
#pragma once

#include <memory>

#include "monitor/dialogs/options/opt_base_dialog.h"

namespace Ui {
class OptServiceGeneralDialog;
}

class COptServiceGeneralDialog : public COptBaseDialog {
  Q_OBJECT

 public:
  static constexpr int kTemplateId = 284;
  enum : uint32_t { kIdStartupFile = 7130 };

  explicit COptServiceGeneralDialog(cfg::Configurator* configurator);
  ~COptServiceGeneralDialog() override;
  Ui::OptServiceGeneralDialog& Form() { return *ui_; }

  bool Create(QWidget* parent) override;
  // Another machine's settings, copied into the page's configurator: the
  // page shows that machine and neither re-roots nor looks for this
  // machine's service. Before Create.
  void SetMachineName(const QString& machine) { machine_ = machine; }
  // The range checks; the data file is required.
  void OnOk() override;

 protected:
  void Load(cfg::Configurator& configurator) override;
  void Save(cfg::Configurator& configurator) override;

 private:
  // Roots the configurator at the service's key, reads this page and its
  // sub-pages from it, and opens the service; a failure is shown.
  void ReRoot();
  void OnBrowseStartup();

  std::unique_ptr<Ui::OptServiceGeneralDialog> ui_;
  QString machine_;
};
