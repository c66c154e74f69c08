#include "platform/ui/completion_popup.h"

#include <QAbstractItemView>
#include <QApplication>
#include <QCompleter>
#include <QFrame>
#include <QKeyEvent>
#include <QMouseEvent>
#include <QTimer>

namespace kv {

namespace {

// Where a list that must not be seen waits to close.
constexpr QPoint kAway(-100000, -100000);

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
  explicit InputPass(QCompleter* completer) : QObject(completer), completer_(completer) {
    // The completer keeps its list open while the user types on; once what
    // is typed is all it has, it goes (see PutAway).
    const auto check = [this] {
      if (completer_->popup()->isVisible()) PutAway();
    };
    connect(completer->completionModel(), &QAbstractItemModel::modelReset, this, check);
    connect(completer->completionModel(), &QAbstractItemModel::layoutChanged, this, check);
  }
  ~InputPass() override { qApp->removeEventFilter(this); }

  bool eventFilter(QObject* watched, QEvent* event) override {
    QAbstractItemView* popup = completer_->popup();
    if (watched == popup && event->type() == QEvent::Show) qApp->installEventFilter(this);
    if (watched == popup && (event->type() == QEvent::Show || event->type() == QEvent::Move)) PutAway();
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
      Close(popup, field);
      PassPress(*mouse, field);
      return true;
    }
    return false;
  }

 private:
  // The list holds one entry, the field's text as it stands.
  bool OffersOnlyWhatIsTyped() const {
    return completer_->completionCount() == 1 && completer_->currentCompletion() == completer_->completionPrefix();
  }
  // A list that offers only what is typed has nothing to choose: it would
  // only lie over the next field, a popup of the window system above the
  // dialog, and catch the click meant for that field. It leaves the screen
  // at once (the completer may be showing it or placing it again: hiding
  // must wait for the event loop) and closes then; a click meanwhile goes
  // on as a click beside the list does.
  void PutAway() {
    if (!OffersOnlyWhatIsTyped()) return;
    QAbstractItemView* popup = completer_->popup();
    if (popup->pos() != kAway) popup->move(kAway);
    QTimer::singleShot(0, this, [this] {
      if (completer_->popup()->isVisible() && OffersOnlyWhatIsTyped()) completer_->popup()->hide();
    });
  }

  // Closes the list and gives the keyboard back to the field's window.
  static void Close(QWidget* popup, QWidget* field) {
    popup->hide();
    field->window()->activateWindow();
  }

  // A press beside the list goes to the control under the pointer in the
  // field's window, which takes the focus as a click gives it.
  static void PassPress(const QMouseEvent& mouse, QWidget* field) {
    QWidget* target = QApplication::widgetAt(mouse.globalPosition().toPoint());
    if (target == nullptr || target->window() != field->window() || !target->isEnabled()) return;
    if ((target->focusPolicy() & Qt::ClickFocus) == Qt::ClickFocus) target->setFocus(Qt::MouseFocusReason);
    const QPointF local = target->mapFromGlobal(mouse.globalPosition());
    QMouseEvent press(QEvent::MouseButtonPress, local, local, mouse.globalPosition(), mouse.button(), mouse.buttons(),
                      mouse.modifiers());
    QCoreApplication::sendEvent(target, &press);
  }

  // A key or a press that still reaches the closed list (its window kept
  // the keyboard or the pointer for a moment) goes where it would have gone
  // without the list: a key to the focused control of the field's window,
  // not through the completer into the field; a press to the control under
  // the pointer.
  static bool Redirect(QEvent* event, QWidget* field) {
    if (event->type() == QEvent::MouseButtonPress) {
      PassPress(*static_cast<QMouseEvent*>(event), field);
      return true;
    }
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
  QAbstractItemView* popup = completer->popup();
  // A line round the list: over a dialog it must not pass for a field.
  popup->setFrameStyle(QFrame::Box | QFrame::Plain);
  popup->setLineWidth(1);
  popup->installEventFilter(new InputPass(completer));
}

}  // namespace kv
