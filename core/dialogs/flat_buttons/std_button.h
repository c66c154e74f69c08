// The small 22 by 22 icon buttons the dialogs place beside edit fields and
// lists: CStdButton picks its 16 by 16 picture by kind; CStdCheckButton
// checks all, unchecks all or inverts the items of a check list, with a
// tooltip that says which.
#pragma once

#include <QIcon>
#include <vector>

#include "platform/ui/kv_flat_button.h"

namespace tesselui {

inline constexpr int kStdButtonSize = 22;
inline constexpr int kStdIconSize = 16;

class CStdButton : public kv::CKvFlatButton {
  Q_OBJECT
 public:
  // Indexes into the shared picture list; kNoIcon sets none.
  enum ButtonType : int {
    kBrowse = 0,
    kAdd = 1,
    kRemove = 2,
    kEdit = 3,
    kMoveUp = 4,
    kMoveDown = 5,
    kProperties = 6,
    kFind = 7,
    kRefresh = 8,
    kComputer = 9,
    kUser = 10,
    kFolder = 11,
    kTest = 12,
    kCopy = 13,
    kNoIcon = 14,
    kDelete = 15,
    kNew = 16,
    kHelp = 17,
    kClear = 18,
  };
  static constexpr int kKinds = 19;

  explicit CStdButton(QWidget* parent = nullptr);

  // Stores the kind and, for every kind but kNoIcon, shows its picture.
  void SetType(int kind);
  int GetType() const { return kind_; }
  // Appends a picture of the caller's to the shared list and shows it;
  // returns its index in the list.
  int SetBitmap(const QIcon& icon);

  // The shared picture list (made once, on the first button).
  static const std::vector<QIcon>& Images();

 protected:
  void focusInEvent(QFocusEvent* event) override;
  void focusOutEvent(QFocusEvent* event) override;

 private:
  static std::vector<QIcon>& SharedImages();
  int kind_ = kNoIcon;
};

class CStdCheckButton : public kv::CKvFlatButton {
  Q_OBJECT
 public:
  enum ButtonType : int { kCheckAll = 0, kUncheckAll = 1, kInvert = 2 };

  explicit CStdCheckButton(QWidget* parent = nullptr);

  // Stores the kind, shows its picture and sets its tooltip; any kind but
  // kCheckAll and kUncheckAll inverts.
  void SetType(int kind);
  int GetType() const { return kind_; }
  int SetBitmap(const QIcon& icon);

  static const std::vector<QIcon>& Images();

 protected:
  void focusOutEvent(QFocusEvent* event) override;

 private:
  static std::vector<QIcon>& SharedImages();
  int kind_ = kInvert;
};

}  // namespace tesselui
