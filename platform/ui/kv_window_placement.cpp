#include "platform/ui/kv_window_placement.h"

#include <QGuiApplication>
#include <QScreen>
#include <QWidget>
#include <QtEndian>

namespace kv {

namespace {

void Put(QByteArray& out, int index, uint32_t value) {
  qToLittleEndian(value, reinterpret_cast<uchar*>(out.data()) + index * 4);
}

uint32_t Get(const QByteArray& in, int index) {
  return qFromLittleEndian<uint32_t>(reinterpret_cast<const uchar*>(in.constData()) + index * 4);
}

}  // namespace

// An eighth of the screen in from its corner leaves room for the frame the
// window manager adds (the title bar among it).
QRect CKvWindowPlacement::OnAScreen(const QRect& stored) {
  const QList<QScreen*> screens = QGuiApplication::screens();
  for (const QScreen* screen : screens) {
    if (screen->availableGeometry().intersects(stored)) return stored;
  }
  const QScreen* primary = QGuiApplication::primaryScreen();
  if (primary == nullptr) return stored;
  const QRect area = primary->availableGeometry();
  const QPoint corner(area.left() + area.width() / 8, area.top() + area.height() / 8);
  return QRect(corner, stored.size().boundedTo(QSize(area.right() + 1 - corner.x(), area.bottom() + 1 - corner.y())));
}

QByteArray CKvWindowPlacement::Save(const QWidget* window) {
  QByteArray record(kRecordSize, '\0');
  const QRect normal = window->normalGeometry().isValid() ? window->normalGeometry() : window->geometry();
  uint32_t show = kShowNormal;
  uint32_t flags = 0;
  if (window->isMinimized()) {
    show = kShowMinimized;
    if ((window->windowState() & Qt::WindowMaximized) != 0) flags |= kRestoreToMaximized;
  } else if (window->isMaximized()) {
    show = kShowMaximized;
  }
  Put(record, 0, kRecordSize);
  Put(record, 1, flags);
  Put(record, 2, show);
  // Minimised and maximised positions: -1 as the windows store "none".
  for (int i = 3; i < 7; ++i) Put(record, i, static_cast<uint32_t>(-1));
  Put(record, 7, static_cast<uint32_t>(normal.left()));
  Put(record, 8, static_cast<uint32_t>(normal.top()));
  Put(record, 9, static_cast<uint32_t>(normal.left() + normal.width()));
  Put(record, 10, static_cast<uint32_t>(normal.top() + normal.height()));
  return record;
}

bool CKvWindowPlacement::Restore(QWidget* window, const QByteArray& record) {
  if (record.size() != kRecordSize) return false;
  const int left = static_cast<int32_t>(Get(record, 7));
  const int top = static_cast<int32_t>(Get(record, 8));
  const int right = static_cast<int32_t>(Get(record, 9));
  const int bottom = static_cast<int32_t>(Get(record, 10));
  if (right <= left || bottom <= top) return false;
  window->setGeometry(OnAScreen(QRect(QPoint(left, top), QSize(right - left, bottom - top))));
  const uint32_t show = Get(record, 2);
  const uint32_t flags = Get(record, 1);
  // Minimised states (2, 6, 7) never come back minimised.
  const bool minimised = show == kShowMinimized || show == 6 || show == 7;
  const bool maximised = show == kShowMaximized || (minimised && (flags & kRestoreToMaximized) != 0);
  window->setWindowState(maximised ? Qt::WindowMaximized : Qt::WindowNoState);
  return true;
}

}  // namespace kv
