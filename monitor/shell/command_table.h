// The monitor's commands, each declared once: its number, its texts, keys
// and pictures, where it is offered (main menu, tool bar, tray menu, the
// panes' popups, the outlook bar), when the main window enables it and what
// the main window does with it. The kinds of check a user can add are one
// table too, read by every "new check" list. The menus, the tool bar, the
// tray, the panes, the outlook bar and the screenshots read these tables;
// adding a command or a kind of check is one row.
#pragma once

#include <QKeySequence>
#include <QString>
#include <functional>
#include <span>

#include "core/model/object_types.h"

class QAction;
class QObject;
class QWidget;

namespace monitor {

class CMainFrame;

// A key: a standard one or a combination (constexpr, unlike QKeySequence).
struct CommandKey {
  QKeySequence::StandardKey standard = QKeySequence::UnknownKey;
  int combination = 0;
  QKeySequence Sequence() const;
  bool IsEmpty() const { return standard == QKeySequence::UnknownKey && combination == 0; }
};
constexpr CommandKey StandardKey(QKeySequence::StandardKey key) { return {key, 0}; }
constexpr CommandKey KeyCombination(int combination) { return {QKeySequence::UnknownKey, combination}; }

enum CommandFlag : unsigned {
  kCommandCheckable = 1u << 0,
  // Its window is not built yet: offered, never enabled.
  kCommandLater = 1u << 1,
  // In the tray menu, a separator follows it.
  kCommandTrayBreak = 1u << 2,
  // A submenu of the main menu holding the kinds of check (and add-ins).
  kCommandCheckTypes = 1u << 3,
  // The recent files of the File menu, one row for their range.
  kCommandRecentFiles = 1u << 4,
};

struct Command {
  int id;
  // The main menu's submenu path ("&File", "&File/&Export"); null: not in the
  // main menu. A row with id 0 is a separator there.
  const char* menu;
  // The main menu's text; the panes' popups and the tray show theirs where
  // they have one (null: the main menu's text, or not in the tray).
  const char* text;
  const char* paneText;
  const char* trayText;
  // The key of the main menu (window-wide) and the key that works while a
  // pane's list has the focus.
  CommandKey key;
  CommandKey paneKey;
  // A freedesktop theme name.
  const char* icon;
  // The tool bar's order (0: not on it); a separator where the tens change.
  int toolBar;
  // The outlook bar's picture in the wizards folder (0: not there).
  int picture;
  unsigned flags;
  // What the main window answers and does; run null: not a command of the
  // main window. enabled null: always enabled (unless kCommandLater).
  bool (CMainFrame::*enabled)(int command) const;
  bool (CMainFrame::*run)(int command);

  QString Text() const { return QString::fromLatin1(text); }
  QString PaneText() const { return QString::fromLatin1(paneText != nullptr ? paneText : text); }
  // The text without its mnemonic and trailing dots (the outlook bar's).
  QString PlainText() const;
};

// Every command, in the main menu's order (separator rows included).
std::span<const Command> Commands();
// A command by number; null when none is declared (add-in checks are one row
// for their whole range).
const Command* FindCommand(int id);

// A kind of check a user can add.
struct CheckType {
  int command;
  ObjectType type;
  // The main menu's and outlook bar's text, and the checks list's "New" menu.
  const char* name;
  const char* paneText;
  // The outlook bar's picture (resource number).
  int picture;
  // Its settings page is not built: offered, never enabled.
  bool later;
};

std::span<const CheckType> CheckTypes();
// Null when command names no kind of check.
const CheckType* FindCheckType(int command);
// A kind of check or an add-in check.
bool IsNewCheckCommand(int command);
// A command whose window is not built: offered everywhere, never enabled.
bool IsLaterCommand(int command);

// Where an action is offered; it takes that place's text and key.
enum class CommandPlace { kMainMenu, kPane, kTray };

// The one way to make a command's action: text, number (data and object
// name), picture, check mark and key from the row; triggering runs run(id).
// A pane's key works only while list (or a child) has the focus; without a
// list the pane's action has no key.
QAction* MakeCommandAction(const Command& command, CommandPlace place, QObject* parent, std::function<void(int)> run,
                           QWidget* list = nullptr);
// The same for a kind of check (the pane's text where place is a pane).
QAction* MakeCheckTypeAction(const CheckType& type, CommandPlace place, QObject* parent, std::function<void(int)> run);
// An action of a number the table does not hold (a pane's own, an add-in's,
// a check's popup action): the same number, object name and key rules.
QAction* MakeAction(int id, const QString& text, QObject* parent, std::function<void(int)> run,
                    const QKeySequence& key = {}, QWidget* list = nullptr);

}  // namespace monitor
