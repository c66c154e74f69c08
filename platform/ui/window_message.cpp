#include "platform/ui/window_message.h"

#include <QCoreApplication>
#include <QThread>
#include <QtGlobal>
#include <atomic>

namespace kv {

namespace {

MessageTarget* TargetOf(QObject* object) { return dynamic_cast<MessageTarget*>(object); }

std::atomic<UndeliveredPostHandler> g_undelivered{nullptr};

class Deliverer : public QObject {
 public:
  explicit Deliverer(QObject* owner) : QObject(owner) {}

  bool eventFilter(QObject* watched, QEvent* e) override { return Dispatch(watched, e); }
};

}  // namespace

MessageEvent::MessageEvent(int m, std::uint64_t w, std::int64_t l, QObject* target)
    : QEvent(EventType()), msg(m), wParam(w), lParam(l), target_(target) {}

MessageEvent::~MessageEvent() {
  // Deleted after its delivery, or with its target (the pointer is null by
  // then, or the target is no MessageTarget any more, being destroyed): a
  // living target that did not take it never will.
  if (delivered_ || target_.isNull() || TargetOf(target_.data()) == nullptr) return;
  if (const UndeliveredPostHandler handler = g_undelivered.load()) {
    handler(msg, target_.data());
  } else {
    qWarning("kv::Post: message %d posted to a %s was never delivered", msg, target_->metaObject()->className());
  }
}

UndeliveredPostHandler SetUndeliveredPostHandler(UndeliveredPostHandler handler) {
  return g_undelivered.exchange(handler);
}

QEvent::Type MessageEvent::EventType() {
  static const auto type = static_cast<QEvent::Type>(QEvent::registerEventType());
  return type;
}

bool Post(QObject* target, int msg, std::uint64_t wParam, std::int64_t lParam) {
  if (target == nullptr || TargetOf(target) == nullptr) return false;
  // postEvent takes the event and deletes it, also when target dies first.
  QCoreApplication::postEvent(target, new MessageEvent(msg, wParam, lParam, target));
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
  m->delivered_ = true;
  handler->OnMessage(m->msg, m->wParam, m->lParam);
  return true;
}

void DeliverMessages(QObject* object) { object->installEventFilter(new Deliverer(object)); }

}  // namespace kv
