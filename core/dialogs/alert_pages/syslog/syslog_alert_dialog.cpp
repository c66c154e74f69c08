/*
 * Edits where a syslog alert sends its message and which facility and level it uses for failures
 * and recoveries. Stored facilities and levels may lie outside the lists the page offers, so after
 * the base class has loaded the controls, ExchangeData fills each list left blank with the entry
 * that sends the same value. The mapping is taken from SyslogSender itself, which keeps the page
 * in step with what is sent.
 */
#include "core/dialogs/alert_pages/syslog/syslog_alert_dialog.h"

#include "core/dialogs/alert_pages/alert_pages.h"
#include "core/model/alert_data.h"
#include "core/net/syslog_sender.h"
#include "ui_syslog_alert_dialog.h"

using tesselui::CStdButton;

namespace {

const bool g_registered = tesselui::RegisterAlertPage(atSyslog, [](const tesselui::AlertPageContext& context) {
  return std::make_unique<CSyslogAlertDialog>(context.target);
});

// The entry of a list of count entries for stored (sent maps an entry to
// its value on the wire).
int EntryOfStored(int32_t stored, int count, int (*sent)(int)) {
  // A value the list has is its own entry, even when an earlier entry sends the same.
  if (stored >= 0 && stored < count) return stored;
  // Otherwise entries are compared by what they send. A stored level of 10 is outside the 8
  // entries 0 to 7, so sent(10) is worked out and the first entry with the same result is taken.
  const int wire = sent(stored);
  for (int entry = 0; entry < count; ++entry) {
    if (sent(entry) == wire) return entry;
  }
  // No entry sends the same value: the first one is shown, so the result is a valid index for any
  // list that is not empty.
  return 0;
}

}  // namespace

int CSyslogAlertDialog::FacilityEntryOf(int32_t stored) {
  return EntryOfStored(stored, kFacilities, SyslogSender::FacilityOfListEntry);
}

int CSyslogAlertDialog::LevelEntryOf(int32_t stored) {
  return EntryOfStored(stored, kLevels, SyslogSender::SeverityOfListEntry);
}

CSyslogAlertDialog::CSyslogAlertDialog(_data::BaseData* target, QWidget* parent)
    : ExDialog(target, true, parent), ui_(std::make_unique<Ui::SyslogAlertDialog>()) {
  ui_->setupUi(this);
  SetTemplateId(kTemplateId);  // the page's own help
  ui_->browseButton->SetType(CStdButton::kComputer);
  ui_->checkButton->SetType(CStdButton::kTest);
  ui_->serverCombo->SetHistoryPath("Syslog Alert Server");
  ui_->messageCombo->SetHistoryPath("Syslog Alert Message");
  AutoComplete(_data::IDP_SYSLOG_SERVER, kAcfUrlHistory | kAcfUrlMru);
  RegisterDropTarget(_data::IDP_SYSLOG_SERVER);
  RegisterDropTarget(_data::IDP_SYSLOG_MESSAGE);
  connect(ui_->browseButton, &QAbstractButton::clicked, this, &CSyslogAlertDialog::OnBrowse);
  connect(ui_->checkButton, &QAbstractButton::clicked, this, &CSyslogAlertDialog::OnCheckAddress);
}

CSyslogAlertDialog::~CSyslogAlertDialog() = default;

void CSyslogAlertDialog::OnBrowse() { tesselui::BrowseMachine(ui_->serverCombo); }

void CSyslogAlertDialog::OnCheckAddress() { TestHostName(ui_->serverCombo->currentText().trimmed()); }

bool CSyslogAlertDialog::ExchangeData(bool save) {
  // The base class goes first: the loop below looks for the lists it left without a current entry.
  if (!ExDialog::ExchangeData(save)) return false;
  // Saving needs no mapping, as the lists were given an entry when the page was loaded.
  if (save) return true;
  // A stored value outside a list (a new alert's level is 10 unless the
  // options say otherwise) would leave the list blank and store -1 on OK.
  const struct {
    QComboBox* combo;
    uint32_t id;
    // Facilities and levels have different lists and different sender mappings, so each row
    // carries its own; id names the stored value to map.
    int (*entryOf)(int32_t);
  } lists[] = {
      {ui_->downFacilityCombo, _data::IDP_SYSLOG_DOWN_FACILITY, FacilityEntryOf},
      {ui_->downLevelCombo, _data::IDP_SYSLOG_DOWN_LEVEL, LevelEntryOf},
      {ui_->upFacilityCombo, _data::IDP_SYSLOG_UP_FACILITY, FacilityEntryOf},
      {ui_->upLevelCombo, _data::IDP_SYSLOG_UP_LEVEL, LevelEntryOf},
  };
  for (const auto& list : lists) {
    // Only a blank list is touched. The bag is read and not written here, so the stored value
    // stays until the page is saved.
    if (list.combo->currentIndex() < 0) list.combo->setCurrentIndex(list.entryOf(Bag().GetLong(list.id)));
  }
  return true;
}

void CSyslogAlertDialog::WriteBack() {
  ExDialog::WriteBack();
  ui_->serverCombo->SaveHistory();
  ui_->messageCombo->SaveHistory();
}
