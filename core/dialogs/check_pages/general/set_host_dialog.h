// CSetHostDialog: the "General" page of a check: the host to check, its
// description, the intervals, time-out and attempts, the worker's priority
// and whether to test at once when the dialog closes. Also a page of the
// wizards.
#pragma once

#include <memory>

#include "core/dialogs/pages/ex_dialog.h"
#include "core/model/object_types.h"

namespace Ui {
class SetHostDialog;
}

class CSetHostDialog : public ExDialog {
  Q_OBJECT

 public:
  static constexpr int kTemplateId = 1131;
  // The history of the host field.
  static constexpr const char* kHostHistory = "Host Name";
  static constexpr int kHostHistoryDepth = 20;

  // A page over a copy of target. editable: whether the host, the description
  // and the host test can be used.
  CSetHostDialog(_data::BaseData& target, bool editable, QWidget* parent = nullptr);
  ~CSetHostDialog() override;

  // Before Create: the check's type, whether the check is new and its state
  // when the dialog opened.
  void SetProtoType(ObjectType type) { type_ = type; }
  void SetNewItem(bool isNew) { new_ = isNew; }
  void SetState(ObjectState state) { state_ = state; }

  bool Create(QWidget* parent) override;
  // Strips a web prefix from the host, then validates; saves the host
  // history when the page agrees.
  void OnOk() override;

  // Whether the check is to be tested as soon as the dialog ends with OK
  // ("Start check on creation", or "Check immediatelly" for a running check).
  bool CheckNow() const { return checkNow_; }

  // host without the first of "HTTP://", "FTP://", "HTTPS://", "GOPHER://",
  // "MAIL://", "FILE://" that it begins with (letters compared without case).
  static QString RemovePrefix(const QString& host);

  void OnButtonCheck();
  void OnButtonBrowse();
  // The on-error interval is edited only while it is not the OK interval.
  void UpdateControlsState();

  Ui::SetHostDialog& Form() const { return *ui_; }

 private:
  std::unique_ptr<Ui::SetHostDialog> ui_;
  bool editable_;
  ObjectType type_ = otInvalid;
  bool new_ = true;
  ObjectState state_ = stStopped;
  bool checkNow_ = false;
};
