// The Settings page of a service check: the service (typed, or picked from
// the host's services) and the state that counts as a failure.
#pragma once

#include <memory>

#include "core/dialogs/check_options/settings_pages.h"
#include "core/dialogs/pages/ex_dialog.h"

namespace Ui {
class NtServiceProtoDialog;
}

class CNtServiceProtoDialog : public ExDialog {
  Q_OBJECT

 public:
  // The number of the page's form; its help context follows it.
  static constexpr int kTemplateId = 1139;

  explicit CNtServiceProtoDialog(const tesselui::SettingsPageContext& context);
  ~CNtServiceProtoDialog() override;

  // Also records the service name in its history.
  void WriteBack() override;

  // Lists the services of the General page's host; the one chosen with OK
  // becomes the service name.
  void OnBrowse();

  Ui::NtServiceProtoDialog& Form() { return *ui_; }

 private:
  std::unique_ptr<Ui::NtServiceProtoDialog> ui_;
};
