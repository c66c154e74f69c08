// The "Security" page of a check: whether the check runs under another
// account, and which. It edits a copy of the check's settings (pruned to
// what it shows); the check takes them when the whole dialog is confirmed.
#pragma once

#include <QString>
#include <memory>

#include "core/dialogs/pages/ex_dialog.h"

namespace Ui {
class SetSecurityDialog;
}

class CSetSecurityDialog : public ExDialog {
  Q_OBJECT

 public:
  // The number of the page's form; its help context follows it.
  static constexpr int kTemplateId = 1202;

  static constexpr int kIdd = 1202;

  explicit CSetSecurityDialog(_data::BaseData& target, QWidget* parent = nullptr);
  ~CSetSecurityDialog() override;

  // Saves both histories, then validates as every page does.
  void OnOk() override;

  // The account fields follow "Use privileges".
  void OnPropSecured();
  void OnButtonBrowseuser();
  void OnButtonCheckaccount();

  Ui::SetSecurityDialog& Form() { return *ui_; }

 protected:
  bool ExchangeData(bool save) override;
  void OnAfterFirstDataInit() override;
  // Runs the user picker with user preselected; false when cancelled.
  virtual bool BrowseUser(QString& user);

 private:
  std::unique_ptr<Ui::SetSecurityDialog> ui_;
};
