// The screenshot program draws every window of the desktop side with sample
// data into docs/screenshots/<name>.png. Each feature adds one *_shots.cpp
// file here that registers its pictures:
//
//   CORVANE_SHOT(history_combo) {
//     auto w = std::make_unique<QWidget>();
//     ...  // fill with sample data
//     return w;
//   }
//
// The program shows the widget at its own size hint (or the size it was
// given), lets the event loop settle, grabs it and deletes it.
#pragma once

#include <QWidget>
#include <functional>
#include <memory>
#include <string>

namespace shots {

using Maker = std::function<std::unique_ptr<QWidget>()>;

// Adds a picture; names are file names without ".png". Returns true so that
// it can initialise a static.
bool Register(const char* name, Maker make);

// A widget property: the picture is drawn at this many device pixels per
// pixel (a high-density screen) instead of the screen's own.
inline constexpr const char* kDevicePixelRatio = "shotDevicePixelRatio";

}  // namespace shots

#define CORVANE_SHOT_CAT2(a, b) a##b
#define CORVANE_SHOT_CAT(a, b) CORVANE_SHOT_CAT2(a, b)
#define CORVANE_SHOT(name)                                                 \
  static std::unique_ptr<QWidget> CORVANE_SHOT_CAT(Shot_, name)();         \
  [[maybe_unused]] static const bool CORVANE_SHOT_CAT(registered_, name) = \
      shots::Register(#name, &CORVANE_SHOT_CAT(Shot_, name));              \
  static std::unique_ptr<QWidget> CORVANE_SHOT_CAT(Shot_, name)()
