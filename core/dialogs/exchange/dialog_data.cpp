/*
 * Moves values both ways between a bag of numbered properties and the widgets of a page.
 * UpdateData runs ExchangeData, which walks the child widgets, matches each one's "ctrlId" to a
 * property and hands the pair to ExchangeProperty; DoExchange then picks the conversion by the
 * widget's class and the property's kind, and DoValidate checks a saved value. A value that cannot
 * be taken ends in DataExchange::Fail, which throws ExchangeFailed; ExchangeData turns that into
 * false. The walk therefore stops at the first refused control, with the controls before it
 * already stored.
 */
#include "core/dialogs/exchange/dialog_data.h"

#include <QAbstractButton>
#include <QAbstractItemView>
#include <QButtonGroup>
#include <QCheckBox>
#include <QComboBox>
#include <QDateTime>
#include <QDateTimeEdit>
#include <QDoubleSpinBox>
#include <QGroupBox>
#include <QLabel>
#include <QLineEdit>
#include <QListView>
#include <QPlainTextEdit>
#include <QRadioButton>
#include <QScrollBar>
#include <QSlider>
#include <QSpinBox>
#include <QTextEdit>
#include <charconv>
#include <cmath>
#include <limits>
#include <string>

#include "platform/ui/message_box.h"
#include "system/error.h"

