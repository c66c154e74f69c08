// In-process component objects: the plug-in interface of the monitor.
//
// A plug-in is a shared object registered under HKEY_CLASSES_ROOT: the key
// CLSID\{...}\InprocServer32 holds the library's path and a ProgID key holds
// the class id in its CLSID subkey. CoCreateInstance loads the library with
// dlopen (never unloaded), asks its exported DllGetClassObject for the class
// factory and creates the object.
//
// Interfaces are abstract classes with reference counting; their layout is
// the contract between host and plug-in, so they have no virtual destructor
// and every operation returns an HRESULT. No C++ exception may cross a
// plug-in boundary: a plug-in catches its own and answers E_FAIL with error
// information set (SetErrorInfo). Texts cross as BSTR: UTF-8, allocated and
// freed only by SysAllocString / SysFreeString of this library.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>

// ---- result codes ----

using HRESULT = int32_t;

constexpr HRESULT MakeHResult(uint32_t value) { return static_cast<HRESULT>(value); }

inline constexpr HRESULT S_OK = 0;
inline constexpr HRESULT S_FALSE = 1;
inline constexpr HRESULT E_NOTIMPL = MakeHResult(0x80004001u);
inline constexpr HRESULT E_NOINTERFACE = MakeHResult(0x80004002u);
inline constexpr HRESULT E_POINTER = MakeHResult(0x80004003u);
inline constexpr HRESULT E_ABORT = MakeHResult(0x80004004u);
inline constexpr HRESULT E_FAIL = MakeHResult(0x80004005u);
inline constexpr HRESULT E_UNEXPECTED = MakeHResult(0x8000FFFFu);
inline constexpr HRESULT E_OUTOFMEMORY = MakeHResult(0x8007000Eu);
inline constexpr HRESULT E_INVALIDARG = MakeHResult(0x80070057u);
inline constexpr HRESULT CLASS_E_NOAGGREGATION = MakeHResult(0x80040110u);
inline constexpr HRESULT CLASS_E_CLASSNOTAVAILABLE = MakeHResult(0x80040111u);
inline constexpr HRESULT REGDB_E_CLASSNOTREG = MakeHResult(0x80040154u);
inline constexpr HRESULT CO_E_CLASSSTRING = MakeHResult(0x800401F3u);
inline constexpr HRESULT CO_E_DLLNOTFOUND = MakeHResult(0x800401F8u);
inline constexpr HRESULT CO_E_ERRORINDLL = MakeHResult(0x800401F9u);
inline constexpr HRESULT SELFREG_E_CLASS = MakeHResult(0x80040201u);
inline constexpr HRESULT STG_E_WRITEFAULT = MakeHResult(0x8003001Du);
inline constexpr HRESULT STG_E_READFAULT = MakeHResult(0x8003001Eu);
inline constexpr HRESULT STG_E_INVALIDFUNCTION = MakeHResult(0x80030001u);

constexpr bool SUCCEEDED(HRESULT hr) { return hr >= 0; }
constexpr bool FAILED(HRESULT hr) { return hr < 0; }
// A Win32 error number as a failure code (0 stays S_OK).
constexpr HRESULT HRESULT_FROM_WIN32(uint32_t error) {
  return error == 0 ? S_OK : MakeHResult((error & 0xFFFFu) | 0x80070000u);
}

// The system's text of a result code ("Class not registered", ...), or
// "Unknown error 0x%08X".
std::string HResultText(HRESULT hr);

// ---- class and interface ids ----

struct GUID {
  uint32_t Data1;
  uint16_t Data2;
  uint16_t Data3;
  uint8_t Data4[8];
};
using IID = GUID;
using CLSID = GUID;

constexpr bool operator==(const GUID& a, const GUID& b) {
  if (a.Data1 != b.Data1 || a.Data2 != b.Data2 || a.Data3 != b.Data3) return false;
  for (int i = 0; i < 8; ++i)
    if (a.Data4[i] != b.Data4[i]) return false;
  return true;
}

