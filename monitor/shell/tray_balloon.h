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

// How long a balloon's title and body may be.
inline constexpr int kBalloonTitleMax = 64;
inline constexpr int kBalloonTextMax = 256;

// text when it has at most max characters; else its longest start that ends
// at a character boundary (never inside a surrogate pair or a combined
// character) and leaves room for the ellipsis that ends it.
QString ShortenText(const QString& text, int max);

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
  // Whether the service reads markup in a body; unknown until it answered.
  std::optional<bool> ReadsMarkup() const { return markup_; }

 signals:
  void answered(bool ok);

 private:
  struct Balloon {
    QString title;
    QString text;
    QString icon;
  };
  void Send(const Balloon& balloon);
  void AskCapabilities();
  void SendWaiting();

  std::optional<Balloon> waiting_;
  std::uint32_t lastId_ = 0;
  int sent_ = 0;
  bool busy_ = false;
  std::optional<bool> markup_;
};

}  // namespace monitor
