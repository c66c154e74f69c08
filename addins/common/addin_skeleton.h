// The frame of an add-in module: everything a module does the way every
// module does it. Texts handed out as BSTRs, the settings stream, the check
// object (CheckObject: its interfaces, settings and their lock, the add-in
// chain's answers, the exception frame of a check), the object and lock
// counts behind DllCanUnloadNow, the class factory, the registration of the
// module's classes and keys, and the four entry points
// (ADDIN_MODULE_ENTRY_POINTS). A module brings its Module (module.h), its
// settings interface and its check.
#pragma once

#include <atomic>
#include <cstdint>
#include <cstdlib>
#include <exception>
#include <mutex>
#include <new>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "addins/common/module.h"
#include "platform/com/addin.h"
#include "platform/registry/registry.h"
#include "system/error.h"
#include "system/module_path.h"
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

// Decodes the code point at text[i] and steps past it; a byte that starts
// no well-formed sequence (overlong forms and encoded surrogates included)
// gives U+FFFD and a step of one.
inline uint32_t NextCodePoint(std::string_view text, size_t& i) {
  const auto c = static_cast<unsigned char>(text[i]);
  const size_t length = c < 0x80 ? 1 : (c & 0xE0) == 0xC0 ? 2 : (c & 0xF0) == 0xE0 ? 3 : (c & 0xF8) == 0xF0 ? 4 : 0;
  if (length == 1) {
    ++i;
    return c;
  }
  uint32_t value = c & (length == 2 ? 0x1F : length == 3 ? 0x0F : 0x07);
  bool good = length != 0 && i + length <= text.size();
  for (size_t k = 1; good && k < length; ++k) {
    const auto next = static_cast<unsigned char>(text[i + k]);
    good = (next & 0xC0) == 0x80;
    value = (value << 6) | (next & 0x3F);
  }
  const uint32_t least = length == 2 ? 0x80 : length == 3 ? 0x800 : 0x10000;
  if (!good || value < least || value > 0x10FFFF || (value >= 0xD800 && value <= 0xDFFF)) {
    ++i;
    return 0xFFFD;
  }
  i += length;
  return value;
}

// The longest start of text that fits into units UTF-16 units, cut on a
// character boundary: what a fixed buffer of the texts' host would hold.
inline std::string CutToUtf16Units(const std::string& text, size_t units) {
  size_t used = 0;
  size_t i = 0;
  while (i < text.size()) {
    size_t next = i;
    const uint32_t cp = NextCodePoint(text, next);
    const size_t width = cp >= 0x10000 ? 2 : 1;
    if (used + width > units) break;
    used += width;
    i = next;
  }
  return text.substr(0, i);
}

// UTF-16 from UTF-8, with NextCodePoint's replacements.
inline std::u16string ToUtf16(std::string_view text) {
  std::u16string out;
  for (size_t i = 0; i < text.size();) {
    uint32_t cp = NextCodePoint(text, i);
    if (cp >= 0x10000) {
      cp -= 0x10000;
      out.push_back(static_cast<char16_t>(0xD800 + (cp >> 10)));
      out.push_back(static_cast<char16_t>(0xDC00 + (cp & 0x3FF)));
    } else {
      out.push_back(static_cast<char16_t>(cp));
    }
  }
  return out;
}

// ---- the settings stream ----
//
// What Save writes and Load reads: the version (32 bits), then one record
// per setting in the module's order, each its VARTYPE (16 bits) and value,
// all little-endian. A text's value is 0 when it is unset, else the byte
// count of its UTF-16 units with their terminating zero, then the units: an
// empty text is set, count 2. A flag is 16 bits, a number 32.

inline constexpr uint32_t kStreamVersion = 0x700;
inline constexpr uint16_t kStreamInt = 3;    // VT_I4
inline constexpr uint16_t kStreamText = 8;   // VT_BSTR
inline constexpr uint16_t kStreamFlag = 11;  // VT_BOOL
// A longer stored text is a damaged stream.
inline constexpr uint32_t kMaxStreamText = 64u << 20;

using Text = std::optional<std::string>;  // a text setting; nullopt = unset