namespace com_detail {
constexpr int HexDigit(char c) {
  return c >= '0' && c <= '9'   ? c - '0'
         : c >= 'a' && c <= 'f' ? c - 'a' + 10
         : c >= 'A' && c <= 'F' ? c - 'A' + 10
                                : -1;
}
constexpr uint32_t Hex(const char* text, int from, int count) {
  uint32_t value = 0;
  for (int i = 0; i < count; ++i) value = value * 16 + static_cast<uint32_t>(HexDigit(text[from + i]));
  return value;
}
}  // namespace com_detail

// A GUID from its text "{XXXXXXXX-XXXX-XXXX-XXXX-XXXXXXXXXXXX}" at compile
// time (the text must be well formed).
constexpr GUID GuidFromText(const char* t) {
  using com_detail::Hex;
  GUID g{Hex(t, 1, 8), static_cast<uint16_t>(Hex(t, 10, 4)), static_cast<uint16_t>(Hex(t, 15, 4)), {}};
  g.Data4[0] = static_cast<uint8_t>(Hex(t, 20, 2));
  g.Data4[1] = static_cast<uint8_t>(Hex(t, 22, 2));
  for (int i = 0; i < 6; ++i) g.Data4[2 + i] = static_cast<uint8_t>(Hex(t, 25 + 2 * i, 2));
  return g;
}

inline constexpr GUID GUID_NULL{};

// "{XXXXXXXX-XXXX-XXXX-XXXX-XXXXXXXXXXXX}" in upper case.
std::string StringFromCLSID(const GUID& id);
// Reads the braced text form (either letter case); CO_E_CLASSSTRING for
// anything else.
HRESULT CLSIDFromString(const char* text, GUID* id);
// The class of a ProgID (HKEY_CLASSES_ROOT\<progid>\CLSID); CO_E_CLASSSTRING
// when the ProgID is not registered or names no valid class id.
HRESULT CLSIDFromProgID(const char* progId, GUID* id);
// The ProgID of a class (HKEY_CLASSES_ROOT\CLSID\{...}\ProgID);
// REGDB_E_CLASSNOTREG when it has none.
HRESULT ProgIDFromCLSID(const GUID& id, std::string* progId);
// A braced CLSID text, else a ProgID.
HRESULT CLSIDFromText(const char* text, GUID* id);

// ---- texts ----

using BSTR = char*;
using VARIANT_BOOL = int16_t;
inline constexpr VARIANT_BOOL VARIANT_TRUE = -1;
inline constexpr VARIANT_BOOL VARIANT_FALSE = 0;

// A copy of text (null gives null); free it with SysFreeString.
BSTR SysAllocString(const char* text);
void SysFreeString(BSTR text);

// ---- the base interfaces ----

class IUnknown {
 public:
  virtual HRESULT QueryInterface(const IID& iid, void** object) = 0;
  virtual uint32_t AddRef() = 0;
  virtual uint32_t Release() = 0;

 protected:
  ~IUnknown() = default;
};
inline constexpr IID IID_IUnknown = GuidFromText("{00000000-0000-0000-C000-000000000046}");

class IClassFactory : public IUnknown {
 public:
  virtual HRESULT CreateInstance(IUnknown* outer, const IID& iid, void** object) = 0;
  virtual HRESULT LockServer(bool lock) = 0;

 protected:
  ~IClassFactory() = default;
};
inline constexpr IID IID_IClassFactory = GuidFromText("{00000001-0000-0000-C000-000000000046}");

// ---- error information (one per thread) ----

class IErrorInfo : public IUnknown {
 public:
  virtual HRESULT GetGUID(GUID* iid) = 0;
  virtual HRESULT GetSource(BSTR* source) = 0;
  virtual HRESULT GetDescription(BSTR* description) = 0;

 protected:
  ~IErrorInfo() = default;
};
inline constexpr IID IID_IErrorInfo = GuidFromText("{1CF2B120-547D-101B-8E65-08002B2BD119}");

class ISupportErrorInfo : public IUnknown {
 public:
  // S_OK when the error information after a failing call of iid is meant
  // for the caller, else S_FALSE.
  virtual HRESULT InterfaceSupportsErrorInfo(const IID& iid) = 0;

