// The Settings page of an FTP check: the file to look for, the server's
// port and the login.
#pragma once

#include <memory>

#include "core/dialogs/check_options/settings_pages.h"
#include "core/dialogs/pages/ex_dialog.h"

namespace Ui {
class FtpProtoDialog;
}

class CFtpProtoDialog : public ExDialog {
  Q_OBJECT

 public:
  // The number of the page's form; its help context follows it.
  static constexpr int kTemplateId = 1135;

  explicit CFtpProtoDialog(const tesselui::SettingsPageContext& context);
  ~CFtpProtoDialog() override;

  // Also records the path in its history.
  void WriteBack() override;

  Ui::FtpProtoDialog& Form() { return *ui_; }

 protected:
  void OnAfterFirstDataInit() override;

 private:
  void UpdateLogin();

  std::unique_ptr<Ui::FtpProtoDialog> ui_;
};
