// The Quenby module: the CVQuenby check class, its class factory and the
// module's entry points. Nothing here lets an exception out.
#include "addins/quenby/quenby.h"

#include <cstdlib>
#include <iterator>
#include <new>
#include <string>

#include "addins/common/addin_skeleton.h"
#include "addins/quenby/printer.h"
#include "system/module_path.h"
#include "system/system_error.h"
#include "system/text.h"

namespace {

using namespace quenby;

addin::ModuleCount g_module;

struct Selector {
  uint32_t bit;
  const char* text;
};

// In id order, matching QUENBY_SELECTORS.
constexpr Selector kSelectors[] = {
    {PRINTER_STATUS_BUSY, "is busy"},
    {PRINTER_STATUS_DOOR_OPEN, "door is open"},
    {PRINTER_STATUS_ERROR, "in an error state"},
    {PRINTER_STATUS_INITIALIZING, "is initializing"},
    {PRINTER_STATUS_NO_TONER, "is out of toner"},
    {PRINTER_STATUS_NOT_AVAILABLE, "is not available for printing"},
    {PRINTER_STATUS_OFFLINE, "is offline"},
    {PRINTER_STATUS_OUT_OF_MEMORY, "has run out of memory"},
    {PRINTER_STATUS_OUTPUT_BIN_FULL, "printer's output bin is full"},
    {PRINTER_STATUS_PAGE_PUNT, "cannot print the current page"},
    {PRINTER_STATUS_USER_INTERVENTION, "has an error that requires the user to do something"},
    {PRINTER_STATUS_PAPER_JAM, "paper is jammed in the printer"},
    {PRINTER_STATUS_PAPER_OUT, "is out of paper"},
    {PRINTER_STATUS_PAPER_PROBLEM, "has a paper problem"},
    {PRINTER_STATUS_PAUSED, "is paused"},
    {PRINTER_STATUS_PENDING_DELETION, "is deleting a print job"},
    {PRINTER_STATUS_POWER_SAVE, "is in power save mode"},
    {PRINTER_STATUS_PRINTING, "is printing"},
    {PRINTER_STATUS_PROCESSING, "is processing a print job"},
    {PRINTER_STATUS_SERVER_UNKNOWN, "is unknown"},
    {PRINTER_STATUS_TONER_LOW, "is low on toner"},
};
constexpr size_t kSelectorCount = std::size(kSelectors);
#define QUENBY_COUNT_SELECTOR(name) +1
static_assert(kSelectorCount == 0 QUENBY_SELECTORS(QUENBY_COUNT_SELECTOR));
#undef QUENBY_COUNT_SELECTOR
// "HasAnErrorThatRequiresTheUserToDoSomething" (id 16) is stored last.
constexpr size_t kStoredLast = 10;

struct Settings {
  addin::Text printerName;  // an unset name differs from an empty one
  VARIANT_BOOL checkStatus = VARIANT_FALSE;
  VARIANT_BOOL checkJobs = VARIANT_FALSE;
  int32_t checkJobCondition = cjcFailIfLess;
  int32_t jobCount = 0;
  VARIANT_BOOL selectors[kSelectorCount] = {};

