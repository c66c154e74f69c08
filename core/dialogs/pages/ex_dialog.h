// ExDialog: the base of every property page (check, alert and wizard pages).
// A page is a _data::DialogData: it is itself the bag its controls bind to,
// a private copy of its target's properties; nothing reaches the target
// before the whole dialog is confirmed: OnOk may refuse, WriteBack then
// copies the page's bag into the target. A page inside a page (the alert
// list's, a wizard's, an add-in host's) exchanges only its own controls:
// the outer page's walk stops at it.
//
// The services every page shares live here too: tooltips from the string
// table, enabling and showing controls by id, completion for fields, the
// host-name test, and fields that take dropped text. (The account test is
// tesselui::TestAccount, beside the Security page.)
#pragma once

#include <QString>
#include <QWidget>
#include <cstdint>
#include <set>

#include "core/dialogs/exchange/dialog_data.h"
#include "core/model/base_data.h"

class DialogArray;
class QMimeData;

class ExDialog : public _data::DialogData {
  Q_OBJECT

 public:
  // Copies target's properties (target must outlive the page). With prune,
  // properties that no control bound at the first exchange are dropped from
  // the copy, so WriteBack touches only what the page shows.
  explicit ExDialog(_data::BaseData* target, bool prune = false, QWidget* parent = nullptr);

  // The page's own copy of the properties: the page itself.
  _data::BaseData& Bag() { return *this; }
  const _data::BaseData& Bag() const { return *this; }
  _data::BaseData* Target() const { return target_; }

  // Makes the page a hidden child of parent, runs the first exchange and
  // gives every control with an id its tooltip. False when the page cannot
  // be made.
  virtual bool Create(QWidget* parent);
  // Validates the page: runs the exchange with validation (SaveAndValidate);
  // a page adds its own checks, shows its own message and throws
  // std_error::InternalError "Failed" to refuse. Writes nothing to the
  // target. (SaveWithoutValidate takes the fields as they stand.)
  virtual void OnOk();
  // Copies the page's bag into the target (UpdateFrom).
  virtual void WriteBack();
  // The array that holds the page (set when the array makes it); null for a
  // page on its own.
  DialogArray* Array() const { return array_; }
  // -1: the help of the page's template (see TemplateId).
  virtual int HelpContextId() const { return -1; }
  // The number of the page's form: its own control id ("ctrlId" of the page
  // itself), 0 when it has none. The help context follows it.
  int TemplateId() const;
  void SetTemplateId(int id);

  // The control of this page whose "ctrlId" is id (a nested page's are
  // its own); null when there is none.
  QWidget* Control(int id) const;
  void EnableControl(int id, bool enable);
  void ShowControl(int id, bool show);

  // The tooltip of a control, first that applies: the description part of
  // the string whose number is the control's id; for a radio button without
  // one, that of the nearest earlier radio button beside it that has one;
  // the fixed texts of the shared buttons by id. Empty when none applies.
  static QString TooltipFor(const QWidget* control);

  // Completion for the field of control id (a combo box's edit field). The
  // flags are the classic ones: the history entries (URL flags) or the
  // file system. False when there is no such field.
  enum AutoCompleteFlags : unsigned {
    kAcfFileSystem = 0x1,
    kAcfUrlHistory = 0x2,
    kAcfUrlMru = 0x4,
    kAcfUseTab = 0x8,
    kAcfAutoSuggestForceOn = 0x10000000,
    kAcfAutoAppendForceOn = 0x40000000,
  };
  bool AutoComplete(int id, unsigned flags);

  // Resolves host and tells the user what it resolved to, or why it did
  // not. The look-up runs on a worker; the window keeps painting meanwhile.
  void TestHostName(const QString& host);
  // The field of control id takes text dropped on it (replacing its text)
  // while it is enabled. A second registration of an id is ignored.
  void RegisterDropTarget(int id);

 protected:
  // The exchange (ExchangeData, DoDataExchange) is DialogData's: every
  // control that carries a "ctrlId" binds the property of that id and marks
  // it used. Drops the unbound properties when the page prunes.
  void OnAfterFirstDataInit() override;

  // Escape (or Ctrl+Break) inside a multi-line text field is swallowed: it
  // must not close the dialog the page lives in.
  void keyPressEvent(QKeyEvent* event) override;
  void dragEnterEvent(QDragEnterEvent* event) override;
  void dragMoveEvent(QDragMoveEvent* event) override;
  void dropEvent(QDropEvent* event) override;

 private:
  friend class DialogArray;

  // The registered, enabled field under pos that may take the drag's data.
  QWidget* DropTargetAt(const QPoint& pos, const QMimeData* mime) const;
  // False for a control inside a page nested in this one.
  bool OwnControl(const QWidget* control) const;

  _data::BaseData* target_;
  DialogArray* array_ = nullptr;
  bool prune_;
  bool created_ = false;
  std::set<int> dropTargets_;
};
