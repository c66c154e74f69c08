// The database check's Settings page: the engine (an ODBC data source or a
// SQL Server through its client), the database, the login and the query
// whose first value decides the check.
#pragma once

#include <memory>

#include "core/dialogs/pages/ex_dialog.h"

namespace Ui {
class DbProtoDialog;
}

class CDbProtoDialog : public ExDialog {
  Q_OBJECT

 public:
  static constexpr int kTemplateId = 138;
  static constexpr int kBrowseId = 1055;

  explicit CDbProtoDialog(_data::BaseData* target, QWidget* parent = nullptr);
  ~CDbProtoDialog() override;

  bool Create(QWidget* parent) override;
  void OnOk() override;
  Ui::DbProtoDialog& Form() { return *ui_; }

  // Opens the choose-database dialog for the engine and takes its choice.
  void Browse();

 private:
  void UpdateEnabling();
  void OnEngineChanged();

  std::unique_ptr<Ui::DbProtoDialog> ui_;
};
