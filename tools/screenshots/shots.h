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
//
// Sizes, one rule: a dialog or a window is drawn at its own size hint; a
// page is drawn with PageWindow, at the size the check dialog gives its
// pages (kPageSize, or the page's own size hint where that is larger); a
// control on its own is given the size of the place it has in its window,
// set once where it is made. A picture never squeezes a control below its
// size hint.
#pragma once

#include <QSize>
#include <QWidget>
#include <functional>
#include <memory>
#include <string>

#include "core/model/object_types.h"

class ExDialog;
class GlobalManager;
class IProtoItem;

namespace shots {

using Maker = std::function<std::unique_ptr<QWidget>()>;

// Adds a picture; names are file names without ".png". Returns true so that
// it can initialise a static.
bool Register(const char* name, Maker make);

// A widget property: the picture is drawn at this many device pixels per
// pixel (a high-density screen) instead of the screen's own.
inline constexpr const char* kDevicePixelRatio = "shotDevicePixelRatio";

// The room the check dialog gives a page (the frame right of the page list).
inline constexpr QSize kPageSize{580, 390};

// The one way a page is drawn: made in a window of its own as a dialog makes
// it (Create, shown), at the page size. owned is what the page edits (may be
// null); it lives as long as the window and goes after the page.
std::unique_ptr<QWidget> PageWindow(std::unique_ptr<ExDialog> page, std::shared_ptr<void> owned = nullptr);

// Sample installations: a group named name under parent, and a check of
// type in group with its address and description.
uint32_t AddGroup(GlobalManager& manager, uint32_t parent, const char* name);
IProtoItem* AddCheck(GlobalManager& manager, uint32_t group, ObjectType type, const char* address,
                     const char* description);

}  // namespace shots

#define CORVANE_SHOT_CAT2(a, b) a##b
#define CORVANE_SHOT_CAT(a, b) CORVANE_SHOT_CAT2(a, b)
#define CORVANE_SHOT(name)                                                 \
  static std::unique_ptr<QWidget> CORVANE_SHOT_CAT(Shot_, name)();         \
  [[maybe_unused]] static const bool CORVANE_SHOT_CAT(registered_, name) = \
      shots::Register(#name, &CORVANE_SHOT_CAT(Shot_, name));              \
  static std::unique_ptr<QWidget> CORVANE_SHOT_CAT(Shot_, name)()