  void Write(addin::StreamWriter& out) const {
    out.Text(printerName);
    out.Flag(checkStatus);
    out.Flag(checkJobs);
    out.Int(checkJobCondition);
    out.Int(jobCount);
    for (size_t i = 0; i < kSelectorCount; ++i)
      if (i != kStoredLast) out.Flag(selectors[i]);
    out.Flag(selectors[kStoredLast]);
  }
  void Read(addin::StreamReader& in) {
    printerName = in.Text();
    checkStatus = in.Flag();
    checkJobs = in.Flag();
    checkJobCondition = in.Int();
    jobCount = in.Int();
    for (size_t i = 0; i < kSelectorCount; ++i)
      if (i != kStoredLast) selectors[i] = in.Flag();
    selectors[kStoredLast] = in.Flag();
  }
};

// ---- the check ----

bool IsSet(VARIANT_BOOL v) { return v == VARIANT_TRUE; }

// Throws bastrel::SystemError when the printer cannot be read and a text
// when a test fails.
void RunCheck(const Settings& s) {
  const PrinterInfo info = QueryPrinter(s.printerName.value_or(""));
  if (IsSet(s.checkStatus))
    for (size_t i = 0; i < kSelectorCount; ++i)
      if (IsSet(s.selectors[i]) && (info.status & kSelectors[i].bit))
        throw bastrel::Format("The printer's status: %s", kSelectors[i].text);
  if (IsSet(s.checkJobs)) {
    if (s.checkJobCondition == cjcFailIfLess && info.jobs < s.jobCount)
      throw bastrel::Format("Number of jobs (%d) is %s then %d", info.jobs, "less", s.jobCount);
    if (s.checkJobCondition == cjcFailIfMore && info.jobs > s.jobCount)
      throw bastrel::Format("Number of jobs (%d) is %s then %d", info.jobs, "more", s.jobCount);
  }
}

using addin::TextOut;

// An address inside this module, to read its own version record.
void ModuleAnchor() {}

// ---- the check object ----

class CVQuenby final : public addin::CheckObject<CVQuenby, ICVQuenby, IID_ICVQuenby, CLSID_CVQuenby,
                                                 CLSID_CVCheckProperty, g_module, Settings> {
 public:
  // ---- ICVQuenby ----
  HRESULT get_PrinterName(BSTR* value) override { return GetText(&Settings::printerName, value); }
  HRESULT put_PrinterName(const char* value) override { return PutText(&Settings::printerName, value); }
  HRESULT get_CheckStatus(VARIANT_BOOL* value) override { return Get(&Settings::checkStatus, value); }
  HRESULT put_CheckStatus(VARIANT_BOOL value) override { return Put(&Settings::checkStatus, value); }
  HRESULT get_CheckJobs(VARIANT_BOOL* value) override { return Get(&Settings::checkJobs, value); }
  HRESULT put_CheckJobs(VARIANT_BOOL value) override { return Put(&Settings::checkJobs, value); }
  HRESULT get_CheckJobCondition(int32_t* value) override { return Get(&Settings::checkJobCondition, value); }
  HRESULT put_CheckJobCondition(int32_t value) override { return Put(&Settings::checkJobCondition, value); }
  HRESULT get_JobCount(int32_t* value) override { return Get(&Settings::jobCount, value); }
  HRESULT put_JobCount(int32_t value) override { return Put(&Settings::jobCount, value); }
#define QUENBY_DEFINE_SELECTOR(name)                                                       \
  HRESULT get_##name(VARIANT_BOOL* value) override { return GetSelector(k##name, value); } \
  HRESULT put_##name(VARIANT_BOOL value) override { return PutSelector(k##name, value); }
  QUENBY_SELECTORS(QUENBY_DEFINE_SELECTOR)
#undef QUENBY_DEFINE_SELECTOR

  // ---- the add-in chain ----
  HRESULT GetVersionText(BSTR* text) override {
    if (!text) return E_POINTER;
    std::string result = "unknown";
    try {
      result = addin::VersionText(reinterpret_cast<const void*>(&ModuleAnchor));
    } catch (...) {
      result = "unknown";
    }
    return TextOut(result.c_str(), text);
  }
  HRESULT GetDisplayName(BSTR* name) override { return TextOut("Printer Status", name); }
  HRESULT GetDescription(BSTR* text) override { return TextOut("Check printer status or job count", text); }
  HRESULT GetTargetText(BSTR* text) override {
    try {
      const std::string name = Reading([](const Settings& s) { return s.printerName.value_or(""); });
      return TextOut(bastrel::Format("Printer <%s>", name.c_str()).c_str(), text);
    } catch (const std::bad_alloc&) {
      return E_OUTOFMEMORY;
    }
  }
  HRESULT Check() override {
    try {
      RunCheck(Snapshot());
      return S_OK;
    } catch (const std_error::Error& error) {
      return Error(error.Message(), error.Code());
    } catch (const std::string& text) {
      return Error(text.c_str(), 0);
    } catch (const std::bad_alloc&) {
      return Error("Not enough memory to check the printer", 0);
    } catch (const std::exception& error) {
      return Error(error.what(), 0);
    } catch (...) {
      return Error("The printer check failed", 0);
    }
  }
  HRESULT Reset() override { return S_OK; }

 private:
#define QUENBY_INDEX_SELECTOR(name) k##name,
  enum : size_t { QUENBY_SELECTORS(QUENBY_INDEX_SELECTOR) };
#undef QUENBY_INDEX_SELECTOR

  template <class T>
  HRESULT Get(T Settings::*field, T* out) const {
    if (!out) return E_POINTER;
    *out = Reading([field](const Settings& s) { return s.*field; });
    return S_OK;
  }
  template <class T>
  HRESULT Put(T Settings::*field, T value) {
    return Changing([&](Settings& s) { s.*field = value; });
  }
  HRESULT GetSelector(size_t index, VARIANT_BOOL* out) const {
    if (!out) return E_POINTER;
    *out = Reading([index](const Settings& s) { return s.selectors[index]; });
    return S_OK;
  }
  HRESULT PutSelector(size_t index, VARIANT_BOOL value) {
    return Changing([&](Settings& s) { s.selectors[index] = value; });
  }

  // Sets the thread's error information for a failed check; the code is
  // kept by the caller's log only, Check answers E_FAIL whatever it is.
  HRESULT Error(const char* message, uint32_t /*code*/) { return addin::FailWithErrorInfo(kQuenbyProgId, message); }
};

using Factory = addin::ClassFactory<CVQuenby, g_module, false>;

// ---- registration ----

std::string ModulePath() { return bastrel::ModulePathOf(reinterpret_cast<const void*>(&ModuleAnchor)); }

ClassRegistration CheckClass() {
  return {CLSID_CVQuenby, "CVQuenby", kQuenbyProgId, kQuenbyVersionedProgId, ModulePath(), "Checks", "Check Printer"};
}
ClassRegistration PageClass() {
  return {CLSID_CVCheckProperty, "CVCheckProperty", "Quenby.CVCheckProperty", "Quenby.CVCheckProperty.1",
          // The page class lives in the page library beside this one.
          addin::BesideModule(ModulePath(), QUENBY_PAGE_FILE), "", ""};
}

constexpr addin::ModuleKeys kKeys{APPID_Quenby, LIBID_QuenbyLib, "Quenby", 347};

// What RegisterClass does not write: the AppID, the class's AppID,
// TypeLib and Programmable entries, and the type library's key.
bool RegisterExtras() {
  return addin::RegisterModuleKeys(kKeys, ModulePath()) && addin::RegisterClassKeys(kKeys, CLSID_CVQuenby, true) &&
         addin::RegisterClassKeys(kKeys, CLSID_CVCheckProperty, false) && addin::SetAddinIcon(CheckClass(), kKeys.icon);
}

}  // namespace

