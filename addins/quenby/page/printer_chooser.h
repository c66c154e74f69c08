// "Choose Printer From List": the print server's local or network queues.
#pragma once

#include <QDialog>
#include <memory>

namespace Ui {
class PrinterChooser;
}

namespace quenby {

class PrinterChooser : public QDialog {
 public:
  explicit PrinterChooser(QWidget* parent = nullptr);
  ~PrinterChooser() override;

  // Lists the local queues (the network ones when there are none) and runs
  // the dialog. A server that cannot be asked is reported and ends it as
  // Cancel.
  int Run();
  // The chosen queue's name.
  QString Chosen() const { return chosen_; }
  // Lists the kind the drop-down shows; false (and reported) when the
  // server cannot be asked.
  bool Fill();

 private:
  std::unique_ptr<Ui::PrinterChooser> ui_;
  QString chosen_;
};

}  // namespace quenby
