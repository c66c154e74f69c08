// Qt's own file dialog starts its list of places (the sidebar) narrower
// than its entries' names ("Computer" shows as "Co..."). Called once the
// dialog is shown, this gives the sidebar the width its names need.
#pragma once

#include <QFileDialog>
#include <QListView>
#include <QSplitter>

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

}  // namespace kv
