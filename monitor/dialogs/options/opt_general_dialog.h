// COptGeneralDialog: the monitor's own behaviour: the data file it opens at
// start and how long its checks wait, the alert repository, how it starts
// (hidden, with the desktop session) and how its window closes.
#pragma once

#include <QString>
#include <functional>
#include <memory>

#include "monitor/dialogs/options/opt_base_dialog.h"

namespace Ui {
class OptGeneralDialog;
}

class COptGeneralDialog : public COptBaseDialog {
  Q_OBJECT

 public:
  static constexpr int kTemplateId = 183;
  enum : uint32_t {
    kIdLoadStartup = 7080,
    kIdStartupFile = 7081,
    kIdRepository = 7082,
    kIdRunHidden = 7083,
    kIdAutostart = 7084,
    kIdShowComment = 7085,
    kIdMinimizeToTray = 7086,
    kIdCloseAsMinimize = 7087,
    kIdDelay = 7088,
  };
  static constexpr int kMaxDelay = 1000;
  static constexpr int kMaxPath = 260;

  // The file of the monitor's active document (empty: none), which "Current
  // file" offers; the shell sets it once. Unset, there is none.
  using CurrentFile = std::function<QString()>;
  static void SetCurrentFileSource(CurrentFile source);
  static QString CurrentFilePath();

  explicit COptGeneralDialog(cfg::Configurator* configurator);
  ~COptGeneralDialog() override;
  Ui::OptGeneralDialog& Form() { return *ui_; }

  // The range checks; loading a file at start needs its name.
  void OnOk() override;

 protected:
  void Load(cfg::Configurator& configurator) override;
  void Save(cfg::Configurator& configurator) override;
  void OnLoaded() override { UpdateControls(); }

 private:
  void UpdateControls();
  void OnDelayEdited(const QString& text);
  void OnBrowseStartup();
  void OnBrowseRepository();

  std::unique_ptr<Ui::OptGeneralDialog> ui_;
  QString currentFile_;
  QString acceptedDelay_ = QStringLiteral("0");
};
