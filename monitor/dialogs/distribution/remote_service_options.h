// "Service's Options" for this machine or another: the user picks the
// machine (this one or one the ssh configuration names); another machine's
// service settings are fetched through ssh, edited in the options dialog on
// a copy in the user's hive, and sent back after OK, its service restarted
// when it runs (options_transfer.h).
#pragma once

#include <QDialog>
#include <memory>
#include <string>

namespace Ui {
class ServiceMachineDialog;
}

// Asks for the machine; this machine's name is offered first.
class ServiceMachineDialog : public QDialog {
  Q_OBJECT

 public:
  explicit ServiceMachineDialog(QWidget* parent = nullptr);
  ~ServiceMachineDialog() override;

  std::string Machine() const;
  Ui::ServiceMachineDialog& Form() { return *ui_; }

 private:
  std::unique_ptr<Ui::ServiceMachineDialog> ui_;
};

// Whether a name stands for this machine.
bool IsThisMachine(const std::string& machine);

// The options dialog on another machine's service settings; the result of
// its exec (Rejected also when they could not be fetched, after saying so).
int ShowRemoteServiceOptions(const std::string& machine, QWidget* parent);

// Tools > Service's Options: asks for the machine, then shows its settings.
void RunServiceOptions(QWidget* parent);
