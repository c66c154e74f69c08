// The settings page of the Run SQL script alert: the engine, the database,
// the login and the script the alert runs.
#pragma once

#include <memory>

#include "core/dialogs/pages/ex_dialog.h"

namespace Ui {
class SqlScriptAlertDialog;
}

class CSqlScriptAlertDialog : public ExDialog {
  Q_OBJECT

 public:
  static constexpr int kTemplateId = 180;

  explicit CSqlScriptAlertDialog(_data::BaseData* target, QWidget* parent = nullptr);
  ~CSqlScriptAlertDialog() override;

  bool Create(QWidget* parent) override;
  // Also records the database in its history.
  void WriteBack() override;
  Ui::SqlScriptAlertDialog& Form() { return *ui_; }

  // Opens the database chooser for the engine and takes its choice.
  void OnBrowse();

 private:
  void UpdateEnabling();
  void OnEngineChanged();

  std::unique_ptr<Ui::SqlScriptAlertDialog> ui_;
};
