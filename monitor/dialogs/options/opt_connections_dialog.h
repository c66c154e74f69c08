// COptConnectionsDialog: the HTTP proxy and the SMTP server the checks and
// alerts connect through.
#pragma once

#include <memory>

#include "monitor/dialogs/options/opt_base_dialog.h"

class QLineEdit;
namespace Ui {
class OptConnectionsDialog;
}

class COptConnectionsDialog : public COptBaseDialog {
  Q_OBJECT

 public:
  static constexpr int kTemplateId = 195;
  enum : uint32_t {
    kIdProxyAddress = 7050,
    kIdProxyPort = 7051,
    kIdProxyUser = 7052,
    kIdProxyPassword = 7053,
    kIdSmtpAddress = 7054,
    kIdSmtpPort = 7055,
    kIdSmtpTimeout = 7056,
    kIdSmtpUser = 7057,
    kIdSmtpPassword = 7058,
  };

  explicit COptConnectionsDialog(cfg::Configurator* configurator);
  ~COptConnectionsDialog() override;
  Ui::OptConnectionsDialog& Form() { return *ui_; }

  // The range checks, then a password longer than the store keeps is refused.
  void OnOk() override;

 protected:
  void Load(cfg::Configurator& configurator) override;
  void Save(cfg::Configurator& configurator) override;

 private:
  // The user picker over this computer's accounts, for field.
  void BrowseUser(QLineEdit* field);

  std::unique_ptr<Ui::OptConnectionsDialog> ui_;
};
