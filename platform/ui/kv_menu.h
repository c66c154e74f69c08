// A popup menu whose entries carry icons and command numbers, and whose
// tracking answers the command chosen (0 when the menu was dismissed). An
// entry is a QAction whose data() is its command number.
#pragma once

#include <QIcon>
#include <QMenu>

namespace kv {

// Entry flags (the classic values).
enum MenuFlags : unsigned {
  kMfString = 0x0,
  kMfGrayed = 0x1,
  kMfDisabled = 0x2,
  kMfChecked = 0x8,
  kMfSeparator = 0x800,
};

class CKvMenu : public QMenu {
  Q_OBJECT
 public:
  explicit CKvMenu(QWidget* parent = nullptr);

  void SetIconSize(int width, int height);
  // Appends an entry with command id and icon (kMfSeparator: a separator).
  QAction* AppendODMenu(const QString& text, unsigned flags, int id, const QIcon& icon = QIcon());
  // Changes the text and icon of the entry with command id; false when none.
  bool ModifyODMenu(const QString& text, int id, const QIcon& icon = QIcon());
  bool DeleteMenu(int id);
  // The entry of command id, in this menu or its popups; null when none.
  QAction* FindCommand(int id) const;
  void EnableCommand(int id, bool enable);
  // Shows the menu at a screen point and waits; the chosen command, 0 when
  // none was chosen.
  int TrackPopupMenu(const QPoint& globalPos);

  // Replaces the entries with those of menu resource id (resources.h);
  // false, and nothing changed, when there is no such resource.
  bool LoadMenu(int id);
  // Gives the entries whose commands have a button in tool bar resource id
  // that button's picture, here and in the popups; false when there is no
  // such resource.
  bool LoadToolbar(int id);
  // The popup at position pos (separators count); null when that entry
  // opens none.
  CKvMenu* GetSubMenu(int pos) const;

  static int CommandOf(const QAction* action);
};

}  // namespace kv
