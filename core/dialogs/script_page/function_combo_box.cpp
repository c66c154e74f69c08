/*
 * Announces the drop-down before opening it, so a directly connected slot can refill it first.
 */
#include "core/dialogs/script_page/function_combo_box.h"

namespace tesselui {

void CFunctionComboBox::showPopup() {
  emit aboutToShowPopup();
  QComboBox::showPopup();
}

}  // namespace tesselui
