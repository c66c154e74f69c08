// The settings page of the Write to SysLog alert: the server, the message,
// and the facility and level of failures and recoveries.
#pragma once

#include <memory>

#include "core/dialogs/pages/ex_dialog.h"

namespace Ui {
class SyslogAlertDialog;
}

class CSyslogAlertDialog : public ExDialog {
  Q_OBJECT

 public:
  static constexpr int kTemplateId = 206;

  explicit CSyslogAlertDialog(_data::BaseData* target, QWidget* parent = nullptr);
  ~CSyslogAlertDialog() override;

  // Also records the server and the message in their histories.
  void WriteBack() override;
  Ui::SyslogAlertDialog& Form() { return *ui_; }

  // Picks the server from the computers this one knows.
  void OnBrowse();
  // Resolves the server's name and says what it resolved to.
  void OnCheckAddress();

 protected:
  // A facility or level stored outside its list shows as the entry that
  // sends what the alert sends for it: "Notice" for a level, "User" for a
  // facility; OK then stores that entry.
  bool ExchangeData(bool save) override;

 private:
  std::unique_ptr<Ui::SyslogAlertDialog> ui_;
};
