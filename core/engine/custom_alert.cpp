// The add-in alert: an add-in object runs it with a site that expands texts.
#include "core/engine/type_runs.h"
#include "core/model/addin_component.h"

void RunCustomAlert(CustomAlert& alert) {
  ComPtr<IUnknown> object = alert.addin().GetObject();
  if (!object) throw ErrorNoLogging();
  ComPtr<IAddinAlertRun> run;
  HRESULT hr = object.As(IID_IAddinAlertRun, run);
  if (hr == E_NOINTERFACE) throw ErrorNoLogging();
  if (FAILED(hr)) throw AddinComponent::ComFailure(hr, object.Get(), IID_IAddinAlertRun);
  SetErrorInfo(0, nullptr);
  hr = run->Run(alert.site());
  if (FAILED(hr)) throw AddinComponent::ComFailure(hr, run.Get(), IID_IAddinAlertRun);
}
