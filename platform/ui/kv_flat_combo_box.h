// A flat combo box: drawn without its frame until the mouse is over it or
// it has the focus, like the flat buttons beside it. Otherwise an ordinary
// combo box (editable or a drop-down list).
#pragma once

#include <QComboBox>

namespace kv {

class CKvFlatComboBox : public QComboBox {
  Q_OBJECT
 public:
  explicit CKvFlatComboBox(QWidget* parent = nullptr);

  // true: always drawn with its frame; false: flat while idle.
  void DisableFlatLook(bool disable);
  bool IsFlatLook() const { return flat_; }
  // Whether the frame is drawn now (hovered, focused or flat look off).
  bool IsFrameShown() const;

 protected:
  void paintEvent(QPaintEvent* event) override;
  void enterEvent(QEnterEvent* event) override;
  void leaveEvent(QEvent* event) override;

 private:
  bool flat_ = true;
};

}  // namespace kv
