// "Automatic Export Settings": whether and how often the monitor exports the
// state of its checks by itself, to an XML file or HTML pages, and a program
// to run before and after each export. It edits a copy of the settings; the
// caller stores them after OK.
//
//   monitor::CAutoExportDialog dialog(monitor::AutoExportSettings::Read(), frame);
//   if (dialog.exec() == QDialog::Accepted) dialog.Settings().Write();
#pragma once

#include <QDialog>
#include <memory>

#include "monitor/shell/auto_export.h"

class QComboBox;
class QLineEdit;

namespace Ui {
class AutoExportDialog;
}

namespace monitor {

// The window show states a command may ask for, in the list's order, and
// their stored values (kept in the settings; programs here have no window
// state to ask for).
struct ShowState {
  const char* text;
  int value;
};
inline constexpr ShowState kShowStates[] = {
    {"Hide", 0},
    {"Activate", 1},
    {"Minimize and activate", 2},
    {"Maximize and activate", 3},
    {"Show and no activate", 4},
    {"Minimize and not activate", 6},
    {"Default", 10},
};

class CAutoExportDialog : public QDialog {
  Q_OBJECT

 public:
  static constexpr int kHelpContext = 0x20000 + 303;

  explicit CAutoExportDialog(const AutoExportSettings& settings, QWidget* parent = nullptr);
  ~CAutoExportDialog() override;

  // After OK: what the controls hold (reload 0 when its box is off).
  const AutoExportSettings& Settings() const { return settings_; }

  Ui::AutoExportDialog& Form() { return *ui_; }

 public slots:
  void accept() override;
  void UpdateStates();

 private:
  void Browse(QComboBox* box, bool folder, bool save, const QString& title, const QString& filter,
              const QString& suffix);
  // A number edit's text: kept when it is a number above 0, else the
  // edit shows last again.
  void TakeNumber(QLineEdit* edit, int& last);

  std::unique_ptr<Ui::AutoExportDialog> ui_;
  AutoExportSettings settings_;
  int reloadSeconds_ = 10;
};

}  // namespace monitor
