// The add-in check: the test belongs to an add-in object.
#include "core/engine/addin_component.h"
#include "core/model/check_types.h"

CustomProto::CustomProto(GlobalManager& manager) : CheckProto(manager) {
  addin_ = std::make_unique<AddinComponent>(
      *this, ctCheckAddin, [this](std_error::ERRORSEVERITY severity, int32_t code, const std::string& message) {
        LogMessage(severity, code, message, 0, id());
      });
}

// The worker holds the check while it runs, so none runs now.
CustomProto::~CustomProto() { addin_.reset(); }

std::string CustomProto::GetTypeName() const { return addin_->GetName(); }

std::string CustomProto::GetShortDescription() const { return addin_->GetTargetText(); }

ComPtr<IUnknown> CustomProto::GetSettingsObject() const {
  ComPtr<IUnknown> object = addin_->GetObject();
  if (!object) throw std_error::InternalError("Unable to create check. Try to reinstall it.");
  return object;
}

namespace {

// The add-in's run interface, or null when there is no add-in or it has none.
ComPtr<IAddinCheckRun> RunInterface(AddinComponent& addin) {
  ComPtr<IAddinCheckRun> run;
  ComPtr<IUnknown> object = addin.GetObject();
  if (object && FAILED(object.As(IID_IAddinCheckRun, run))) run.Reset();
  return run;
}

}  // namespace

void CustomProto::Start() {
  IProtoItem::Start();
  if (ComPtr<IAddinCheckRun> run = RunInterface(*addin_)) {
    if (FAILED(run->Reset())) SetErrorInfo(0, nullptr);
  }
}

void CustomProto::Stop() {
  // A running test must end before the worker can.
  if (ComPtr<IAddinCheckRun> run = RunInterface(*addin_)) {
    if (FAILED(run->Stop())) SetErrorInfo(0, nullptr);
  }
  IProtoItem::Stop();
}

void CustomProto::RunCheck() {
  ComPtr<IAddinCheckRun> run = RunInterface(*addin_);
  // Without its add-in the check cannot run at all: the worker ends quietly.
  if (!run) throw std_error::TerminateEvent();
  SetErrorInfo(0, nullptr);
  const HRESULT hr = run->Check();
  if (FAILED(hr)) throw AddinComponent::ComFailure(hr, run.Get(), IID_IAddinCheckRun);
}

void CustomProto::Load(_data::Archive& archive) {
  IProtoItem::Load(archive);
  addin_->Load(archive);
}

void CustomProto::Save(_data::Archive& archive) const {
  IProtoItem::Save(archive);
  addin_->Save(archive);
}

void CustomProto::UpdateFrom(const _data::BaseData& other) {
  const std::string before = get_ModuleCLSID4380();
  IProtoItem::UpdateFrom(other);
  // An object of another class must not take this state.
  if (get_ModuleCLSID4380() != before) addin_->ReleaseObject();
  if (const auto* source = dynamic_cast<const CustomProto*>(&other)) addin_->CopyStateFrom(source->addin());
}

void CustomProto::AssignFrom(const _data::BaseData& other) {
  const std::string before = get_ModuleCLSID4380();
  IProtoItem::AssignFrom(other);
  if (get_ModuleCLSID4380() != before) addin_->ReleaseObject();
  if (const auto* source = dynamic_cast<const CustomProto*>(&other)) addin_->CopyStateFrom(source->addin());
}
