/*
 * Moves a page's options between a configurator, the bag and the controls. Loading runs in that
 * order and saving in the reverse, and when recursing the sub-pages go before their parent both
 * ways.
 */
#include "monitor/dialogs/options/opt_base_dialog.h"

#include "core/model/configurator.h"

COptBaseDialog::COptBaseDialog(cfg::Configurator* configurator)
    : ExDialog(nullptr), configurator_(configurator != nullptr ? configurator : &cfg::GetCfgr("Application")) {}

COptBaseDialog::~COptBaseDialog() = default;

void COptBaseDialog::LoadSettings(cfg::Configurator* configurator) {
  cfg::Configurator& config = configurator != nullptr ? *configurator : *configurator_;
  if (recurse_) {
    // The pointer is passed on as given: with null, each sub-page falls back to its own
    // configurator, not to this page's.
    for (auto it = subPages_.rbegin(); it != subPages_.rend(); ++it) (*it)->LoadSettings(configurator);
  }
  Load(config);
  if (HasWindow()) {
    // The exchange leaves disabled controls alone: every bound one takes its
    // value, and OnLoaded sets the enabled states afresh.
    for (QWidget* control : findChildren<QWidget*>()) {
      if (_data::ControlId(control) != 0) control->setEnabled(true);
    }
    UpdateData(false);
    OnLoaded();
  }
}

void COptBaseDialog::SaveSettings(cfg::Configurator* configurator) {
  cfg::Configurator& config = configurator != nullptr ? *configurator : *configurator_;
  if (recurse_) {
    for (auto it = subPages_.rbegin(); it != subPages_.rend(); ++it) (*it)->SaveSettings(configurator);
  }
  // Save takes its values from the bag, so edits still in the controls must be read back first.
  if (HasWindow()) SaveWithoutValidate();
  Save(config);
}

bool COptBaseDialog::Create(QWidget* parent) {
  if (!ExDialog::Create(parent)) return false;
  OnLoaded();
  return true;
}
