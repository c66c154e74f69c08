/*
 * Sets up a tool button whose flat look is Qt's auto-raise, and picks the icon size.
 */
#include "platform/ui/kv_flat_button.h"

namespace kv {

CKvFlatButton::CKvFlatButton(QWidget* parent) : QToolButton(parent) {
  setAutoRaise(true);
  setToolButtonStyle(Qt::ToolButtonIconOnly);
  setFocusPolicy(Qt::StrongFocus);
}

void CKvFlatButton::SetIcon(const QIcon& icon, const QSize& size) {
  setIcon(icon);
  if (size.isValid() && !size.isEmpty()) {
    setIconSize(size);
  } else {
    // An icon that lists no sizes leaves the icon size as it was.
    const QList<QSize> sizes = icon.availableSizes();
    if (!sizes.isEmpty()) setIconSize(sizes.front());
  }
}

void CKvFlatButton::DisableFlatLook(bool disable) { setAutoRaise(!disable); }

}  // namespace kv
