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
  // The lengths of the facility and level lists.
  static constexpr int kFacilities = 18;
  static constexpr int kLevels = 8;

  // The list entry that sends what a stored facility or level sends: the
  // stored value itself when the list has it, otherwise the first entry the
  // sender treats the same ("User" for a facility, "Notice" for a level).
  // The options' syslog values are a new alert's, so their page shows them
  // through these too.
  static int FacilityEntryOf(int32_t stored);
  static int LevelEntryOf(int32_t stored);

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