class StreamWriter {
 public:
  void U32(uint32_t v) {
    U16(static_cast<uint16_t>(v & 0xFFFF));
    U16(static_cast<uint16_t>(v >> 16));
  }
  void Text(const addin::Text& value) {
    U16(kStreamText);
    if (!value) return U32(0);
    const std::u16string wide = ToUtf16(*value);
    U32(static_cast<uint32_t>(wide.size() * 2 + 2));
    for (const char16_t c : wide) U16(static_cast<uint16_t>(c));
    U16(0);
  }
  void Flag(VARIANT_BOOL value) {
    U16(kStreamFlag);
    U16(static_cast<uint16_t>(value));
  }
  void Int(int32_t value) {
    U16(kStreamInt);
    U32(static_cast<uint32_t>(value));
  }
  std::string bytes;

 private:
  void U16(uint16_t v) {
    bytes.push_back(static_cast<char>(v & 0xFF));
    bytes.push_back(static_cast<char>(v >> 8));
  }
};

// Reads the records of a stream; a shortfall, a record of another kind or a
// damaged text makes ok false, and what is read after that is zero.
class StreamReader {
 public:
  explicit StreamReader(IStream* stream) : stream_(stream) {}

  bool ok = true;

  uint32_t U32() {
    uint8_t b[4] = {};
    Read(b, 4);
    return b[0] | (b[1] << 8) | (b[2] << 16) | (static_cast<uint32_t>(b[3]) << 24);
  }
  addin::Text Text() {
    if (!Expect(kStreamText)) return std::nullopt;
    const uint32_t size = U32();
    if (!ok || size == 0) return std::nullopt;
    if (size % 2 != 0 || size > kMaxStreamText) {
      ok = false;
      return std::nullopt;
    }
    // Read in pieces so that a damaged count cannot make us allocate it all.
    std::string raw;
    char chunk[65536];
    for (uint32_t left = size; ok && left > 0;) {
      const uint32_t n = left < sizeof chunk ? left : static_cast<uint32_t>(sizeof chunk);
      Read(chunk, n);
      raw.append(chunk, n);
      left -= n;
    }
    if (!ok) return std::nullopt;
    std::u16string wide;
    for (size_t i = 0; i + 1 < raw.size(); i += 2)
      wide.push_back(static_cast<char16_t>(static_cast<uint8_t>(raw[i]) | (static_cast<uint8_t>(raw[i + 1]) << 8)));
    if (wide.back() != 0) {
      ok = false;
      return std::nullopt;
    }
    wide.resize(wide.find(char16_t(0)));
    return FromUtf16(wide);
  }
  // The flag as stored.
  VARIANT_BOOL Flag() {
    if (!Expect(kStreamFlag)) return VARIANT_FALSE;
    return static_cast<VARIANT_BOOL>(U16());
  }
  int32_t Int() {
    if (!Expect(kStreamInt)) return 0;
    return static_cast<int32_t>(U32());
  }

 private:
  uint16_t U16() {
    uint8_t b[2] = {};
    Read(b, 2);
    return static_cast<uint16_t>(b[0] | (b[1] << 8));
  }
  bool Expect(uint16_t kind) {
    if (ok && U16() != kind) ok = false;
    return ok;
  }
  void Read(void* data, uint32_t size) {
    if (!ok) return;
    uint32_t read = 0;
    if (stream_->Read(data, size, &read) != S_OK || read != size) ok = false;
  }

  IStream* stream_;
};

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

// Live objects and server locks of one library.
struct ModuleCount {
  std::atomic<long> objects{0};
  std::atomic<long> locks{0};
  bool Idle() const { return objects == 0 && locks == 0; }
};

// DllCanUnloadNow of a library that makes the classes Made (each with a
// static Count()).
template <class... Made>
HRESULT CanUnloadNow() {
  return (Made::Count().Idle() && ...) ? S_OK : S_FALSE;
}

// A flag as the settings interface hands it out.
inline VARIANT_BOOL Flag(bool on) { return on ? VARIANT_TRUE : VARIANT_FALSE; }

