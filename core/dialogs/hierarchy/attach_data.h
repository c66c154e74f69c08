// CAttachData: what a hierarchy tree shows of the items below the one it is
// attached to. The caller fills it for one AttachTo call; the tree keeps no
// reference to it.
#pragma once

#include <cstdint>
#include <functional>

#include "core/model/item.h"

class IAlertItem;

// Non-zero shows the item (and lets the tree visit a group's children).
using AttachProc = std::function<int(ItemPtr& item)>;
// Non-zero shows the alert under its check.
using AttachAlertProc = std::function<int(ItemPtr& check, IAlertItem* alert)>;

struct CAttachData {
  // Empty: every item is shown.
  AttachProc attachProc;
  // Empty: no alert nodes at all.
  AttachAlertProc attachAlertProc;
  // 0: a group or filter left with no child node is removed again.
  uint32_t keepEmptyGroups = 1;
  // 0 (with an alert filter): a check left with no alert node is removed.
  uint32_t keepChecksWithoutAlerts = 1;
};
