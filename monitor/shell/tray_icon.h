// The monitor's icon in the notification area: added, changed, blinking and
// removed by resource number, with its tip and its menu. A click on the icon
// runs the default command in the owner window; the menu's commands go there
// too (message kv::kWmCommand). Shown through QSystemTrayIcon, which finds
// the desktop's tray watcher on the session bus or an XEmbed tray.
#pragma once

#include <QObject>
#include <QPointer>
#include <QString>
#include <QSystemTrayIcon>
#include <QTimer>
#include <memory>

class QMenu;

namespace monitor {

// The pictures the frame asks for, by the numbers it has always used.
enum TrayPicture : int {
  kTrayProgram = 108,
  kTrayRestored = 5,
  kTrayFailed = 215,
  kTrayBlinkOff = 216,
};

// Tips longer than this are cut, as the notification area always did.
inline constexpr int kTrayTipMax = 63;
inline constexpr int kTrayBlinkMs = 500;

QIcon TrayPictureIcon(int picture);

class CTrayNotificationWnd : public QObject {
  Q_OBJECT

 public:
  explicit CTrayNotificationWnd(QObject* parent = nullptr);
  ~CTrayNotificationWnd() override;

  // owner gets the default command (a click on the icon) and the menu's
  // commands as kv::kWmCommand. picture -1: no icon yet.
  bool Create(QObject* owner, int picture, const QString& tip, int defaultCommand);

  // Whether a tray shows icons on this desktop now.
  static bool IsAvailable();

  void AddIcon(int picture, const QString& tip);
  void SetIcon(int picture);
  void SetTip(const QString& tip);
  void StartBlink(int partner);
  void StopBlink();
  void RemoveIcon();

  int CurrentIcon() const { return current_; }
  // The picture the icon shows at this moment (the blink phase's).
  int ShownIcon() const { return shown_; }
  bool IsBlinking() const { return blinking_; }
  int BlinkPartner() const { return partner_; }
  // The tip as set (cut to kTrayTipMax); empty without an icon.
  QString Tip() const;
  // Whether the icon goes to the desktop as a status notifier item (else
  // it is the X11 fall-back).
  static bool UsesStatusNotifier();
  QSystemTrayIcon* Icon() const { return icon_.get(); }
  QMenu* Menu() const { return menu_.get(); }

  // One activation of the icon as the tray reports it. A double click comes
  // as a click followed by a double click: only the click runs the default
  // command, so the window toggles once.
  void OnActivated(QSystemTrayIcon::ActivationReason reason);

 signals:
  // Each picture as it goes to the tray, blink phases included.
  void IconShown(int picture);

 private:
  void Show(int picture);
  void OnBlinkTimer();
  void RunCommand(int command);

  QPointer<QObject> owner_;
  std::unique_ptr<QMenu> menu_;
  std::unique_ptr<QSystemTrayIcon> icon_;
  QTimer blinkTimer_;
  int defaultCommand_ = 0;
  int current_ = -1;
  int shown_ = -1;
  bool blinking_ = false;
  int phase_ = 0;
  int partner_ = -1;
  QString tip_;
  // Learnt when the icon is added (again, after the tray restarts).
  bool statusNotifier_ = false;
};

}  // namespace monitor