// The check object of a module, all but its settings interface and its
// test: the interfaces and their lookup, the reference count (and the
// library's object count), the error-info and property-page queries, the
// class id, the settings with their stream and dirty flag, the add-in chain
// with the module's texts, and the exception frame of Check and Reset.
// kModule names the module. Derived brings the settings interface's
// operations (through Get, Put, GetText and PutText), TargetText and
// RunCheck, and, where the module has them, Stop and Reset (Reset through
// Guarded).
//
// Settings is copyable and default-constructible, and reads and writes its
// records in the module's order:
//   void Write(addin::StreamWriter&) const;
//   void Read(addin::StreamReader&);
//
// Derived lives in the module's unnamed namespace: the object count and the
// address that finds the module's own file are then the module's alone.
//
// The host may touch an object from several threads at once (the page or a
// copy through the settings interface, the worker's check, a save of the
// data file): every access to the settings and the dirty flag holds one
// lock, and a check works on a Snapshot.
template <class Derived, class SettingsInterface, const Module& kModule, class Settings>
class CheckObject : public SettingsInterface,
                    public ISupportErrorInfo,
                    public ISpecifyPropertyPages,
                    public IPersistStreamInit,
                    public IAddinCheckRun {
 public:
  static constexpr const Module& module = kModule;

  CheckObject(const CheckObject&) = delete;
  CheckObject& operator=(const CheckObject&) = delete;

  // The library's live objects and locks.
  static ModuleCount& Count() {
    static ModuleCount count;
    return count;
  }
  // An address inside the module's own file.
  static const void* Anchor() { return reinterpret_cast<const void*>(&CheckObject::Anchor); }

  // ---- IUnknown ----
  HRESULT QueryInterface(const IID& iid, void** object) override {
    if (!object) return E_POINTER;
    *object = nullptr;
    if (iid == IID_IUnknown || iid == kModule.settingsIid)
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
    pages->pElems[0] = kModule.page.id;
    pages->cElems = 1;
    return S_OK;
  }

  // ---- IPersistStreamInit ----
  HRESULT GetClassID(CLSID* id) override {
    if (!id) return E_POINTER;
    *id = kModule.check.id;
    return S_OK;
  }
  HRESULT IsDirty() override {
    std::lock_guard<std::mutex> guard(lock_);
    return dirty_ ? S_OK : S_FALSE;
  }
  HRESULT Load(IStream* stream) override {
    if (!stream) return E_POINTER;
    try {
      StreamReader in(stream);
      const uint32_t version = in.U32();
      if (!in.ok || version > kStreamVersion) return E_FAIL;
      // Read into a copy: a refused stream leaves the settings as they were.
      Settings loaded;
      loaded.Read(in);
      if (!in.ok) return E_FAIL;
      std::lock_guard<std::mutex> guard(lock_);
      settings_ = std::move(loaded);
      dirty_ = false;
      return S_OK;
    } catch (const std::bad_alloc&) {
      return E_OUTOFMEMORY;
    }
  }
  HRESULT Save(IStream* stream, bool clearDirty) override {
    if (!stream) return E_POINTER;
    try {
      // Held over the write: a change made meanwhile must stay dirty.
      std::lock_guard<std::mutex> guard(lock_);
      const std::string bytes = StreamBytes(settings_);
      uint32_t written = 0;
      const HRESULT hr = stream->Write(bytes.data(), static_cast<uint32_t>(bytes.size()), &written);
      if (FAILED(hr)) return hr;
      if (written != bytes.size()) return STG_E_WRITEFAULT;
      if (clearDirty) dirty_ = false;
      return S_OK;
    } catch (const std::bad_alloc&) {
      return E_OUTOFMEMORY;
    }
  }
  HRESULT GetSizeMax(uint64_t* size) override {
    if (!size) return E_POINTER;
    try {
      std::lock_guard<std::mutex> guard(lock_);
      *size = StreamBytes(settings_).size();
      return S_OK;
    } catch (const std::bad_alloc&) {
      return E_OUTOFMEMORY;
    }
  }
  HRESULT InitNew() override {
    std::lock_guard<std::mutex> guard(lock_);
    dirty_ = true;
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
  HRESULT GetVersionText(BSTR* text) override {
    return MadeText([] { return VersionText(Anchor()); }, text);
  }
  HRESULT GetCompanyText(BSTR* text) override { return addin::CompanyText(text); }
  HRESULT GetDisplayName(BSTR* name) override { return TextOut(kModule.displayName, name); }
  HRESULT GetDescription(BSTR* text) override { return TextOut(kModule.description, text); }
  HRESULT GetCheckFlags(int32_t* flags) override {
    if (!flags) return E_POINTER;
    *flags = 0;
    return S_OK;
  }
  HRESULT GetTargetText(BSTR* text) override {
    return MadeText([this] { return TargetText(Snapshot()); }, text);
  }
  HRESULT Check() override {
    return Guarded([this] { RunCheck(); });
  }
  HRESULT Stop() override { return S_OK; }
  HRESULT Reset() override { return S_OK; }

 protected:
  CheckObject() { ++Count().objects; }
  ~CheckObject() { --Count().objects; }

  // Hands out the text make() gives; E_OUTOFMEMORY when making it runs out.
  template <class Make>
  static HRESULT MadeText(Make make, BSTR* text) {
    if (!text) return E_POINTER;
    try {
      return TextOut(make(), text);
    } catch (const std::bad_alloc&) {
      return E_OUTOFMEMORY;
    }
  }

  // The text the host's lists show for the object's target.
  virtual std::string TargetText(const Settings& settings) const = 0;
  // One test with the current settings; a failure throws (see Guarded).
  virtual void RunCheck() = 0;

  // The failure path: the message becomes the thread's error information,
  // which names the check's versioned ProgID. The code is the caller's log
  // only: Check answers E_FAIL whatever it is.
  virtual void Error(const char* message, uint32_t code) {
    (void)code;
    FailWithErrorInfo(kModule.check.versionedProgId, message);
  }

  // Runs work inside the frame that no exception leaves: a std_error::Error
  // gives its message and code, a thrown text that text, and the call
  // answers E_FAIL after Error.
  template <class Work>
  HRESULT Guarded(Work work) {
    try {
      work();
      return S_OK;
    } catch (const std_error::Error& e) {
      Error(e.Message(), e.Code());
    } catch (const std::string& text) {
      Error(text.c_str(), 0);
    } catch (const std::bad_alloc&) {
      Error(kModule.noMemoryText, 0);
    } catch (const std::exception& e) {
      Error(e.what(), 0);
    } catch (...) {
      Error(kModule.unknownFailureText, 0);
    }
    return E_FAIL;
  }

  // ---- the settings, for the settings interface and the check ----

  Settings Snapshot() const {
    std::lock_guard<std::mutex> guard(lock_);
    return settings_;
  }
  // What read(settings) answers, under the lock.
  template <class Read>
  auto Reading(Read read) const {
    std::lock_guard<std::mutex> guard(lock_);
    return read(settings_);
  }
  // change(settings) under the lock; the object becomes dirty.
  template <class Change>
  HRESULT Changing(Change change) {
    std::lock_guard<std::mutex> guard(lock_);
    change(settings_);
    dirty_ = true;
    return S_OK;
  }

  // A getter's answer: read(settings) into out.
  template <class T, class Read>
  HRESULT GetWith(T* out, Read read) const {
    if (!out) return kModule.nullOut;
    *out = Reading(read);
    return S_OK;
  }
  template <class T>
  HRESULT Get(T Settings::*field, T* out) const {
    return GetWith(out, [field](const Settings& s) { return s.*field; });
  }
  // A flag kept as a bool: handed out as VARIANT_TRUE or VARIANT_FALSE.
  HRESULT Get(bool Settings::*field, VARIANT_BOOL* out) const {
    return GetWith(out, [field](const Settings& s) { return Flag(s.*field); });
  }
  template <class T>
  HRESULT Put(T Settings::*field, T value) {
    return Changing([&](Settings& s) { s.*field = value; });
  }
  // Only VARIANT_TRUE sets a flag kept as a bool.
  HRESULT Put(bool Settings::*field, VARIANT_BOOL value) {
    return Changing([&](Settings& s) { s.*field = value == VARIANT_TRUE; });
  }
  // A copy of a text setting, null when it is unset.
  HRESULT GetText(Text Settings::*field, BSTR* out) const {
    if (!out) return kModule.nullOut;
    return Reading([&](const Settings& s) {
      const Text& value = s.*field;
      return TextOut(value ? value->c_str() : nullptr, out);
    });
  }
  // A null value unsets the text.
  HRESULT PutText(Text Settings::*field, const char* value) {
    try {
      Text copy = value ? Text(value) : std::nullopt;
      return Changing([&](Settings& s) { s.*field = std::move(copy); });
    } catch (const std::bad_alloc&) {
      return E_OUTOFMEMORY;
    }
  }

 private:
  static std::string StreamBytes(const Settings& settings) {
    StreamWriter out;
    out.U32(kStreamVersion);
    settings.Write(out);
    return std::move(out.bytes);
  }

  std::atomic<uint32_t> refs_{1};
  mutable std::mutex lock_;
  Settings settings_;
  bool dirty_ = true;  // a new object is dirty
};

// The class factory of Object, which counts itself in Object::Count(). A
// live factory holds the library like a server lock, so that the library
// is never unloaded under a factory its host still holds.
template <class Object>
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
    if (now == 1) ++Object::Count().locks;
    return now;
  }
  uint32_t Release() override {
    const uint32_t left = --refs_;
    if (left == 0) {
      --Object::Count().locks;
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
      ++Object::Count().locks;
    else
      --Object::Count().locks;
    return S_OK;
  }

 private:
  std::atomic<uint32_t> refs_{0};
};

