// A plug-in library for tests: one add-in check class, one add-in alert class
// and one class with names only. Nothing here lets an exception out.
#include <atomic>
#include <condition_variable>
#include <cstring>
#include <mutex>
#include <new>
#include <stdexcept>
#include <string>
#include <vector>

#include "platform/com/tests/test_addin.h"
#include "system/module_path.h"

namespace {

// Save writes this version, and Load refuses a higher one.
constexpr uint32_t kStreamVersion = 0x700;

// One implementation serves all three test classes; clsid_ decides which interfaces and names an
// object shows. A test picks the behaviour with SetSettings, calls Check or Run through the add-in
// interface, and reads the effect back through GetCounts or GetLastOutput. lock_ is held while the
// settings, counters and last output are read or changed, because Stop has to come from another
// thread while Check waits.
class TestObject final : public IAddinCheckRun,
                         public IAddinAlertRun,
                         public ISupportErrorInfo,
                         public IPersistStreamInit,
                         public ITestAddin {
 public:
  explicit TestObject(const CLSID& clsid) : clsid_(clsid) {}

  // ---- IUnknown ----
  HRESULT QueryInterface(const IID& iid, void** object) override {
    if (!object) return E_POINTER;
    *object = nullptr;
    const bool check = clsid_ == CLSID_TestCheck;
    const bool alert = clsid_ == CLSID_TestAlert;
    // IAddinCheckInfo is a base twice, once through each run interface, so a direct cast would be
    // ambiguous. Going through the interface that fits the class also gives the same IUnknown
    // pointer on each query, which COM uses as the object's identity.
    if (iid == IID_IUnknown || iid == IID_IAddinComponentInfo || iid == IID_IAddinCheckInfo)
      *object = alert ? static_cast<IAddinCheckInfo*>(static_cast<IAddinAlertRun*>(this))
                      : static_cast<IAddinCheckInfo*>(static_cast<IAddinCheckRun*>(this));
    else if (iid == IID_IAddinCheckRun && check)
      *object = static_cast<IAddinCheckRun*>(this);
    else if (iid == IID_IAddinAlertRun && alert)
      *object = static_cast<IAddinAlertRun*>(this);
    else if (iid == IID_ISupportErrorInfo)
      *object = static_cast<ISupportErrorInfo*>(this);
    else if (iid == IID_IPersist || iid == IID_IPersistStreamInit)
      *object = static_cast<IPersistStreamInit*>(this);
    else if (iid == IID_ITestAddin)
      *object = static_cast<ITestAddin*>(this);
    // Nothing was counted yet, so a refused query leaves the reference count alone.
    if (!*object) return E_NOINTERFACE;
    AddRef();
    return S_OK;
  }
  uint32_t AddRef() override { return ++count_; }
  uint32_t Release() override {
    // The result of the decrement is kept in a local: once the count is down, another thread may
    // delete the object, so count_ must not be read again.
    const uint32_t left = --count_;
    if (left == 0) delete this;
    return left;
  }

  // ---- the chain ----
  HRESULT Reserved1() override { return E_NOTIMPL; }
  HRESULT Reserved2() override { return E_NOTIMPL; }
  HRESULT ShowModuleDialog(void*) override { return E_NOTIMPL; }
  HRESULT GetModuleFlag(VARIANT_BOOL* flag) override {
    if (!flag) return E_POINTER;
    *flag = VARIANT_FALSE;
    return S_OK;
  }
  HRESULT GetVersionText(BSTR* text) override { return Text("1.0 Build 1", text); }
  HRESULT GetCompanyText(BSTR* text) override { return Text("Test", text); }
  HRESULT GetDisplayName(BSTR* name) override {
    return Text(clsid_ == CLSID_TestAlert   ? "Test Alert"
                : clsid_ == CLSID_TestCheck ? "Test Check"
                                            : "Test Plain",
                name);
  }
  HRESULT GetDescription(BSTR* text) override { return Text("A plug-in for tests", text); }
  HRESULT GetCheckFlags(int32_t* flags) override {
    if (!flags) return E_POINTER;
    *flags = 0;
    return S_OK;
  }
  HRESULT GetTargetText(BSTR* text) override {
    std::lock_guard<std::mutex> guard(lock_);
    // With the target "host" the text is "target:host".
    return Text(("target:" + target_).c_str(), text);
  }

  // Keeps exceptions from crossing the interface and turns them into E_FAIL with an error text. By
  // the time a handler runs, unwinding has released the lock DoCheck held.
  HRESULT Check() override {
    try {
      return DoCheck();
    } catch (const std::exception& error) {
      return ReportError(E_FAIL, GUID_NULL, kTestCheckProgId, error.what());
    } catch (...) {
      return ReportError(E_FAIL, GUID_NULL, kTestCheckProgId, "unknown failure");
    }
  }
  HRESULT Stop() override {
    std::lock_guard<std::mutex> guard(lock_);
    ++stops_;
    // The flag stays set until Reset, so a Stop that comes before the wait starts still ends it.
    stopped_ = true;
    wake_.notify_all();
    return S_OK;
  }
  // Needed between a stopped check and the next one that should wait; otherwise that wait would
  // return at once.
  HRESULT Reset() override {
    std::lock_guard<std::mutex> guard(lock_);
    ++resets_;
    stopped_ = false;
    return S_OK;
  }

  HRESULT Run(IAddinAlertSite* site) override {
    if (!site) return E_POINTER;
    std::string target;
    int32_t mode = 0;
    {
      // The settings are copied and the lock is released before the site is called. The site may
      // call back into this object, and lock_ is not recursive.
      std::lock_guard<std::mutex> guard(lock_);
      target = target_;
      mode = mode_;
    }
    if (mode == tmFail) return ReportError(E_FAIL, IID_IAddinAlertRun, kTestAlertProgId, "alert refused");
    BSTR result = nullptr;
    const HRESULT hr = site->ProcessNamedItems(target.c_str(), &result);
    // On failure the output of the previous run stays.
    if (FAILED(hr)) return hr;
    std::lock_guard<std::mutex> guard(lock_);
    // A null result counts as empty text. The string is this method's to free once it is copied.
    output_ = result ? result : "";
    SysFreeString(result);
    return S_OK;
  }

  // ---- ISupportErrorInfo ----
  HRESULT InterfaceSupportsErrorInfo(const IID& iid) override {
    return iid == IID_IAddinCheckRun || iid == IID_IAddinAlertRun ? S_OK : S_FALSE;
  }

  // ---- IPersistStreamInit ----
  HRESULT GetClassID(CLSID* id) override {
    if (!id) return E_POINTER;
    *id = clsid_;
    return S_OK;
  }
  HRESULT IsDirty() override { return dirty_ ? S_OK : S_FALSE; }
  // Reads the layout Save writes: version (4 bytes), the tag 8 (2), text size (4), the text, the
  // tag 3 (2) and the mode (4). Everything goes into locals first, so a short or malformed stream
  // leaves the object as it was.
  HRESULT Load(IStream* stream) override {
    if (!stream) return E_POINTER;
    uint32_t version = 0;
    uint16_t kind = 0;
    uint32_t size = 0;
    if (!ReadAll(stream, &version, 4) || version > kStreamVersion) return E_FAIL;
    // The size is limited before the string is allocated, so a bad stream cannot ask for
    // gigabytes.
    if (!ReadAll(stream, &kind, 2) || kind != 8 || !ReadAll(stream, &size, 4) || size > 65536) return E_FAIL;
    std::string text(size, '\0');
    if (size && !ReadAll(stream, text.data(), size)) return E_FAIL;
    // Save counts the terminator: "host" is stored as 5 bytes, and dropping the last gives 4
    // characters again.
    if (!text.empty() && text.back() == '\0') text.pop_back();
    int32_t mode = 0;
    if (!ReadAll(stream, &kind, 2) || kind != 3 || !ReadAll(stream, &mode, 4)) return E_FAIL;
    // Taken only after the last read, so the stream is not called under the lock here.
    std::lock_guard<std::mutex> guard(lock_);
    target_ = text;
    mode_ = mode;
    dirty_ = false;
    return S_OK;
  }
  HRESULT Save(IStream* stream, bool clearDirty) override {
    if (!stream) return E_POINTER;
    std::lock_guard<std::mutex> guard(lock_);
    const uint32_t version = kStreamVersion;
    const uint16_t text = 8;
    const uint16_t number = 3;
    const uint32_t size = static_cast<uint32_t>(target_.size() + 1);
    // Each write runs only if the one before succeeded, so hr ends as the first failure, and
    // dirty_ is cleared only after a complete save.
    HRESULT hr = stream->Write(&version, 4, nullptr);
    if (SUCCEEDED(hr)) hr = stream->Write(&text, 2, nullptr);
    if (SUCCEEDED(hr)) hr = stream->Write(&size, 4, nullptr);
    if (SUCCEEDED(hr)) hr = stream->Write(target_.c_str(), size, nullptr);
    if (SUCCEEDED(hr)) hr = stream->Write(&number, 2, nullptr);
    if (SUCCEEDED(hr)) hr = stream->Write(&mode_, 4, nullptr);
    if (SUCCEEDED(hr) && clearDirty) dirty_ = false;
    return hr;
  }
  HRESULT GetSizeMax(uint64_t* size) override {
    if (!size) return E_POINTER;
    // The sum has to follow the fields Save writes. For the target "host" it is 4 + 2 + 4 + 5 + 2
    // + 4 = 21 bytes.
    std::lock_guard<std::mutex> guard(lock_);
    *size = 4 + 2 + 4 + target_.size() + 1 + 2 + 4;
    return S_OK;
  }
  // Marks the object as unsaved; the target and the mode keep their values.
  HRESULT InitNew() override {
    dirty_ = true;
    return S_OK;
  }

  // ---- ITestAddin ----
  HRESULT SetSettings(const char* target, int32_t mode) override {
    std::lock_guard<std::mutex> guard(lock_);
    // A null target is stored as empty text.
    target_ = target ? target : "";
    mode_ = mode;
    dirty_ = true;
    return S_OK;
  }
  HRESULT GetCounts(int32_t* checks, int32_t* stops, int32_t* resets, int32_t* running) override {
    // One lock for all four values makes them a single snapshot. Null pointers are skipped, so a
    // caller can ask for just some.
    std::lock_guard<std::mutex> guard(lock_);
    if (checks) *checks = checks_;
    if (stops) *stops = stops_;
    if (resets) *resets = resets_;
    if (running) *running = running_;
    return S_OK;
  }
  HRESULT GetLastOutput(BSTR* text) override {
    std::lock_guard<std::mutex> guard(lock_);
    return Text(output_.c_str(), text);
  }

 private:
  // Hands out a new string that the caller frees.
  static HRESULT Text(const char* value, BSTR* out) {
    if (!out) return E_POINTER;
    *out = SysAllocString(value);
    return *out ? S_OK : E_OUTOFMEMORY;
  }
  static bool ReadAll(IStream* stream, void* data, uint32_t size) {
    uint32_t read = 0;
    // A stream can answer a short read with S_FALSE, which is still a success code, so both the
    // exact code and the byte count are compared.
    return stream->Read(data, size, &read) == S_OK && read == size;
  }

  HRESULT DoCheck() {
    std::unique_lock<std::mutex> guard(lock_);
    // Counted before the mode is looked at, so checks that fail or throw count too.
    ++checks_;
    switch (mode_) {
      case tmFail:
        return ReportError(E_FAIL, GUID_NULL, kTestCheckProgId, (target_ + " is down").c_str());
      case tmThrow:
        throw std::runtime_error("internal failure");
      case tmFalse:
        return S_FALSE;
      case tmWaitForStop: {
        // Set under the lock just before waiting, so a test that sees running as 1 in GetCounts
        // knows the check has reached its wait.
        running_ = 1;
        // Waiting releases lock_, which lets Stop and GetCounts in. The predicate guards against
        // spurious wake-ups and a Stop that came earlier.
        wake_.wait(guard, [this] { return stopped_; });
        running_ = 0;
        return ReportError(E_FAIL, GUID_NULL, kTestCheckProgId, "stopped");
      }
      default:
        return S_OK;
    }
  }

  // Starts at one: whoever creates the object holds the first reference and must release it.
  std::atomic<uint32_t> count_{1};
  const CLSID clsid_;
  std::mutex lock_;
  std::condition_variable wake_;
  std::string target_;
  int32_t mode_ = tmPass;
  bool dirty_ = true;
  bool stopped_ = false;
  int32_t checks_ = 0;
  int32_t stops_ = 0;
  int32_t resets_ = 0;
  int32_t running_ = 0;
  std::string output_;
};

// Remembers the class it was asked for and passes it to each object it makes.
class Factory final : public IClassFactory {
 public:
  explicit Factory(const CLSID& clsid) : clsid_(clsid) {}
  HRESULT QueryInterface(const IID& iid, void** object) override {
    if (!object) return E_POINTER;
    if (iid == IID_IUnknown || iid == IID_IClassFactory) {
      *object = static_cast<IClassFactory*>(this);
      AddRef();
      return S_OK;
    }
    *object = nullptr;
    return E_NOINTERFACE;
  }
  uint32_t AddRef() override { return ++count_; }
  uint32_t Release() override {
    const uint32_t left = --count_;
    if (left == 0) delete this;
    return left;
  }
  HRESULT CreateInstance(IUnknown* outer, const IID& iid, void** object) override {
    if (!object) return E_POINTER;
    *object = nullptr;
    // Aggregation is refused: the object has no way to forward its IUnknown calls to an outer one.
    if (outer) return CLASS_E_NOAGGREGATION;
    auto* made = new (std::nothrow) TestObject(clsid_);
    if (!made) return E_OUTOFMEMORY;
    const HRESULT hr = made->QueryInterface(iid, object);
    // Drops the creation reference. After a successful query the count goes from 2 to 1 and the
    // caller owns the object; after a refused one it goes from 1 to 0 and the object is deleted.
    made->Release();
    return hr;
  }
  // Nothing to count, since DllCanUnloadNow does not agree to unloading anyway.
  HRESULT LockServer(bool) override { return S_OK; }

