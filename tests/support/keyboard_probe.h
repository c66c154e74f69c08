// What a keyboard user meets in a window, for the desktop side's tests: the
// controls Tab stops at in the order the window shows them, the order Tab
// really visits them, and the Alt+letter mnemonics of what is shown at once.
// Header-only: only the programs that link Qt include it.
#pragma once

#include <QAbstractButton>
#include <QAbstractScrollArea>
#include <QAbstractSpinBox>
#include <QApplication>
#include <QBoxLayout>
#include <QButtonGroup>
#include <QComboBox>
#include <QFormLayout>
#include <QGridLayout>
#include <QGroupBox>
#include <QLabel>
#include <QLayout>
#include <QMenu>
#include <QMenuBar>
#include <QRadioButton>
#include <QTabBar>
#include <QTest>
#include <QWidget>
#include <algorithm>
#include <map>
#include <set>
#include <string>
#include <tuple>
#include <vector>

namespace support_test {

// The control a user is in while widget has the focus: the combo box, spin
// box or scroll area around an inner editor or viewport.
inline QWidget* FocusedControl(QWidget* widget) {
  if (widget == nullptr) return nullptr;
  QWidget* control = widget;
  for (QWidget* up = widget->parentWidget(); up != nullptr && !up->isWindow(); up = up->parentWidget()) {
    if (qobject_cast<QComboBox*>(up) != nullptr || qobject_cast<QAbstractSpinBox*>(up) != nullptr) control = up;
    if (auto* area = qobject_cast<QAbstractScrollArea*>(up); area != nullptr && area->viewport() == control) {
      control = up;
    }
  }
  return control;
}

// How a test names a control: its object name, else its class and text.
inline std::string ControlName(const QWidget* widget) {
  if (widget == nullptr) return "<nothing>";
  if (!widget->objectName().isEmpty()) return widget->objectName().toStdString();
  std::string name = widget->metaObject()->className();
  if (const auto* button = qobject_cast<const QAbstractButton*>(widget))
    name += " \"" + button->text().toStdString() + "\"";
  return name;
}

inline std::string ControlNames(const std::vector<QWidget*>& widgets) {
  std::string names;
  for (const QWidget* widget : widgets) names += (names.empty() ? "" : ", ") + ControlName(widget);
  return names;
}

namespace keyboard_detail {

// The radio buttons that one choice is made among: widget's button group,
// else the exclusive radio buttons beside it.
inline std::vector<const QAbstractButton*> ChoiceOf(const QRadioButton* radio) {
  std::vector<const QAbstractButton*> choice;
  if (const QButtonGroup* group = radio->group()) {
    if (group->exclusive()) {
      for (const QAbstractButton* button : group->buttons()) choice.push_back(button);
    }
  } else if (radio->autoExclusive() && radio->parentWidget() != nullptr) {
    for (const QRadioButton* other : radio->parentWidget()->findChildren<QRadioButton*>(Qt::FindDirectChildrenOnly)) {
      if (other->autoExclusive() && other->group() == nullptr) choice.push_back(other);
    }
  }
  return choice;
}

// Tab stops at widget itself (as Qt's focus chain walk decides). Of a
// choice among radio buttons only the one chosen is a stop (the arrows move
// among them), or each while none is.
inline bool StopsAt(const QWidget* widget, const QWidget* window) {
  if (widget == window || !widget->isVisibleTo(window) || !widget->isEnabled() || widget->focusProxy() != nullptr ||
      (widget->focusPolicy() & Qt::TabFocus) != Qt::TabFocus) {
    return false;
  }
  const auto* radio = qobject_cast<const QRadioButton*>(widget);
  if (radio == nullptr || radio->isChecked()) return true;
  for (const QAbstractButton* other : ChoiceOf(radio)) {
    if (other->isChecked()) return false;
  }
  return true;
}

// A control made of inner widgets that count as the control.
inline bool IsCompound(const QWidget* widget) {
  return qobject_cast<const QComboBox*>(widget) != nullptr || qobject_cast<const QAbstractSpinBox*>(widget) != nullptr;
}

inline bool CompoundStops(const QWidget* widget, const QWidget* window) {
  if (StopsAt(widget, window)) return true;
  for (const QWidget* inner : widget->findChildren<QWidget*>()) {
    if (StopsAt(inner, window)) return true;
  }
  return false;
}

// The widgets of layout, read as the eye reads it: a grid or form row by row,
// each row left to right; a box in its direction; a nested layout whole where
// it stands.
inline void LayoutWidgets(QLayout* layout, std::vector<QWidget*>& widgets) {
  struct Entry {
    int row, column, index;
    QLayoutItem* item;
  };
  std::vector<Entry> entries;
  auto* box = qobject_cast<QBoxLayout*>(layout);
  const bool reversed =
      box != nullptr && (box->direction() == QBoxLayout::RightToLeft || box->direction() == QBoxLayout::BottomToTop);
  for (int i = 0; i < layout->count(); ++i) {
    int row = 0;
    int column = reversed ? -i : i;
    if (auto* grid = qobject_cast<QGridLayout*>(layout)) {
      int rowSpan = 0, columnSpan = 0;
      grid->getItemPosition(i, &row, &column, &rowSpan, &columnSpan);
    } else if (auto* form = qobject_cast<QFormLayout*>(layout)) {
      QFormLayout::ItemRole role = QFormLayout::LabelRole;
      form->getItemPosition(i, &row, &role);
      column = role == QFormLayout::FieldRole ? 1 : 0;
    }
    entries.push_back({row, column, i, layout->itemAt(i)});
  }
  std::stable_sort(entries.begin(), entries.end(), [](const Entry& a, const Entry& b) {
    return std::tie(a.row, a.column, a.index) < std::tie(b.row, b.column, b.index);
  });
  for (const Entry& entry : entries) {
    if (QWidget* widget = entry.item->widget()) {
      widgets.push_back(widget);
    } else if (QLayout* inner = entry.item->layout()) {
      LayoutWidgets(inner, widgets);
    }
  }
}

// The child widgets of container in reading order: those of its layout, then
// those it places itself (pages in a frame, a tab widget's parts), top to
// bottom and left to right.
inline std::vector<QWidget*> ChildrenInOrder(QWidget* container) {
  std::vector<QWidget*> ordered;
  if (container->layout() != nullptr) LayoutWidgets(container->layout(), ordered);
  const std::set<QWidget*> laidOut(ordered.begin(), ordered.end());
  std::vector<QWidget*> placed;
  for (QWidget* child : container->findChildren<QWidget*>(Qt::FindDirectChildrenOnly)) {
    if (!child->isWindow() && laidOut.count(child) == 0) placed.push_back(child);
  }
  std::stable_sort(placed.begin(), placed.end(), [](const QWidget* a, const QWidget* b) {
    return std::make_pair(a->y(), a->x()) < std::make_pair(b->y(), b->x());
  });
  ordered.insert(ordered.end(), placed.begin(), placed.end());
  return ordered;
}

inline void CollectStops(QWidget* container, const QWidget* window, std::vector<QWidget*>& stops) {
  for (QWidget* child : ChildrenInOrder(container)) {
    if (child->isWindow() || !child->isVisibleTo(window)) continue;
    if (IsCompound(child)) {
      if (CompoundStops(child, window)) stops.push_back(child);
      continue;
    }
    if (StopsAt(child, window)) stops.push_back(child);
    CollectStops(child, window, stops);
  }
}

}  // namespace keyboard_detail

// The controls of window that Tab should stop at, in the order the window
// shows them: each layout read row by row, left to right, a box or a nested
// layout read whole where it stands.
inline std::vector<QWidget*> LayoutTabOrder(QWidget* window) {
  std::vector<QWidget*> stops;
  keyboard_detail::CollectStops(window, window, stops);
  return stops;
}

// The controls that pressing Tab visits, from the one with the focus round
// to it again (at most limit presses). A control that keeps Tab for itself
// (a code editor) is left with Ctrl+Tab; one that keeps both ends the walk
// with a null entry.
inline std::vector<QWidget*> TabWalk(int limit = 200) {
  std::vector<QWidget*> visited;
  QWidget* start = FocusedControl(QApplication::focusWidget());
  if (start == nullptr) return visited;
  visited.push_back(start);
  for (int i = 0; i < limit; ++i) {
    QTest::keyClick(QApplication::focusWidget(), Qt::Key_Tab);
    QWidget* now = FocusedControl(QApplication::focusWidget());
    if (now == visited.back()) {
      QTest::keyClick(QApplication::focusWidget(), Qt::Key_Tab, Qt::ControlModifier);
      now = FocusedControl(QApplication::focusWidget());
      if (now == visited.back()) {
        visited.push_back(nullptr);
        break;
      }
    }
    if (now == start) break;
    const bool again = std::find(visited.begin(), visited.end(), now) != visited.end();
    visited.push_back(now);
    if (again) break;  // a round that never comes back to the start
  }
  return visited;
}

// Empty when Tab, from the control with the focus, visits the controls of
// window in LayoutTabOrder's order (round from wherever it starts); else
// both orders.
inline std::string TabOrderProblem(QWidget* window) {
  // Read before the walk: what Tab types into a field may enable controls.
  std::vector<QWidget*> expected = LayoutTabOrder(window);
  const std::vector<QWidget*> walked = TabWalk();
  const auto start = walked.empty() ? expected.end() : std::find(expected.begin(), expected.end(), walked.front());
  if (start != expected.end()) std::rotate(expected.begin(), start, expected.end());
  if (walked == expected) return {};
  return "Tab visits: " + ControlNames(walked) + "\n  the window shows: " + ControlNames(expected);
}

// The letter a text's mnemonic uses ("&&" is a plain "&"); null for none.
inline QChar MnemonicOf(const QString& text) {
  for (qsizetype i = 0; i + 1 < text.size(); ++i) {
    if (text[i] != QLatin1Char('&')) continue;
    if (text[i + 1] == QLatin1Char('&')) {
      ++i;
      continue;
    }
    return text[i + 1].toUpper();
  }
  return {};
}

namespace keyboard_detail {

inline void Use(std::map<QChar, std::vector<QString>>& uses, const QString& text) {
  const QChar letter = MnemonicOf(text);
  if (!letter.isNull()) uses[letter].push_back(text);
}

inline std::vector<std::string> Clashes(const std::map<QChar, std::vector<QString>>& uses, const QString& where) {
  std::vector<std::string> clashes;
  for (const auto& [letter, texts] : uses) {
    if (texts.size() < 2) continue;
    QString line = where + QStringLiteral(" Alt+") + letter + QStringLiteral(":");
    for (const QString& text : texts) line += QStringLiteral(" \"") + text + QLatin1Char('"');
    clashes.push_back(line.toStdString());
  }
  return clashes;
}

}  // namespace keyboard_detail

// The mnemonics used twice among what window shows now (buttons, labels
// with a buddy, group boxes, tabs, the menu bar's titles), one line per
// letter; and labels whose mnemonic leads nowhere (no buddy).
inline std::vector<std::string> MnemonicClashes(QWidget* window) {
  std::map<QChar, std::vector<QString>> uses;
  std::vector<std::string> problems;
  QList<QWidget*> widgets = window->findChildren<QWidget*>();
  widgets.push_back(window);
  for (QWidget* widget : widgets) {
    if (widget != window && (widget->isWindow() || !widget->isVisibleTo(window))) continue;
    if (auto* button = qobject_cast<QAbstractButton*>(widget)) {
      keyboard_detail::Use(uses, button->text());
    } else if (auto* label = qobject_cast<QLabel*>(widget)) {
      if (MnemonicOf(label->text()).isNull() || label->textFormat() == Qt::RichText) continue;
      if (label->buddy() == nullptr) {
        problems.push_back(window->windowTitle().toStdString() + ": \"" + label->text().toStdString() +
                           "\" has a mnemonic but no buddy");
      } else {
        keyboard_detail::Use(uses, label->text());
      }
    } else if (auto* box = qobject_cast<QGroupBox*>(widget)) {
      keyboard_detail::Use(uses, box->title());
    } else if (auto* tabs = qobject_cast<QTabBar*>(widget)) {
      for (int i = 0; i < tabs->count(); ++i) {
        if (tabs->isTabVisible(i)) keyboard_detail::Use(uses, tabs->tabText(i));
      }
    } else if (auto* bar = qobject_cast<QMenuBar*>(widget)) {
      for (QAction* action : bar->actions()) {
        if (action->isVisible() && !action->isSeparator()) keyboard_detail::Use(uses, action->text());
      }
    }
  }
  std::vector<std::string> clashes = keyboard_detail::Clashes(uses, window->windowTitle());
  clashes.insert(clashes.end(), problems.begin(), problems.end());
  return clashes;
}

// The mnemonics used twice among the entries of menu, and of each of its
// submenus, one line per letter.
inline std::vector<std::string> MenuMnemonicClashes(QMenu* menu, const QString& path = {}) {
  const QString where = path.isEmpty() ? menu->title() : path + QStringLiteral(" > ") + menu->title();
  std::map<QChar, std::vector<QString>> uses;
  std::vector<std::string> clashes;
  for (QAction* action : menu->actions()) {
    if (!action->isVisible() || action->isSeparator()) continue;
    keyboard_detail::Use(uses, action->text());
    if (QMenu* sub = action->menu()) {
      const std::vector<std::string> inner = MenuMnemonicClashes(sub, where);
      clashes.insert(clashes.end(), inner.begin(), inner.end());
    }
  }
  std::vector<std::string> own = keyboard_detail::Clashes(uses, where);
  own.insert(own.end(), clashes.begin(), clashes.end());
  return own;
}

}  // namespace support_test
