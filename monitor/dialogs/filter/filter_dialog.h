// "Filter Edit": a filter's name, the group it looks in, whether it takes
// the subgroups in, and its conditions, edited on the same panel as a
// search. OK writes them all to the filter at once, and only when the
// group names a group: a filter whose group is gone keeps everything it
// had until one is chosen.
//
//   monitor::CFilterDialog dialog(manager, filterId, parent);
//   if (dialog.exec() == QDialog::Accepted) ...  // refresh the filter, mark the document modified
#pragma once

#include <QDialog>
#include <cstdint>
#include <memory>

class GlobalManager;

namespace Ui {
class FilterDialog;
}

namespace monitor {

class CFindConditionsPanel;

class CFilterDialog : public QDialog {
  Q_OBJECT

 public:
  static constexpr int kHelpContext = 0x20000 + 316;

  CFilterDialog(GlobalManager& manager, uint32_t filterId, QWidget* parent = nullptr);
  ~CFilterDialog() override;

  CFindConditionsPanel& Panel() { return *panel_; }
  Ui::FilterDialog& Form() { return *ui_; }

 public slots:
  void accept() override;

 private:
  std::unique_ptr<Ui::FilterDialog> ui_;
  GlobalManager& manager_;
  uint32_t filterId_;
  CFindConditionsPanel* panel_;
};

}  // namespace monitor
