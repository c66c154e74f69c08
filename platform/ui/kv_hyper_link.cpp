/*
 * Turns a label into a link that opens its URL by mouse or keyboard. Both ways go through Open,
 * and each change of the hovered or visited state ends in UpdateColour, which picks the text
 * colour.
 */
#include "platform/ui/kv_hyper_link.h"

#include <QDesktopServices>
#include <QKeyEvent>
#include <QMouseEvent>

#include "platform/ui/plain_text.h"

namespace kv {

CKvHyperLink::CKvHyperLink(QWidget* parent) : QLabel(parent) {
  link_ = palette().color(QPalette::Link);
  visited_colour_ = palette().color(QPalette::LinkVisited);
  hover_ = link_;
  QFont underlined = font();
  underlined.setUnderline(true);
  setFont(underlined);
  setCursor(Qt::PointingHandCursor);
  setFocusPolicy(Qt::TabFocus);
  setTextFormat(Qt::PlainText);
  UpdateColour();
}

void CKvHyperLink::SetURL(const QString& url) {
  // Completes an address typed without a scheme; the label and tool tip keep the text as given.
  url_ = QUrl::fromUserInput(url);
  if (text().isEmpty()) setText(url);
  setToolTip(PlainToolTip(url));
  setAccessibleDescription(url);
}

void CKvHyperLink::SetColours(const QColor& link, const QColor& visited, const QColor& hover) {
  link_ = link;
  visited_colour_ = visited;
  hover_ = hover;
  UpdateColour();
}

bool CKvHyperLink::Open() {
  if (!url_.isValid() || url_.isEmpty()) return false;
  if (!QDesktopServices::openUrl(url_)) return false;
  // Reached only when the desktop accepted the URL, so a failed try keeps the unvisited colour.
  visited_ = true;
  UpdateColour();
  return true;
}

void CKvHyperLink::mouseReleaseEvent(QMouseEvent* event) {
  // Letting go outside the label cancels the click.
  if (event->button() == Qt::LeftButton && rect().contains(event->position().toPoint())) {
    Open();
    return;
  }
  QLabel::mouseReleaseEvent(event);
}

void CKvHyperLink::keyPressEvent(QKeyEvent* event) {
  if (event->key() == Qt::Key_Space || event->key() == Qt::Key_Return || event->key() == Qt::Key_Enter) {
    Open();
    return;
  }
  QLabel::keyPressEvent(event);
}

void CKvHyperLink::enterEvent(QEnterEvent* event) {
  hovered_ = true;
  UpdateColour();
  QLabel::enterEvent(event);
}

void CKvHyperLink::leaveEvent(QEvent* event) {
  hovered_ = false;
  UpdateColour();
  QLabel::leaveEvent(event);
}

void CKvHyperLink::UpdateColour() {
  QPalette p = palette();
  // Hover wins over visited, and visited over the plain link colour.
  p.setColor(QPalette::WindowText, hovered_ ? hover_ : visited_ ? visited_colour_ : link_);
  setPalette(p);
}

}  // namespace kv
