// The Settings page of a process check: how the process is found (by id,
// by image name or by both), its name and id, typed or picked from the
// host's processes.
#pragma once

#include <memory>

#include "core/dialogs/check_options/settings_pages.h"
#include "core/dialogs/pages/ex_dialog.h"

namespace Ui {
class ProcessProtoDialog;
}

class CProcessProtoDialog : public ExDialog {
  Q_OBJECT

 public:
  // The number of the page's form; its help context follows it.
  static constexpr int kTemplateId = 103;

  explicit CProcessProtoDialog(const tesselui::SettingsPageContext& context);
  ~CProcessProtoDialog() override;

  // Also records the image name in its history.
  void WriteBack() override;

  // Lists the processes of the General page's host; the one chosen with OK
  // gives the image name and the id.
  void OnBrowse();

  Ui::ProcessProtoDialog& Form() { return *ui_; }

 protected:
  void OnAfterFirstDataInit() override;

 private:
  // The id is not asked for when the image name alone finds the process,
  // nor the name when the id alone does.
  void UpdateEnabling();

  std::unique_ptr<Ui::ProcessProtoDialog> ui_;
};
