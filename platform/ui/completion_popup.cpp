#include "platform/ui/completion_popup.h"

#include <QAbstractItemView>
#include <QApplication>
#include <QCompleter>
#include <QKeyEvent>
#include <QMouseEvent>

namespace kv {

namespace {

bool IsMeantForOthers(const QKeyEvent& key) {
  switch (key.key()) {
    case Qt::Key_Alt:
    case Qt::Key_AltGr:
    case Qt::Key_Meta:
    case Qt::Key_Shift:
    case Qt::Key_Control:
      return false;
    default:
      break;
  }
  if ((key.modifiers() & (Qt::AltModifier | Qt::MetaModifier)) != 0) return true;
  if (key.key() >= Qt::Key_F1 && key.key() <= Qt::Key_F35) return true;
  return (key.modifiers() & Qt::ControlModifier) != 0 &&
         (key.key() == Qt::Key_Tab || key.key() == Qt::Key_PageUp || key.key() == Qt::Key_PageDown);
}

// Watches the popup's showing and hiding, and while it is shown looks at
// the application's events first: the key of a user goes to the popup's
// focus widget, which may be the field itself, before any filter of theirs.
class InputPass : public QObject {
 public:
  explicit InputPass(QCompleter* completer) : QObject(completer), completer_(completer) {}
  ~InputPass() override { qApp->removeEventFilter(this); }

  bool eventFilter(QObject* watched, QEvent* event) override {
    QAbstractItemView* popup = completer_->popup();
    if (watched == popup && event->type() == QEvent::Show) qApp->installEventFilter(this);
    if (watched == popup && event->type() == QEvent::Hide) qApp->removeEventFilter(this);
    QWidget* field = completer_->widget();
    if (field == nullptr || !watched->isWidgetType()) return false;
    if (!popup->isVisible()) return watched == popup && Redirect(event, field);
    auto* receiver = static_cast<QWidget*>(watched);
    const bool pressed = event->type() == QEvent::MouseButtonPress || event->type() == QEvent::MouseButtonDblClick;
    if (pressed && receiver != popup && !popup->isAncestorOf(receiver)) {
      // A press that reaches another widget straight away: the list goes,
      // the press goes on.
      if (receiver != field) Close(popup, field);
      return false;
    }
    if (receiver != field && receiver != popup && !popup->isAncestorOf(receiver)) return false;
    if (event->type() == QEvent::ShortcutOverride) {
      // Asked before a key is tried as a shortcut: with the list closed the
      // window's shortcuts and mnemonics apply again.
      if (IsMeantForOthers(*static_cast<QKeyEvent*>(event))) Close(popup, field);
      return false;
    }
    if (event->type() == QEvent::KeyPress) {
      auto* key = static_cast<QKeyEvent*>(event);
      if (!IsMeantForOthers(*key)) return false;
      Close(popup, field);
      // Not spontaneous, so that the application tries it as a shortcut
      // first, as it does any key that reaches the window.
      QCoreApplication::postEvent(field, new QKeyEvent(QEvent::KeyPress, key->key(), key->modifiers(), key->text(),
                                                       key->isAutoRepeat(), key->count()));
      return true;
    }
    if (receiver == popup && pressed) {
      auto* mouse = static_cast<QMouseEvent*>(event);
      if (popup->rect().contains(mouse->position().toPoint())) return false;
      const QPoint global = mouse->globalPosition().toPoint();
      Close(popup, field);
      QWidget* target = QApplication::widgetAt(global);
      if (target == nullptr || target->window() != field->window() || !target->isEnabled()) return true;
      if ((target->focusPolicy() & Qt::ClickFocus) == Qt::ClickFocus) target->setFocus(Qt::MouseFocusReason);
      const QPointF local = target->mapFromGlobal(mouse->globalPosition());
      QMouseEvent press(QEvent::MouseButtonPress, local, local, mouse->globalPosition(), mouse->button(),
                        mouse->buttons(), mouse->modifiers());
      QCoreApplication::sendEvent(target, &press);
      return true;
    }
    return false;
  }

 private:
  // Closes the list and gives the keyboard back to the field's window.
  static void Close(QWidget* popup, QWidget* field) {
    popup->hide();
    field->window()->activateWindow();
  }

  // A key that still reaches the closed list (its window kept the keyboard
  // for a moment) goes to the focused control of the field's window, not
  // through the completer into the field.
  static bool Redirect(QEvent* event, QWidget* field) {
    if (event->type() != QEvent::KeyPress && event->type() != QEvent::KeyRelease) return false;
    QWidget* focus = field->window()->focusWidget();
    if (focus == nullptr) return false;
    auto* key = static_cast<QKeyEvent*>(event);
    QKeyEvent copy(key->type(), key->key(), key->modifiers(), key->text(), key->isAutoRepeat(), key->count());
    QCoreApplication::sendEvent(focus, &copy);
    return true;
  }

  QCompleter* completer_;
};

}  // namespace

void LetInputPassCompletion(QCompleter* completer) {
  if (completer == nullptr) return;
  completer->popup()->installEventFilter(new InputPass(completer));
}

}  // namespace kv
