// Where a window that comes by itself goes: inside the screen's area, off
// the windows the user works in, smaller where only that leaves them clear.
#include "platform/ui/kv_clear_place.h"

#include <gtest/gtest.h>

namespace kv_clear_place_test {

using kv::ClearPlace;
using kv::KeepClear;

const QRect kArea(0, 0, 1366, 768);
const QSize kSize(800, 300);
const QSize kMinimum(600, 150);

TEST(ClearPlace, InsideTheAreaAndOffTheWindowsTheUserWorksIn) {
  const QRect corner(QPoint(566, 468), kSize);  // the bottom right corner
  struct Case {
    const char* name;
    QRect wanted;
    std::vector<KeepClear> keep;
    QRect place;
  };
  const Case cases[] = {
      {"nothing in the way", corner, {}, corner},
      {"wanted past the right edge", QRect(QPoint(1000, 100), kSize), {}, QRect(QPoint(566, 100), kSize)},
      {"larger than the area", QRect(QPoint(0, 0), QSize(2000, 300)), {}, QRect(0, 0, 1366, 300)},
      // A box over the lower half of the corner: above it, level with the
      // wanted place.
      {"beside a box", corner, {{QRect(300, 500, 900, 200), true}}, QRect(QPoint(566, 200), kSize)},
      // A box leaving a strip of 200 above it: the window shrinks into it.
      {"shrunk above a box", corner, {{QRect(100, 200, 1100, 500), true}}, QRect(QPoint(566, 0), QSize(800, 200))},
      // No room even shrunk: at its smallest against the box's edge, over
      // as little of it as it can.
      {"no room", corner, {{QRect(100, 120, 1166, 528), true}}, QRect(0, 0, 800, 150)},
      // Of places that cover the window the user works in about as much,
      // the one that leaves another window clear.
      {"other windows count less",
       corner,
       {{QRect(0, 0, 900, 768), true}, {QRect(900, 400, 466, 368), false}},
       QRect(766, 0, 600, 300)},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const QRect place = ClearPlace(c.wanted, kMinimum, kArea, c.keep);
    EXPECT_EQ(place, c.place);
    EXPECT_TRUE(kArea.contains(place));
  }
}

}  // namespace kv_clear_place_test
