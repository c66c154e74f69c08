// COptNotificationsDialog: how the user hears of a status change (the tray
// icon's blinking, the event window) and what the popup log window shows.
#pragma once

#include <memory>

#include "monitor/dialogs/options/opt_base_dialog.h"

namespace Ui {
class OptNotificationsDialog;
}

class COptNotificationsDialog : public COptBaseDialog {
  Q_OBJECT

 public:
  static constexpr int kTemplateId = 260;
  enum : uint32_t {
    kIdTray = 7090,
    kIdWindow = 7091,
    kIdPopup = 7092,  // then the eight "Show" flags, 7093..7100
    kIdMessage = 7101,
    kIdClose = 7102,
    kIdTimeout = 7103,
    kIdDepth = 7104,
    kIdIncludes = 7105,
    kIdExcludes = 7106,
    kIdTruncate = 7107,
    kIdTruncateTo = 7108,
  };

  explicit COptNotificationsDialog(cfg::Configurator* configurator);
  ~COptNotificationsDialog() override;
  Ui::OptNotificationsDialog& Form() { return *ui_; }

 protected:
  void Load(cfg::Configurator& configurator) override;
  void Save(cfg::Configurator& configurator) override;
  void OnLoaded() override { UpdateControls(); }

 private:
  void UpdateControls();

  std::unique_ptr<Ui::OptNotificationsDialog> ui_;
};
