// Walks a window as a user would look at it and tells where text from
// outside would be rendered as rich text: every cell of every item view
// (hovered for its tooltip), every tab, every widget with a tooltip and
// every label. Meant for windows filled with markup in every text field; a
// tooltip counts when it is rich text that is not kv::PlainToolTip's, a
// label when it would render rich text holding marker. Header-only: only
// the programs that link Qt include it.
#pragma once

#include <QAbstractItemView>
#include <QHeaderView>
#include <QLabel>
#include <QPointer>
#include <QTabBar>
#include <QTreeView>
#include <QWidget>
#include <algorithm>
#include <string>
#include <vector>

#include "platform/ui/kv_tree_ctrl.h"
#include "platform/ui/plain_text.h"
#include "tests/support/tooltip_probe.h"

namespace support_test {

// One rich rendering: where, and the text that would have been rendered.
struct RichRendering {
  std::string where;
  std::string text;
};

namespace markup_walk_detail {

inline std::string Where(const QWidget* widget) {
  std::string where = widget->metaObject()->className();
  if (!widget->objectName().isEmpty()) where += " \"" + widget->objectName().toStdString() + "\"";
  for (const QWidget* w = widget->parentWidget(); w != nullptr; w = w->parentWidget()) {
    if (w->isWindow()) return where + " in " + w->metaObject()->className();
  }
  return where;
}

inline bool RichTip(const QString& tip) {
  return !tip.isEmpty() && Qt::mightBeRichText(tip) && !kv::IsPlainToolTip(tip);
}

}  // namespace markup_walk_detail

// Walks root and its visible descendants; cells are looked at down to
// maxRows rows of each parent. Trees are opened as far as they open at once.
inline std::vector<RichRendering> RichRenderings(QWidget& root, const QString& marker, int maxRows = 50) {
  using markup_walk_detail::RichTip;
  using markup_walk_detail::Where;
  std::vector<RichRendering> found;
  // Guarded: a tooltip shown during the walk is a child of the widget it
  // is shown for, and goes when the next one shows.
  std::vector<QPointer<QWidget>> widgets{&root};
  for (QWidget* child : root.findChildren<QWidget*>()) widgets.emplace_back(child);
  for (const QPointer<QWidget>& guarded : widgets) {
    QWidget* widget = guarded.data();
    if (widget == nullptr || !widget->isVisible() || widget->windowType() == Qt::ToolTip) continue;
    if (auto* label = qobject_cast<QLabel*>(widget)) {
      const bool rich = label->textFormat() == Qt::RichText ||
                        (label->textFormat() == Qt::AutoText && Qt::mightBeRichText(label->text()));
      if (rich && label->text().contains(marker)) found.push_back({Where(label), label->text().toStdString()});
    }
    if (auto* tabs = qobject_cast<QTabBar*>(widget)) {
      for (int tab = 0; tab < tabs->count(); ++tab) {
        const QString tip = HoverToolTip(tabs, tabs->tabRect(tab).center());
        if (RichTip(tip)) found.push_back({Where(tabs) + " tab " + std::to_string(tab), tip.toStdString()});
      }
      continue;
    }
    auto* view = qobject_cast<QAbstractItemView*>(widget);
    if (view != nullptr && qobject_cast<QHeaderView*>(view) == nullptr && view->model() != nullptr) {
      if (auto* tree = qobject_cast<QTreeView*>(view)) kv::ExpandLevels(*tree, {});
      const QAbstractItemModel& model = *view->model();
      std::vector<QModelIndex> parents{view->rootIndex()};
      while (!parents.empty()) {
        const QModelIndex parent = parents.back();
        parents.pop_back();
        for (int row = 0; row < std::min(model.rowCount(parent), maxRows); ++row) {
          for (int column = 0; column < model.columnCount(parent); ++column) {
            const QModelIndex index = model.index(row, column, parent);
            if (column == 0 && model.hasChildren(index)) parents.push_back(index);
            view->scrollTo(index);
            if (!view->visualRect(index).isValid()) continue;
            const QString tip = HoverToolTip(view, index);
            if (RichTip(tip)) {
              found.push_back(
                  {Where(view) + " cell " + std::to_string(row) + "," + std::to_string(column), tip.toStdString()});
            }
          }
        }
      }
      continue;
    }
    if (!widget->toolTip().isEmpty()) {
      const QString tip = HoverToolTip(widget, widget->rect().center());
      if (RichTip(tip)) found.push_back({Where(widget), tip.toStdString()});
    }
  }
  return found;
}

}  // namespace support_test
