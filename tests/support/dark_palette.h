// The palette a dark colour scheme gives the program (Breeze Dark's
// colours, as the desktop's platform theme hands them to Qt), for the tests
// and the pictures that try the program on it.
#pragma once

#include <QColor>
#include <QPalette>

namespace support_test {

inline QPalette DarkPalette() {
  QPalette palette;
  const QColor window(0x31, 0x36, 0x3b);
  const QColor text(0xef, 0xf0, 0xf1);
  const QColor base(0x23, 0x26, 0x29);
  for (const QPalette::ColorGroup group : {QPalette::Active, QPalette::Inactive, QPalette::Disabled}) {
    for (const QPalette::ColorRole role :
         {QPalette::Window, QPalette::Button, QPalette::AlternateBase, QPalette::ToolTipBase}) {
      palette.setColor(group, role, window);
    }
    palette.setColor(group, QPalette::Base, base);
    const QColor ink = group == QPalette::Disabled ? QColor(0x6e, 0x71, 0x75) : text;
    for (const QPalette::ColorRole role : {QPalette::WindowText, QPalette::Text, QPalette::ButtonText,
                                           QPalette::ToolTipText, QPalette::HighlightedText, QPalette::BrightText}) {
      palette.setColor(group, role, ink);
    }
    palette.setColor(group, QPalette::Highlight, QColor(0x3d, 0xae, 0xe9));
    palette.setColor(group, QPalette::Link, QColor(0x1d, 0x99, 0xf3));
    palette.setColor(group, QPalette::Light, window.lighter(130));
    palette.setColor(group, QPalette::Midlight, window.lighter(115));
    palette.setColor(group, QPalette::Mid, window.darker(120));
    palette.setColor(group, QPalette::Dark, window.darker(150));
    palette.setColor(group, QPalette::Shadow, QColor(0x10, 0x10, 0x10));
  }
  return palette;
}

}  // namespace support_test
