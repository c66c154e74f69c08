// The settings page of the NT Service alert: the machine and the service,
// the state the alert puts it in, and, for a start, whether it is stopped
// first and the parameters it is started with.
#pragma once

#include <memory>

#include "core/dialogs/pages/ex_dialog.h"

namespace Ui {
class NtServiceAlertDialog;
}

class CNtServiceAlertDialog : public ExDialog {
  Q_OBJECT

 public:
  static constexpr int kTemplateId = 107;

  explicit CNtServiceAlertDialog(_data::BaseData* target, QWidget* parent = nullptr);
  ~CNtServiceAlertDialog() override;

  bool Create(QWidget* parent) override;
  // Also records the machine and the service in their histories.
  void WriteBack() override;
  Ui::NtServiceAlertDialog& Form() { return *ui_; }

  // Picks the machine from the computers this one knows.
  void OnBrowseMachine();
  // Lists the machine's services; the one chosen with OK becomes the
  // service.
  void OnBrowseService();

 private:
  void UpdateEnabling();

  std::unique_ptr<Ui::NtServiceAlertDialog> ui_;
};
