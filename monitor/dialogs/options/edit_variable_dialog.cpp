/*
 * Edits one variable's name and value and changes its own copies only on OK. The first show moves
 * the presets into the fields, UpdateOk follows the name as it is typed, and accept checks the
 * name against the array, which is read but not changed here.
 */
#include "monitor/dialogs/options/edit_variable_dialog.h"

#include <QPushButton>
#include <QShortcut>

#include "core/dialogs/pages/paged_dialog.h"

#include "core/model/global_variables.h"
#include "platform/ui/message_box.h"
#include "ui_edit_variable_dialog.h"

// The array is kept by reference and read again in accept, so it must outlive the dialog.
CEditVariableDialog::CEditVariableDialog(QWidget* parent, const CGlobalVariableArray& variables)
    : QDialog(parent), ui_(std::make_unique<Ui::EditVariableDialog>()), variables_(variables) {
  ui_->setupUi(this);
  connect(ui_->buttonBox, &QDialogButtonBox::accepted, this, &CEditVariableDialog::accept);
  connect(ui_->buttonBox, &QDialogButtonBox::rejected, this, &CEditVariableDialog::reject);
  connect(ui_->nameEdit, &QLineEdit::textChanged, this, &CEditVariableDialog::UpdateOk);
  auto* help = new QShortcut(QKeySequence::HelpContents, this);
  connect(help, &QShortcut::activated, this, [this] { PagedDialog::OpenHelpFile(this, {0x20000 + kTemplateId}); });
}

CEditVariableDialog::~CEditVariableDialog() = default;

void CEditVariableDialog::showEvent(QShowEvent* event) {
  QDialog::showEvent(event);
  // A dialog hidden and shown again gets another show event; filling the fields twice would
  // overwrite what was typed.
  if (prepared_) return;
  prepared_ = true;
  original_ = name_.trimmed();
  if (!caption_.isEmpty()) setWindowTitle(caption_);
  ui_->nameEdit->setText(name_);
  ui_->valueEdit->setPlainText(value_);
  UpdateOk();
}

void CEditVariableDialog::UpdateOk() {
  ui_->buttonBox->button(QDialogButtonBox::Ok)->setEnabled(!ui_->nameEdit->text().trimmed().isEmpty());
}

void CEditVariableDialog::accept() {
  const QString name = ui_->nameEdit->text().trimmed();
  // OK is disabled for such a name, but accept is a public slot and can be called without the
  // button.
  if (name.isEmpty()) return;
  // A variable may keep its own name; any other name must be free, or the
  // variable of that name would be overwritten.
  std::string existing;
  if (name != original_ && variables_.Lookup(name.toStdString(), existing) != 0) {
    kv::MessageBox(this, QStringLiteral("Variable with name '%1' already exists").arg(name),
                   kv::kMbOk | kv::kMbIconStop);
    ui_->nameEdit->setFocus();
    ui_->nameEdit->selectAll();
    return;
  }
  name_ = name;
  value_ = ui_->valueEdit->toPlainText();
  QDialog::accept();
}