namespace _data {

namespace {

// Where a list or drop-down remembers what it was loaded with: the property's
// text and the row that load selected. Saving an unchanged selection gives
// the loaded text back, so a prefix match (or no match) never replaces a
// stored value that the user did not touch.
constexpr const char* kLoadedText = "kvExchangeLoadedText";
constexpr const char* kLoadedRow = "kvExchangeLoadedRow";

// The text shown for a time; round-trips through ParseTime.
constexpr const char* kTimeFormat = "yyyy-MM-dd HH:mm:ss";

// ---- Number values by kind -------------------------------------------------

void IntegerBounds(NumberPropertyType kind, int64_t& low, int64_t& high) {
  // These are the limits of the storage, held in 64 bits so that a parsed number can be compared
  // before it is narrowed: 300 for a ptByte is seen as too large and not cut down to 44.
  switch (kind) {
    case ptByte:
      low = 0;
      high = 255;
      return;
    case ptShort:
      low = std::numeric_limits<int16_t>::min();
      high = std::numeric_limits<int16_t>::max();
      return;
    default:
      low = std::numeric_limits<int32_t>::min();
      high = std::numeric_limits<int32_t>::max();
      return;
  }
}

// Casting a double outside the range of int32_t is undefined behaviour, so NaN and both ends are
// settled first: 3e9 gives 2147483647, while -2.7 is cut to -2.
int32_t Saturate(double value) {
  if (std::isnan(value)) return 0;
  if (value <= std::numeric_limits<int32_t>::min()) return std::numeric_limits<int32_t>::min();
  if (value >= std::numeric_limits<int32_t>::max()) return std::numeric_limits<int32_t>::max();
  return static_cast<int32_t>(value);
}

// The value as the int that indexes, states and positions are.
int32_t AsInt(const NumberProperty& property) {
  const NumberPropertyData& v = property.value;
  switch (property.kind) {
    case ptByte:
      return v.AsByte();
    case ptShort:
      return v.AsShort();
    case ptFloat:
      return Saturate(v.AsFloat());
    case ptDouble:
      return Saturate(v.AsDouble());
    case ptBool:
      return v.AsBool() ? 1 : 0;
    default:
      return v.AsLong();
  }
}

// Stores an index, state or position at the property's own kind, so that a
// float or double property holds that number, not its bit pattern.
void StoreInt(NumberProperty& property, int32_t value) {
  NumberPropertyData& v = property.value;
  switch (property.kind) {
    case ptByte:
      v.Set<uint8_t>(static_cast<uint8_t>(value));
      return;
    case ptShort:
      v.Set<int16_t>(static_cast<int16_t>(value));
      return;
    case ptFloat:
      v.Set<float>(static_cast<float>(value));
      return;
    case ptDouble:
      v.Set<double>(static_cast<double>(value));
      return;
    case ptBool:
      // A bool is kept as 0 or 1 whatever state comes in, so the 2 of an indeterminate check box
      // is stored as 1.
      v.Set<int32_t>(value != 0 ? 1 : 0);
      return;
    default:
      v.Set<int32_t>(value);
      return;
  }
}

template <class V>
QString ShortestText(V value) {
  // Without a precision, to_chars writes the shortest text that reads back as the same value, and
  // it ignores the locale: the float 0.1f shows as "0.1", not with the digits of its double form.
  // Such text fits well within 64 characters.
  char buffer[64];
  const auto result = std::to_chars(buffer, buffer + sizeof buffer, value);
  return QString::fromLatin1(buffer, static_cast<int>(result.ptr - buffer));
}

QString TimeText(int32_t seconds) {
  // Zero means that no time is set and shows as an empty field; ParseNumber turns an empty field
  // back into 0.
  if (seconds == 0) return QString();
  return QDateTime::fromSecsSinceEpoch(seconds).toString(kTimeFormat);
}

QString BoundText(NumberPropertyType kind, const NumberPropertyData& v) {
  switch (kind) {
    case ptByte:
      return QString::number(v.AsByte());
    case ptShort:
      return QString::number(v.AsShort());
    case ptFloat:
      return ShortestText(v.AsFloat());
    case ptDouble:
      return ShortestText(v.AsDouble());
    default:
      return QString::number(v.AsLong());
  }
}

// The text an edit shows for a number; null for a bool (not exchanged).
QString NumberText(const NumberProperty& property) {
  switch (property.kind) {
    case ptTime:
      return TimeText(property.value.AsTime());
    case ptBool:
      return QString();
    default:
      return BoundText(property.kind, property.value);
  }
}

void StoreTime(NumberProperty& property, const QDateTime& moment, DataExchange& dx) {
  // The seconds are compared in 64 bits before the cast, because the property keeps a time in 32.
  // Refuse throws, so a moment outside that range never reaches Set.
  const qint64 seconds = moment.toSecsSinceEpoch();
  if (!moment.isValid() || seconds < std::numeric_limits<int32_t>::min() ||
      seconds > std::numeric_limits<int32_t>::max()) {
    dx.Refuse(QStringLiteral("Enter a date and time between 1901-12-14 and 2038-01-19."));
  }
  property.value.Set<int32_t>(static_cast<int32_t>(seconds));
}

// Parses an edit's text into the property; refuses what is not a number of
// the property's kind.
void ParseNumber(NumberProperty& property, const QString& text, DataExchange& dx) {
  // from_chars skips no blanks and accepts no leading plus, so both are removed here: " +5 " is
  // read as 5. It also ignores the locale, as does the text written by ShortestText.
  const std::string s = text.trimmed().toStdString();
  const char* first = s.data();
  const char* last = s.data() + s.size();
  if (!s.empty() && *first == '+') ++first;
  switch (property.kind) {
    case ptByte:
    case ptShort:
    case ptLong: {
      int64_t low = 0;
      int64_t high = 0;
      IntegerBounds(property.kind, low, high);
      int64_t value = 0;
      const auto result = std::from_chars(first, last, value);
      // The test on result.ptr refuses trailing characters: "12a" parses as 12 but stops before
      // the "a". Only the storage's range is checked here; the property's own limits are left to
      // DoValidate, although the message already names them.
      if (s.empty() || result.ec != std::errc() || result.ptr != last || value < low || value > high) {
        // The range the user may enter: the property's own when it has one,
        // not the storage's (a port is 1 to 65535, not +-2147483648).
        const QString range = property.limited ? QStringLiteral("%1 and %2")
                                                     .arg(BoundText(property.kind, property.minimum),
                                                          BoundText(property.kind, property.maximum))
                                               : QStringLiteral("%1 and %2").arg(low).arg(high);
        dx.Refuse(QStringLiteral("Enter a whole number between %1.").arg(range));
      }
      if (property.kind == ptByte) {
        property.value.Set<uint8_t>(static_cast<uint8_t>(value));
      } else if (property.kind == ptShort) {
        property.value.Set<int16_t>(static_cast<int16_t>(value));
      } else {
        property.value.Set<int32_t>(static_cast<int32_t>(value));
      }
      return;
    }
    case ptFloat:
    case ptDouble: {
      double value = 0;
      const auto result = std::from_chars(first, last, value);
      // The number is parsed as a double even for a ptFloat, so one such as 1e39, which no float
      // can hold, has to be caught before the cast. isfinite is needed as well, since from_chars
      // accepts "inf" and "nan".
      const bool fits = property.kind == ptDouble || std::fabs(value) <= std::numeric_limits<float>::max();
      if (s.empty() || result.ec != std::errc() || result.ptr != last || !std::isfinite(value) || !fits) {
        dx.Refuse(QStringLiteral("Enter a number."));
      }
      if (property.kind == ptFloat) {
        property.value.Set<float>(static_cast<float>(value));
      } else {
        property.value.Set<double>(value);
      }
      return;
    }
    case ptTime: {
      const QString trimmed = text.trimmed();
      if (trimmed.isEmpty()) {
        property.value.Set<int32_t>(0);
        return;
      }
      // The text must match kTimeFormat, the format TimeText writes, so a loaded time that was not
      // edited reads back as the same date and time.
      const QDateTime moment = QDateTime::fromString(trimmed, kTimeFormat);
      if (!moment.isValid()) dx.Refuse(QStringLiteral("Enter a date and time as YYYY-MM-DD HH:MM:SS."));
      StoreTime(property, moment, dx);
      return;
    }
    case ptBool:
      return;
  }
}

// ---- Controls --------------------------------------------------------------

bool IsTextControl(WindowClass kind) {
  return kind == wcStatic || kind == wcEdit || kind == wcButton || kind == wcOther;
}

// The text of a text-like control; false when the control has none.
bool ReadText(const QWidget* control, QString& text) {
  if (auto* edit = qobject_cast<const QLineEdit*>(control)) {
    text = edit->text();
  } else if (auto* rich = qobject_cast<const QTextEdit*>(control)) {
    text = rich->toPlainText();
  } else if (auto* plain = qobject_cast<const QPlainTextEdit*>(control)) {
    text = plain->toPlainText();
  } else if (auto* label = qobject_cast<const QLabel*>(control)) {
    text = label->text();
  } else if (auto* button = qobject_cast<const QAbstractButton*>(control)) {
    text = button->text();
  } else if (auto* combo = qobject_cast<const QComboBox*>(control)) {
    text = combo->currentText();
  } else {
    return false;
  }
  return true;
}

void WriteText(QWidget* control, const QString& text) {
  if (auto* edit = qobject_cast<QLineEdit*>(control)) {
    edit->setText(text);
  } else if (auto* rich = qobject_cast<QTextEdit*>(control)) {
    rich->setPlainText(text);
  } else if (auto* plain = qobject_cast<QPlainTextEdit*>(control)) {
    plain->setPlainText(text);
  } else if (auto* label = qobject_cast<QLabel*>(control)) {
    label->setTextFormat(Qt::PlainText);  // a value, never markup
    label->setText(text);
  } else if (auto* button = qobject_cast<QAbstractButton*>(control)) {
    button->setText(text);
  }
}

// The radio buttons of control's group, in order: its QButtonGroup, else the
// auto-exclusive radio buttons that share its parent.
QList<QAbstractButton*> RadioGroup(QAbstractButton* control) {
  // A button's position in this list is the number stored for it, so the order in which the
  // buttons were added to the group or the parent decides what a stored 0 or 1 means. Reordering
  // them changes the meaning of saved settings.
  if (control->group() != nullptr) return control->group()->buttons();
  QList<QAbstractButton*> group;
  if (control->parentWidget() == nullptr) return {control};
  for (QObject* child : control->parentWidget()->children()) {
    auto* radio = qobject_cast<QRadioButton*>(child);
    if (radio != nullptr && radio->autoExclusive()) group.append(radio);
  }
  return group;
}

void CheckRadio(QAbstractButton* control, int index) {
  // An index that matches no button, such as -1, leaves the whole group clear. With index 2 and
  // the first of three buttons checked, the first is cleared at i = 0 and the third checked at i =
  // 2.
  const QList<QAbstractButton*> group = RadioGroup(control);
  for (int i = 0; i < group.size(); ++i) {
    QAbstractButton* button = group[i];
    if (i == index) {
      button->setChecked(true);
    } else if (button->isChecked()) {
      // An exclusive button cannot be cleared while exclusive.
      QButtonGroup* buttons = button->group();
      const bool exclusive = buttons != nullptr && buttons->exclusive();
      const bool autoExclusive = button->autoExclusive();
      // Both kinds of exclusivity are lifted for the one call that clears the button, then put
      // back as they were found.
      if (exclusive) buttons->setExclusive(false);
      button->setAutoExclusive(false);
      button->setChecked(false);
      button->setAutoExclusive(autoExclusive);
      if (exclusive) buttons->setExclusive(true);
    }
  }
}

int CheckedRadio(QAbstractButton* control) {
  const QList<QAbstractButton*> group = RadioGroup(control);
  for (int i = 0; i < group.size(); ++i) {
    if (group[i]->isChecked()) return i;
  }
  return -1;
}

// Row-based selection of list views and combo boxes.
int SelectedRow(QWidget* control) {
  if (auto* combo = qobject_cast<QComboBox*>(control)) return combo->currentIndex();
  auto* view = qobject_cast<QAbstractItemView*>(control);
  // -1 stands for no selection here and in CheckedRadio, and is stored like any other index.
  if (view == nullptr || view->selectionModel() == nullptr) return -1;
  const QModelIndexList selected = view->selectionModel()->selectedIndexes();
  return selected.isEmpty() ? -1 : selected.first().row();
}

void SelectRow(QWidget* control, int row) {
  if (auto* combo = qobject_cast<QComboBox*>(control)) {
    // setCurrentIndex(-1) deselects, so a stored index beyond the entries shows an empty choice
    // and not some other entry.
    combo->setCurrentIndex(row >= 0 && row < combo->count() ? row : -1);
    return;
  }
  auto* view = qobject_cast<QAbstractItemView*>(control);
  if (view == nullptr || view->model() == nullptr) return;
  int column = 0;
  // A QListView may show a column other than the first; the index must lie in that column for the
  // row to appear selected.
  if (auto* list = qobject_cast<QListView*>(control)) column = list->modelColumn();
  // The model answers a row outside its range, -1 included, with an invalid index, which leads to
  // the branch that clears the selection.
  const QModelIndex index = view->model()->index(row, column);
  if (index.isValid()) {
    view->setCurrentIndex(index);
    if (view->selectionModel() != nullptr) view->selectionModel()->select(index, QItemSelectionModel::ClearAndSelect);
  } else {
    view->clearSelection();
    view->setCurrentIndex(QModelIndex());
  }
}

QAbstractItemModel* ListModel(QWidget* control, int& column) {
  if (auto* combo = qobject_cast<QComboBox*>(control)) {
    column = combo->modelColumn();
    return combo->model();
  }
  auto* view = qobject_cast<QAbstractItemView*>(control);
  if (auto* list = qobject_cast<QListView*>(control)) {
    column = list->modelColumn();
  } else {
    column = 0;
  }
  return view != nullptr ? view->model() : nullptr;
}

// The first row whose text equals text (exact) or begins with it, letters
// compared without case; -1 when none.
int FindRow(QWidget* control, const QString& text, bool exact) {
  // An inexact search returns the first entry with the prefix, not the closest: "Auto" finds
  // "Automatic" if that stands above "Auto". Callers that need the full text must ask for exact.
  int column = 0;
  QAbstractItemModel* model = ListModel(control, column);
  if (model == nullptr) return -1;
  for (int row = 0; row < model->rowCount(); ++row) {
    const QString entry = model->index(row, column).data(Qt::DisplayRole).toString();
    if (exact ? entry.compare(text, Qt::CaseInsensitive) == 0 : entry.startsWith(text, Qt::CaseInsensitive)) {
      return row;
    }
  }
  return -1;
}

QString RowText(QWidget* control, int row) {
  int column = 0;
  QAbstractItemModel* model = ListModel(control, column);
  if (model == nullptr || row < 0) return QString();
  return model->index(row, column).data(Qt::DisplayRole).toString();
}

void ExchangeListString(StringProperty& property, QWidget* control, DataExchange& dx) {
  // Loading selects the matching row and notes the stored text and that row on the control. If
  // "Auto" was loaded and selected "Automatic" in row 3, saving with row 3 still selected gives
  // "Auto" back; choosing row 1 stores the text of row 1.
  if (!dx.Saving()) {
    const QString value = QString::fromStdString(property.value);
    const int row = FindRow(control, value, property.exact);
    SelectRow(control, row);
    control->setProperty(kLoadedText, value);
    // The row is read back from the control rather than taken from the search, so it is the same
    // number that SelectedRow will report on saving.
    control->setProperty(kLoadedRow, SelectedRow(control));
    return;
  }
  const int row = SelectedRow(control);
  const QVariant loadedRow = control->property(kLoadedRow);
  // The property is invalid on a control that was never loaded; the text of the selected row is
  // then stored.
  if (loadedRow.isValid() && loadedRow.toInt() == row) {
    property.value = control->property(kLoadedText).toString().toStdString();
  } else {
    property.value = RowText(control, row).toStdString();
  }
}

}  // namespace

// ---- Window classes --------------------------------------------------------

WindowClass GetWindowClass(const QWidget* control) {
  // The class found here decides which conversion DoExchange applies. QDateTimeEdit shares the
  // base QAbstractSpinBox with the two number spin boxes, so the tests name the concrete classes;
  // testing for the base would send dates down the number path. A null control becomes wcOther,
  // which ExchangeProperty skips.
  if (control == nullptr) return wcOther;
  if (qobject_cast<const QLabel*>(control)) return wcStatic;
  if (qobject_cast<const QLineEdit*>(control) || qobject_cast<const QTextEdit*>(control) ||
      qobject_cast<const QPlainTextEdit*>(control) || qobject_cast<const QSpinBox*>(control) ||
      qobject_cast<const QDoubleSpinBox*>(control)) {
    return wcEdit;
  }
  if (qobject_cast<const QDateTimeEdit*>(control)) return wcDateTime;
  if (qobject_cast<const QAbstractItemView*>(control)) return wcListBox;
  if (qobject_cast<const QScrollBar*>(control)) return wcScrollBar;
  if (qobject_cast<const QAbstractButton*>(control)) return wcButton;
  if (qobject_cast<const QComboBox*>(control)) return wcComboBox;
  if (qobject_cast<const QSlider*>(control)) return wcTrackbar;
  if (qobject_cast<const QGroupBox*>(control)) return wcGroupBox;
  return wcOther;
}

// 0 means that the widget has no "ctrlId"; ExchangeControl passes over such widgets, so 0 cannot
// serve as the id of a property.
int ControlId(const QWidget* control) {
  const QVariant id = control->property("ctrlId");
  return id.isValid() ? id.toInt() : 0;
}

// ---- Failures --------------------------------------------------------------

void DataExchange::Fail() {
  // control_ is the one ExchangeProperty set last, so the user lands in the refused field with its
  // text selected, ready to be typed over.
  if (control_ != nullptr) {
    control_->setFocus(Qt::OtherFocusReason);
    if (auto* edit = qobject_cast<QLineEdit*>(control_)) edit->selectAll();
    if (auto* spin = qobject_cast<QAbstractSpinBox*>(control_)) spin->selectAll();
  }
  // Callers rely on this never returning: ParseNumber and StoreTime go straight on to store the
  // value after their tests, without a return of their own.
  throw ExchangeFailed{};
}

void DataExchange::Refuse(const QString& text) {
  kv::MessageBox(dialog_, text, kv::kMbOk | kv::kMbIconExclamation);
  Fail();
}

// ---- Per-property steps ----------------------------------------------------

void DoExchange(NumberProperty& property, WindowClass kind, QWidget* control, DataExchange& dx) {
  const bool save = dx.Saving();
  // The window class settles lists, sliders and dates; the rest is told apart by the concrete
  // widget below. Check boxes, radio buttons and spin boxes must come before the text fallback,
  // because ReadText would take a button's caption for its value.
  switch (kind) {
    case wcListBox:
    case wcComboBox:
      if (save) {
        StoreInt(property, SelectedRow(control));
      } else {
        SelectRow(control, AsInt(property));
      }
      return;
    case wcScrollBar:
    case wcTrackbar: {
      auto* slider = qobject_cast<QAbstractSlider*>(control);
      if (save) {
        StoreInt(property, slider->value());
      } else {
        slider->setValue(AsInt(property));
      }
      return;
    }
    case wcGroupBox:
      return;
    case wcDateTime: {
      auto* edit = qobject_cast<QDateTimeEdit*>(control);
      // A date control bound to a number that is not a time is left alone in both directions.
      if (property.kind != ptTime) return;
      if (save) {
        StoreTime(property, edit->dateTime(), dx);
      } else {
        edit->setDateTime(QDateTime::fromSecsSinceEpoch(property.value.AsTime()));
      }
      return;
    }
    default:
      break;
  }
  if (auto* check = qobject_cast<QCheckBox*>(control)) {
    if (save) {
      // Stored as check boxes always stored their state: 1 checked, 2
      // indeterminate (Qt counts Checked as 2).
      const Qt::CheckState state = check->checkState();
      StoreInt(property, state == Qt::Checked ? 1 : state == Qt::PartiallyChecked ? 2 : 0);
    } else {
      const int32_t state = AsInt(property);
      // A stored 2 shows as indeterminate only where the box has three states; a two-state box
      // shows it as checked, as it does any other nonzero value.
      check->setCheckState(state == 0                          ? Qt::Unchecked
                           : state == 2 && check->isTristate() ? Qt::PartiallyChecked
                                                               : Qt::Checked);
    }
    return;
  }
  if (auto* radio = qobject_cast<QRadioButton*>(control)) {
    if (save) {
      // The bound radio button stands for its whole group: what is stored is the position of the
      // checked button, not whether this one is checked.
      StoreInt(property, CheckedRadio(radio));
    } else {
      CheckRadio(radio, AsInt(property));
    }
    return;
  }
  if (auto* spin = qobject_cast<QSpinBox*>(control)) {
    if (property.kind == ptBool || property.kind == ptTime) return;
    if (save) {
      // Checked before interpretText, which would put the old value back.
      if (!spin->hasAcceptableInput()) ParseNumber(property, QString(), dx);
      spin->interpretText();
      // The value goes through ParseNumber so that it meets the storage check too: 300 in a spin
      // box bound to a ptByte is refused, not truncated.
      ParseNumber(property, QString::number(spin->value()), dx);
    } else {
      // A stored value outside the form's range is shown as it is, never
      // clamped into a value the user did not choose.
      const int value = AsInt(property);
      // The range has to widen before setValue, which would clamp: with a form range of 1 to 100
      // and a stored 500, the maximum becomes 500 first.
      if (value < spin->minimum()) spin->setMinimum(value);
      if (value > spin->maximum()) spin->setMaximum(value);
      spin->setValue(value);
    }
    return;
  }
  if (auto* spin = qobject_cast<QDoubleSpinBox*>(control)) {
    if (property.kind == ptBool || property.kind == ptTime) return;
    if (save) {
      // Checked before interpretText, which would put the old value back.
      if (!spin->hasAcceptableInput()) ParseNumber(property, QString(), dx);
      spin->interpretText();
      ParseNumber(property, ShortestText(spin->value()), dx);
    } else {
      const double value = property.kind == ptFloat    ? property.value.AsFloat()
                           : property.kind == ptDouble ? property.value.AsDouble()
                                                       : AsInt(property);
      if (value < spin->minimum()) spin->setMinimum(value);
      if (value > spin->maximum()) spin->setMaximum(value);
      spin->setValue(value);
    }
    return;
  }
  // Text of the control, by kind; a bool is not exchanged.
  if (property.kind == ptBool) return;
  if (save) {
    QString text;
    if (ReadText(control, text)) ParseNumber(property, text, dx);
  } else {
    WriteText(control, NumberText(property));
  }
}

void DoValidate(const NumberProperty& property, DataExchange& dx) {
  // Times and bools have no limits to check. For the other kinds both limits are inclusive and are
  // read at the property's own kind, as the value is.
  if (property.kind == ptTime || property.kind == ptBool) return;
  const NumberPropertyData& v = property.value;
  bool outside = false;
  switch (property.kind) {
    case ptByte:
      outside = v.AsByte() < property.minimum.AsByte() || v.AsByte() > property.maximum.AsByte();
      break;
    case ptShort:
      outside = v.AsShort() < property.minimum.AsShort() || v.AsShort() > property.maximum.AsShort();
      break;
    case ptLong:
      outside = v.AsLong() < property.minimum.AsLong() || v.AsLong() > property.maximum.AsLong();
      break;
    case ptFloat:
      outside = v.AsFloat() < property.minimum.AsFloat() || v.AsFloat() > property.maximum.AsFloat();
      break;
    case ptDouble:
      outside = v.AsDouble() < property.minimum.AsDouble() || v.AsDouble() > property.maximum.AsDouble();
      break;
    default:
      break;
  }
  if (outside) {
    dx.Refuse(QStringLiteral("Enter a value between %1 and %2.")
                  .arg(BoundText(property.kind, property.minimum), BoundText(property.kind, property.maximum)));
  }
}

void DoExchange(StringProperty& property, WindowClass kind, QWidget* control, DataExchange& dx) {
  const bool save = dx.Saving();
  if (kind == wcListBox) {
    ExchangeListString(property, control, dx);
  } else if (kind == wcComboBox) {
    auto* combo = qobject_cast<QComboBox*>(control);
    if (!combo->isEditable()) {
      ExchangeListString(property, control, dx);
    } else if (save) {
      property.value = combo->currentText().toStdString();
    } else {
      // The edit shows the stored text exactly: selecting an entry by prefix
      // would put a value there that nobody chose.
      const QString value = QString::fromStdString(property.value);
      // The index is set first because setCurrentIndex replaces the text of the edit; setEditText
      // then puts the stored text there, whether or not an entry matched.
      combo->setCurrentIndex(combo->findText(value, Qt::MatchExactly | Qt::MatchCaseSensitive));
      combo->setEditText(value);
    }
  } else if (IsTextControl(kind)) {
    // Spin boxes count as wcEdit but exchange numbers only, so a string property bound to one
    // keeps its value.
    if (qobject_cast<QAbstractSpinBox*>(control) != nullptr) return;
    if (save) {
      QString text;
      if (ReadText(control, text)) property.value = text.toStdString();
    } else {
      WriteText(control, QString::fromStdString(property.value));
    }
  } else {
    return;
  }
  // Trimming comes before ExchangeProperty validates, so a field holding only blanks becomes empty
  // and is refused where notEmpty is set.
  if (save && property.trim) property.value = QString::fromStdString(property.value).trimmed().toStdString();
}

void DoValidate(const StringProperty& property, DataExchange& dx) {
  if (property.maxLength != -1) {
    // The length is counted in QString's UTF-16 units, not in the bytes of the stored UTF-8: an
    // "é" takes two bytes but counts as one. A maxLength of -1 means no limit.
    const qsizetype length = QString::fromStdString(property.value).size();
    if (length > property.maxLength) {
      dx.Refuse(QStringLiteral("Enter no more than %1 characters.").arg(property.maxLength));
    }
  }
  if (dx.Saving() && property.notEmpty && property.value.empty()) {
    kv::MessageBox(dx.Dialog(), QStringLiteral("String value is not allowed to be empty!"), kv::kMbOk);
    dx.Fail();
  }
}

void ExchangeProperty(BaseData& bag, uint32_t pid, QWidget* control, DataExchange& dx, bool validate) {
  const WindowClass kind = GetWindowClass(control);
  const uint16_t type = bag.TypeOf(pid);
  if (kind == wcOther) return;
  dx.SetControl(control);
  // Each step works on a copy, so that no message box is shown under the
  // bag's lock; a saved value goes in before it is validated, as a refused
  // value stays in the bag.
  if (type & 1) {
    bag.MarkUsed(pid);
    NumberProperty property = bag.GetNumberProp(pid);
    DoExchange(property, kind, control, dx);
    if (dx.Saving()) {
      // Only the value is copied back; the limits and other settings of the stored property stay
      // as they are in the bag.
      bag.EditNumberProp(pid, [&](NumberProperty& stored) { stored.value = property.value; });
      if (validate && property.limited) DoValidate(property, dx);
    }
  }
  if (type & 2) {
    bag.MarkUsed(pid);
    StringProperty property = bag.GetStringProp(pid);
    DoExchange(property, kind, control, dx);
    if (dx.Saving()) {
      bag.EditStringProp(pid, [&](StringProperty& stored) { stored.value = property.value; });
      if (validate && property.validate) DoValidate(property, dx);
    }
  }
}

// ---- The page --------------------------------------------------------------

DialogData::DialogData(QWidget* parent) : QWidget(parent) {}

DialogData::~DialogData() = default;

bool DialogData::UpdateData(bool save) {
  // A save never counts as the first load. The hook after it runs only when the load succeeded, so
  // it can count on the controls being filled.
  const bool first = !save && !firstInitDone_;
  if (first) {
    OnBeforeFirstDataInit();
    firstInitDone_ = true;
  }
  if (!ExchangeData(save)) return false;
  if (first) OnAfterFirstDataInit();
  return true;
}

bool DialogData::ExchangeData(bool save) {
  DataExchange dx(this, save);
  try {
    DoDataExchange(dx);
  } catch (const ExchangeFailed&) {
    return false;
  }
  return true;
}

void DialogData::SaveAndValidate() {
  // Turns a refusal into an exception, for callers that must not go on with a page that was not
  // saved.
  if (!UpdateData(true)) throw std_error::InternalError("Failed");
}

void DialogData::SaveWithoutValidate() {
  // The destructor puts the flag back on every way out, including an exception thrown by
  // UpdateData.
  struct Restore {
    bool& flag;
    bool was;
    ~Restore() { flag = was; }
  } restore{validate, validate};
  // This leaves out DoValidate's checks of limits, length and emptiness; text that cannot be
  // parsed as the property's kind is still refused.
  validate = false;
  UpdateData(true);
}

void DialogData::DoDataExchange(DataExchange& dx) {
  // The page passes itself twice, as the tree of widgets to walk and as the bag that holds their
  // values.
  ExchangeControls(this, *this, dx, {updateUnknownChildren, disableUnboundControls, validate});
}

namespace {

void ExchangeControl(QWidget* root, QWidget* control, BaseData& bag, DataExchange& dx, const WalkSettings& settings) {
  // Disabled controls are left alone; hidden ones are filled but not read.
  if (!control->isEnabledTo(root)) return;
  if (dx.Saving() && !control->isVisibleTo(root)) return;
  const int id = ControlId(control);
  if (id == 0) return;
  const WindowClass kind = GetWindowClass(control);
  const uint32_t pid = static_cast<uint32_t>(id);
  const uint16_t type = bag.TypeOf(pid);
  if (type == 0) {
    // Labels and group boxes are spared: they take no input, and disabling a group box would
    // disable the controls inside it, bound ones included.
    if (kind != wcStatic && kind != wcGroupBox && kind != wcOther && settings.disableUnboundControls) {
      control->setEnabled(false);
    }
    return;
  }
  if (kind == wcOther) return;
  ExchangeProperty(bag, pid, control, dx, settings.validate);
}

void Walk(QWidget* root, QWidget* parent, BaseData& bag, DataExchange& dx, const WalkSettings& settings) {
  // The walk goes depth first, each widget before its children, so the order of the children
  // decides which bad value is reported first. Windows that merely have a parent here, such as an
  // open dialog, are not part of the page.
  for (QObject* child : parent->children()) {
    auto* control = qobject_cast<QWidget*>(child);
    if (control == nullptr || control->isWindow()) continue;
    if (auto* nested = qobject_cast<DialogData*>(control)) {
      // A nested page binds its own controls to its own bag.
      if (settings.updateUnknownChildren && control->isEnabledTo(root) &&
          (!dx.Saving() || control->isVisibleTo(root))) {
        // The nested page has already caught its own failure and returned false; throwing again
        // stops the outer walk too, so a save cannot succeed in part of a page.
        if (!nested->UpdateData(dx.Saving())) throw ExchangeFailed{};
      }
      // The nested page's children are skipped even when it was not updated, since their ids refer
      // to its own bag and could match unrelated properties in this one.
      continue;
    }
    ExchangeControl(root, control, bag, dx, settings);
    Walk(root, control, bag, dx, settings);
  }
}

}  // namespace

void ExchangeControls(QWidget* root, BaseData& bag, DataExchange& dx, const WalkSettings& settings) {
  Walk(root, root, bag, dx, settings);
}

}  // namespace _data
