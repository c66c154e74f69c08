/*
 * Builds menus from resource lines and finds, changes and runs their entries by command number.
 * The number sits in an entry's data(): AppendODMenu writes it, CommandOf reads it back, and
 * FindCommand searches for it through the popups, which is how the calls that change an entry
 * reach it. LoadMenu clears the menu and lets BuildLines fill it; LoadToolbar only puts pictures
 * on entries already there, so it has to come after LoadMenu.
 */
#include "platform/ui/kv_menu.h"

#include <QStyle>

#include "platform/ui/icons.h"
#include "platform/ui/resources.h"

namespace kv {

namespace {

// Builds the lines from pos that belong to depth into menu; answers the
// first line past them. A line deeper than its place allows (no popup
// above it) is skipped.
std::size_t BuildLines(CKvMenu* menu, const std::vector<MenuResEntry>& lines, std::size_t pos, int depth) {
  // The lines form a tree by depth: with depths 0, 1, 1, 0 and a popup first, the inner call takes
  // positions 1 and 2 and answers 3, where this loop goes on.
  while (pos < lines.size() && lines[pos].depth >= depth) {
    const MenuResEntry& line = lines[pos++];
    if (line.depth > depth) continue;
    if (line.text == nullptr) {
      menu->addSeparator();
    } else if (line.command == 0) {
      // The popup is a child of menu, which is how LoadMenu later knows it as its own to delete.
      auto* popup = new CKvMenu(menu);
      popup->setTitle(QString::fromUtf8(line.text));
      popup->setIcon(Icon(line.icon));
      menu->addMenu(popup);
      pos = BuildLines(popup, lines, pos, depth + 1);
    } else {
      QAction* action = menu->AppendODMenu(QString::fromUtf8(line.text), line.flags, line.command, Icon(line.icon));
      if (line.keys != nullptr) {
        action->setShortcut(QKeySequence(QString::fromLatin1(line.keys), QKeySequence::PortableText));
      } else if (QKeySequence::StandardKey key = StandardKeyOf(line.command); key != QKeySequence::UnknownKey) {
        action->setShortcuts(key);
      }
    }
  }
  return pos;
}

}  // namespace

CKvMenu::CKvMenu(QWidget* parent) : QMenu(parent) {}

void CKvMenu::SetIconSize(int width, int height) {
  // Qt takes one icon size from the style; entries draw their icons at it.
  setStyleSheet(QString("QMenu { icon-size: %1px; }").arg(qMax(width, height)));
}

QAction* CKvMenu::AppendODMenu(const QString& text, unsigned flags, int id, const QIcon& icon) {
  if ((flags & kMfSeparator) != 0) return addSeparator();
  QAction* action = addAction(icon, text);
  action->setData(id);
  action->setEnabled((flags & (kMfGrayed | kMfDisabled)) == 0);
  if ((flags & kMfChecked) != 0) {
    action->setCheckable(true);
    action->setChecked(true);
  }
  return action;
}

bool CKvMenu::ModifyODMenu(const QString& text, int id, const QIcon& icon) {
  QAction* action = FindCommand(id);
  if (action == nullptr) return false;
  // A null text keeps the old one, an empty text is set; the icon is replaced in either case.
  if (!text.isNull()) action->setText(text);
  action->setIcon(icon);
  return true;
}

bool CKvMenu::DeleteMenu(int id) {
  QAction* action = FindCommand(id);
  if (action == nullptr) return false;
  delete action;  // leaves every menu and bar that shows it
  return true;
}

// Searches depth first, and the first match wins. Separators are passed over and popup entries are
// entered, not matched, because CommandOf would answer 0 for them.
QAction* CKvMenu::FindCommand(int id) const {
  for (QAction* action : actions()) {
    if (action->isSeparator()) continue;
    if (auto* popup = qobject_cast<CKvMenu*>(action->menu())) {
      if (QAction* found = popup->FindCommand(id)) return found;
    } else if (CommandOf(action) == id) {
      return action;
    }
  }
  return nullptr;
}

void CKvMenu::EnableCommand(int id, bool enable) {
  if (QAction* action = FindCommand(id)) action->setEnabled(enable);
}

int CKvMenu::TrackPopupMenu(const QPoint& globalPos) { return CommandOf(exec(globalPos)); }

int CKvMenu::CommandOf(const QAction* action) {
  if (action == nullptr || action->menu() != nullptr) return 0;
  bool ok = false;
  const int id = action->data().toInt(&ok);
  return ok ? id : 0;
}

bool CKvMenu::LoadMenu(int id) {
  const auto lines = FindMenu(id);
  if (!lines) return false;
  QList<QMenu*> popups;
  // The popups are gathered while their entries are still listed, since clear() empties that list.
  // Popups with another parent are left to it.
  for (QAction* action : actions()) {
    if (action->menu() != nullptr && action->menu()->parent() == this) popups << action->menu();
  }
  clear();             // deletes the entries this menu owns
  qDeleteAll(popups);  // a popup owns its own entry and takes its lines along
  BuildLines(this, *lines, 0, 0);
  return true;
}

bool CKvMenu::LoadToolbar(int id) {
  const auto buttons = FindToolBar(id);
  if (!buttons) return false;
  for (const ToolBarResEntry& button : *buttons) {
    if (button.command == 0) continue;
    if (QAction* action = FindCommand(button.command)) action->setIcon(Icon(button.icon));
  }
  return true;
}

CKvMenu* CKvMenu::GetSubMenu(int pos) const {
  const QList<QAction*> entries = actions();
  if (pos < 0 || pos >= entries.size()) return nullptr;
  // An entry without a popup has a null menu(), and the cast passes that null on.
  return qobject_cast<CKvMenu*>(entries[pos]->menu());
}

}  // namespace kv
