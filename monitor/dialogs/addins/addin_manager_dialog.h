// "Add-in Manager": the registered add-in checks and alerts, with what each
// module says of itself, and its About.
#pragma once

#include <QDialog>
#include <memory>
#include <string>
#include <vector>

namespace Ui {
class AddinManagerDialog;
}

namespace monitor {

class CAddinManagerDialog : public QDialog {
  Q_OBJECT

 public:
  static constexpr int kHelpContext = 0x20000 + 178;

  explicit CAddinManagerDialog(QWidget* parent = nullptr);
  ~CAddinManagerDialog() override;

  // The selected module's own dialog; a module without one (the modules of
  // this system answer so) is described instead: its name, description,
  // version and company. A module that cannot be made is reported.
  void ShowAbout();

 private:
  struct Row {
    std::string classText;
  };
  void Fill();
  void UpdateButtons();

  std::unique_ptr<Ui::AddinManagerDialog> ui_;
  std::vector<Row> rows_;
};

}  // namespace monitor
