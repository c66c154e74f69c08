// The "File Comment" dialog: shows and edits the free-text comment of the
// data file, and holds the setting that shows the comment when a file is
// opened. It ends with OK only when the user changed the text and chose to
// keep it; the caller then takes the comment and marks the document
// modified. Opening and closing it without an edit changes nothing.
//
//   monitor::CCommentDialog dialog(doc.GetComment(), parent);
//   if (dialog.exec() == QDialog::Accepted) doc.SetComment(dialog.GetComment());
#pragma once

#include <QDialog>
#include <memory>
#include <string>

namespace Ui {
class CommentDialog;
}

namespace monitor {

class CCommentDialog : public QDialog {
  Q_OBJECT

 public:
  explicit CCommentDialog(const std::string& comment = {}, QWidget* parent = nullptr);
  ~CCommentDialog() override;

  // Before exec: the comment shown.
  void SetComment(const std::string& comment);
  // The text as it stands in the field.
  std::string GetComment() const;
  // Whether the text differs from the comment given.
  bool IsChanged() const;

  Ui::CommentDialog& Form() { return *ui_; }

 public slots:
  // "&Close", Escape and the window's close box: stores the setting, then
  // asks whether a changed text is kept.
  void reject() override;

 protected:
  void showEvent(QShowEvent* event) override;
  bool eventFilter(QObject* watched, QEvent* event) override;

 private:
  void CaretToStart();

  std::unique_ptr<Ui::CommentDialog> ui_;
  QString original_;
};

}  // namespace monitor
