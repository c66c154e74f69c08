// Where a window that comes by itself goes (the failure popup, the tray's
// text window): inside the screen's available area, and off the windows
// the user works in as far as the room allows.
#pragma once

#include <QMargins>
#include <QRect>
#include <QSize>
#include <vector>

class QWidget;

namespace kv {

// A window's frame to keep clear. A window that must not be covered (the
// one the user works in, a box waiting for an answer) counts before any
// other: a place that covers less of those wins, whatever it covers of the
// others.
struct KeepClear {
  QRect rect;
  bool must = false;
};

// The frame the window system puts around a top-level window (none around a
// frameless one); before the window is first shown it is not known: a title
// bar and thin borders then.
QMargins FrameMargins(const QWidget& window);
// A top-level window's frame rectangle, its frame guessed while not known.
QRect FrameRect(const QWidget& window);

// The program's windows on the screen but except (minimised windows, menus
// and tool tips left out): the active one and modal ones must stay clear.
std::vector<KeepClear> ProgramWindows(const QWidget* except);

// rect moved (and cut to area's size where larger) to lie inside area.
QRect InsideArea(const QRect& rect, const QRect& area);

// The frame rectangle for a window that wants to be at wanted: of the
// places tried (wanted pulled inside area, beside each window to keep
// clear, then the corners of area from the bottom right), the first that
// covers least. Where each of them covers a window that must not be
// covered and the window may be smaller (minimum), it is also tried shrunk
// into the free room beside such a window, down to minimum. An empty area
// leaves wanted as it is.
QRect ClearPlace(const QRect& wanted, const QSize& minimum, const QRect& area, const std::vector<KeepClear>& keep);

}  // namespace kv
