// COptLoggingDialog: the event log's settings (alerts, the log file, its
// rotation) and, for the monitor, the depth of the log view's history.
#pragma once

#include <memory>

#include "monitor/dialogs/options/opt_base_dialog.h"

namespace Ui {
class OptLoggingDialog;
}

class COptLoggingDialog : public COptBaseDialog {
  Q_OBJECT

 public:
  static constexpr int kTemplateId = 196;
  enum : uint32_t {
    kIdAlerts = 7010,
    kIdHttpServer = 7011,
    kIdToFile = 7012,
    kIdBase = 7013,
    kIdDirectory = 7014,
    kIdRotate = 7015,
    kIdDepth = 7016,
  };
  static constexpr int kMinDepth = 1;
  static constexpr int kMaxDepth = 999;

  // showDepth: the history depth is the monitor's, shown only in its set.
  COptLoggingDialog(cfg::Configurator* configurator, bool showDepth);
  ~COptLoggingDialog() override;
  Ui::OptLoggingDialog& Form() { return *ui_; }

 protected:
  void Load(cfg::Configurator& configurator) override;
  void Save(cfg::Configurator& configurator) override;
  void OnLoaded() override;

 private:
  void UpdateControls();
  void OnBrowseDirectory();

  std::unique_ptr<Ui::OptLoggingDialog> ui_;
};
