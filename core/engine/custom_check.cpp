// The add-in check: the test belongs to an add-in object.
#include "core/engine/type_runs.h"
#include "core/model/addin_component.h"

void RunCustomCheck(CustomProto& check) {
  ComPtr<IAddinCheckRun> run = check.addin().CheckRunInterface();
  // Without its add-in the check cannot run at all: the worker ends quietly.
  if (!run) throw std_error::TerminateEvent();
  SetErrorInfo(0, nullptr);
  const HRESULT hr = run->Check();
  if (FAILED(hr)) throw AddinComponent::ComFailure(hr, run.Get(), IID_IAddinCheckRun);
}
