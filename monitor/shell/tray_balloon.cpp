#include "monitor/shell/tray_balloon.h"

#include <QDBusConnection>
#include <QDBusMessage>
#include <QDBusPendingCallWatcher>
#include <QDBusPendingReply>
#include <QVariantMap>

namespace monitor {

namespace {

constexpr const char* kService = "org.freedesktop.Notifications";
constexpr const char* kPath = "/org/freedesktop/Notifications";
// How long the desktop shows a balloon (its own default when -1).
constexpr int kBalloonMs = -1;

}  // namespace

TrayBalloon::TrayBalloon(QObject* parent) : QObject(parent) {}

void TrayBalloon::Show(const QString& title, const QString& text, const QString& icon) {
  Balloon balloon{title, text, icon};
  if (busy_) {
    waiting_ = std::move(balloon);
    return;
  }
  Send(balloon);
}

void TrayBalloon::Send(const Balloon& balloon) {
  QDBusConnection bus = QDBusConnection::sessionBus();
  if (!bus.isConnected()) {
    emit answered(false);
    return;
  }
  QDBusMessage call = QDBusMessage::createMethodCall(kService, kPath, kService, QStringLiteral("Notify"));
  call << QStringLiteral("Corvane") << lastId_ << balloon.icon << balloon.title << balloon.text << QStringList()
       << QVariantMap() << kBalloonMs;
  busy_ = true;
  ++sent_;
  auto* watcher = new QDBusPendingCallWatcher(bus.asyncCall(call), this);
  connect(watcher, &QDBusPendingCallWatcher::finished, this, [this](QDBusPendingCallWatcher* done) {
    QDBusPendingReply<std::uint32_t> reply = *done;
    done->deleteLater();
    busy_ = false;
    const bool ok = !reply.isError();
    if (ok) lastId_ = reply.value();
    emit answered(ok);
    if (waiting_) {
      const Balloon next = std::move(*waiting_);
      waiting_.reset();
      Send(next);
    }
  });
}

}  // namespace monitor
