/*
 * Keeps menu and tool bar tables in two maps behind one mutex, and finds the platform's key for a
 * standard command in a constant list. Registering copies the entries in and finding copies them
 * out, both under the lock, so a later replacement leaves a caller's copy as it was. Only the text
 * pointers are copied, not the characters.
 */
#include "platform/ui/resources.h"

#include <map>
#include <mutex>

namespace kv {

namespace {

struct Tables {
  std::mutex lock;
  std::map<int, std::vector<MenuResEntry>> menus;
  std::map<int, std::vector<ToolBarResEntry>> toolBars;
};

// Built on the first call, so registering works even from another file's static initialiser.
Tables& TheTables() {
  static Tables tables;
  return tables;
}

struct StandardKey {
  int command;
  QKeySequence::StandardKey key;
};
constexpr StandardKey kStandardKeys[] = {
    {kIdFileNew, QKeySequence::New},
    {kIdFileOpen, QKeySequence::Open},
    {kIdFileClose, QKeySequence::Close},
    {kIdFileSave, QKeySequence::Save},
    {kIdFileSaveAs, QKeySequence::SaveAs},
    {kIdFilePrint, QKeySequence::Print},
    {kIdEditClear, QKeySequence::Delete},
    {kIdEditCopy, QKeySequence::Copy},
    {kIdEditCut, QKeySequence::Cut},
    {kIdEditFind, QKeySequence::Find},
    {kIdEditPaste, QKeySequence::Paste},
    {kIdEditReplace, QKeySequence::Replace},
    {kIdEditSelectAll, QKeySequence::SelectAll},
    {kIdEditUndo, QKeySequence::Undo},
    {kIdEditRedo, QKeySequence::Redo},
    {kIdAppExit, QKeySequence::Quit},
    {kIdHelpFinder, QKeySequence::HelpContents},
};

}  // namespace

void RegisterMenu(int id, std::span<const MenuResEntry> entries) {
  Tables& t = TheTables();
  std::lock_guard guard(t.lock);
  // A missing number is created and an existing one overwritten, so the last registration under a
  // number wins.
  t.menus[id].assign(entries.begin(), entries.end());
}

void RegisterToolBar(int id, std::span<const ToolBarResEntry> buttons) {
  Tables& t = TheTables();
  std::lock_guard guard(t.lock);
  t.toolBars[id].assign(buttons.begin(), buttons.end());
}

std::optional<std::vector<MenuResEntry>> FindMenu(int id) {
  Tables& t = TheTables();
  std::lock_guard guard(t.lock);
  auto it = t.menus.find(id);
  if (it == t.menus.end()) return std::nullopt;
  return it->second;
}

std::optional<std::vector<ToolBarResEntry>> FindToolBar(int id) {
  Tables& t = TheTables();
  std::lock_guard guard(t.lock);
  auto it = t.toolBars.find(id);
  if (it == t.toolBars.end()) return std::nullopt;
  return it->second;
}

// A standard command absent from the list, such as kIdAppAbout, gets UnknownKey too.
QKeySequence::StandardKey StandardKeyOf(int command) {
  for (const auto& k : kStandardKeys) {
    if (k.command == command) return k.key;
  }
  return QKeySequence::UnknownKey;
}

}  // namespace kv
