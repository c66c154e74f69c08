/*
 * Lets the user set up a repeated HTML export: whether it runs, the directory, the period and its
 * type, and an optional reload interval. The constructor registers each value under an id, Load
 * fills the values from the "Export" section and Save writes them back under the same keys.
 * UpdateControls just enables or disables widgets and changes no value.
 */
#include "monitor/dialogs/options/opt_export_html_dialog.h"

#include <QFileDialog>

#include "core/model/configurator.h"
#include "monitor/dialogs/options/opt_page_support.h"
#include "ui_opt_export_html_dialog.h"

namespace {

constexpr const char* kSection = "Export";
// Upper limit shared by the export period and the reload interval.
constexpr int kMaxPeriod = 99999;

}  // namespace

COptExportHtmlDialog::COptExportHtmlDialog(cfg::Configurator* configurator)
    : COptBaseDialog(configurator), ui_(std::make_unique<Ui::OptExportHtmlDialog>()) {
  RegisterBool("HTML Enabled", kIdEnabled);
  options::RegisterText(*this, "HTML Directory", kIdDirectory, -1);
  // The last three numbers are the minimum, the maximum and the initial value: 1 to 99999,
  // starting at 60. Load repeats the 60 as its default, so the two should be changed together.
  options::RegisterRange(*this, "HTML Period", kIdPeriod, 1, kMaxPeriod, 60);
  options::RegisterRange(*this, "HTML Period Type", kIdPeriodType, 0, 2, 0);
  RegisterBool("HTML Auto Reload Enabled", kIdReloadEnabled);
  options::RegisterRange(*this, "HTML Auto Reload", kIdReload, 1, kMaxPeriod, 60);
  ui_->setupUi(this);
  SetTemplateId(kTemplateId);
  SetName(QStringLiteral("Export to HTML"));
  SetDescription(QStringLiteral("In this window you can change the export settings."));
  ui_->directoryCombo->SetHistoryPath("Export HTML Directory");
  ui_->directoryButton->SetType(tesselui::CStdButton::kFolder);
  // Since clicked is not emitted by setChecked, OnLoaded calls UpdateControls once for the loaded
  // state.
  connect(ui_->enableCheck, &QAbstractButton::clicked, this, &COptExportHtmlDialog::UpdateControls);
  connect(ui_->reloadCheck, &QAbstractButton::clicked, this, &COptExportHtmlDialog::UpdateControls);
  connect(ui_->directoryButton, &QAbstractButton::clicked, this, &COptExportHtmlDialog::OnBrowse);
}

COptExportHtmlDialog::~COptExportHtmlDialog() = default;

void COptExportHtmlDialog::Load(cfg::Configurator& configurator) {
  SetBool(kIdEnabled, configurator.ReadInt(kSection, "HTML Enabled", 0) != 0);
  std::string directory;
  configurator.ReadStr(kSection, "HTML Directory", "", directory);
  SetString(kIdDirectory, directory);
  SetLong(kIdPeriod, configurator.ReadInt(kSection, "HTML Period", 60));
  // The type must be 0, 1 or 2; a stored 7, for example, becomes 0.
  SetLong(kIdPeriodType, options::InRangeOr(configurator.ReadInt(kSection, "HTML Period Type", 0), 0, 2, 0));
  SetBool(kIdReloadEnabled, configurator.ReadInt(kSection, "HTML Auto Reload Enabled", 0) != 0);
  SetLong(kIdReload, configurator.ReadInt(kSection, "HTML Auto Reload", 60));
}

void COptExportHtmlDialog::Save(cfg::Configurator& configurator) {
  configurator.WriteInt(kSection, "HTML Enabled", GetBool(kIdEnabled) ? 1 : 0);
  configurator.WriteStr(kSection, "HTML Directory", GetString(kIdDirectory).c_str());
  configurator.WriteInt(kSection, "HTML Period", GetLong(kIdPeriod));
  configurator.WriteInt(kSection, "HTML Period Type", GetLong(kIdPeriodType));
  configurator.WriteInt(kSection, "HTML Auto Reload Enabled", GetBool(kIdReloadEnabled) ? 1 : 0);
  configurator.WriteInt(kSection, "HTML Auto Reload", GetLong(kIdReload));
  // The history belongs to the combo box, so it is saved only when the page has a window; the
  // settings above are written either way.
  if (HasWindow()) ui_->directoryCombo->SaveHistory();
}

void COptExportHtmlDialog::UpdateControls() {
  const bool enabled = ui_->enableCheck->isChecked();
  for (QWidget* control : std::initializer_list<QWidget*>{ui_->directoryCombo, ui_->directoryButton, ui_->periodEdit,
                                                          ui_->periodTypeCombo, ui_->reloadCheck}) {
    control->setEnabled(enabled);
  }
  // The interval needs both boxes. With the export off and the reload box still ticked, it stays
  // disabled.
  ui_->reloadEdit->setEnabled(enabled && ui_->reloadCheck->isChecked());
}

void COptExportHtmlDialog::OnBrowse() {
  const QString folder = QFileDialog::getExistingDirectory(this, QStringLiteral("Select HTML save location"),
                                                           ui_->directoryCombo->currentText());
  // A cancelled dialog gives an empty string and keeps the directory already typed.
  if (!folder.isEmpty()) ui_->directoryCombo->setEditText(folder);
}
