/*
 * Binds the printer check's settings to the controls of a property page. Read copies the settings
 * into the controls and Write copies them back, while edits in between go through signal handlers
 * to MarkChanged. The two main check boxes also decide, through UpdateEnabling, which dependent
 * controls can be used. The QUENBY_SELECTORS list drives construction, reading and writing alike,
 * so the status boxes and the settings' properties must share its names.
 */
#include "addins/quenby/page/quenby_page.h"

#include "addins/quenby/page/printer_chooser.h"
#include "addins/quenby/printer.h"
#include "platform/ui/message_box.h"
#include "system/system_error.h"
#include "ui_quenby_page.h"

namespace quenby {

using addin::Flag;
using addin::ReadFlag;

QuenbyPage::QuenbyPage(QWidget* parent) : PageForm(parent), ui_(std::make_unique<Ui::QuenbyPage>()) {
  ui_->setupUi(this);
// Token pasting turns each selector name into a widget member, so a selector needs a check box
// called "status" plus that name in the form.
#define QUENBY_PAGE_BOX(name) selectors_.push_back(ui_->status##name);
  QUENBY_SELECTORS(QUENBY_PAGE_BOX)
#undef QUENBY_PAGE_BOX
  ui_->conditionCombo->addItems({QStringLiteral("Fail if less then"), QStringLiteral("Fail if more then")});
  ui_->jobCountEdit->setValidator(new QIntValidator(0, 2147483647, ui_->jobCountEdit));
  connect(ui_->checkStatusCheck, &QCheckBox::toggled, this, [this] {
    UpdateEnabling();
    MarkChanged();
  });
  connect(ui_->checkJobsCheck, &QCheckBox::toggled, this, [this] {
    UpdateEnabling();
    MarkChanged();
  });
  for (QCheckBox* box : selectors_) connect(box, &QCheckBox::toggled, this, [this] { MarkChanged(); });
  connect(ui_->printerEdit, &QLineEdit::textChanged, this, [this] { MarkChanged(); });
  connect(ui_->jobCountEdit, &QLineEdit::textChanged, this, [this] { MarkChanged(); });
  connect(ui_->conditionCombo, &QComboBox::currentIndexChanged, this, [this] { MarkChanged(); });
  connect(ui_->browseButton, &QPushButton::clicked, this, &QuenbyPage::Browse);
  // The toggled signal fires only on a change, so the initial enabled state has to be set by hand.
  UpdateEnabling();
}

QuenbyPage::~QuenbyPage() = default;

// Filling the controls emits the same change signals as typing does, so MarkChanged also runs here
// for values that differ from those shown.
void QuenbyPage::Read(ICVQuenby& settings) {
  ui_->printerEdit->setText(addin::ReadText(settings, &ICVQuenby::get_PrinterName));
  ui_->checkStatusCheck->setChecked(ReadFlag(settings, &ICVQuenby::get_CheckStatus));
  ui_->checkJobsCheck->setChecked(ReadFlag(settings, &ICVQuenby::get_CheckJobs));
#define QUENBY_PAGE_READ(name) ui_->status##name->setChecked(ReadFlag(settings, &ICVQuenby::get_##name));
  QUENBY_SELECTORS(QUENBY_PAGE_READ)
#undef QUENBY_PAGE_READ
  int32_t condition = 0;
  // A failed read or a value other than 0 or 1 leaves the combo box on its current entry.
  if (SUCCEEDED(settings.get_CheckJobCondition(&condition)) && condition >= 0 && condition < 2)
    ui_->conditionCombo->setCurrentIndex(condition);
  int32_t count = 0;
  // Shown as unsigned to match the toUInt in Write: a stored -1 appears as 4294967295 and is
  // written back as -1.
  if (SUCCEEDED(settings.get_JobCount(&count)))
    ui_->jobCountEdit->setText(QString::number(static_cast<uint32_t>(count)));
  UpdateEnabling();
}

void QuenbyPage::Write(ICVQuenby& settings) {
  settings.put_PrinterName(ui_->printerEdit->text().toStdString().c_str());
  settings.put_CheckStatus(Flag(ui_->checkStatusCheck->isChecked()));
  settings.put_CheckJobs(Flag(ui_->checkJobsCheck->isChecked()));
  // Disabled boxes are written too.
#define QUENBY_PAGE_WRITE(name) settings.put_##name(Flag(ui_->status##name->isChecked()));
  QUENBY_SELECTORS(QUENBY_PAGE_WRITE)
#undef QUENBY_PAGE_WRITE
  bool number = false;
  // Empty or unparsable text clears the flag and is stored as 0; "12" is stored as 12.
  const uint32_t count = ui_->jobCountEdit->text().toUInt(&number);
  settings.put_JobCount(number ? static_cast<int32_t>(count) : 0);
  settings.put_CheckJobCondition(ui_->conditionCombo->currentIndex());
}

void QuenbyPage::UpdateEnabling() {
  // Disabling a box keeps its check mark, so switching the status check off and on again brings
  // back the same selection.
  for (QCheckBox* box : selectors_) box->setEnabled(ui_->checkStatusCheck->isChecked());
  ui_->conditionCombo->setEnabled(ui_->checkJobsCheck->isChecked());
  ui_->jobCountEdit->setEnabled(ui_->checkJobsCheck->isChecked());
}

void QuenbyPage::Browse() {
  PrinterChooser chooser(this);
  if (chooser.Run() != QDialog::Accepted || chooser.Chosen().isEmpty()) return;
  // Set before the query, so a printer that fails to answer still ends up in the field. The
  // query's result is dropped; only its exception matters here.
  ui_->printerEdit->setText(chooser.Chosen());
  try {
    QueryPrinter(chooser.Chosen().toStdString());
  } catch (const bastrel::SystemError& error) {
    // The name stays: the printer may be reachable when the check runs.
    kv::MessageBox(this, QString::fromUtf8(error.Message()), QString(), kv::kMbOk | kv::kMbIconStop);
  }
}

}  // namespace quenby

ADDIN_PAGE_ENTRY_POINTS(quenby::QuenbyPage)