 private:
  std::atomic<uint32_t> count_{1};
  const CLSID clsid_;
};

std::vector<ClassRegistration> Registrations() {
  // The address of a function in this library identifies the module, so no path has to be built
  // in.
  const std::string path = bastrel::ModulePathOf(reinterpret_cast<const void*>(&Registrations));
  return {
      {CLSID_TestCheck, "CorvaneTestCheck", kTestCheckProgId, std::string(kTestCheckProgId) + ".1", path, "Checks",
       "Check Test Target"},
      {CLSID_TestAlert, "CorvaneTestAlert", kTestAlertProgId, "", path, "Alerts", "Test Alert Target"},
      {CLSID_TestPlain, "CorvaneTestPlain", kTestPlainProgId, "", path, "Checks", "Plain Test"},
  };
}

}  // namespace

extern "C" __attribute__((visibility("default"))) HRESULT DllGetClassObject(const CLSID& id, const IID& iid,
                                                                            void** object) {
  if (!object) return E_POINTER;
  *object = nullptr;
  // Unknown classes are turned away here, so Factory and TestObject only see the three known IDs.
  if (!(id == CLSID_TestCheck || id == CLSID_TestAlert || id == CLSID_TestPlain)) return CLASS_E_CLASSNOTAVAILABLE;
  auto* factory = new (std::nothrow) Factory(id);
  if (!factory) return E_OUTOFMEMORY;
  const HRESULT hr = factory->QueryInterface(iid, object);
  // As in CreateInstance, this leaves the caller's reference alone or deletes a factory whose
  // interface was refused.
  factory->Release();
  return hr;
}

// The C linkage and default visibility put the plain name into the dynamic symbol table, where
// FindExport looks for it. The first class that fails ends the registration with its code.
extern "C" __attribute__((visibility("default"))) HRESULT DllRegisterServer() {
  try {
    for (const auto& r : Registrations()) {
      const HRESULT hr = RegisterClass(r);
      if (FAILED(hr)) return hr;
    }
    return S_OK;
  } catch (...) {
    return E_FAIL;
  }
}

// Unlike registration this goes on after a failure, so one class that cannot be removed does not
// keep the others registered; the result still reports it.
extern "C" __attribute__((visibility("default"))) HRESULT DllUnregisterServer() {
  try {
    HRESULT result = S_OK;
    for (const auto& r : Registrations())
      if (FAILED(UnregisterClass(r))) result = SELFREG_E_CLASS;
    return result;
  } catch (...) {
    return E_FAIL;
  }
}

// The library does not track its live objects, so it answers that it is still in use.
extern "C" __attribute__((visibility("default"))) HRESULT DllCanUnloadNow() { return S_FALSE; }
