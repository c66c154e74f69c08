// The add-in alert: an add-in object runs it with a site that expands texts.
#include <atomic>

#include "core/engine/addin_component.h"
#include "core/model/alert_types.h"
#include "core/model/proto_item.h"
#include "platform/logger/logger_manager.h"

// Lives inside its alert: the count never frees it.
class CustomAlert::Site final : public IAddinAlertSite {
 public:
  explicit Site(const CustomAlert& alert) : alert_(alert) {}

  HRESULT QueryInterface(const IID& iid, void** object) override {
    if (!object) return E_POINTER;
    if (iid == IID_IUnknown || iid == IID_IAddinAlertSite) {
      *object = static_cast<IAddinAlertSite*>(this);
      AddRef();
      return S_OK;
    }
    *object = nullptr;
    return E_NOINTERFACE;
  }
  uint32_t AddRef() override { return ++count_; }
  uint32_t Release() override { return --count_; }
  HRESULT ProcessNamedItems(const char* text, BSTR* result) override {
    if (!result) return E_POINTER;
    *result = nullptr;
    try {
      *result = SysAllocString(alert_.ProcessNamedItems(text ? text : "").c_str());
    } catch (...) {
      // Nothing may reach the add-in: it gets no text.
    }
    return S_OK;
  }

 private:
  const CustomAlert& alert_;
  std::atomic<uint32_t> count_{1};
};

CustomAlert::CustomAlert(const IProtoItem* owner) : TypedAlert(owner), site_(std::make_unique<Site>(*this)) {
  addin_ = std::make_unique<AddinComponent>(
      *this, ctAlertAddin, [owner](std_error::ERRORSEVERITY severity, int32_t code, const std::string& message) {
        Logger::LogEvent('A', "Custom alert", severity, code, message, 0, owner ? owner->id() : 0);
      });
}

CustomAlert::~CustomAlert() { addin_.reset(); }

void CustomAlert::Run() {
  ComPtr<IUnknown> object = addin_->GetObject();
  if (!object) throw ErrorNoLogging();
  ComPtr<IAddinAlertRun> run;
  HRESULT hr = object.As(IID_IAddinAlertRun, run);
  if (hr == E_NOINTERFACE) throw ErrorNoLogging();
  if (FAILED(hr)) throw AddinComponent::ComFailure(hr, object.Get(), IID_IAddinAlertRun);
  SetErrorInfo(0, nullptr);
  hr = run->Run(site_.get());
  if (FAILED(hr)) throw AddinComponent::ComFailure(hr, run.Get(), IID_IAddinAlertRun);
}

std::string CustomAlert::GetTypeName() const { return addin_->GetName(); }

std::string CustomAlert::GetInfo() const { return addin_->GetTargetText(); }

void CustomAlert::Load(_data::Archive& archive) {
  LoadProperties(archive);
  addin_->Load(archive);
}

void CustomAlert::Save(_data::Archive& archive) const {
  SaveProperties(archive);
  addin_->Save(archive);
}

void CustomAlert::UpdateFrom(const _data::BaseData& other) {
  const std::string before = get_ModuleCLSID4380();
  TypedAlert::UpdateFrom(other);
  if (get_ModuleCLSID4380() != before) addin_->ReleaseObject();
  if (const auto* source = dynamic_cast<const CustomAlert*>(&other)) addin_->CopyStateFrom(source->addin());
}

void CustomAlert::AssignFrom(const _data::BaseData& other) {
  const std::string before = get_ModuleCLSID4380();
  TypedAlert::AssignFrom(other);
  if (get_ModuleCLSID4380() != before) addin_->ReleaseObject();
  if (const auto* source = dynamic_cast<const CustomAlert*>(&other)) addin_->CopyStateFrom(source->addin());
}
