/*
 * Edits which notifications appear and what the popup window contains. Two tables, one of flags
 * and one of numbers, drive the constructor, Load and Save, so a plain flag or number is added as
 * a table row, plus its widget. The two event choices and the two filter texts are handled outside
 * the tables. UpdateControls follows the popup box, with the timeout and the truncation length
 * also depending on boxes of their own.
 */
#include "monitor/dialogs/options/opt_notifications_dialog.h"

#include "core/model/configurator.h"
#include "monitor/dialogs/options/opt_page_support.h"
#include "ui_opt_notifications_dialog.h"

namespace {

constexpr const char* kSection = "Program";

// The flags of the popup log window, their keys and defaults, in the order
// they are read and written.
struct Flag {
  uint32_t id;
  // The key names the stored setting, so its spelling must stay as it is; under another key the
  // saved value would no longer be found.
  const char* key;
  // Serves both as the registered starting value and as the default when Load reads the key.
  bool initial;
};
// The ids are written as numbers and must agree with the header's enum: 7092 is kIdPopup, 7101
// kIdMessage, 7102 kIdClose and 7107 kIdTruncate. The gap from 7103 to 7106 belongs to the numbers
// and filter texts.
constexpr Flag kFlags[] = {
    {7092, "Tooltip Show Tooltip Window", true},
    {7093, "Tooltip Show Fatal", true},
    {7094, "Tooltip Show Error", true},
    {7095, "Tooltip Show Warning", true},
    {7096, "Tooltip Show Info", true},
    {7097, "Tooltip Show Success", true},
    {7098, "Tooltip Show Type", true},
    {7099, "Tooltip Show Timestamp", false},
    {7100, "Tooltip Show Code", false},
    {7101, "Tooltip Show Message", true},
    {7102, "Tooltip Close Window Automatically", true},
    {7107, "Tooltip Trancate", true},
};

struct Number {
  uint32_t id;
  const char* key;
  // The range is inclusive and initial has to lie within it; the timeout, for example, runs from 1
  // to 65535 and starts at 30.
  int minimum, maximum, initial;
};
constexpr Number kNumbers[] = {
    {COptNotificationsDialog::kIdTimeout, "Tooltip Timeout", 1, 65535, 30},
    {COptNotificationsDialog::kIdDepth, "Tooltip Filter Depth", 1, 50, 5},
    {COptNotificationsDialog::kIdTruncateTo, "Tooltip Trancate To", 20, 200, 100},
};

// Limits both the registered filter texts and what can be typed into their edits.
constexpr int kMaxFilter = 200;

// Turns the page's number into the enum the setters take. A value outside EVENT_NONE to EVENT_BOTH
// becomes EVENT_NONE rather than an enum value without a meaning.
cfg::EventOption AsEvent(int value) {
  return static_cast<cfg::EventOption>(options::InRangeOr(value, cfg::EVENT_NONE, cfg::EVENT_BOTH, cfg::EVENT_NONE));
}

}  // namespace

COptNotificationsDialog::COptNotificationsDialog(cfg::Configurator* configurator)
    : COptBaseDialog(configurator), ui_(std::make_unique<Ui::OptNotificationsDialog>()) {
  options::RegisterRange(*this, "Notify To Tray", kIdTray, cfg::EVENT_NONE, cfg::EVENT_BOTH, cfg::EVENT_BOTH);
  options::RegisterRange(*this, "Show Notify Dialog", kIdWindow, cfg::EVENT_NONE, cfg::EVENT_BOTH, cfg::EVENT_FAILURES);
  for (const Flag& flag : kFlags) RegisterBool(flag.key, flag.id).value.Set<uint8_t>(flag.initial ? 1 : 0);
  for (const Number& number : kNumbers) {
    options::RegisterRange(*this, number.key, number.id, number.minimum, number.maximum, number.initial);
  }
  options::RegisterText(*this, "Tooltip Filter Includes", kIdIncludes, kMaxFilter);
  options::RegisterText(*this, "Tooltip Filter Excludes", kIdExcludes, kMaxFilter);
  ui_->setupUi(this);
  SetTemplateId(kTemplateId);
  SetName(QStringLiteral("Notifications"));
  SetDescription(
      QStringLiteral("In this window you can specify notification which user will recive, and customize it's options"));
  ui_->includesEdit->setMaxLength(kMaxFilter);
  ui_->excludesEdit->setMaxLength(kMaxFilter);
  // The casts give the braced list a single element type, which the loop needs when the widgets'
  // classes differ.
  for (QAbstractButton* check :
       {static_cast<QAbstractButton*>(ui_->popupCheck), static_cast<QAbstractButton*>(ui_->closeCheck),
        static_cast<QAbstractButton*>(ui_->truncateCheck)}) {
    connect(check, &QAbstractButton::clicked, this, &COptNotificationsDialog::UpdateControls);
  }
}

COptNotificationsDialog::~COptNotificationsDialog() = default;

void COptNotificationsDialog::Load(cfg::Configurator& configurator) {
  SetLong(kIdTray, configurator.GetNotifyToTray());
  SetLong(kIdWindow, configurator.GetShowNotifyDialog());
  // The bool default is passed as 1 or 0, and any stored number other than 0 counts as set.
  for (const Flag& flag : kFlags) SetBool(flag.id, configurator.ReadInt(kSection, flag.key, flag.initial) != 0);
  for (const Number& number : kNumbers) {
    SetLong(number.id, configurator.ReadInt(kSection, number.key, number.initial));
  }
  std::string text;
  configurator.ReadStr(kSection, "Tooltip Filter Includes", "", text);
  // The includes are handed over before the next read reuses text for the excludes.
  SetString(kIdIncludes, text);
  configurator.ReadStr(kSection, "Tooltip Filter Excludes", "", text);
  SetString(kIdExcludes, text);
}

void COptNotificationsDialog::Save(cfg::Configurator& configurator) {
  configurator.SetNotifyToTray(AsEvent(GetLong(kIdTray)));
  configurator.SetShowNotifyDialog(AsEvent(GetLong(kIdWindow)));
  // Flags are stored as 1 or 0 under the same keys Load reads.
  for (const Flag& flag : kFlags) configurator.WriteInt(kSection, flag.key, GetBool(flag.id) ? 1 : 0);
  for (const Number& number : kNumbers) configurator.WriteInt(kSection, number.key, GetLong(number.id));
  configurator.WriteStr(kSection, "Tooltip Filter Includes", GetString(kIdIncludes).c_str());
  configurator.WriteStr(kSection, "Tooltip Filter Excludes", GetString(kIdExcludes).c_str());
}

void COptNotificationsDialog::UpdateControls() {
  const bool popup = ui_->popupCheck->isChecked();
  for (QWidget* control : std::initializer_list<QWidget*>{
           ui_->fatalCheck, ui_->errorCheck, ui_->warningCheck, ui_->infoCheck, ui_->successCheck, ui_->typeCheck,
           ui_->timestampCheck, ui_->codeCheck, ui_->messageCheck, ui_->closeCheck, ui_->truncateCheck, ui_->depthEdit,
           ui_->includesEdit, ui_->excludesEdit}) {
    control->setEnabled(popup);
  }
  // The timeout matters only for a popup that closes by itself. With the popup box off, both this
  // edit and the truncation length are disabled, even if their own boxes are ticked.
  ui_->timeoutEdit->setEnabled(popup && ui_->closeCheck->isChecked());
  ui_->truncateEdit->setEnabled(popup && ui_->truncateCheck->isChecked());
}
