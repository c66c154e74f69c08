// COptEnvironmentDialog: the global variables, kept in a file of their own
// that the hosts load when "Load Variables From File" is set. The page
// edits a private copy of the file's variables; the file is written with the
// settings, once every page agreed, so the monitor reloads the new file.
#pragma once

#include <memory>

#include "core/model/global_variables.h"
#include "monitor/dialogs/options/opt_base_dialog.h"

namespace Ui {
class OptEnvironmentDialog;
}

class COptEnvironmentDialog : public COptBaseDialog {
  Q_OBJECT

 public:
  static constexpr int kTemplateId = 323;
  enum : uint32_t { kIdLoad = 7070, kIdFileName = 7071 };

  explicit COptEnvironmentDialog(cfg::Configurator* configurator);
  ~COptEnvironmentDialog() override;

  // The range checks, then, when the variables are loaded from the file,
  // whether it can be written; a failure is shown and refuses.
  void OnOk() override;

  const CGlobalVariableArray& Variables() const { return variables_; }
  // The list's buttons.
  void OnAdd();
  void OnEdit();
  void OnRemove();
  // Takes path as the variables file and reads it.
  void SetFile(const QString& path);

  Ui::OptEnvironmentDialog& Form() { return *ui_; }

 protected:
  void Load(cfg::Configurator& configurator) override;
  void Save(cfg::Configurator& configurator) override;
  void OnLoaded() override;

 private:
  // Reads the file anew into the private copy (and the list).
  void ReadFile();
  void FillList();
  void UpdateControls();
  void OnBrowse();

  std::unique_ptr<Ui::OptEnvironmentDialog> ui_;
  CGlobalVariableArray variables_;
};
