/*
 * Paints the small pictures for the state and the status of a check, without image files.
 * StateIcon and StatusIcon each hold a set of static icons, built by Draw from a short painting
 * function, and a switch picks one. Disc and AlertMark are shared pieces: the alerting pictures
 * are a plain status disc with the mark painted over it. Values without a case of their own get a
 * neutral grey picture.
 */
#include "monitor/shell/check_icons.h"

#include <QPainter>
#include <QPainterPath>
#include <QPixmap>
#include <functional>

namespace monitor {

namespace {

const QColor kOk(0x18, 0x80, 0x38);
const QColor kError(0xc5, 0x22, 0x1f);
const QColor kAlert(0xb0, 0x60, 0x00);
const QColor kNone(0x5f, 0x63, 0x68);
const QColor kBusy(0x1a, 0x73, 0xe8);

// One picture at 16 and 32 pixels; draw paints on a 16 x 16 canvas.
QIcon Draw(const std::function<void(QPainter&)>& draw) {
  QIcon icon;
  // The shape is painted anew for each size instead of being stretched, which keeps its edges
  // sharp. At 32 pixels the scale is 2, so a point at 2.5 lands on pixel 5.
  for (int size : {16, 32}) {
    QPixmap pixmap(size, size);
    pixmap.fill(Qt::transparent);
    QPainter painter(&pixmap);
    painter.setRenderHint(QPainter::Antialiasing);
    painter.scale(size / 16.0, size / 16.0);
    draw(painter);
    // The painter has to finish with the pixmap before the icon takes it.
    painter.end();
    icon.addPixmap(pixmap);
  }
  return icon;
}

void Disc(QPainter& p, const QColor& colour) {
  p.setPen(QPen(colour.darker(130), 1));
  p.setBrush(colour);
  // The half steps suit the pen, which is 1 wide and centred on the outline: at 16 pixels it
  // covers 2 to 3 on one side and 13 to 14 on the other, whole pixels both.
  p.drawEllipse(QRectF(2.5, 2.5, 11, 11));
}

void AlertMark(QPainter& p) {
  // A small amber triangle in the lower right corner.
  QPainterPath mark;
  mark.moveTo(12, 7);
  mark.lineTo(16, 15.5);
  mark.lineTo(8, 15.5);
  mark.closeSubpath();
  // The white edge sets the mark off from the disc, so the disc must be painted first.
  p.setPen(QPen(Qt::white, 1));
  p.setBrush(kAlert);
  p.drawPath(mark);
}

}  // namespace

QIcon StateIcon(ObjectState state) {
  // Built on the first call and then kept. They can not be globals, because a QPixmap needs the
  // application object to exist.
  static const QIcon started = Draw([](QPainter& p) {
    QPainterPath play;
    play.moveTo(4, 2.5);
    play.lineTo(13.5, 8);
    play.lineTo(4, 13.5);
    play.closeSubpath();
    p.setPen(QPen(kOk.darker(130), 1));
    p.setBrush(kOk);
    p.drawPath(play);
  });
  static const QIcon scheduled = Draw([](QPainter& p) {
    p.setPen(QPen(kBusy, 1.5));
    p.setBrush(Qt::white);
    p.drawEllipse(QRectF(2, 2, 12, 12));
    p.drawLine(QPointF(8, 8), QPointF(8, 4.5));
    p.drawLine(QPointF(8, 8), QPointF(11, 9.5));
  });
  static const QIcon hold = Draw([](QPainter& p) {
    p.setPen(Qt::NoPen);
    p.setBrush(kAlert);
    p.drawRect(QRectF(3.5, 3, 3.5, 10));
    p.drawRect(QRectF(9, 3, 3.5, 10));
  });
  static const QIcon stopped = Draw([](QPainter& p) {
    p.setPen(QPen(kNone.darker(130), 1));
    p.setBrush(kNone);
    p.drawRect(QRectF(3.5, 3.5, 9, 9));
  });
  switch (state) {
    case stStarted:
      return started;
    case stScheduled:
      return scheduled;
    case stHold:
      return hold;
    // Any other state looks stopped.
    default:
      return stopped;
  }
}

QIcon StatusIcon(ObjectStatus status) {
  static const QIcon ok = Draw([](QPainter& p) { Disc(p, kOk); });
  static const QIcon error = Draw([](QPainter& p) { Disc(p, kError); });
  static const QIcon none = Draw([](QPainter& p) {
    p.setPen(QPen(kNone, 1.5));
    p.setBrush(Qt::NoBrush);
    p.drawEllipse(QRectF(3, 3, 10, 10));
  });
  static const QIcon alertingOnFail = Draw([](QPainter& p) {
    Disc(p, kError);
    AlertMark(p);
  });
  static const QIcon alertingOnRestore = Draw([](QPainter& p) {
    Disc(p, kOk);
    AlertMark(p);
  });
  switch (status) {
    case osOk:
      return ok;
    case osError:
      return error;
    case osAlertingOnFail:
      return alertingOnFail;
    case osAlertingOnRestore:
      return alertingOnRestore;
    // A hollow ring stands for any other status, so it is not mistaken for a result.
    default:
      return none;
  }
}

}  // namespace monitor