 protected:
  ~ISupportErrorInfo() = default;
};
inline constexpr IID IID_ISupportErrorInfo = GuidFromText("{DF0B3D60-548F-101B-8E65-08002B2BD119}");

// A new error object with an interface id, a source and a description.
HRESULT CreateErrorInfo(const GUID& iid, const char* source, const char* description, IErrorInfo** info);
// Sets (null clears) the calling thread's error information; reserved is 0.
HRESULT SetErrorInfo(uint32_t reserved, IErrorInfo* info);
// Takes the calling thread's error information and clears it; S_FALSE and
// null when there is none.
HRESULT GetErrorInfo(uint32_t reserved, IErrorInfo** info);
// CreateErrorInfo and SetErrorInfo in one; returns result.
HRESULT ReportError(HRESULT result, const GUID& iid, const char* source, const char* description);
// The text to show for a failed call: the calling thread's error
// description (taken, so it is cleared), else HResultText(hr).
std::string FailureText(HRESULT hr);

// ---- streams and persistence ----

enum : uint32_t { STREAM_SEEK_SET = 0, STREAM_SEEK_CUR = 1, STREAM_SEEK_END = 2 };

class ISequentialStream : public IUnknown {
 public:
  // Reads up to size bytes; S_FALSE when fewer were there.
  virtual HRESULT Read(void* data, uint32_t size, uint32_t* read) = 0;
  virtual HRESULT Write(const void* data, uint32_t size, uint32_t* written) = 0;

 protected:
  ~ISequentialStream() = default;
};

class IStream : public ISequentialStream {
 public:
  virtual HRESULT Seek(int64_t move, uint32_t origin, uint64_t* position) = 0;
  virtual HRESULT SetSize(uint64_t size) = 0;

 protected:
  ~IStream() = default;
};
inline constexpr IID IID_ISequentialStream = GuidFromText("{0C733A30-2A1C-11CE-ADE5-00AA0044773D}");
inline constexpr IID IID_IStream = GuidFromText("{0000000C-0000-0000-C000-000000000046}");

// A stream over a growing byte buffer, starting empty at position 0.
HRESULT CreateMemoryStream(IStream** stream);
// The bytes of a stream made by CreateMemoryStream (empty for any other).
std::string MemoryStreamBytes(IStream* stream);

class IPersist : public IUnknown {
 public:
  virtual HRESULT GetClassID(CLSID* id) = 0;

 protected:
  ~IPersist() = default;
};

class IPersistStreamInit : public IPersist {
 public:
  virtual HRESULT IsDirty() = 0;
  virtual HRESULT Load(IStream* stream) = 0;
  virtual HRESULT Save(IStream* stream, bool clearDirty) = 0;
  virtual HRESULT GetSizeMax(uint64_t* size) = 0;
  virtual HRESULT InitNew() = 0;

 protected:
  ~IPersistStreamInit() = default;
};
inline constexpr IID IID_IPersist = GuidFromText("{0000010C-0000-0000-C000-000000000046}");
inline constexpr IID IID_IPersistStreamInit = GuidFromText("{7FD52380-4E07-101B-AE2D-08002B2EC713}");

// ---- activation ----

enum : uint32_t {
  CLSCTX_INPROC_SERVER = 0x1,
  CLSCTX_INPROC_HANDLER = 0x2,
  CLSCTX_LOCAL_SERVER = 0x4,
  CLSCTX_REMOTE_SERVER = 0x10,
  CLSCTX_ALL = 0x17,
};

// Creates an object of a registered class. Only in-process servers exist:
// REGDB_E_CLASSNOTREG when the class has no InprocServer32 path,
// CO_E_DLLNOTFOUND when the library cannot be loaded, CO_E_ERRORINDLL when it
// exports no DllGetClassObject, else what the factory answers (E_NOINTERFACE
// for an interface the object lacks). A failure leaves error information
// that names the class and the cause.
HRESULT CoCreateInstance(const CLSID& id, IUnknown* outer, uint32_t context, const IID& iid, void** object);
// The same by a braced CLSID text or a ProgID.
HRESULT CoCreateInstanceByText(const char* clsidOrProgId, uint32_t context, const IID& iid, void** object);
// The library path registered for a class; REGDB_E_CLASSNOTREG when none.
HRESULT InprocServerPath(const CLSID& id, std::string* path);
// In-process objects are running once created.
inline HRESULT OleRun(IUnknown* object) { return object ? S_OK : E_INVALIDARG; }
// Libraries are never unloaded: nothing to free.
inline void CoFreeUnusedLibraries() {}

