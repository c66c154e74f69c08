// The parts every add-in module writes the same way: texts handed out as
// BSTRs, the failure path of a check, the version and company texts, the
// object and lock counts behind DllCanUnloadNow, the class factory, and the
// AppID / TypeLib / Programmable registry keys.
#pragma once

#include <atomic>
#include <cstdlib>
#include <cstdint>
#include <new>
#include <string>

#include "platform/com/addin.h"
#include "platform/registry/registry.h"
#include "system/text.h"
#include "system/version_resource.h"

namespace addin {

// A copy of value for the caller; a null value gives a null text.
inline HRESULT TextOut(const char* value, BSTR* out) {
  if (!out) return E_POINTER;
  *out = nullptr;
  if (!value) return S_OK;
  *out = SysAllocString(value);
  return *out ? S_OK : E_OUTOFMEMORY;
}
inline HRESULT TextOut(const std::string& value, BSTR* out) { return TextOut(value.c_str(), out); }

// UTF-8 from UTF-16; a lone surrogate gives U+FFFD.
inline std::string FromUtf16(const std::u16string& text) {
  std::string out;
  for (size_t i = 0; i < text.size(); ++i) {
    uint32_t cp = text[i];
    if (cp >= 0xD800 && cp <= 0xDBFF && i + 1 < text.size() && text[i + 1] >= 0xDC00 && text[i + 1] <= 0xDFFF) {
      cp = 0x10000 + ((cp - 0xD800) << 10) + (text[i + 1] - 0xDC00);
      ++i;
    } else if (cp >= 0xD800 && cp <= 0xDFFF) {
      cp = 0xFFFD;
    }
    bastrel::AppendUtf8(out, cp);
  }
  return out;
}

// A text record of a settings stream: the VT_BSTR kind (8), then 0 for an
// unset text, or the byte count of the UTF-16LE units with their
// terminating zero, followed by them. An empty text is set: count 2.
inline void AppendStreamText(std::string& bytes, const std::u16string* wide) {
  const auto put16 = [&bytes](uint16_t v) {
    bytes.push_back(static_cast<char>(v & 0xFF));
    bytes.push_back(static_cast<char>(v >> 8));
  };
  const auto put32 = [&put16](uint32_t v) {
    put16(static_cast<uint16_t>(v & 0xFFFF));
    put16(static_cast<uint16_t>(v >> 16));
  };
  put16(8);
  if (!wide) {
    put32(0);
    return;
  }
  put32(static_cast<uint32_t>(wide->size() * 2 + 2));
  for (const char16_t c : *wide) put16(static_cast<uint16_t>(c));
  put16(0);
}

// A failed check: the message becomes the thread's error information and
// the check answers E_FAIL.
inline HRESULT FailWithErrorInfo(const char* source, const char* message) {
  ReportError(E_FAIL, GUID_NULL, source, message ? message : "");
  return E_FAIL;
}

// "<version>" or "<version> Build <build>" from the version record of the
// module holding anchor, "unknown" without one. Lets std::bad_alloc out.
inline std::string VersionText(const void* anchor) {
  try {
    bastrel::VersionResource record(anchor);
    std::string version, build;
    if (record.GetProductVersion(0, version, build))
      return build.empty() ? version : bastrel::Format("%s Build %s", version.c_str(), build.c_str());
  } catch (const std::bad_alloc&) {
    throw;
  } catch (...) {
  }
  return "unknown";
}

// The company named in the main program's version record; a null text
// when it has none.
inline HRESULT CompanyText(BSTR* text) {
  if (!text) return E_POINTER;
  *text = nullptr;
  try {
    bastrel::VersionResource program(nullptr);
    if (const char* company = program.GetCompanyName(0)) *text = SysAllocString(company);
  } catch (...) {
    *text = nullptr;
  }
  return S_OK;
}

// Live objects and server locks of one module. Each module defines its own
// (in its unnamed namespace) so that two modules in one process never share it.
struct ModuleCount {
  std::atomic<long> objects{0};
  std::atomic<long> locks{0};
  HRESULT CanUnloadNow() const { return objects == 0 && locks == 0 ? S_OK : S_FALSE; }
};

// What every check object answers the same way: its interfaces, its
// reference count (and the module's object count), the error-info and
// property-page queries, its class id and the fixed members of the add-in
// chain. Derived brings its settings interface, persistence and check.
template <class Derived, class SettingsInterface, const IID& kSettingsIid, const CLSID& kClsid, const CLSID& kPage,
          ModuleCount& count>
class CheckObject : public SettingsInterface,
                    public ISupportErrorInfo,
                    public ISpecifyPropertyPages,
                    public IPersistStreamInit,
                    public IAddinCheckRun {
 public:
  CheckObject(const CheckObject&) = delete;
  CheckObject& operator=(const CheckObject&) = delete;

  // ---- IUnknown ----
  HRESULT QueryInterface(const IID& iid, void** object) override {
    if (!object) return E_POINTER;
    *object = nullptr;
    if (iid == IID_IUnknown || iid == kSettingsIid)
      *object = static_cast<SettingsInterface*>(this);
    else if (iid == IID_ISupportErrorInfo)
      *object = static_cast<ISupportErrorInfo*>(this);
    else if (iid == IID_ISpecifyPropertyPages)
      *object = static_cast<ISpecifyPropertyPages*>(this);
    else if (iid == IID_IPersistStreamInit || iid == IID_IPersist)
      *object = static_cast<IPersistStreamInit*>(this);
    else if (iid == IID_IAddinCheckRun || iid == IID_IAddinCheckInfo || iid == IID_IAddinComponentInfo)
      *object = static_cast<IAddinCheckRun*>(this);
    else
      return E_NOINTERFACE;
    AddRef();
    return S_OK;
  }
  uint32_t AddRef() override { return ++refs_; }
  uint32_t Release() override {
    const uint32_t left = --refs_;
    if (left == 0) delete static_cast<Derived*>(this);
    return left;
  }

  // ---- ISupportErrorInfo ----
  HRESULT InterfaceSupportsErrorInfo(const IID& iid) override { return iid == IID_IAddinCheckRun ? S_OK : S_FALSE; }

  // ---- ISpecifyPropertyPages ----
  HRESULT GetPages(CAUUID* pages) override {
    if (!pages) return E_POINTER;
    pages->cElems = 0;
    pages->pElems = static_cast<GUID*>(std::malloc(sizeof(GUID)));
    if (!pages->pElems) return E_OUTOFMEMORY;
    pages->pElems[0] = kPage;
    pages->cElems = 1;
    return S_OK;
  }

  // ---- IPersistStreamInit ----
  HRESULT GetClassID(CLSID* id) override {
    if (!id) return E_POINTER;
    *id = kClsid;
    return S_OK;
  }

  // ---- the add-in chain ----
  HRESULT Reserved1() override { return E_NOTIMPL; }
  HRESULT Reserved2() override { return E_NOTIMPL; }
  HRESULT ShowModuleDialog(void*) override { return E_NOTIMPL; }
  HRESULT GetModuleFlag(VARIANT_BOOL* flag) override {
    if (!flag) return E_POINTER;
    *flag = VARIANT_FALSE;
    return S_OK;
  }
  HRESULT GetCompanyText(BSTR* text) override { return addin::CompanyText(text); }
  HRESULT GetCheckFlags(int32_t* flags) override {
    if (!flags) return E_POINTER;
    *flags = 0;
    return S_OK;
  }
  HRESULT Stop() override { return S_OK; }

 protected:
  CheckObject() { ++count.objects; }
  ~CheckObject() { --count.objects; }

 private:
  std::atomic<uint32_t> refs_{1};
};

// The class factory of Object, which counts itself in count.objects.
// With kFactoryLocks a live factory also holds the module as a lock.
template <class Object, ModuleCount& count, bool kFactoryLocks>
class ClassFactory final : public IClassFactory {
 public:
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
  uint32_t AddRef() override {
    const uint32_t now = ++refs_;
    if (kFactoryLocks && now == 1) ++count.locks;
    return now;
  }
  uint32_t Release() override {
    const uint32_t left = --refs_;
    if (left == 0) {
      if (kFactoryLocks) --count.locks;
      delete this;
    }
    return left;
  }
  HRESULT CreateInstance(IUnknown* outer, const IID& iid, void** object) override {
    if (!object) return E_POINTER;
    *object = nullptr;
    if (outer) return CLASS_E_NOAGGREGATION;
    auto* made = new (std::nothrow) Object();
    if (!made) return E_OUTOFMEMORY;
    const HRESULT hr = made->QueryInterface(iid, object);
    made->Release();
    return hr;
  }
  HRESULT LockServer(bool lock) override {
    if (lock)
      ++count.locks;
    else
      --count.locks;
    return S_OK;
  }

