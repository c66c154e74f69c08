/*
 * Paints a one-line title bar from the widget's own font, a stored text and three stored colours,
 * which start out as the palette's highlight colours and can be replaced as a set.
 */
#include "platform/ui/kv_caption.h"

#include <QPainter>

namespace kv {

CKvCaption::CKvCaption(QWidget* parent) : QWidget(parent) {
  QFont bold = font();
  bold.setBold(true);
  setFont(bold);
  backColour_ = palette().color(QPalette::Highlight);
  textColour_ = palette().color(QPalette::HighlightedText);
  borderColour_ = palette().color(QPalette::Mid);
  setSizePolicy(QSizePolicy::Preferred, QSizePolicy::Fixed);
}

void CKvCaption::SetText(const QString& text) {
  text_ = text;
  setAccessibleName(text);
  update();
}

void CKvCaption::SetFont(const QFont& font) {
  setFont(font);
  updateGeometry();
}

void CKvCaption::SetColours(const QColor& back, const QColor& text, const QColor& border) {
  backColour_ = back;
  textColour_ = text;
  borderColour_ = border;
  update();
}

QSize CKvCaption::sizeHint() const {
  const QFontMetrics metrics(font());
  // The 12 pixels are the 6 that paintEvent leaves on either side of the text, so a title at its
  // hinted width is not elided; change both together.
  return {metrics.horizontalAdvance(text_) + 12, metrics.height() + 8};
}

void CKvCaption::paintEvent(QPaintEvent*) {
  QPainter painter(this);
  painter.fillRect(rect(), backColour_);
  painter.setPen(borderColour_);
  // A one pixel pen draws one pixel past the rectangle's right and bottom, so without the -1 those
  // edges would be clipped.
  painter.drawRect(rect().adjusted(0, 0, -1, -1));
  painter.setPen(textColour_);
  const QString shown = QFontMetrics(font()).elidedText(text_, Qt::ElideRight, width() - 12);
  painter.drawText(rect().adjusted(6, 0, -6, 0), Qt::AlignVCenter | Qt::AlignLeft, shown);
}

}  // namespace kv
