// The settings page of the Execute command alert: the program, its start
// folder, its priority, and whether the alert waits for it.
#pragma once

#include <cstdint>
#include <memory>

#include "core/dialogs/pages/ex_dialog.h"

namespace Ui {
class ExecuteCommandAlertDialog;
}

class CExecuteCommandAlertDialog : public ExDialog {
  Q_OBJECT

 public:
  static constexpr int kTemplateId = 1148;

  explicit CExecuteCommandAlertDialog(_data::BaseData* target, QWidget* parent = nullptr);
  ~CExecuteCommandAlertDialog() override;

  bool Create(QWidget* parent) override;
  // Also records the program and the folder in their histories.
  void WriteBack() override;
  Ui::ExecuteCommandAlertDialog& Form() { return *ui_; }

  // Picks the program; its folder becomes the start folder unless one is
  // set already.
  void OnBrowseProgram();
  void OnBrowseDirectory();

 protected:
  // The window list shows entries, the alert stores window codes.
  bool ExchangeData(bool save) override;

 private:
  void UpdateEnabling();

  std::unique_ptr<Ui::ExecuteCommandAlertDialog> ui_;
  int32_t loadedShowState_ = 10;
};