// What a plug-in library exports (extern "C").
using DllGetClassObjectFn = HRESULT (*)(const CLSID& id, const IID& iid, void** object);
using DllRegisterServerFn = HRESULT (*)();
using DllUnregisterServerFn = HRESULT (*)();
using DllCanUnloadNowFn = HRESULT (*)();

// Loads a library (kept loaded) and calls its DllRegisterServer (register
// true) or DllUnregisterServer. CO_E_DLLNOTFOUND or CO_E_ERRORINDLL as for
// activation, else what the entry answers; failures leave error information.
HRESULT CallRegistrationEntry(const char* libraryPath, bool registerServer);

// ---- self-registration helpers for plug-ins ----

struct ClassRegistration {
  CLSID clsid;
  std::string className;        // default values: className + " Class"
  std::string progId;           // version-independent ProgID, e.g. "Module.Class"
  std::string versionedProgId;  // optional, e.g. "Module.Class.1"
  std::string modulePath;
  // Optional: the add-in list ("Checks" or "Alerts") and the name shown there.
  std::string addinKind;
  std::string addinName;
};
// Writes the ProgID keys, CLSID\{...} with ProgID, VersionIndependentProgID
// and InprocServer32 (ThreadingModel "Apartment"), and the add-in key under
// HKEY_CURRENT_USER. A registry failure answers SELFREG_E_CLASS.
HRESULT RegisterClass(const ClassRegistration& registration);
// Removes what RegisterClass wrote (the add-in key but not its parents);
// missing keys are no error.
HRESULT UnregisterClass(const ClassRegistration& registration);

// The add-in lists under HKEY_CURRENT_USER: "Software\Halvex\Corvane\Addins\<kind>".
std::string AddinRootPath(const char* kind);

// ---- a reference-holding pointer ----

template <class T>
class ComPtr {
 public:
  ComPtr() = default;
  ComPtr(std::nullptr_t) {}
  // Takes a reference: adds one.
  explicit ComPtr(T* p) : p_(p) {
    if (p_) p_->AddRef();
  }
  ComPtr(const ComPtr& other) : ComPtr(other.p_) {}
  ComPtr(ComPtr&& other) noexcept : p_(other.p_) { other.p_ = nullptr; }
  ComPtr& operator=(ComPtr other) noexcept {
    std::swap(p_, other.p_);
    return *this;
  }
  ~ComPtr() { Reset(); }

  void Reset() {
    if (p_) p_->Release();
    p_ = nullptr;
  }
  // For out parameters: releases what is held and hands out the slot.
  T** Put() {
    Reset();
    return &p_;
  }
  void** PutVoid() { return reinterpret_cast<void**>(Put()); }
  T* Get() const { return p_; }
  T* operator->() const { return p_; }
  explicit operator bool() const { return p_ != nullptr; }
  // Adds a reference for a caller that keeps the raw pointer.
  T* Detach() {
    T* p = p_;
    p_ = nullptr;
    return p;
  }
  template <class U>
  HRESULT As(const IID& iid, ComPtr<U>& out) const {
    if (!p_) return E_POINTER;
    return p_->QueryInterface(iid, out.PutVoid());
  }

 private:
  T* p_ = nullptr;
};

// A BSTR owner.
class BStr {
 public:
  BStr() = default;
  BStr(const BStr&) = delete;
  BStr& operator=(const BStr&) = delete;
  ~BStr() { SysFreeString(p_); }
  BSTR* Put() {
    SysFreeString(p_);
    p_ = nullptr;
    return &p_;
  }
  std::string str() const { return p_ ? std::string(p_) : std::string(); }
  bool is_null() const { return p_ == nullptr; }

 private:
  BSTR p_ = nullptr;
};
