#include "platform/ui/kv_menu.h"

#include <QStyle>

namespace kv {

namespace {
constexpr const char* kCommandProperty = "commandId";
}

CKvMenu::CKvMenu(QWidget* parent) : QMenu(parent) {}

void CKvMenu::SetIconSize(int width, int height) {
  // Qt takes one icon size from the style; entries draw their icons at it.
  setStyleSheet(QString("QMenu { icon-size: %1px; }").arg(qMax(width, height)));
}

QAction* CKvMenu::AppendODMenu(const QString& text, unsigned flags, int id, const QIcon& icon) {
  if ((flags & kMfSeparator) != 0) return addSeparator();
  QAction* action = addAction(icon, text);
  action->setProperty(kCommandProperty, id);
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
  if (!text.isNull()) action->setText(text);
  action->setIcon(icon);
  return true;
}

bool CKvMenu::DeleteMenu(int id) {
  QAction* action = FindCommand(id);
  if (action == nullptr) return false;
  removeAction(action);
  delete action;
  return true;
}

QAction* CKvMenu::FindCommand(int id) const {
  for (QAction* action : actions()) {
    if (!action->isSeparator() && CommandOf(action) == id) return action;
  }
  return nullptr;
}

void CKvMenu::EnableCommand(int id, bool enable) {
  if (QAction* action = FindCommand(id)) action->setEnabled(enable);
}

int CKvMenu::TrackPopupMenu(const QPoint& globalPos) { return CommandOf(exec(globalPos)); }

int CKvMenu::CommandOf(const QAction* action) {
  if (action == nullptr) return 0;
  bool ok = false;
  const int id = action->property(kCommandProperty).toInt(&ok);
  return ok ? id : 0;
}

}  // namespace kv