 private:
  std::atomic<uint32_t> refs_{0};
};

// DllGetClassObject for a module that makes one class.
template <class Factory>
HRESULT GetClassObject(const CLSID& made, const CLSID& id, const IID& iid, void** object) {
  if (!object) return E_POINTER;
  *object = nullptr;
  if (!(id == made)) return CLASS_E_CLASSNOTAVAILABLE;
  auto* factory = new (std::nothrow) Factory();
  if (!factory) return E_OUTOFMEMORY;
  factory->AddRef();
  const HRESULT hr = factory->QueryInterface(iid, object);
  factory->Release();
  return hr;
}

// ---- registration under HKEY_CLASSES_ROOT ----

inline bool SetClassText(const std::string& key, const char* name, const std::string& value) {
  HKEY handle = nullptr;
  if (RegCreateKeyEx(HKEY_CLASSES_ROOT, key.c_str(), KEY_ALL_ACCESS, &handle, nullptr) != 0) return false;
  const uint32_t err = RegSetValueEx(handle, name, REG_SZ, reinterpret_cast<const unsigned char*>(value.c_str()),
                                     static_cast<uint32_t>(value.size() + 1));
  RegCloseKey(handle);
  return err == 0;
}

// A missing key counts as removed.
inline bool DeleteClassTree(const std::string& key) {
  const uint32_t err = RegDeleteTree(HKEY_CLASSES_ROOT, key.c_str());
  return err == 0 || err == 2;
}

// What names a module's AppID and type library: name is the module's
// name ("Marlock"), its AppID key "<name>.DLL", its library "<name> 1.0
// Type Library".
struct ModuleKeys {
  GUID appId;
  GUID libId;
  const char* name;
};

// The AppID keys and the type library's key. The module has no type
// library file: the key names the module.
inline bool RegisterModuleKeys(const ModuleKeys& m, const std::string& modulePath) {
  const std::string appId = StringFromCLSID(m.appId);
  const std::string libId = StringFromCLSID(m.libId);
  const std::string name = m.name;
  return SetClassText("AppID\\" + appId, nullptr, name) && SetClassText("AppID\\" + name + ".DLL", "AppID", appId) &&
         SetClassText("TypeLib\\" + libId + "\\1.0", nullptr, name + " 1.0 Type Library") &&
         SetClassText("TypeLib\\" + libId + "\\1.0\\0\\linux", nullptr, modulePath);
}

// A class's AppID and TypeLib entries, and Programmable when asked.
inline bool RegisterClassKeys(const ModuleKeys& m, const CLSID& clsid, bool programmable) {
  const std::string key = "CLSID\\" + StringFromCLSID(clsid);
  return SetClassText(key, "AppID", StringFromCLSID(m.appId)) &&
         SetClassText(key + "\\TypeLib", nullptr, StringFromCLSID(m.libId)) &&
         (!programmable || SetClassText(key + "\\Programmable", nullptr, ""));
}

// Removes the AppID keys and the type library's key; tries each.
inline bool UnregisterModuleKeys(const ModuleKeys& m) {
  bool ok = true;
  for (const std::string& key : {"AppID\\" + StringFromCLSID(m.appId), std::string("AppID\\") + m.name + ".DLL",
                                 "TypeLib\\" + StringFromCLSID(m.libId)})
    ok = DeleteClassTree(key) && ok;
  return ok;
}

}  // namespace addin
