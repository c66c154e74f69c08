// The head of a pane of the main window: its caption across the width and a
// small close button at the right, which hides the pane. One widget for the
// groups pane, the checks list and the information pane. The caption of the
// pane that has the focus in its window is highlighted, the others plain, so
// the user sees where the keys go.
#pragma once

#include <QString>
#include <QWidget>

namespace kv {
class CKvCaption;
class CKvFlatButton;
}  // namespace kv

namespace monitor {

class CPaneHeader : public QWidget {
  Q_OBJECT

 public:
  // The caption shows caption; the close button (object name
  // "closeButton") carries closeCommand as its ctrlId when it is not 0.
  explicit CPaneHeader(const QString& caption, int closeCommand = 0, QWidget* parent = nullptr);

  kv::CKvCaption* Caption() const { return caption_; }
  kv::CKvFlatButton* CloseButton() const { return close_; }
  void SetText(const QString& text);
  QString Text() const;
  // Whether the caption shows the pane (the header's parent) as the active
  // one; it follows the focus by itself.
  bool IsActive() const { return active_; }
  void SetActive(bool active);

 Q_SIGNALS:
  void closeClicked();

 protected:
  void changeEvent(QEvent* event) override;

 private:
  void ApplyColours();

  kv::CKvCaption* caption_ = nullptr;
  kv::CKvFlatButton* close_ = nullptr;
  bool active_ = false;
};

}  // namespace monitor
