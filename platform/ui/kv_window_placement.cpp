#include "platform/ui/kv_window_placement.h"

#include <QApplication>
#include <QGuiApplication>
#include <QMargins>
#include <QScreen>
#include <QWidget>
#include <QtEndian>
#include <algorithm>

#include "platform/ui/kv_clear_place.h"

namespace kv {

namespace {

void Put(QByteArray& out, int index, uint32_t value) {
  qToLittleEndian(value, reinterpret_cast<uchar*>(out.data()) + index * 4);
}

uint32_t Get(const QByteArray& in, int index) {
  return qFromLittleEndian<uint32_t>(reinterpret_cast<const uchar*>(in.constData()) + index * 4);
}

// The frame the window manager told of; none before it tells.
QMargins ToldFrame(const QWidget& window) {
  return window.frameGeometry() != window.geometry() ? FrameMargins(window) : QMargins();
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

void CKvWindowPlacement::KeepInsideScreen(QWidget* window) {
  if (window == nullptr || (window->windowState() & (Qt::WindowMaximized | Qt::WindowFullScreen)) != 0) return;
  const QRect inner = window->geometry();
  // The frame's borders (the title bar among them) around the window. The
  // window manager tells them only some time after the window is shown:
  // until then those of another framed window of ours stand in.
  QMargins border = ToldFrame(*window);
  if (border.isNull() && (window->windowFlags() & Qt::FramelessWindowHint) == 0) {
    for (const QWidget* other : QApplication::topLevelWidgets()) {
      if (other == window || !other->isVisible() || (other->windowFlags() & Qt::FramelessWindowHint) != 0) continue;
      border = ToldFrame(*other);
      if (!border.isNull()) break;
    }
  }
  const QRect frame = inner.marginsAdded(border);
  const QScreen* screen = QGuiApplication::screenAt(frame.center());
  if (screen == nullptr) screen = window->screen();
  if (screen == nullptr) screen = QGuiApplication::primaryScreen();
  if (screen == nullptr) return;
  const QRect area = screen->availableGeometry();
  const QSize borders(border.left() + border.right(), border.top() + border.bottom());
  const QSize size = inner.size().boundedTo(area.size() - borders);
  if (size != inner.size()) window->resize(size);
  const QSize whole = size + borders;
  const int left = std::max(area.left(), std::min(frame.left(), area.right() + 1 - whole.width()));
  const int top = std::max(area.top(), std::min(frame.top(), area.bottom() + 1 - whole.height()));
  // move() places the frame's corner.
  if (left != frame.left() || top != frame.top()) window->move(left, top);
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