// DllGetClassObject's answer for Object, made for class id made.
template <class Object>
HRESULT GetClassObject(const CLSID& made, const CLSID& id, const IID& iid, void** object) {
  if (!object) return E_POINTER;
  *object = nullptr;
  if (!(id == made)) return CLASS_E_CLASSNOTAVAILABLE;
  auto* factory = new (std::nothrow) ClassFactory<Object>();
  if (!factory) return E_OUTOFMEMORY;
  factory->AddRef();
  const HRESULT hr = factory->QueryInterface(iid, object);
  factory->Release();
  return hr;
}

// ---- registration under HKEY_CLASSES_ROOT ----

// The path of a library that sits beside the module at modulePath (the
// module's page library).
inline std::string BesideModule(const std::string& modulePath, const char* file) {
  const size_t slash = modulePath.rfind('/');
  return (slash == std::string::npos ? std::string() : modulePath.substr(0, slash + 1)) + file;
}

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

// The module's two classes: the check, Programmable and in the add-in list,
// in the module at modulePath; the page in the page library pageFile beside
// it.
inline std::vector<ClassRegistration> Registrations(const Module& m, const std::string& modulePath,
                                                    const char* pageFile) {
  return {
      {m.check.id, m.check.className, m.check.progId, m.check.versionedProgId, modulePath, "Checks", m.addinName},
      {m.page.id, m.page.className, m.page.progId, m.page.versionedProgId, BesideModule(modulePath, pageFile), "",
       ""},
  };
}

