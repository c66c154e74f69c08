#include "monitor/shell/tray_balloon.h"

#include <QDBusConnection>
#include <QDBusMessage>
#include <QDBusPendingCallWatcher>
#include <QDBusPendingReply>
#include <QStringList>
#include <QTextBoundaryFinder>
#include <QVariantMap>

namespace monitor {

namespace {

constexpr const char* kService = "org.freedesktop.Notifications";
constexpr const char* kPath = "/org/freedesktop/Notifications";
// How long the desktop shows a balloon (its own default when -1).
constexpr int kBalloonMs = -1;

}  // namespace

QString ShortenText(const QString& text, int max) {
  if (text.size() <= max) return text;
  if (max <= 0) return {};
  // The last boundary between characters as a user sees them that leaves
  // room for the ellipsis.
  QTextBoundaryFinder boundaries(QTextBoundaryFinder::Grapheme, text);
  boundaries.setPosition(max - 1);
  qsizetype cut = boundaries.isAtBoundary() ? boundaries.position() : boundaries.toPreviousBoundary();
  if (cut < 0) cut = 0;
  return text.left(cut) + QChar(0x2026);
}

TrayBalloon::TrayBalloon(QObject* parent) : QObject(parent) {}

void TrayBalloon::Show(const QString& title, const QString& text, const QString& icon) {
  waiting_ = Balloon{ShortenText(title, kBalloonTitleMax), ShortenText(text, kBalloonTextMax), icon};
  if (busy_) return;
  if (!markup_) {
    AskCapabilities();
    return;
  }
  SendWaiting();
}

void TrayBalloon::SendWaiting() {
  if (!waiting_) return;
  const Balloon next = std::move(*waiting_);
  waiting_.reset();
  Send(next);
}

void TrayBalloon::AskCapabilities() {
  QDBusConnection bus = QDBusConnection::sessionBus();
  if (!bus.isConnected()) {
    waiting_.reset();
    emit answered(false);
    return;
  }
  busy_ = true;
  QDBusMessage call = QDBusMessage::createMethodCall(kService, kPath, kService, QStringLiteral("GetCapabilities"));
  auto* watcher = new QDBusPendingCallWatcher(bus.asyncCall(call), this);
  connect(watcher, &QDBusPendingCallWatcher::finished, this, [this](QDBusPendingCallWatcher* done) {
    QDBusPendingReply<QStringList> reply = *done;
    done->deleteLater();
    busy_ = false;
    // A service that does not answer is taken to read markup: escaped text
    // is then shown with its entities, never as markup.
    markup_ = reply.isError() || reply.value().contains(QStringLiteral("body-markup"));
    SendWaiting();
  });
}

void TrayBalloon::Send(const Balloon& balloon) {
  QDBusConnection bus = QDBusConnection::sessionBus();
  if (!bus.isConnected()) {
    emit answered(false);
    return;
  }
  QDBusMessage call = QDBusMessage::createMethodCall(kService, kPath, kService, QStringLiteral("Notify"));
  // The body is markup to a service that reads markup: names are escaped.
  const QString body = markup_.value_or(true) ? balloon.text.toHtmlEscaped() : balloon.text;
  call << QStringLiteral("Corvane") << lastId_ << balloon.icon << balloon.title << body << QStringList()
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
    SendWaiting();
  });
}

}  // namespace monitor
