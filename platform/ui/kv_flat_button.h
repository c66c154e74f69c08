// A flat icon button: drawn without a frame until the mouse is over it, as
// the small buttons beside edit fields and lists are. The flat look can be
// switched off, and the button is then drawn as an ordinary raised one.
#pragma once

#include <QIcon>
#include <QSize>
#include <QToolButton>

namespace kv {

class CKvFlatButton : public QToolButton {
  Q_OBJECT
 public:
  explicit CKvFlatButton(QWidget* parent = nullptr);

  // Sets the icon, drawn at size (an empty size: the icon's own first size).
  void SetIcon(const QIcon& icon, const QSize& size = QSize());
  // true: always drawn raised; false: flat until hovered.
  void DisableFlatLook(bool disable);
  bool IsFlatLook() const { return autoRaise(); }
};

}  // namespace kv