// Writes the "Icon" number of an add-in under its add-in key.
inline bool SetAddinIcon(const ClassRegistration& r, uint32_t icon) {
  if (icon == 0 || r.addinKind.empty()) return true;
  HKEY handle = nullptr;
  const std::string key = AddinRootPath(r.addinKind.c_str()) + "\\" + StringFromCLSID(r.clsid);
  if (RegCreateKeyEx(HKEY_CURRENT_USER, key.c_str(), KEY_ALL_ACCESS, &handle, nullptr) != 0) return false;
  const std::string text = std::to_string(icon);
  const uint32_t err = RegSetValueEx(handle, "Icon", REG_SZ, reinterpret_cast<const unsigned char*>(text.c_str()),
                                     static_cast<uint32_t>(text.size() + 1));
  RegCloseKey(handle);
  return err == 0;
}

// The AppID keys and the type library's key. The module has no type
// library file: the key names the module.
inline bool RegisterModuleKeys(const Module& m, const std::string& modulePath) {
  const std::string appId = StringFromCLSID(m.appId);
  const std::string libId = StringFromCLSID(m.libId);
  const std::string name = m.name;
  return SetClassText("AppID\\" + appId, nullptr, name) && SetClassText("AppID\\" + name + ".DLL", "AppID", appId) &&
         SetClassText("TypeLib\\" + libId + "\\1.0", nullptr, name + " 1.0 Type Library") &&
         SetClassText("TypeLib\\" + libId + "\\1.0\\0\\linux", nullptr, modulePath);
}

