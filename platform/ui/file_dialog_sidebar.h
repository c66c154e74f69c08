// Qt's own file dialog starts its list of places (the sidebar) narrower
// than its entries' names ("Computer" shows as "Co..."). Called once the
// dialog is shown, FitFileDialogSidebar gives the sidebar the width its
// names need. FitFileDialogColumns does the same for the columns of the
// detailed file list, whose widths Qt guesses from sample texts.
#pragma once

#include <QFileDialog>
#include <QHeaderView>
#include <QListView>
#include <QSplitter>
#include <QTreeView>

namespace kv {

inline void FitFileDialogSidebar(QFileDialog& dialog) {
  auto* splitter = dialog.findChild<QSplitter*>(QStringLiteral("splitter"));
  auto* sidebar = dialog.findChild<QListView*>(QStringLiteral("sidebar"));
  if (splitter == nullptr || sidebar == nullptr || splitter->count() < 2) return;
  const int wanted = sidebar->sizeHintForColumn(0) + 2 * sidebar->frameWidth() + 8;
  QList<int> sizes = splitter->sizes();
  if (sizes.value(0) >= wanted) return;
  const int total = sizes.value(0) + sizes.value(1);
  sizes[0] = wanted;
  sizes[1] = std::max(0, total - wanted);
  splitter->setSizes(sizes);
}

// Size, type and date take what they show, the name the rest: no column
// is cut, none reaches beyond the list's right edge.
inline void FitFileDialogColumns(QFileDialog& dialog) {
  auto* tree = dialog.findChild<QTreeView*>(QStringLiteral("treeView"));
  if (tree == nullptr) return;
  QHeaderView* header = tree->header();
  header->setStretchLastSection(false);
  header->setSectionResizeMode(QHeaderView::ResizeToContents);
  header->setSectionResizeMode(0, QHeaderView::Stretch);
}

}  // namespace kv
