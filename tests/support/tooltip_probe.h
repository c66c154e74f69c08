// What a user sees on hovering, for the desktop side's tests: the tooltip a
// widget or a view's cell shows, laid out and painted as on a screen (so an
// image its text names would be loaded now), and a text as it reads once
// shown. Header-only: only the programs that link Qt include it.
#pragma once

#include <QAbstractItemView>
#include <QApplication>
#include <QHelpEvent>
#include <QTextDocument>
#include <QToolTip>
#include <QWidget>

namespace support_test {

// Hovers pos of widget; the tooltip's text (empty when none shows). The tip
// is hidden again afterwards.
inline QString HoverToolTip(QWidget* widget, const QPoint& pos) {
  QToolTip::hideText();
  QHelpEvent event(QEvent::ToolTip, pos, widget->mapToGlobal(pos));
  QApplication::sendEvent(widget, &event);
  if (!QToolTip::isVisible()) return {};
  const QString text = QToolTip::text();
  for (QWidget* top : QApplication::topLevelWidgets()) {
    if (top->objectName() == QLatin1String("qtooltip_label") && top->isVisible()) top->grab();
  }
  QToolTip::hideText();
  return text;
}

// Hovers the cell at index of view.
inline QString HoverToolTip(QAbstractItemView* view, const QModelIndex& index) {
  return HoverToolTip(view->viewport(), view->visualRect(index).center());
}

// The text a user reads in a tooltip: rich text rendered to its plain
// letters, plain text as it stands.
inline QString AsRead(const QString& tip) {
  if (!Qt::mightBeRichText(tip)) return tip;
  QTextDocument document;
  document.setHtml(tip);
  return document.toPlainText();
}

}  // namespace support_test