// A class's AppID and TypeLib entries, and Programmable when asked.
inline bool RegisterClassKeys(const Module& m, const CLSID& clsid, bool programmable) {
  const std::string key = "CLSID\\" + StringFromCLSID(clsid);
  return SetClassText(key, "AppID", StringFromCLSID(m.appId)) &&
         SetClassText(key + "\\TypeLib", nullptr, StringFromCLSID(m.libId)) &&
         (!programmable || SetClassText(key + "\\Programmable", nullptr, ""));
}

// Removes the AppID keys and the type library's key; tries each.
inline bool UnregisterModuleKeys(const Module& m) {
  bool ok = true;
  for (const std::string& key : {"AppID\\" + StringFromCLSID(m.appId), std::string("AppID\\") + m.name + ".DLL",
                                 "TypeLib\\" + StringFromCLSID(m.libId)})
    ok = DeleteClassTree(key) && ok;
  return ok;
}

// DllRegisterServer of the module whose file holds anchor: the module's
// keys, then each class with its AppID and TypeLib entries; the check class
// is Programmable.
inline HRESULT RegisterModule(const Module& m, const void* anchor, const char* pageFile) {
  try {
    const std::string modulePath = bastrel::ModulePathOf(anchor);
    if (!RegisterModuleKeys(m, modulePath)) return SELFREG_E_CLASS;
    for (const ClassRegistration& r : Registrations(m, modulePath, pageFile)) {
      const HRESULT hr = RegisterClass(r);
      if (FAILED(hr)) return hr;
      if (!RegisterClassKeys(m, r.clsid, r.clsid == m.check.id) || !SetAddinIcon(r, m.icon)) return SELFREG_E_CLASS;
    }
    return S_OK;
  } catch (...) {
    return SELFREG_E_CLASS;
  }
}

// DllUnregisterServer of the module whose file holds anchor; tries each part.
inline HRESULT UnregisterModule(const Module& m, const void* anchor, const char* pageFile) {
  try {
    const std::string modulePath = bastrel::ModulePathOf(anchor);
    HRESULT result = S_OK;
    for (const ClassRegistration& r : Registrations(m, modulePath, pageFile))
      if (FAILED(UnregisterClass(r))) result = SELFREG_E_CLASS;
    if (!UnregisterModuleKeys(m)) result = SELFREG_E_CLASS;
    return result;
  } catch (...) {
    return SELFREG_E_CLASS;
  }
}

}  // namespace addin

// The four entry points of a module (each module's library exports them,
// looked up by name), for its check object CheckClass (a CheckObject).
// ADDIN_PAGE_FILE names the page library beside the module (the build sets
// it). Use at global scope, after CheckClass.
#define ADDIN_MODULE_ENTRY_POINTS(CheckClass)                                                                  \
  extern "C" __attribute__((visibility("default"))) HRESULT DllGetClassObject(const CLSID& id, const IID& iid, \
                                                                              void** object) {                 \
    return addin::GetClassObject<CheckClass>(CheckClass::module.check.id, id, iid, object);                    \
  }                                                                                                            \
  extern "C" __attribute__((visibility("default"))) HRESULT DllRegisterServer() {                              \
    return addin::RegisterModule(CheckClass::module, CheckClass::Anchor(), ADDIN_PAGE_FILE);                   \
  }                                                                                                            \
  extern "C" __attribute__((visibility("default"))) HRESULT DllUnregisterServer() {                            \
    return addin::UnregisterModule(CheckClass::module, CheckClass::Anchor(), ADDIN_PAGE_FILE);                 \
  }                                                                                                            \
  extern "C" __attribute__((visibility("default"))) HRESULT DllCanUnloadNow() {                                \
    return addin::CanUnloadNow<CheckClass>();                                                                  \
  }
