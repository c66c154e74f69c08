// Dialog data exchange: a page that is at the same time a property bag and
// needs no per-control code. Every control that carries the dynamic property
// "ctrlId" (int) binds the property of that id in the page's own bag; an
// exchange walks the page's controls and moves each value between control and
// property, the kind of move chosen by the control's kind and the property's.
//
//   control                    number property            string property
//   QLabel, QLineEdit,         the value as text          the text
//   QTextEdit, QPlainTextEdit  (time: date and time;      (trimmed when the
//   QPushButton                 bool: not exchanged)       property says so)
//   QSpinBox, QDoubleSpinBox   the value                  nothing
//   QDateTimeEdit (and date,   time: the moment;          nothing
//   time edits)                others: not exchanged
//   QCheckBox                  the check state (0, 1, 2)  the caption
//   QRadioButton               index of the checked       the caption
//                              button of its group
//   QComboBox                  the selected index         editable: the text;
//                                                         else the entry
//   QListWidget, QListView     the selected row           the entry
//   QSlider, QScrollBar        the position               nothing
//   QGroupBox                  nothing                    nothing
//
// Saving validates: limited numbers against their range, strings against
// their length and emptiness. A refusal shows its message through the one
// message box, puts the focus on the offending control and fails the
// exchange; values taken before that control stay in the bag.
#pragma once

#include <QWidget>
#include <cstdint>

#include "core/model/base_data.h"

class QString;

namespace _data {

// The kind of a control, as the exchange sees it.
enum WindowClass : int {
  wcStatic = 0,     // QLabel
  wcEdit = 1,       // line, text and plain-text edits, spin boxes
  wcListBox = 2,    // QListWidget, QListView
  wcScrollBar = 3,  // QScrollBar
  wcButton = 4,     // check boxes, radio buttons, push buttons
  wcComboBox = 5,   // QComboBox
  wcTrackbar = 6,   // QSlider
  wcGroupBox = 7,   // QGroupBox
  wcOther = 8,      // anything else; exchanged by itself when it is a DialogData
  wcDateTime = 9,   // QDateTimeEdit, QDateEdit, QTimeEdit
};

WindowClass GetWindowClass(const QWidget* control);

// The control id a widget carries (0: none).
int ControlId(const QWidget* control);

// One exchange in progress: its direction, whether limits are checked, and
// the control being worked on (the one that gets the focus on a refusal).
class DataExchange {
 public:
  DataExchange(QWidget* dialog, bool saveAndValidate) : dialog_(dialog), save_(saveAndValidate) {}

  bool Saving() const { return save_; }
  QWidget* Dialog() const { return dialog_; }
  void SetControl(QWidget* control) { control_ = control; }
  QWidget* Control() const { return control_; }

  // Shows text (exclamation icon), focuses the current control and fails the
  // exchange (throws ExchangeFailed).
  [[noreturn]] void Refuse(const QString& text);
  // Focuses the current control and fails the exchange without a message
  // (the message was shown already).
  [[noreturn]] void Fail();

 private:
  QWidget* dialog_;
  bool save_;
  QWidget* control_ = nullptr;
};

// What a failed exchange throws inside the walk; UpdateData turns it into
// false.
struct ExchangeFailed {};

// The per-property steps. DoExchange moves one value in the direction of dx;
// DoValidate checks the value after a save. Both fail through dx.
void DoExchange(NumberProperty& property, WindowClass kind, QWidget* control, DataExchange& dx);
void DoValidate(const NumberProperty& property, DataExchange& dx);
void DoExchange(StringProperty& property, WindowClass kind, QWidget* control, DataExchange& dx);
void DoValidate(const StringProperty& property, DataExchange& dx);

// Moves the value of property pid of bag between it and control, in the
// direction of dx, marking the property used; a save validates unless told
// not to. What DialogData does for each bound control, for pages that keep
// their bag apart from their widget.
void ExchangeProperty(BaseData& bag, uint32_t pid, QWidget* control, DataExchange& dx, bool validate = true);

// How a walk treats what it meets.
struct WalkSettings {
  bool updateUnknownChildren = false;   // a nested DialogData exchanges itself
  bool disableUnboundControls = false;  // a control without a property is disabled
  bool validate = true;                 // limits are checked when saving
};

// Exchanges every control below root (nested DialogData pages aside: a page
// inside a page, an ExDialog included, is never walked into) with
// the property of its "ctrlId" in bag, marking each bound property used.
// Disabled controls are left alone; hidden ones are filled but not read.
// Fails through dx (ExchangeFailed).
void ExchangeControls(QWidget* root, BaseData& bag, DataExchange& dx, const WalkSettings& settings);

class DialogData : public QWidget, public virtual BaseData {
  Q_OBJECT

 public:
  explicit DialogData(QWidget* parent = nullptr);
  ~DialogData() override;

  // Loads the controls (false) or saves them into the bag (true); false when
  // the exchange failed (a message was shown). The first load runs between
  // OnBeforeFirstDataInit and OnAfterFirstDataInit.
  bool UpdateData(bool save);
  // Saves as OK does: when a control refuses, its message has been shown and
  // the focus is on it, and this throws std_error::InternalError("Failed").
  void SaveAndValidate();
  // Takes the controls' values into the bag without any check.
  void SaveWithoutValidate();

  // Settings of the walk.
  bool updateUnknownChildren = false;   // a nested DialogData exchanges itself
  bool disableUnboundControls = false;  // a control without a property is disabled
  bool validate = true;                 // limits are checked when saving
  bool FirstInitDone() const { return firstInitDone_; }

 protected:
  // One exchange in the direction save; false refuses (its message shown).
  // The default runs DoDataExchange. A page that moves something by hand
  // (a list, a value the form shows in another shape) overrides this, calls
  // the base for the bound controls and leaves its own checks out while
  // validate is false.
  virtual bool ExchangeData(bool save);
  // The walk of the bound controls; fails through dx.
  virtual void DoDataExchange(DataExchange& dx);
  // Around the first loading exchange only.
  virtual void OnBeforeFirstDataInit() {}
  virtual void OnAfterFirstDataInit() {}

 private:
  bool firstInitDone_ = false;
};

}  // namespace _data
