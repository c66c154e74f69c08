// COptExportHtmlDialog: the service's export of the checks' status as HTML
// pages: where, how often, and whether the pages reload themselves.
#pragma once

#include <memory>

#include "monitor/dialogs/options/opt_base_dialog.h"

namespace Ui {
class OptExportHtmlDialog;
}

class COptExportHtmlDialog : public COptBaseDialog {
  Q_OBJECT

 public:
  static constexpr int kTemplateId = 354;
  enum : uint32_t {
    kIdEnabled = 7120,
    kIdDirectory = 7121,
    kIdPeriod = 7122,
    kIdPeriodType = 7123,
    kIdReloadEnabled = 7124,
    kIdReload = 7125,
  };

  explicit COptExportHtmlDialog(cfg::Configurator* configurator);
  ~COptExportHtmlDialog() override;
  Ui::OptExportHtmlDialog& Form() { return *ui_; }

 protected:
  void Load(cfg::Configurator& configurator) override;
  void Save(cfg::Configurator& configurator) override;
  void OnLoaded() override { UpdateControls(); }

 private:
  void UpdateControls();
  void OnBrowse();

  std::unique_ptr<Ui::OptExportHtmlDialog> ui_;
};
