#include "core/dialogs/pages/ex_dialog.h"

#include <QVariant>

#include "core/dialogs/exchange/dialog_data.h"
#include "system/error.h"

ExDialog::ExDialog(_data::BaseData* target, bool prune, QWidget* parent)
    : QWidget(parent), target_(target), prune_(prune) {
  if (target_ != nullptr) bag_.AssignFrom(*target_);
  bag_.ResetUsedFlag();
}

bool ExDialog::Create(QWidget* parent) {
  setParent(parent);
  hide();
  if (created_) return true;
  OnBeforeFirstDataInit();
  if (!ExchangeData(false)) return false;
  OnAfterFirstDataInit();
  created_ = true;
  return true;
}

bool ExDialog::ExchangeData(bool save) {
  _data::DataExchange dx(this, save);
  try {
    _data::ExchangeControls(this, bag_, dx, {});
  } catch (const _data::ExchangeFailed&) {
    return false;
  }
  return true;
}

void ExDialog::OnAfterFirstDataInit() {
  if (prune_) bag_.RemoveUnused();
}

void ExDialog::OnOk() {
  if (!ExchangeData(true)) throw std_error::InternalError("Failed");
}

void ExDialog::WriteBack() {
  if (target_ != nullptr) target_->UpdateFrom(bag_);
}

QWidget* ExDialog::Control(int id) const {
  const QList<QWidget*> children = findChildren<QWidget*>();
  for (QWidget* child : children) {
    const QVariant value = child->property("ctrlId");
    if (value.isValid() && value.toInt() == id) return child;
  }
  return nullptr;
}

void ExDialog::EnableControl(int id, bool enable) {
  if (QWidget* control = Control(id)) control->setEnabled(enable);
}

void ExDialog::ShowControl(int id, bool show) {
  if (QWidget* control = Control(id)) control->setVisible(show);
}
