// A window's placement in the stored form the windows have always used: a
// 44-byte little-endian record (length, flags, show state, minimised and
// maximised positions, the normal rectangle). Only a record of exactly that
// size is restored; a window stored minimised comes back maximised when the
// record says it was maximised before, else normal.
#pragma once

#include <QByteArray>
#include <QRect>
#include <cstdint>

class QWidget;

namespace kv {

class CKvWindowPlacement {
 public:
  static constexpr int kRecordSize = 44;
  static constexpr uint32_t kRestoreToMaximized = 0x2;
  enum ShowCmd : uint32_t { kShowNormal = 1, kShowMinimized = 2, kShowMaximized = 3 };

  // The record of window's present placement.
  static QByteArray Save(const QWidget* window);
  // Restores a stored record; false (nothing changed) for a record of
  // another size or with an empty normal rectangle.
  static bool Restore(QWidget* window, const QByteArray& record);
  // A place on no screen (one unplugged since, or written by hand) would
  // leave the window where nobody can reach it: such a rectangle comes back
  // on the primary screen, an eighth of its width and height in from its
  // top left, no larger than the rest of the screen. A rectangle that meets
  // a screen is returned as it is.
  static QRect OnAScreen(const QRect& rect);

  // Moves a shown top-level window, shrinking it where it is larger than
  // the room, so that its frame lies wholly inside the available area of
  // the screen it is on (the primary one when it is on none). A maximised
  // or full-screen window is left as it is.
  static void KeepInsideScreen(QWidget* window);

  // Through an options store's binary values (a template: no link to it).
  template <class Configurator>
  static void SaveTo(Configurator& cfgr, const char* section, const char* name, const QWidget* window) {
    const QByteArray record = Save(window);
    cfgr.WriteBin(section, name, reinterpret_cast<const unsigned char*>(record.constData()),
                  static_cast<unsigned>(record.size()));
  }
  template <class Configurator>
  static bool RestoreFrom(const Configurator& cfgr, const char* section, const char* name, QWidget* window) {
    unsigned char* data = nullptr;
    unsigned size = 0;
    cfgr.ReadBin(section, name, &data, &size);
    const QByteArray record(reinterpret_cast<const char*>(data), data == nullptr ? 0 : static_cast<int>(size));
    delete[] data;
    return Restore(window, record);
  }
};

}  // namespace kv
