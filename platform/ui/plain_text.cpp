#include "platform/ui/plain_text.h"

#include <QAbstractItemView>
#include <QApplication>
#include <QHeaderView>
#include <QHelpEvent>
#include <QLabel>
#include <QTabBar>
#include <QToolTip>

namespace kv {

namespace {

const QString kOpen = QStringLiteral("<p style=\"white-space:pre-wrap\">");
const QString kClose = QStringLiteral("</p>");
const QString kGuardName = QStringLiteral("kvOutsideTextGuard");

class OutsideTextGuard : public QObject {
 public:
  explicit OutsideTextGuard(QObject* parent) : QObject(parent) { setObjectName(kGuardName); }

  bool eventFilter(QObject* watched, QEvent* event) override {
    if (!watched->isWidgetType()) return false;
    auto* widget = static_cast<QWidget*>(watched);
    if (event->type() == QEvent::Polish) {
      MakePlain(widget);
      return false;
    }
    if (event->type() == QEvent::ToolTip) return ShowToolTip(widget, static_cast<QHelpEvent*>(event));
    return false;
  }

 private:
  static void MakePlain(QWidget* widget) {
    auto* label = qobject_cast<QLabel*>(widget);
    if (label == nullptr || label->textFormat() != Qt::AutoText || label->windowType() == Qt::ToolTip) return;
    label->setTextFormat(Qt::PlainText);
  }

  // Shows the tooltip Qt would show for the event, made plain; false leaves
  // the event to Qt (nothing to show, or a tip Qt computes from texts of
  // ours: a header's, a menu's).
  static bool ShowToolTip(QWidget* widget, QHelpEvent* help) {
    QString text;
    QRect area;  // in widget's coordinates
    auto* view = qobject_cast<QAbstractItemView*>(widget->parentWidget());
    if (view != nullptr && view->viewport() == widget) {
      if (qobject_cast<QHeaderView*>(view) != nullptr) return false;
      const QModelIndex index = view->indexAt(help->pos());
      // Without a tip of its cell, the event goes on to the view itself.
      if (!index.isValid()) return false;
      text = index.data(Qt::ToolTipRole).toString();
      area = view->visualRect(index);
    } else if (auto* bar = qobject_cast<QTabBar*>(widget)) {
      const int tab = bar->tabAt(help->pos());
      if (tab < 0) return false;
      text = bar->tabToolTip(tab);
      area = bar->tabRect(tab);
    } else {
      text = widget->toolTip();
    }
    if (text.isEmpty()) return false;
    QToolTip::showText(help->globalPos(), PlainToolTip(text), widget, area, widget->toolTipDuration());
    return true;
  }
};

}  // namespace

QString PlainToolTip(const QString& text) {
  if (text.isEmpty() || IsPlainToolTip(text)) return text;
  // Always rich text, so that the tooltip never guesses; escaped, so that
  // nothing in it is markup.
  return kOpen + text.toHtmlEscaped() + kClose;
}

bool IsPlainToolTip(const QString& tip) {
  if (!tip.startsWith(kOpen) || !tip.endsWith(kClose) || tip.size() < kOpen.size() + kClose.size()) return false;
  // Escaped text holds no tag: no '<' and no '>' between the frame's own.
  const QStringView inside = QStringView(tip).mid(kOpen.size(), tip.size() - kOpen.size() - kClose.size());
  return !inside.contains(QLatin1Char('<')) && !inside.contains(QLatin1Char('>'));
}

void GuardOutsideText(QApplication& app) {
  if (app.findChild<QObject*>(kGuardName, Qt::FindDirectChildrenOnly) != nullptr) return;
  app.installEventFilter(new OutsideTextGuard(&app));
}

}  // namespace kv
