// The outlook bar: folders, one open at a time, each a column of items with
// icons, drawn small (16 pixels, text beside) or large (32, text below). A
// click on an item (or Return on it) is sent to the owner as kWmOutBarNotify
// (kObNmItemClick, the item's index in the selected folder); GetSelFolder
// then names the folder.
#pragma once

#include <QToolBox>
#include <cstdint>

#include "platform/ui/window_message.h"

class QListWidget;

namespace kv {

inline constexpr int kWmOutBarNotify = kWmUser + 1;

// Notifications of kWmOutBarNotify (wParam).
enum OutBarNotify : int {
  kObNmItemClick = 1,
  kObNmOnLabelEndEdit = 2,
  kObNmOnGroupEndEdit = 3,
  kObNmDragItem = 4,
};

class CGfxOutBarCtrl : public QToolBox {
  Q_OBJECT
 public:
  static constexpr int kSmallIcon = 16;
  static constexpr int kLargeIcon = 32;

  explicit CGfxOutBarCtrl(QWidget* parent = nullptr);

  // The window told of clicks; the parent when none is set.
  void SetOwner(QObject* owner) { owner_ = owner; }
  QObject* GetOwner() const;

  // Answers the new folder's index.
  int AddFolder(const QString& name, std::uint32_t folderData = 0);
  int GetFolderCount() const { return count(); }
  std::uint32_t GetFolderData(int folder) const;
  // Inserts before index (past the end or -1: appends); answers the item's
  // index, -1 when there is no such folder.
  int InsertItem(int folder, int index, const QString& text, const QIcon& icon, std::uint32_t itemData = 0);
  int GetItemCount(int folder) const;
  QString GetItemText(int folder, int index) const;
  std::uint32_t GetItemData(int folder, int index) const;

  int GetSelFolder() const { return currentIndex(); }
  void SetSelFolder(int folder);

  bool IsSmallIconView() const { return small_; }
  void SetSmallIconView(bool small);

  // The list that shows folder's items (for keyboard and tests).
  QListWidget* FolderList(int folder) const;

 protected:
  bool eventFilter(QObject* watched, QEvent* e) override;

 private:
  void ApplyView(QListWidget* list) const;
  void Notify(QListWidget* list, int row);

  QObject* owner_ = nullptr;
  bool small_ = false;
};

}  // namespace kv