extern "C" __attribute__((visibility("default"))) HRESULT DllGetClassObject(const CLSID& id, const IID& iid,
                                                                            void** object) {
  // The page class is made by the page library.
  return addin::GetClassObject<Factory>(CLSID_CVQuenby, id, iid, object);
}

extern "C" __attribute__((visibility("default"))) HRESULT DllRegisterServer() {
  try {
    HRESULT hr = RegisterClass(CheckClass());
    if (SUCCEEDED(hr)) hr = RegisterClass(PageClass());
    if (SUCCEEDED(hr) && !RegisterExtras()) hr = SELFREG_E_CLASS;
    return hr;
  } catch (...) {
    return E_FAIL;
  }
}

extern "C" __attribute__((visibility("default"))) HRESULT DllUnregisterServer() {
  try {
    HRESULT result = S_OK;
    if (FAILED(UnregisterClass(CheckClass()))) result = SELFREG_E_CLASS;
    if (FAILED(UnregisterClass(PageClass()))) result = SELFREG_E_CLASS;
    if (!addin::UnregisterModuleKeys(kKeys)) result = SELFREG_E_CLASS;
    return result;
  } catch (...) {
    return E_FAIL;
  }
}

extern "C" __attribute__((visibility("default"))) HRESULT DllCanUnloadNow() { return g_module.CanUnloadNow(); }
