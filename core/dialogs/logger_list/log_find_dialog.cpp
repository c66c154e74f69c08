/*
 * Collects the search options and turns a click on Find Next into a FindNextRequested signal
 * carrying them; the search itself is left to the receiver, and the dialog stays open meanwhile.
 */
#include "core/dialogs/logger_list/log_find_dialog.h"

#include "ui_log_find_dialog.h"

namespace tesselui {

LogFindDialog::LogFindDialog(QWidget* parent) : QDialog(parent), ui_(std::make_unique<Ui::LogFindDialog>()) {
  ui_->setupUi(this);
  setModal(false);
  // textChanged fires only on a change, so the state for the initially empty text is set by hand.
  ui_->findNextButton->setEnabled(false);
  connect(ui_->findWhatEdit, &QLineEdit::textChanged, this,
          [this](const QString& text) { ui_->findNextButton->setEnabled(!text.isEmpty()); });
  connect(ui_->findNextButton, &QPushButton::clicked, this,
          [this] { emit FindNextRequested(Text(), Down(), MatchCase(), WholeWord()); });
  connect(ui_->cancelButton, &QPushButton::clicked, this, &QDialog::reject);
}

// Defined here, where Ui::LogFindDialog is complete: unique_ptr cannot delete a type that is only
// forward-declared.
LogFindDialog::~LogFindDialog() = default;

void LogFindDialog::SetText(const QString& text) {
  ui_->findWhatEdit->setText(text);
  ui_->findWhatEdit->selectAll();
}

QString LogFindDialog::Text() const { return ui_->findWhatEdit->text(); }

void LogFindDialog::SetDown(bool down) { (down ? ui_->downRadio : ui_->upRadio)->setChecked(true); }

bool LogFindDialog::Down() const { return ui_->downRadio->isChecked(); }

bool LogFindDialog::MatchCase() const { return ui_->matchCaseCheck->isChecked(); }

bool LogFindDialog::WholeWord() const { return ui_->wholeWordCheck->isChecked(); }

}  // namespace tesselui
