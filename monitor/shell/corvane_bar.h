// The outlook bar beside the panes ("Corvane Bar"): new checks of each kind,
// the add-in checks and the wizards, each item carrying the command it runs.
#pragma once

#include <functional>
#include <vector>

#include "monitor/shell/addin_checks.h"

namespace kv {
class CGfxOutBarCtrl;
}

namespace monitor {

inline constexpr const char* kBarSection = "Corvane Bar";
inline constexpr int kBarDefaultWidth = 120;
inline constexpr int kBarMinWidth = 50;
// The add-in's picture when it names none.
inline constexpr int kAddinCheckIcon = 341;

enum BarFolder : int { kBarChecks = 0, kBarAddinChecks = 1, kBarWizards = 2 };

// Fills the three folders; each item's data is its command.
void FillCorvaneBar(kv::CGfxOutBarCtrl& bar, const std::vector<AddinCheck>& addins);
// Enables each item as enabled(its command) says; a disabled item takes no
// click.
void UpdateCorvaneBar(kv::CGfxOutBarCtrl& bar, const std::function<bool(int)>& enabled);

}  // namespace monitor
