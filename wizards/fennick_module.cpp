#include "wizards/fennick_module.h"

#include "core/model/alert_manager.h"
#include "core/model/global_manager.h"

namespace fennick {

Module& Module::Get() {
  static Module module;
  return module;
}

GlobalManager& Module::Scratch() {
  if (!scratch_) {
    scratch_ = std::make_unique<GlobalManager>();
    scratch_->SetPassiveMode(true);
  }
  return *scratch_;
}

AlertManager& Module::NewAlerts() {
  if (!newAlerts_) newAlerts_ = std::make_unique<AlertManager>();
  return *newAlerts_;
}

void Module::Shutdown() {
  newAlerts_.reset();
  templateId = 0;
  machineGroups.clear();
  selection.clear();
  if (scratch_) {
    scratch_->Terminate();
    scratch_.reset();
  }
}

Module::~Module() { Shutdown(); }

_data::BaseData* EmptyBag() {
  static _data::BaseData bag;
  return &bag;
}

}  // namespace fennick
