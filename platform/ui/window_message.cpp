#include "platform/ui/window_message.h"

#include <QCoreApplication>
#include <QThread>

namespace kv {

namespace {

MessageTarget* TargetOf(QObject* object) { return dynamic_cast<MessageTarget*>(object); }

class Deliverer : public QObject {
 public:
  explicit Deliverer(QObject* owner) : QObject(owner) {}

  bool eventFilter(QObject* watched, QEvent* e) override { return Dispatch(watched, e); }
};

}  // namespace

MessageEvent::MessageEvent(int m, std::uint64_t w, std::int64_t l)
    : QEvent(EventType()), msg(m), wParam(w), lParam(l) {}

QEvent::Type MessageEvent::EventType() {
  static const auto type = static_cast<QEvent::Type>(QEvent::registerEventType());
  return type;
}

bool Post(QObject* target, int msg, std::uint64_t wParam, std::int64_t lParam) {
  if (target == nullptr) return false;
  // postEvent takes the event and deletes it, also when target dies first.
  QCoreApplication::postEvent(target, new MessageEvent(msg, wParam, lParam));
  return true;
}

std::int64_t Send(QObject* target, int msg, std::uint64_t wParam, std::int64_t lParam) {
  if (target == nullptr) return 0;
  Q_ASSERT(QThread::currentThread() == target->thread());
  MessageTarget* handler = TargetOf(target);
  return handler != nullptr ? handler->OnMessage(msg, wParam, lParam) : 0;
}

bool Dispatch(QObject* object, QEvent* e) {
  if (e->type() != MessageEvent::EventType()) return false;
  MessageTarget* handler = TargetOf(object);
  if (handler == nullptr) return false;
  auto* m = static_cast<MessageEvent*>(e);
  handler->OnMessage(m->msg, m->wParam, m->lParam);
  return true;
}

void DeliverMessages(QObject* object) { object->installEventFilter(new Deliverer(object)); }

}  // namespace kv
