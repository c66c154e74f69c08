#include "wizards/prop_wiz_page2.h"

#include <algorithm>

#include "core/dialogs/flat_buttons/std_button.h"
#include "core/model/alert_manager.h"
#include "core/model/global_manager.h"
#include "ui_prop_wiz_page2.h"
#include "wizards/fennick_module.h"

using fennick::Module;

CPropWizPage2::CPropWizPage2(QString caption, int helpContext)
    : ui_(std::make_unique<Ui::PropWizPage2>()), caption_(std::move(caption)), helpContext_(helpContext) {
  ui_->setupUi(this);
  SetTemplateId(kTemplateId);
  ticks_.setSourceModel(&tree_);
  ui_->itemTree->setModel(&ticks_);
  ui_->tickAllButton->SetType(tesselui::CStdCheckButton::kCheckAll);
  ui_->untickAllButton->SetType(tesselui::CStdCheckButton::kUncheckAll);
  ui_->invertButton->SetType(tesselui::CStdCheckButton::kInvert);
  connect(ui_->tickAllButton, &QAbstractButton::clicked, this, [this] { ticks_.TickAll(true); });
  connect(ui_->untickAllButton, &QAbstractButton::clicked, this, [this] { ticks_.TickAll(false); });
  connect(ui_->invertButton, &QAbstractButton::clicked, this, [this] { ticks_.Invert(); });
  connect(&ticks_, &fennick::TickModel::ticksChanged, this, &CPropWizPage2::completeChanged);
}

CPropWizPage2::~CPropWizPage2() = default;

void CPropWizPage2::OnSetActive() {
  const Module& module = Module::Get();
  if (module.changeMode == builtMode_ && module.checkTypes == builtChecks_ && module.alertTypes == builtAlerts_) return;
  Build();
}

void CPropWizPage2::Build() {
  Module& module = Module::Get();
  builtMode_ = module.changeMode;
  builtChecks_ = module.checkTypes;
  builtAlerts_ = module.alertTypes;
  tree_.SetGlobalManager(module.Current());
  ticks_.setSourceModel(&tree_);
  ticks_.SetAlertMode(builtMode_ == 1);
  if (module.Current() == nullptr) return;
  CAttachData attach;
  const std::vector<int> checks = builtChecks_;
  attach.attachProc = [checks](ItemPtr& item) {
    return !item->is_proto() || std::find(checks.begin(), checks.end(), item->type_id()) != checks.end() ? 1 : 0;
  };
  if (builtMode_ == 1) {
    const std::vector<int> alerts = builtAlerts_;
    attach.attachAlertProc = [alerts](ItemPtr&, IAlertItem* alert) {
      return std::find(alerts.begin(), alerts.end(), alert->type_id()) != alerts.end() ? 1 : 0;
    };
  }
  ItemPtr top = module.Current()->TopItem();
  tree_.AttachTo({}, top, &attach);
  ticks_.TickAll(true);
  ui_->itemTree->expandAll();
}

bool CPropWizPage2::OnWizardNext() {
  Module::Get().selection = ticks_.Selection();
  return true;
}

void CPropWizPage2::SetExplanation(const QString& text) { ui_->explanationLabel->setText(text); }
