/*
 * Runs the tray icon: its picture, tip, menu and blinking, and passes clicks and menu choices to
 * the owner as commands. Create() has to come first, as it makes the menu and the icon; until then
 * the other methods only record state. current_ is the picture asked for and shown_ the one last
 * put up; they can differ while the blink timer alternates pictures. A picture of -1 stands for no
 * icon.
 */
#include "monitor/shell/tray_icon.h"

#include <QDBusConnection>
#include <QDBusConnectionInterface>
#include <QMenu>

#include "monitor/shell/check_icons.h"
#include "monitor/shell/command_table.h"
#include "monitor/shell/tray_balloon.h"
#include "platform/ui/icons.h"
#include "platform/ui/plain_text.h"
#include "platform/ui/window_message.h"

namespace monitor {

QIcon TrayPictureIcon(int picture) {
  switch (picture) {
    case kTrayRestored:
      return StatusIcon(osOk);
    case kTrayFailed:
      return StatusIcon(osError);
    case kTrayBlinkOff: {
      // The dark phase of a blink: the program's picture greyed.
      const QIcon program = kv::Icon(128);
      QIcon off;
      // One greyed pixmap per size, so the icon need not be scaled from a single one.
      for (int size : {16, 22, 24, 32, 48}) off.addPixmap(program.pixmap(size, size, QIcon::Disabled));
      return off;
    }
    default:
      return kv::Icon(128);
  }
}

CTrayNotificationWnd::CTrayNotificationWnd(QObject* parent) : QObject(parent) {
  setObjectName("Tray Notification Window");
  blinkTimer_.setInterval(kTrayBlinkMs);
  connect(&blinkTimer_, &QTimer::timeout, this, &CTrayNotificationWnd::OnBlinkTimer);
}

CTrayNotificationWnd::~CTrayNotificationWnd() { RemoveIcon(); }

bool CTrayNotificationWnd::IsAvailable() { return QSystemTrayIcon::isSystemTrayAvailable(); }

bool CTrayNotificationWnd::Create(QObject* owner, int picture, const QString& tip, int defaultCommand) {
  owner_ = owner;
  defaultCommand_ = defaultCommand;
  menu_ = std::make_unique<QMenu>();
  menu_->setObjectName("trayMenu");
  for (const Command& command : Commands()) {
    if (command.trayText == nullptr) continue;
    QAction* action = MakeCommandAction(command, CommandPlace::kTray, menu_.get(), [this](int id) { RunCommand(id); });
    menu_->addAction(action);
    if (command.id == defaultCommand_) menu_->setDefaultAction(action);
    if ((command.flags & kCommandTrayBreak) != 0) menu_->addSeparator();
  }
  icon_ = std::make_unique<QSystemTrayIcon>();
  // The icon does not take ownership of the menu, so menu_ has to outlive its use here.
  icon_->setContextMenu(menu_.get());
  connect(icon_.get(), &QSystemTrayIcon::activated, this, &CTrayNotificationWnd::OnActivated);
  if (picture != -1) AddIcon(picture, tip);
  return true;
}

void CTrayNotificationWnd::RunCommand(int command) {
  // Once the owner is gone, commands are dropped.
  if (!owner_.isNull()) kv::Send(owner_, kv::kWmCommand, static_cast<std::uint64_t>(command), 0);
}

void CTrayNotificationWnd::OnActivated(QSystemTrayIcon::ActivationReason reason) {
  // The double click's own report is not a second command: its first click
  // has run it already.
  if (reason == QSystemTrayIcon::Trigger && defaultCommand_ != 0) RunCommand(defaultCommand_);
}

void CTrayNotificationWnd::Show(int picture) {
  shown_ = picture;
  if (icon_) icon_->setIcon(TrayPictureIcon(picture));
  emit IconShown(picture);
}

void CTrayNotificationWnd::AddIcon(int picture, const QString& tip) {
  if (picture == -1) {
    RemoveIcon();
    return;
  }
  current_ = picture;
  // Settled before SetTip(), which chooses the form of the tip by it.
  statusNotifier_ = UsesStatusNotifier();
  Show(picture);
  // A null tip keeps the previous one, while an empty but non-null tip clears it.
  if (!tip.isNull()) SetTip(tip);
  if (icon_) icon_->show();
}

void CTrayNotificationWnd::SetIcon(int picture) {
  if (picture == -1) {
    RemoveIcon();
    return;
  }
  current_ = picture;
  // During a blink only current_ changes; the timer or StopBlink() shows it later.
  if (!blinking_) Show(picture);
}

void CTrayNotificationWnd::SetTip(const QString& tip) {
  // Cut where a character ends, with an ellipsis. The status notifier item
  // carries it as its plain title; the X11 fall-back shows it as a Qt
  // tooltip, which would take markup in a name for rich text.
  const QString shown = ShortenText(tip, kTrayTipMax);
  if (icon_) icon_->setToolTip(statusNotifier_ ? shown : kv::PlainToolTip(shown));
  tip_ = shown;
}

bool CTrayNotificationWnd::UsesStatusNotifier() {
  QDBusConnectionInterface* bus = QDBusConnection::sessionBus().interface();
  return bus != nullptr && bus->isServiceRegistered(QStringLiteral("org.kde.StatusNotifierWatcher")).value();
}

QString CTrayNotificationWnd::Tip() const { return icon_ ? tip_ : QString(); }

// A call during a blink swaps the partner but leaves timer and phase alone, so the rhythm is not
// disturbed. The first dark picture comes one interval after the start.
void CTrayNotificationWnd::StartBlink(int partner) {
  partner_ = partner;
  if (blinking_) return;
  blinking_ = true;
  phase_ = 0;
  blinkTimer_.start();
}

void CTrayNotificationWnd::StopBlink() {
  if (!blinking_) return;
  blinkTimer_.stop();
  blinking_ = false;
  partner_ = -1;
  // With the icon gone there is nothing to show again.
  if (current_ != -1) Show(current_);
}

// With kTrayFailed as partner the ticks show dark, failed, dark, failed; with -1 the dark picture
// alternates with current_.
void CTrayNotificationWnd::OnBlinkTimer() {
  if (phase_ == 0) {
    Show(kTrayBlinkOff);
    phase_ = 1;
  } else {
    Show(partner_ == -1 ? current_ : partner_);
    phase_ = 0;
  }
}

void CTrayNotificationWnd::RemoveIcon() {
  // The blink must end first, or the next tick would put up a picture and set shown_ again after
  // the icon was removed.
  StopBlink();
  if (icon_) icon_->hide();
  current_ = -1;
  shown_ = -1;
}

}  // namespace monitor
