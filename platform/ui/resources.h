// Menu and tool bar resources: tables of entries by resource number, filled
// by the program that owns them (the monitor registers its menus before it
// builds its windows) and read by CKvMenu, CKvMenuBar and CKvToolBar. The
// tables are data: a window loads resource N without knowing its entries.
#pragma once

#include <QKeySequence>
#include <optional>
#include <span>
#include <vector>

namespace kv {

// One line of a menu. Lines at depth d+1 that follow a popup line at depth
// d are that popup's entries; depth 0 is the menu's (or the bar's) own level.
struct MenuResEntry {
  int depth = 0;
  const char* text = nullptr;  // null: a separator
  int command = 0;             // 0 with a text: a popup opening the deeper lines below it
  int icon = 0;                // icon resource number, 0 none
  unsigned flags = 0;          // kMfGrayed, kMfChecked (kv_menu.h)
  const char* keys = nullptr;  // a portable key sequence ("F5"); standard commands get theirs anyway
};

// One button of a tool bar; command 0 is a separator.
struct ToolBarResEntry {
  int command = 0;
  int icon = 0;                // icon resource number
  const char* text = nullptr;  // the button's tool tip
};

// Adds or replaces a resource. The texts must outlive the table (literals).
void RegisterMenu(int id, std::span<const MenuResEntry> entries);
void RegisterToolBar(int id, std::span<const ToolBarResEntry> buttons);
// A copy of a resource's entries; nothing when none is registered under id.
std::optional<std::vector<MenuResEntry>> FindMenu(int id);
std::optional<std::vector<ToolBarResEntry>> FindToolBar(int id);

// The classic numbers of the standard commands.
enum StandardCommand : int {
  kIdFileNew = 57600,
  kIdFileOpen = 57601,
  kIdFileClose = 57602,
  kIdFileSave = 57603,
  kIdFileSaveAs = 57604,
  kIdFilePrint = 57607,
  kIdEditClear = 57632,
  kIdEditCopy = 57634,
  kIdEditCut = 57635,
  kIdEditFind = 57636,
  kIdEditPaste = 57637,
  kIdEditReplace = 57641,
  kIdEditSelectAll = 57642,
  kIdEditUndo = 57643,
  kIdEditRedo = 57644,
  kIdAppAbout = 57664,
  kIdAppExit = 57665,
  kIdHelpIndex = 57666,
  kIdHelpFinder = 57667,
  kIdHelpUsing = 57668,
};

// The platform's key of a standard command; UnknownKey for other commands.
QKeySequence::StandardKey StandardKeyOf(int command);

}  // namespace kv
