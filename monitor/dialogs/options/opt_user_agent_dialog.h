// COptUserAgentDialog: the User-Agent the HTTP(S) checks send.
#pragma once

#include <memory>

#include "monitor/dialogs/options/opt_base_dialog.h"

namespace Ui {
class OptUserAgentDialog;
}

class COptUserAgentDialog : public COptBaseDialog {
  Q_OBJECT

 public:
  static constexpr int kTemplateId = 308;
  enum : uint32_t { kIdAgent = 7060 };
  // The two entries the list starts with, before the history.
  static const char* const kPresetAgents[2];

  explicit COptUserAgentDialog(cfg::Configurator* configurator);
  ~COptUserAgentDialog() override;
  Ui::OptUserAgentDialog& Form() { return *ui_; }

 protected:
  void Load(cfg::Configurator& configurator) override;
  void Save(cfg::Configurator& configurator) override;

 private:
  std::unique_ptr<Ui::OptUserAgentDialog> ui_;
};
