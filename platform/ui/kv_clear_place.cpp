#include "platform/ui/kv_clear_place.h"

#include <QApplication>
#include <QStyle>
#include <QWidget>
#include <algorithm>
#include <tuple>

namespace kv {

namespace {

// What a place covers: of the windows that must stay clear, of the others,
// and what it gives up of the wanted size; compared in that order.
struct Cost {
  long long must = 0;
  long long other = 0;
  long long shrunk = 0;
  bool operator<(const Cost& than) const {
    return std::tie(must, other, shrunk) < std::tie(than.must, than.other, than.shrunk);
  }
};

long long Area(const QRect& rect) { return rect.isEmpty() ? 0 : static_cast<long long>(rect.width()) * rect.height(); }

// Covering a window that must stay clear is told in twentieths of the
// window's own size, rounded up: places that cover about as much of it are
// then told apart by what they cover of the others.
constexpr long long kMustSteps = 20;

Cost CostOf(const QRect& place, const QSize& wanted, const std::vector<KeepClear>& keep) {
  Cost cost;
  for (const KeepClear& window : keep) (window.must ? cost.must : cost.other) += Area(place.intersected(window.rect));
  const long long whole = std::max(1LL, Area(QRect(QPoint(0, 0), wanted)));
  cost.must = (cost.must * kMustSteps + whole - 1) / whole;
  cost.shrunk = whole - Area(place);
  return cost;
}

}  // namespace

QMargins FrameMargins(const QWidget& window) {
  if (window.windowFlags().testFlag(Qt::FramelessWindowHint)) return {};
  const QRect frame = window.frameGeometry();
  const QRect inner = window.geometry();
  if (frame != inner) {
    return {inner.left() - frame.left(), inner.top() - frame.top(), frame.right() - inner.right(),
            frame.bottom() - inner.bottom()};
  }
  const int border = 4;
  return {border, window.style()->pixelMetric(QStyle::PM_TitleBarHeight) + border, border, border};
}

QRect FrameRect(const QWidget& window) {
  const QRect frame = window.frameGeometry();
  return frame == window.geometry() ? frame.marginsAdded(FrameMargins(window)) : frame;
}

std::vector<KeepClear> ProgramWindows(const QWidget* except) {
  std::vector<KeepClear> windows;
  const QWidget* active = QApplication::activeWindow();
  for (const QWidget* window : QApplication::topLevelWidgets()) {
    const Qt::WindowType type = window->windowType();
    if (window == except || !window->isVisible() || window->isMinimized() || type == Qt::ToolTip || type == Qt::Popup ||
        type == Qt::Desktop) {
      continue;
    }
    windows.push_back({FrameRect(*window), window == active || window->isModal()});
  }
  return windows;
}

QRect InsideArea(const QRect& rect, const QRect& area) {
  QRect inside(rect.topLeft(), rect.size().boundedTo(area.size()));
  if (inside.right() > area.right()) inside.moveRight(area.right());
  if (inside.bottom() > area.bottom()) inside.moveBottom(area.bottom());
  if (inside.left() < area.left()) inside.moveLeft(area.left());
  if (inside.top() < area.top()) inside.moveTop(area.top());
  return inside;
}

QRect ClearPlace(const QRect& wanted, const QSize& minimum, const QRect& area, const std::vector<KeepClear>& keep) {
  if (area.isEmpty()) return wanted;
  const QSize size = wanted.size().boundedTo(area.size());
  const int w = size.width();
  const int h = size.height();
  // Near where it wants to be first: beside each window to keep clear,
  // level with the wanted place, then level with that window's edges; the
  // corners of the area last.
  std::vector<QPoint> spots{wanted.topLeft()};
  for (const KeepClear& window : keep) {
    const QRect& r = window.rect;
    spots.insert(spots.end(), {QPoint(r.right() + 1, wanted.top()), QPoint(r.left() - w, wanted.top()),
                               QPoint(wanted.left(), r.bottom() + 1), QPoint(wanted.left(), r.top() - h),
                               QPoint(r.right() + 1, r.bottom() + 1 - h), QPoint(r.left() - w, r.bottom() + 1 - h),
                               QPoint(r.right() + 1 - w, r.bottom() + 1), QPoint(r.right() + 1 - w, r.top() - h)});
  }
  spots.insert(spots.end(),
               {QPoint(area.right() + 1 - w, area.bottom() + 1 - h), QPoint(area.right() + 1 - w, area.top()),
                QPoint(area.left(), area.bottom() + 1 - h), area.topLeft()});
  QRect best;
  Cost bestCost;
  for (const QPoint& spot : spots) {
    const QRect place = InsideArea(QRect(spot, size), area);
    const Cost cost = CostOf(place, wanted.size(), keep);
    if (best.isNull() || cost < bestCost) {
      best = place;
      bestCost = cost;
    }
  }
  if (bestCost.must == 0 || (minimum.width() >= w && minimum.height() >= h)) return best;
  // Smaller, in the room left beside a window that must stay clear.
  for (const KeepClear& window : keep) {
    if (!window.must) continue;
    const QRect& r = window.rect;
    const QRect strips[] = {QRect(QPoint(area.left(), area.top()), QPoint(r.left() - 1, area.bottom())),
                            QRect(QPoint(r.right() + 1, area.top()), area.bottomRight()),
                            QRect(QPoint(area.left(), area.top()), QPoint(area.right(), r.top() - 1)),
                            QRect(QPoint(area.left(), r.bottom() + 1), area.bottomRight())};
    for (const QRect& strip : strips) {
      if (strip.isEmpty()) continue;
      // Where even the smallest window does not fit, it lies against the
      // window's edge and covers no more of it than it must.
      const QRect room = InsideArea(strip.united(QRect(strip.topLeft(), minimum)), area);
      const QRect place = InsideArea(QRect(best.topLeft(), size.boundedTo(room.size()).expandedTo(minimum)), room);
      const Cost cost = CostOf(place, wanted.size(), keep);
      if (cost < bestCost) {
        best = place;
        bestCost = cost;
      }
    }
  }
  return best;
}

}  // namespace kv
