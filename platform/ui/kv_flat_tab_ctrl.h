// Flat tabs: a tab bar drawn without the raised frame, each tab with a tool
// tip; a change of the selected tab is told by selectionChanged.
#pragma once

#include <QTabBar>

namespace kv {

class CKvFlatTabCtrl : public QTabBar {
  Q_OBJECT
 public:
  explicit CKvFlatTabCtrl(QWidget* parent = nullptr);

  int InsertItem(int index, const QString& text, const QString& toolTip = QString());
  int GetCurSel() const { return currentIndex(); }
  void SetCurSel(int index) { setCurrentIndex(index); }
  int GetItemCount() const { return count(); }

 Q_SIGNALS:
  void selectionChanged(int index);
};

}  // namespace kv
