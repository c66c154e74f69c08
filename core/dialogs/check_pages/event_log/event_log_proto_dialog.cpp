/*
 * Connects an event-log check's stored settings to a form and fills that form from a record picked
 * out of a log. Registration supplies a factory that builds the page over the context's target.
 * Create loads through the base and then matches the fields to their checkboxes; Browse runs the
 * record chooser and passes an accepted record to TakeRecord. OnOk runs the base first, then
 * applies the page's own checks, which reject by showing a message, moving the focus and throwing.
 */
#include "core/dialogs/check_pages/event_log/event_log_proto_dialog.h"

#include <stdexcept>

#include "core/dialogs/check_options/settings_pages.h"
#include "core/dialogs/check_pages/common/check_host.h"
#include "core/engine/event_regex.h"
#include "platform/eventlog/event_log.h"
#include "platform/ui/message_box.h"
#include "system/error.h"
#include "ui_event_log_proto_dialog.h"

using tesselui::CheckHost;
using tesselui::EventLogChoice;
using tesselui::RegisterSettingsPage;
using tesselui::SettingsPageContext;

namespace {

// Only the initializer's side effect matters: it registers the factory during static
// initialization, before any page is requested.
const bool g_registered = RegisterSettingsPage(otEventLog, [](const SettingsPageContext& context) {
  return std::make_unique<CEventLogProtoDialog>(context.target);
});

// Index of an entry in searchTypeCombo, so it has to follow the order of that list in the form.
constexpr int kRegularExpression = 2;

// Selects text in combo, adding it when the list lacks it.
void SelectAdding(QComboBox* combo, const QString& text) {
  // Case counts here: "system" does not find "System" and is added as an entry of its own.
  int index = combo->findText(text, Qt::MatchExactly | Qt::MatchCaseSensitive);
  if (index < 0) {
    combo->addItem(text);
    index = combo->count() - 1;
  }
  combo->setCurrentIndex(index);
  // An editable combo's text can differ from its current entry, so the text is set as well.
  if (combo->isEditable()) combo->setEditText(text);
}

}  // namespace

CEventLogProtoDialog::CEventLogProtoDialog(_data::BaseData* target, QWidget* parent)
    : ExDialog(target, true, parent), ui_(std::make_unique<Ui::EventLogProtoDialog>()) {
  ui_->setupUi(this);
  SetTemplateId(kTemplateId);  // the page's own help
  ui_->sourceCombo->SetHistoryPath("NTEventLog Check Source");
  for (QCheckBox* box : {ui_->useIdCheck, ui_->useCategoryCheck, ui_->useSourceCheck, ui_->useDescriptionCheck}) {
    connect(box, &QAbstractButton::toggled, this, &CEventLogProtoDialog::UpdateEnabling);
  }
  connect(ui_->browseButton, &QAbstractButton::clicked, this, &CEventLogProtoDialog::Browse);
}

CEventLogProtoDialog::~CEventLogProtoDialog() = default;

bool CEventLogProtoDialog::Create(QWidget* parent) {
  if (!ExDialog::Create(parent)) return false;
  // toggled fires only when a box changes, so boxes that loading left as they were need this
  // explicit pass.
  UpdateEnabling();
  return true;
}

void CEventLogProtoDialog::UpdateEnabling() {
  ui_->idEdit->setEnabled(ui_->useIdCheck->isChecked());
  ui_->categoryEdit->setEnabled(ui_->useCategoryCheck->isChecked());
  ui_->sourceCombo->setEnabled(ui_->useSourceCheck->isChecked());
  ui_->descriptionEdit->setEnabled(ui_->useDescriptionCheck->isChecked());
  // The search type only qualifies the description, so it shares that field's checkbox.
  ui_->searchTypeCombo->setEnabled(ui_->useDescriptionCheck->isChecked());
}

void CEventLogProtoDialog::OnOk() {
  ExDialog::OnOk();
  const QCheckBox* types[] = {ui_->errorCheck,   ui_->informationCheck,  ui_->successCheck,
                              ui_->warningCheck, ui_->auditSuccessCheck, ui_->auditFailureCheck};
  if (std::none_of(std::begin(types), std::end(types), [](const QCheckBox* box) { return box->isChecked(); })) {
    kv::MessageBox(this, QStringLiteral("At least one event type should be chosen"),
                   kv::kMbOk | kv::kMbIconExclamation);
    ui_->errorCheck->setFocus();
    throw std_error::InternalError("Failed");
  }
  if (ui_->useDescriptionCheck->isChecked() && ui_->searchTypeCombo->currentIndex() == kRegularExpression) {
    try {
      // Built only to see whether the constructor throws on the pattern; the object itself is
      // discarded.
      EventRegex check(ui_->descriptionEdit->text().toStdString());
    } catch (const std::invalid_argument&) {
      // The check would fail on every record; the page is not left with it.
      kv::MessageBox(this, QStringLiteral("Invalid regular expression"), kv::kMbOk | kv::kMbIconExclamation);
      ui_->descriptionEdit->setFocus();
      ui_->descriptionEdit->selectAll();
      throw std_error::InternalError("Failed");
    }
  }
  // Reached only when no check above has thrown, so a rejected page adds nothing to the history.
  ui_->sourceCombo->SaveHistory();
}

void CEventLogProtoDialog::Browse() {
  CChooseEventLogItemDialog dialog(CheckHost(*this), ui_->logCombo->currentText(), this);
  // Run also returns Rejected when the log could not be read, and OK may come without a selected
  // record; both leave the page untouched.
  if (dialog.Run() != QDialog::Accepted || !dialog.HasChoice()) return;
  TakeRecord(dialog.Chosen());
}

// The log is taken over unconditionally, the other fields only where their box is ticked, so
// unticked criteria keep their text. The id is written as signed: 0xC0000001 appears as
// -1073741823.
void CEventLogProtoDialog::TakeRecord(const EventLogChoice& record) {
  SelectAdding(ui_->logCombo, record.log);
  if (ui_->useSourceCheck->isChecked()) SelectAdding(ui_->sourceCombo, record.source);
  if (ui_->useDescriptionCheck->isChecked()) ui_->descriptionEdit->setText(record.description);
  // The whole id, as the check compares it (the list shows its low 16 bits).
  if (ui_->useIdCheck->isChecked()) ui_->idEdit->setText(QString::number(static_cast<int32_t>(record.eventId)));
  if (ui_->useCategoryCheck->isChecked()) ui_->categoryEdit->setText(QString::number(record.category));
  const std::pair<QCheckBox*, uint16_t> types[] = {
      {ui_->errorCheck, eventlog::EVENTLOG_ERROR_TYPE},
      {ui_->warningCheck, eventlog::EVENTLOG_WARNING_TYPE},
      {ui_->informationCheck, eventlog::EVENTLOG_INFORMATION_TYPE},
      {ui_->auditSuccessCheck, eventlog::EVENTLOG_AUDIT_SUCCESS},
      {ui_->auditFailureCheck, eventlog::EVENTLOG_AUDIT_FAILURE},
      {ui_->successCheck, eventlog::EVENTLOG_SUCCESS},
  };
  // Compared for equality, so the one matching type is ticked and earlier choices are cleared.
  for (const auto& [box, type] : types) box->setChecked(record.type == type);
}
