// Balloons: short texts shown by the desktop's notification service
// (org.freedesktop.Notifications on the session bus). Calls never wait on
// the bus; the answer's id is kept so that the next balloon replaces the
// last one instead of piling up. A burst is folded: while one call is on its
// way, later texts wait and only the newest is sent when it returns.
#pragma once

#include <QObject>
#include <QString>
#include <cstdint>
#include <optional>

namespace monitor {

class TrayBalloon : public QObject {
  Q_OBJECT

 public:
  explicit TrayBalloon(QObject* parent = nullptr);

  // Shows title and text with a freedesktop icon name ("dialog-error").
  void Show(const QString& title, const QString& text, const QString& icon);

  // Calls made so far, and the id the service gave the last one.
  int Sent() const { return sent_; }
  std::uint32_t LastId() const { return lastId_; }
  bool Busy() const { return busy_; }

 signals:
  void answered(bool ok);

 private:
  struct Balloon {
    QString title;
    QString text;
    QString icon;
  };
  void Send(const Balloon& balloon);

  std::optional<Balloon> waiting_;
  std::uint32_t lastId_ = 0;
  int sent_ = 0;
  bool busy_ = false;
};

}  // namespace monitor
