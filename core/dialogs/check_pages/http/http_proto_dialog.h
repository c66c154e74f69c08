// The Settings page of an HTTP check: the page to request, the login and
// the proxy.
#pragma once

#include <memory>

#include "core/dialogs/check_options/settings_pages.h"
#include "core/dialogs/pages/ex_dialog.h"

namespace Ui {
class HttpProtoDialog;
}

class CHttpProtoDialog : public ExDialog {
  Q_OBJECT

 public:
  // The number of the page's form; its help context follows it.
  static constexpr int kTemplateId = 1138;

  explicit CHttpProtoDialog(const tesselui::SettingsPageContext& context);
  ~CHttpProtoDialog() override;

  // Validates; a URL without its leading "/" gets one.
  void OnOk() override;
  // Also records the URL and the proxy address in their histories.
  void WriteBack() override;

  Ui::HttpProtoDialog& Form() { return *ui_; }

 protected:
  bool ExchangeData(bool save) override;
  void OnAfterFirstDataInit() override;

 private:
  void UpdateEnabling();
  // Follows the scheme's usual port when the port is the other scheme's.
  void OnHttps(bool https);

  std::unique_ptr<Ui::HttpProtoDialog> ui_;
};
