/*
 * Paints a combo box in two steps, frame and then label, asking IsFrameShown at each paint, while
 * the hover events request the repaint.
 */
#include "platform/ui/kv_flat_combo_box.h"

#include <QLineEdit>
#include <QStyleOptionComboBox>
#include <QStylePainter>

namespace kv {

CKvFlatComboBox::CKvFlatComboBox(QWidget* parent) : QComboBox(parent) { setAttribute(Qt::WA_Hover); }

void CKvFlatComboBox::DisableFlatLook(bool disable) {
  flat_ = !disable;
  update();
}

bool CKvFlatComboBox::IsFrameShown() const {
  if (!flat_) return true;
  if (underMouse() || hasFocus()) return true;
  // In an editable box the focus may be in the inner line edit; a plain drop-down list has none.
  return lineEdit() != nullptr && lineEdit()->hasFocus();
}

void CKvFlatComboBox::paintEvent(QPaintEvent*) {
  QStylePainter painter(this);
  QStyleOptionComboBox option;
  initStyleOption(&option);
  option.frame = IsFrameShown();
  painter.drawComplexControl(QStyle::CC_ComboBox, option);
  // Changed only after the frame is drawn, so the placeholder's colour affects the label alone.
  if (currentIndex() < 0 && !placeholderText().isEmpty()) {
    option.palette.setBrush(QPalette::ButtonText, option.palette.placeholderText());
    option.currentText = placeholderText();
  }
  painter.drawControl(QStyle::CE_ComboBoxLabel, option);
}

void CKvFlatComboBox::enterEvent(QEnterEvent* event) {
  QComboBox::enterEvent(event);
  update();
}

void CKvFlatComboBox::leaveEvent(QEvent* event) {
  QComboBox::leaveEvent(event);
  update();
}

}  // namespace kv
