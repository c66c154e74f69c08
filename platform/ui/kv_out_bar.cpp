/*
 * Builds the bar from a QToolBox whose pages are list widgets, one per folder. Folder data lives
 * in a property of the list and item data under Qt::UserRole, so the bar keeps no tables of its
 * own. Mouse clicks arrive through itemClicked and keys through eventFilter; both end in Notify,
 * which sends the row to the owner. ApplyView sets a list's look from small_ and runs again after
 * an insertion or a change of view, and on a resize with large icons.
 */
#include "platform/ui/kv_out_bar.h"

#include <QKeyEvent>
#include <QListWidget>

#include "platform/ui/plain_text.h"

namespace kv {

namespace {
constexpr const char* kFolderData = "kvFolderData";
}

CGfxOutBarCtrl::CGfxOutBarCtrl(QWidget* parent) : QToolBox(parent) {}

QObject* CGfxOutBarCtrl::GetOwner() const { return owner_ != nullptr ? owner_ : parent(); }

int CGfxOutBarCtrl::AddFolder(const QString& name, std::uint32_t folderData) {
  auto* list = new QListWidget(this);
  list->setProperty(kFolderData, folderData);
  list->setFrameShape(QFrame::NoFrame);
  list->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
  list->setSelectionMode(QAbstractItemView::SingleSelection);
  list->setUniformItemSizes(true);
  list->setVerticalScrollMode(QAbstractItemView::ScrollPerPixel);
  list->setWordWrap(true);
  list->setAccessibleName(name);
  // Two filters, because the viewport gets the resize of the item area while the list itself gets
  // the keys.
  list->viewport()->installEventFilter(this);
  list->installEventFilter(this);
  // The row is looked up at the click, as later insertions can shift it.
  connect(list, &QListWidget::itemClicked, this,
          [this, list](QListWidgetItem* item) { Notify(list, list->row(item)); });
  ApplyView(list);
  return addItem(list, name);
}

std::uint32_t CGfxOutBarCtrl::GetFolderData(int folder) const {
  const QListWidget* list = FolderList(folder);
  return list != nullptr ? list->property(kFolderData).toUInt() : 0;
}

int CGfxOutBarCtrl::InsertItem(int folder, int index, const QString& text, const QIcon& icon, std::uint32_t itemData) {
  QListWidget* list = FolderList(folder);
  if (list == nullptr) return -1;
  if (index < 0 || index > list->count()) index = list->count();
  auto* item = new QListWidgetItem(icon, text);
  item->setData(Qt::UserRole, itemData);
  item->setToolTip(PlainToolTip(text));  // an add-in's name among them
  list->insertItem(index, item);
  // The new item needs its size hint, and a longer word in it can widen the cells of the whole
  // folder.
  ApplyView(list);
  return index;
}

int CGfxOutBarCtrl::GetItemCount(int folder) const {
  const QListWidget* list = FolderList(folder);
  return list != nullptr ? list->count() : 0;
}

QString CGfxOutBarCtrl::GetItemText(int folder, int index) const {
  const QListWidget* list = FolderList(folder);
  const QListWidgetItem* item = list != nullptr ? list->item(index) : nullptr;
  return item != nullptr ? item->text() : QString();
}

std::uint32_t CGfxOutBarCtrl::GetItemData(int folder, int index) const {
  const QListWidget* list = FolderList(folder);
  const QListWidgetItem* item = list != nullptr ? list->item(index) : nullptr;
  return item != nullptr ? item->data(Qt::UserRole).toUInt() : 0;
}

void CGfxOutBarCtrl::SetSelFolder(int folder) {
  if (folder >= 0 && folder < count()) setCurrentIndex(folder);
}

void CGfxOutBarCtrl::SetSmallIconView(bool small) {
  small_ = small;
  for (int i = 0; i < count(); ++i) ApplyView(FolderList(i));
}

// Null for an index outside the folders; the getters turn that into 0 or an empty text.
QListWidget* CGfxOutBarCtrl::FolderList(int folder) const { return qobject_cast<QListWidget*>(widget(folder)); }

void CGfxOutBarCtrl::ApplyView(QListWidget* list) const {
  if (small_) {
    list->setViewMode(QListView::ListMode);
    list->setIconSize(QSize(kSmallIcon, kSmallIcon));
    list->setGridSize(QSize());
    list->setSpacing(2);
    list->setTextElideMode(Qt::ElideRight);
  } else {
    // One column of large icons with their text below, centred.
    list->setViewMode(QListView::IconMode);
    list->setFlow(QListView::TopToBottom);
    list->setWrapping(false);
    list->setMovement(QListView::Static);
    list->setResizeMode(QListView::Adjust);
    list->setIconSize(QSize(kLargeIcon, kLargeIcon));
    list->setSpacing(0);
    // Long names wrap onto a second line instead of losing their end.
    list->setTextElideMode(Qt::ElideNone);
    const int lineHeight = list->fontMetrics().height();
    // Never narrower than the widest word of a name, so that a name wraps
    // between its words and no word is cut.
    int widest = kLargeIcon;
    for (int i = 0; i < list->count(); ++i) {
      for (const QString& word : list->item(i)->text().split(QLatin1Char(' '), Qt::SkipEmptyParts)) {
        widest = qMax(widest, list->fontMetrics().horizontalAdvance(word));
      }
    }
    // A viewport 100 wide with a widest word of 120 gives cells 132 wide, so the word still fits;
    // with a line height of 15 they are 32 + 30 + 16 = 78 high, room for two lines of text.
    list->setGridSize(QSize(qMax(list->viewport()->width(), widest + 12), kLargeIcon + 2 * lineHeight + 16));
  }
  // The delegate lays a large icon's name out in the item's own width, which
  // without a size hint is the icon's: every item takes the whole cell.
  const QSize cell = small_ ? QSize() : list->gridSize();
  for (int i = 0; i < list->count(); ++i) {
    // The invalid size of the small view removes a hint left over from the large one.
    list->item(i)->setSizeHint(cell);
    list->item(i)->setTextAlignment(small_ ? Qt::AlignLeft | Qt::AlignVCenter : Qt::AlignHCenter | Qt::AlignTop);
  }
}

void CGfxOutBarCtrl::Notify(QListWidget* list, int row) {
  // The message carries a row and no folder, so a row of a folder that is not open would be
  // misread by the owner.
  if (row < 0 || indexOf(list) != currentIndex()) return;
  Send(GetOwner(), kWmOutBarNotify, kObNmItemClick, row);
}

bool CGfxOutBarCtrl::eventFilter(QObject* watched, QEvent* e) {
  // The watched viewport's parent is its list. A resize of the list itself fails the cast, as its
  // parent is no list.
  if (e->type() == QEvent::Resize && !small_) {
    // Large icons are centred in the bar's whole width.
    if (auto* list = qobject_cast<QListWidget*>(watched->parent())) ApplyView(list);
  } else if (e->type() == QEvent::KeyPress) {
    auto* list = qobject_cast<QListWidget*>(watched);
    const int key = static_cast<QKeyEvent*>(e)->key();
    if (list != nullptr && (key == Qt::Key_Return || key == Qt::Key_Enter || key == Qt::Key_Space) &&
        list->currentRow() >= 0) {
      Notify(list, list->currentRow());
      // Taken here, so the list does not act on the key as well.
      return true;
    }
  }
  return QToolBox::eventFilter(watched, e);
}

}  // namespace kv
