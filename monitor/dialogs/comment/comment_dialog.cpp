/*
 * Keeps the comment it was given in original_ and compares the field with it to tell whether the
 * user has edited. That one test decides both whether closing asks about saving and whether
 * gaining focus sends the caret back to the top. The result code of the dialog is the only sign to
 * the caller that the text is to be taken.
 */
#include "monitor/dialogs/comment/comment_dialog.h"

#include <QEvent>
#include <QPushButton>
#include <QTextCursor>

#include "core/model/configurator.h"
#include "platform/ui/message_box.h"
#include "ui_comment_dialog.h"

namespace monitor {

CCommentDialog::CCommentDialog(const std::string& comment, QWidget* parent)
    : QDialog(parent), ui_(std::make_unique<Ui::CommentDialog>()) {
  ui_->setupUi(this);
  ui_->showCommentCheck->setChecked(cfg::GetCfgr("Application").IsShowComment());
  ui_->commentEdit->installEventFilter(this);
  connect(ui_->closeButton, &QPushButton::clicked, this, &CCommentDialog::reject);
  SetComment(comment);
}

CCommentDialog::~CCommentDialog() = default;

void CCommentDialog::SetComment(const std::string& comment) {
  original_ = QString::fromStdString(comment);
  ui_->commentEdit->setPlainText(original_);
  CaretToStart();
}

std::string CCommentDialog::GetComment() const { return ui_->commentEdit->toPlainText().toStdString(); }

bool CCommentDialog::IsChanged() const { return ui_->commentEdit->toPlainText() != original_; }

void CCommentDialog::reject() {
  // The setting holds whatever becomes of the text.
  cfg::GetCfgr("Application").SetShowComment(ui_->showCommentCheck->isChecked());
  // The change is tested first, so an unchanged text closes without a question.
  if (IsChanged() && kv::MessageBox(this, QStringLiteral("Save changes?"), QString(),
                                    kv::kMbYesNoCancel | kv::kMbIconQuestion) == kv::kIdYes) {
    done(Accepted);
    return;
  }
  // Ends the dialog through done, since calling reject here would enter this override again.
  done(Rejected);
}

void CCommentDialog::showEvent(QShowEvent* event) {
  QDialog::showEvent(event);
  CaretToStart();
}

bool CCommentDialog::eventFilter(QObject* watched, QEvent* event) {
  // Until the user edits, the field opens at the top with nothing selected.
  if (watched == ui_->commentEdit && event->type() == QEvent::FocusIn && !IsChanged()) CaretToStart();
  // The event is passed on, so the field still handles its focus; the filter only moves the caret
  // beforehand.
  return QDialog::eventFilter(watched, event);
}

void CCommentDialog::CaretToStart() {
  // textCursor returns a copy, so the moved cursor has to be set back on the field. Moving without
  // keeping the anchor also drops a selection.
  QTextCursor cursor = ui_->commentEdit->textCursor();
  cursor.movePosition(QTextCursor::Start);
  ui_->commentEdit->setTextCursor(cursor);
  ui_->commentEdit->ensureCursorVisible();
}

}  // namespace monitor
