// The settings page of the Restart Computer alert: the machine, the message
// its users see and how long they have. Before the alert list tests the
// alert, the page asks whether the machine is really to be restarted.
#pragma once

#include <memory>

#include "core/dialogs/pages/ex_dialog.h"
#include "platform/ui/window_message.h"

class IProtoItem;

namespace Ui {
class RestartComputerAlertDialog;
}

class CRestartComputerAlertDialog : public ExDialog, public kv::MessageTarget {
  Q_OBJECT

 public:
  static constexpr int kTemplateId = 106;

  explicit CRestartComputerAlertDialog(_data::BaseData* target, QWidget* parent = nullptr);
  ~CRestartComputerAlertDialog() override;

  // Also records the machine in its history.
  void WriteBack() override;
  Ui::RestartComputerAlertDialog& Form() { return *ui_; }

  // Picks the machine from the computers this one knows.
  void OnBrowse();
  // The question before a test, the machine's name expanded with check's
  // values: 0 only when the user answered Yes, else 1.
  std::int64_t ConfirmTest(const IProtoItem* check);

  // kMsgConfirmAlertTest (lParam: the check) is ConfirmTest.
  std::int64_t OnMessage(int msg, std::uint64_t wParam, std::int64_t lParam) override;

 private:
  std::unique_ptr<Ui::RestartComputerAlertDialog> ui_;
};
