// The Settings page of a TCP port check: the port, picked from the
// well-known ones or typed.
#pragma once

#include <memory>

#include "core/dialogs/check_options/settings_pages.h"
#include "core/dialogs/pages/ex_dialog.h"

namespace Ui {
class PortProtoDialog;
}

class CPortProtoDialog : public ExDialog {
  Q_OBJECT

 public:
  // The number of the page's form; its help context follows it.
  static constexpr int kTemplateId = 1136;

  explicit CPortProtoDialog(const tesselui::SettingsPageContext& context);
  ~CPortProtoDialog() override;

  // Refuses a port that is not a number in the port's range with "TCP port
  // number is invalid"; else stores the port and its name: the well-known
  // entry's text, or the number.
  void OnOk() override;

  Ui::PortProtoDialog& Form() { return *ui_; }

 protected:
  // "Port" and "Port Name" share the combo's id: the combo is exchanged by
  // hand.
  bool ExchangeData(bool save) override;

 private:
  std::unique_ptr<Ui::PortProtoDialog> ui_;
};
