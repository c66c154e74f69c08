/*
 * Shows the document's tree cut down to the types chosen in the first step, with a tick for each
 * item. OnSetActive compares the choice in Module with the one the tree was built for and calls
 * Build only if they differ. Build filters the items through callbacks and ticks them all.
 * OnWizardNext stores the ticked keys in Module for the step that follows.
 */
#include "wizards/prop_wiz_page2.h"

#include <algorithm>

#include "core/dialogs/flat_buttons/std_button.h"
#include "core/model/alert_manager.h"
#include "core/model/check_data.h"
#include "core/model/global_manager.h"
#include "core/model/proto_item.h"
#include "platform/com/com.h"
#include "platform/ui/kv_tree_ctrl.h"
#include "system/text.h"
#include "ui_prop_wiz_page2.h"
#include "wizards/fennick_module.h"

using fennick::Module;

namespace {

// These two must equal the add-in types the first step gives its rows, or no add-in would match.
constexpr int kAddinCheckType = 9;
constexpr int kAddinAlertType = 5;

// Whether an add-in's stored class text (a CLSID text, a ProgID or the
// registry name) names one of the registry names.
bool AddinAmong(const std::string& stored, const std::vector<std::string>& names) {
  GUID storedId{};
  // Left false for empty or unresolvable text; only the comparison by name can then match.
  const bool resolved = !stored.empty() && SUCCEEDED(CLSIDFromText(stored.c_str(), &storedId));
  for (const std::string& name : names) {
    if (bastrel::EqualsNoCase(stored, name)) return true;
    GUID id{};
    // Catches the same class written in two ways, such as a ProgID stored in the item and a CLSID
    // text in the registry names.
    if (resolved && SUCCEEDED(CLSIDFromText(name.c_str(), &id)) && id == storedId) return true;
  }
  return false;
}

// A type among types; an add-in's also by its class.
bool Chosen(int type, const std::vector<int>& types, int addinType, const std::vector<std::string>& addins,
            const _data::BaseData& data) {
  if (std::find(types.begin(), types.end(), type) == types.end()) return false;
  // For a built-in type the number decides. An add-in must also be one of those ticked, since all
  // add-ins share one type.
  return type != addinType || AddinAmong(data.GetString(_data::IDP_ADDIN_MODULE_CLSID), addins);
}

}  // namespace

CPropWizPage2::CPropWizPage2(QString caption, int helpContext)
    : ui_(std::make_unique<Ui::PropWizPage2>()), caption_(std::move(caption)), helpContext_(helpContext) {
  ui_->setupUi(this);
  SetTemplateId(kTemplateId);
  ticks_.setSourceModel(&tree_);
  ui_->itemTree->setModel(&ticks_);
  kv::LimitExpandAllKey(*ui_->itemTree);
  ui_->tickAllButton->SetType(tesselui::CStdCheckButton::kCheckAll);
  ui_->untickAllButton->SetType(tesselui::CStdCheckButton::kUncheckAll);
  ui_->invertButton->SetType(tesselui::CStdCheckButton::kInvert);
  connect(ui_->tickAllButton, &QAbstractButton::clicked, this, [this] { ticks_.TickAll(true); });
  connect(ui_->untickAllButton, &QAbstractButton::clicked, this, [this] { ticks_.TickAll(false); });
  connect(ui_->invertButton, &QAbstractButton::clicked, this, [this] { ticks_.Invert(); });
  connect(&ticks_, &fennick::TickModel::ticksChanged, this, &CPropWizPage2::completeChanged);
}

CPropWizPage2::~CPropWizPage2() = default;

// Going back and forth without a new choice keeps the user's ticks, as Build would tick everything
// again. builtMode_ starts at -1, so the first visit with mode 0 or 1 builds.
void CPropWizPage2::OnSetActive() {
  const Module& module = Module::Get();
  if (module.changeMode == builtMode_ && module.checkTypes == builtChecks_ && module.alertTypes == builtAlerts_ &&
      module.checkAddins == builtCheckAddins_ && module.alertAddins == builtAlertAddins_)
    return;
  Build();
}

void CPropWizPage2::Build() {
  Module& module = Module::Get();
  builtMode_ = module.changeMode;
  builtChecks_ = module.checkTypes;
  builtAlerts_ = module.alertTypes;
  builtCheckAddins_ = module.checkAddins;
  builtAlertAddins_ = module.alertAddins;
  tree_.SetGlobalManager(module.Current());
  ticks_.setSourceModel(&tree_);
  ticks_.SetAlertMode(builtMode_ == 1);
  if (module.Current() == nullptr) return;
  CAttachData attach;
  attach.attachProc = [checks = builtChecks_, addins = builtCheckAddins_](ItemPtr& item) {
    // Items that are not checks pass whatever their type, as the checks may lie below them.
    if (!item->is_proto()) return 1;
    return Chosen(item->type_id(), checks, kAddinCheckType, addins, *item->as_proto()) ? 1 : 0;
  };
  if (builtMode_ == 1) {
    attach.attachAlertProc = [alerts = builtAlerts_, addins = builtAlertAddins_](ItemPtr&, IAlertItem* alert) {
      return Chosen(alert->type_id(), alerts, kAddinAlertType, addins, *alert) ? 1 : 0;
    };
  }
  ItemPtr top = module.Current()->TopItem();
  tree_.AttachTo({}, top, &attach);
  // Everything starts ticked: the user unticks what is to stay as it is.
  ticks_.TickAll(true);
  kv::ExpandLevels(*ui_->itemTree, {});
}

bool CPropWizPage2::OnWizardNext() {
  Module::Get().selection = ticks_.Selection();
  return true;
}

void CPropWizPage2::SetExplanation(const QString& text) { ui_->explanationLabel->setText(text); }
