// The settings page of the Send mail alert: sender, recipients, subject and
// text, and the mail server with its login. OK checks the addresses first.
#pragma once

#include <QString>
#include <memory>

#include "core/dialogs/pages/ex_dialog.h"

namespace Ui {
class SendMailAlertDialog;
}

namespace tesselui {

// Whether text reads as one mail address: blanks around it are ignored; it
// holds none of , / ? \ ' " = | ( ) { } [ ] * ^ ; : ~ ` nor a blank inside,
// and reads as local part "@" domain "." more, each part not empty
// ("ops@example.org"; "ops@localhost" does not pass).
bool IsMailAddress(const QString& text);

}  // namespace tesselui

class CSendMailAlertDialog : public ExDialog {
  Q_OBJECT

 public:
  static constexpr int kTemplateId = 203;

  explicit CSendMailAlertDialog(_data::BaseData* target, QWidget* parent = nullptr);
  ~CSendMailAlertDialog() override;

  // Refuses, with the focus on the field at fault, a sender that is not
  // exactly one address, no recipient, or copies to no address.
  void OnOk() override;
  // Also records the five fields in their histories.
  void WriteBack() override;
  Ui::SendMailAlertDialog& Form() { return *ui_; }

  // The addresses of a ";"-separated list (global variables expanded first)
  // that count: a piece that is no address is counted only when the user
  // answers Yes to going on with it; No makes the whole list count 0. An
  // empty list counts 0 without asking.
  int CountAddresses(const QString& list);

  // Picks the server from the computers this one knows.
  void OnBrowseServer();
  // Resolves the server's name and says what it resolved to.
  void OnCheckServer();

 private:
  // Puts the focus on field and refuses OK.
  [[noreturn]] void Refuse(QWidget* field);

  std::unique_ptr<Ui::SendMailAlertDialog> ui_;
};
