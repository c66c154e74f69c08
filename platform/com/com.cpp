/*
 * Finds, loads and creates in-process component objects, and supplies what host and plug-ins
 * share: ids, texts, error objects, memory streams and registry entries. Activation turns a class
 * id into a library path through HKEY_CLASSES_ROOT, loads that library once and asks its class
 * factory for the object; registration writes the keys which that lookup reads. Two pieces of
 * state outlive a call: the process-wide table of loaded libraries, guarded by a mutex, and one
 * error object per thread. Activation failures leave their text in that slot, so the caller must
 * fetch it on the same thread before a later failure replaces it.
 */
#include "platform/com/com.h"

#include <dlfcn.h>

#include <atomic>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <map>
#include <mutex>
#include <new>
#include <vector>

#include "platform/com/elf_exports.h"
#include "platform/registry/registry.h"

// ---- result texts ----

std::string HResultText(HRESULT hr) {
  switch (hr) {
    case S_OK:
      return "The operation completed successfully.";
    case S_FALSE:
      return "The operation completed with a false result.";
    case E_NOTIMPL:
      return "Not implemented";
    case E_NOINTERFACE:
      return "No such interface supported";
    case E_POINTER:
      return "Invalid pointer";
    case E_ABORT:
      return "Operation aborted";
    case E_FAIL:
      return "Unspecified error";
    case E_UNEXPECTED:
      return "Catastrophic failure";
    case E_OUTOFMEMORY:
      return "Not enough memory resources are available to complete this operation.";
    case E_INVALIDARG:
      return "The parameter is incorrect.";
    case CLASS_E_NOAGGREGATION:
      return "Class does not support aggregation (or class object is remote)";
    case CLASS_E_CLASSNOTAVAILABLE:
      return "ClassFactory cannot supply requested class";
    case REGDB_E_CLASSNOTREG:
      return "Class not registered";
    case CO_E_CLASSSTRING:
      return "Invalid class string";
    case CO_E_DLLNOTFOUND:
      return "DLL for class not found";
    case CO_E_ERRORINDLL:
      return "Error in the DLL";
    case SELFREG_E_CLASS:
      return "Error registering class";
    case STG_E_WRITEFAULT:
      return "A disk error occurred during a write operation.";
    case STG_E_READFAULT:
      return "A disk error occurred during a read operation.";
    case STG_E_INVALIDFUNCTION:
      return "Unable to perform requested operation.";
    default:
      break;
  }
  // Codes without a case keep their number for the reader: HRESULT_FROM_WIN32(5) gives "Unknown
  // error 0x80070005". The cast makes the negative value print as its unsigned bit pattern.
  char text[40];
  std::snprintf(text, sizeof text, "Unknown error 0x%08X", static_cast<unsigned>(hr));
  return text;
}

// ---- GUIDs ----

std::string StringFromCLSID(const GUID& id) {
  // The text form takes 38 characters and the terminating null, so 40 bytes hold it.
  char text[40];
  std::snprintf(text, sizeof text, "{%08X-%04X-%04X-%02X%02X-%02X%02X%02X%02X%02X%02X}", id.Data1, id.Data2, id.Data3,
                id.Data4[0], id.Data4[1], id.Data4[2], id.Data4[3], id.Data4[4], id.Data4[5], id.Data4[6], id.Data4[7]);
  return text;
}

// Checks the whole shape before converting, because GuidFromText does not validate: a bad digit
// would enter the value as -1. The output is written only after every check has passed, so a
// failed call leaves it unchanged.
HRESULT CLSIDFromString(const char* text, GUID* id) {
  if (!id) return E_POINTER;
  if (!text || std::strlen(text) != 38 || text[0] != '{' || text[37] != '}') return CO_E_CLASSSTRING;
  for (int i = 1; i < 37; ++i) {
    // With the brace at index 0, the groups of 8, 4, 4, 4 and 12 digits put the dashes at 9, 14,
    // 19 and 24; the other places up to 36 must be hex digits.
    const bool dash = i == 9 || i == 14 || i == 19 || i == 24;
    if (dash ? text[i] != '-' : com_detail::HexDigit(text[i]) < 0) return CO_E_CLASSSTRING;
  }
  *id = GuidFromText(text);
  return S_OK;
}

namespace {

// The default value of a key below HKEY_CLASSES_ROOT; false when missing.
bool ReadClassesText(const std::string& path, std::string& value) {
  HKEY key = nullptr;
  if (RegOpenKeyEx(HKEY_CLASSES_ROOT, path.c_str(), 0, KEY_READ, &key) != 0) return false;
  uint32_t type = 0;
  uint32_t size = 0;
  // The first query asks only for type and size, so that the buffer can be made to fit. A value
  // that is neither of the two text types counts as missing.
  bool ok = RegQueryValueEx(key, nullptr, &type, nullptr, &size) == 0 && (type == REG_SZ || type == REG_EXPAND_SZ);
  if (ok) {
    std::string data(size, '\0');
    ok = RegQueryValueEx(key, nullptr, &type, reinterpret_cast<unsigned char*>(data.data()), &size) == 0;
    // The second query reports the size it filled in. SetText stores the terminating null with the
    // value, so "A.B" comes back as 4 bytes and the loop below cuts it to 3. An empty value still
    // returns true, which is why some callers test for empty text as well.
    data.resize(size);
    while (!data.empty() && data.back() == '\0') data.pop_back();
    value = data;
  }
  RegCloseKey(key);
  return ok;
}

}  // namespace

// Two steps: the ProgID's CLSID subkey gives a braced text, which CLSIDFromString then checks. An
// unregistered name and a malformed stored id therefore give the same CO_E_CLASSSTRING.
HRESULT CLSIDFromProgID(const char* progId, GUID* id) {
  if (!id) return E_POINTER;
  if (!progId || !*progId) return CO_E_CLASSSTRING;
  std::string text;
  if (!ReadClassesText(std::string(progId) + "\\CLSID", text)) return CO_E_CLASSSTRING;
  return CLSIDFromString(text.c_str(), id);
}

HRESULT ProgIDFromCLSID(const GUID& id, std::string* progId) {
  if (!progId) return E_POINTER;
  std::string text;
  // A ProgID key whose default value is empty counts as having no ProgID. The caller's string is
  // left alone on failure.
  if (!ReadClassesText("CLSID\\" + StringFromCLSID(id) + "\\ProgID", text) || text.empty()) return REGDB_E_CLASSNOTREG;
  *progId = text;
  return S_OK;
}

// The first character decides: a text starting with a brace is never tried as a ProgID, even when
// it is malformed. Null goes on to CLSIDFromProgID, which refuses it.
HRESULT CLSIDFromText(const char* text, GUID* id) {
  if (text && text[0] == '{') return CLSIDFromString(text, id);
  return CLSIDFromProgID(text, id);
}

// ---- texts ----

BSTR SysAllocString(const char* text) {
  // Null means both "no text given" and "out of memory"; a caller that must tell them apart has to
  // know that its input was not null.
  if (!text) return nullptr;
  const size_t size = std::strlen(text) + 1;
  auto* copy = static_cast<char*>(std::malloc(size));
  if (copy) std::memcpy(copy, text, size);
  return copy;
}

// Must stay the counterpart of the malloc in SysAllocString. Null is allowed, since free ignores
// it.
void SysFreeString(BSTR text) { std::free(text); }

// ---- error information ----

namespace {

// Holds its own copies of the texts, which do not change after construction; only the reference
// count does. It deletes itself on the last Release, so it must live on the heap.
class ErrorInfo final : public IErrorInfo {
 public:
  // A null text becomes an empty one, because a std::string may not be constructed from a null
  // pointer.
  ErrorInfo(const GUID& iid, const char* source, const char* description)
      : iid_(iid), source_(source ? source : ""), description_(description ? description : "") {}

  HRESULT QueryInterface(const IID& iid, void** object) override {
    if (!object) return E_POINTER;
    if (iid == IID_IUnknown || iid == IID_IErrorInfo) {
      *object = static_cast<IErrorInfo*>(this);
      // The pointer handed out carries its own reference, which the receiver must release.
      AddRef();
      return S_OK;
    }
    *object = nullptr;
    return E_NOINTERFACE;
  }
  uint32_t AddRef() override { return ++count_; }
  uint32_t Release() override {
    // The new count is kept in a local because the member no longer exists after delete.
    const uint32_t left = --count_;
    if (left == 0) delete this;
    return left;
  }
  HRESULT GetGUID(GUID* iid) override {
    if (!iid) return E_POINTER;
    *iid = iid_;
    return S_OK;
  }
  HRESULT GetSource(BSTR* source) override { return Copy(source_, source); }
  HRESULT GetDescription(BSTR* description) override { return Copy(description_, description); }

 private:
  // Each caller gets a fresh BSTR to free. The source is never null here, so a null result can
  // only mean that memory ran out.
  static HRESULT Copy(const std::string& text, BSTR* out) {
    if (!out) return E_POINTER;
    *out = SysAllocString(text.c_str());
    return *out ? S_OK : E_OUTOFMEMORY;
  }

  // Starts at 1: the creator owns the first reference without calling AddRef.
  std::atomic<uint32_t> count_{1};
  GUID iid_;
  std::string source_;
  std::string description_;
};

// Released when the thread ends.
struct ThreadErrorInfo {
  IErrorInfo* info = nullptr;
  ~ThreadErrorInfo() {
    if (info) info->Release();
  }
};
// One slot per thread, so a failure on a worker thread is not visible to the thread that started
// it. The slot owns one reference to what it holds.
thread_local ThreadErrorInfo threadError;

}  // namespace

HRESULT CreateErrorInfo(const GUID& iid, const char* source, const char* description, IErrorInfo** info) {
  if (!info) return E_POINTER;
  *info = new (std::nothrow) ErrorInfo(iid, source, description);
  return *info ? S_OK : E_OUTOFMEMORY;
}

HRESULT SetErrorInfo(uint32_t, IErrorInfo* info) {
  // The new object is referenced before the old one is released; in the other order, setting the
  // object already held could destroy it in between.
  if (info) info->AddRef();
  if (threadError.info) threadError.info->Release();
  threadError.info = info;
  return S_OK;
}

// The slot's reference passes to the caller, so no count changes here, and the caller must release
// the object. A second call in a row finds the slot empty and answers S_FALSE.
HRESULT GetErrorInfo(uint32_t, IErrorInfo** info) {
  if (!info) return E_POINTER;
  *info = threadError.info;
  threadError.info = nullptr;
  return *info ? S_OK : S_FALSE;
}

HRESULT ReportError(HRESULT result, const GUID& iid, const char* source, const char* description) {
  IErrorInfo* info = nullptr;
  if (SUCCEEDED(CreateErrorInfo(iid, source, description, &info))) {
    SetErrorInfo(0, info);
    // Drops the creator's reference: the count went from 1 to 2 in SetErrorInfo and returns to 1,
    // which belongs to the thread's slot.
    info->Release();
  }
  return result;
}

// Consumes the error information, so asking twice for the same failure gives the description first
// and only the general text of the code afterwards. An empty description also falls back to that
// general text.
std::string FailureText(HRESULT hr) {
  std::string text;
  IErrorInfo* info = nullptr;
  if (GetErrorInfo(0, &info) == S_OK && info) {
    BStr description;
    if (SUCCEEDED(info->GetDescription(description.Put()))) text = description.str();
    info->Release();
  }
  return text.empty() ? HResultText(hr) : text;
}

// ---- memory streams ----

namespace {

// A byte buffer with one position shared by reading and writing. To read back what was written,
// seek to the start first. The count is atomic, but the buffer and position have no lock, so use
// by several threads needs one outside.
class MemoryStream final : public IStream {
 public:
  HRESULT QueryInterface(const IID& iid, void** object) override {
    if (!object) return E_POINTER;
    if (iid == IID_IUnknown || iid == IID_ISequentialStream || iid == IID_IStream) {
      *object = static_cast<IStream*>(this);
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
  HRESULT Read(void* data, uint32_t size, uint32_t* read) override {
    if (!data && size) return E_POINTER;
    // The position may lie beyond the end after Seek or SetSize; the test keeps the unsigned
    // subtraction from wrapping and gives 0 bytes instead.
    const size_t available = position_ < bytes_.size() ? bytes_.size() - position_ : 0;
    const size_t n = size < available ? size : available;
    if (n) std::memcpy(data, bytes_.data() + position_, n);
    position_ += n;
    if (read) *read = static_cast<uint32_t>(n);
    // A short read still delivers what there was: with 10 bytes, position 8 and size 4 it copies
    // 2, moves to 10 and answers S_FALSE. That is a success code, so callers that need all bytes
    // must compare the count or test for S_OK.
    return n == size ? S_OK : S_FALSE;
  }
  HRESULT Write(const void* data, uint32_t size, uint32_t* written) override {
    if (!data && size) return E_POINTER;
    // Grows the buffer only when the write passes its end; bytes inside are overwritten. Writing 2
    // bytes at position 10 of an empty stream gives 12 bytes, the first 10 of them zero.
    if (position_ + size > bytes_.size()) bytes_.resize(position_ + size);
    if (size) std::memcpy(bytes_.data() + position_, data, size);
    position_ += size;
    if (written) *written = size;
    return S_OK;
  }
  HRESULT Seek(int64_t move, uint32_t origin, uint64_t* position) override {
    int64_t base = 0;
    if (origin == STREAM_SEEK_CUR)
      base = static_cast<int64_t>(position_);
    else if (origin == STREAM_SEEK_END)
      base = static_cast<int64_t>(bytes_.size());
    else if (origin != STREAM_SEEK_SET)
      return STG_E_INVALIDFUNCTION;
    // A target before the start is refused and the position stays as it was. A target past the end
    // is accepted and does not grow the buffer until something is written there.
    if (base + move < 0) return STG_E_INVALIDFUNCTION;
    position_ = static_cast<size_t>(base + move);
    if (position) *position = position_;
    return S_OK;
  }
  HRESULT SetSize(uint64_t size) override {
    // The position does not move. New bytes are zero; after shrinking below the position, reads
    // return nothing until the caller seeks back.
    bytes_.resize(static_cast<size_t>(size));
    return S_OK;
  }

  // The whole buffer, whatever the position is.
  std::string bytes() const { return std::string(bytes_.begin(), bytes_.end()); }

 private:
  std::atomic<uint32_t> count_{1};
  std::vector<char> bytes_;
  size_t position_ = 0;
};

}  // namespace

HRESULT CreateMemoryStream(IStream** stream) {
  if (!stream) return E_POINTER;
  *stream = new (std::nothrow) MemoryStream;
  return *stream ? S_OK : E_OUTOFMEMORY;
}

std::string MemoryStreamBytes(IStream* stream) {
  // The cast recognises this file's own stream class, so another implementation of IStream, or
  // null, gives an empty string rather than a misread object.
  auto* memory = dynamic_cast<MemoryStream*>(stream);
  return memory ? memory->bytes() : std::string();
}

// ---- activation ----

namespace {

// Loaded libraries by path; never unloaded.
std::mutex libraryLock;
// The map is allocated and never deleted, so it is still there for code that runs during the exit
// of the process. Callers hold libraryLock while they use it.
std::map<std::string, void*>& Libraries() {
  static auto* libraries = new std::map<std::string, void*>;
  return *libraries;
}

// Gives the address of an exported function, loading the library on first use of its path. On
// failure detail says why, for the error text that the callers build.
HRESULT LoadLibraryEntry(const std::string& path, const char* entry, void** function, std::string& detail) {
  void* handle = nullptr;
  {
    // Held across the check and the load, so that two threads asking for the same new path load it
    // once. The lookup of the entry below needs only the handle and runs outside the lock.
    std::lock_guard<std::mutex> guard(libraryLock);
    auto found = Libraries().find(path);
    if (found != Libraries().end()) {
      handle = found->second;
    } else {
      // Loading runs the library's constructors: a file that is no library
      // exporting the entry is refused before it is loaded (and a FIFO or a
      // device, which would hold the open, before it is read).
      const com_detail::Export exported = com_detail::FindExport(path, entry, detail);
      // The two refusals differ for the caller: a library without the entry is CO_E_ERRORINDLL, a
      // file that cannot be used as a library is CO_E_DLLNOTFOUND.
      if (exported == com_detail::Export::kMissing) {
        detail = path + " " + detail;
        return CO_E_ERRORINDLL;
      }
      if (exported == com_detail::Export::kUnusable) {
        detail = path + ": " + detail;
        return CO_E_DLLNOTFOUND;
      }
      handle = dlopen(path.c_str(), RTLD_NOW | RTLD_LOCAL);
      if (!handle) {
        const char* why = dlerror();
        detail = why ? why : path;
        return CO_E_DLLNOTFOUND;
      }
      // Only successful loads are remembered, so a path that failed is tried afresh next time, for
      // instance after the file has been put in place.
      Libraries()[path] = handle;
    }
  }
  dlerror();
  *function = dlsym(handle, entry);
  // Still needed after the export check: a path found in the table skipped that check and may have
  // been loaded for another entry, such as DllGetClassObject before DllRegisterServer.
  if (!*function) {
    detail = path + " exports no " + entry;
    return CO_E_ERRORINDLL;
  }
  return S_OK;
}

// Leaves "what: text of the code" as the thread's error information, replacing what a plug-in may
// have set, and returns the code so that callers can fail in one statement.
HRESULT Fail(HRESULT hr, const std::string& what) {
  const std::string text = what + ": " + HResultText(hr);
  return ReportError(hr, GUID_NULL, "COM", text.c_str());
}

}  // namespace

HRESULT InprocServerPath(const CLSID& id, std::string* path) {
  if (!path) return E_POINTER;
  std::string text;
  if (!ReadClassesText("CLSID\\" + StringFromCLSID(id) + "\\InprocServer32", text) || text.empty())
    return REGDB_E_CLASSNOTREG;
  *path = text;
  return S_OK;
}

// Clears the output first, then goes from class id to path, entry, factory and object; each step
// that fails names the class in the error information.
HRESULT CoCreateInstance(const CLSID& id, IUnknown* outer, uint32_t context, const IID& iid, void** object) {
  if (!object) return E_POINTER;
  *object = nullptr;
  const std::string name = StringFromCLSID(id);
  // One in-process bit is enough: CLSCTX_ALL (0x17) contains both and passes, while
  // CLSCTX_LOCAL_SERVER alone is answered as if the class were not registered.
  if (!(context & (CLSCTX_INPROC_SERVER | CLSCTX_INPROC_HANDLER))) return Fail(REGDB_E_CLASSNOTREG, name);
  if (outer) return Fail(CLASS_E_NOAGGREGATION, name);
  std::string path;
  HRESULT hr = InprocServerPath(id, &path);
  if (FAILED(hr)) return Fail(hr, name);
  void* entry = nullptr;
  std::string detail;
  hr = LoadLibraryEntry(path, "DllGetClassObject", &entry, detail);
  if (FAILED(hr)) return Fail(hr, name + " (" + detail + ")");
  IClassFactory* factory = nullptr;
  hr = reinterpret_cast<DllGetClassObjectFn>(entry)(id, IID_IClassFactory, reinterpret_cast<void**>(&factory));
  // A factory call that reports success but gives no factory becomes E_UNEXPECTED, since Fail must
  // not return a success code to the caller.
  if (FAILED(hr) || !factory) return Fail(FAILED(hr) ? hr : E_UNEXPECTED, name);
  hr = factory->CreateInstance(nullptr, iid, object);
  // The factory is needed for this one object only, so it is released before the result is looked
  // at, on both paths.
  factory->Release();
  if (FAILED(hr)) {
    *object = nullptr;
    return Fail(hr, name);
  }
  return hr;
}

HRESULT CoCreateInstanceByText(const char* clsidOrProgId, uint32_t context, const IID& iid, void** object) {
  if (!object) return E_POINTER;
  *object = nullptr;
  // The output was cleared before this point because a text that names no class returns without
  // reaching CoCreateInstance.
  GUID id{};
  const HRESULT hr = CLSIDFromText(clsidOrProgId, &id);
  if (FAILED(hr)) return Fail(hr, clsidOrProgId ? clsidOrProgId : "");
  return CoCreateInstance(id, nullptr, context, iid, object);
}

HRESULT CallRegistrationEntry(const char* libraryPath, bool registerServer) {
  if (!libraryPath || !*libraryPath) return E_INVALIDARG;
  const char* name = registerServer ? "DllRegisterServer" : "DllUnregisterServer";
  void* entry = nullptr;
  std::string detail;
  HRESULT hr = LoadLibraryEntry(libraryPath, name, &entry, detail);
  if (FAILED(hr)) return Fail(hr, detail);
  // The entry's own result goes back unchanged, along with any error information it set; only
  // failures to reach the entry are worded here.
  return reinterpret_cast<DllRegisterServerFn>(entry)();
}

// ---- self-registration ----

std::string AddinRootPath(const char* kind) { return std::string("Software\\Halvex\\Corvane\\Addins\\") + kind; }

namespace {

// Creates the key when needed and writes one text value; a null name means the key's default
// value. The size includes the terminating null, and the key is closed whether or not the write
// succeeded.
bool SetText(HKEY root, const std::string& path, const char* name, const std::string& value) {
  HKEY key = nullptr;
  if (RegCreateKeyEx(root, path.c_str(), KEY_ALL_ACCESS, &key, nullptr) != 0) return false;
  const uint32_t err = RegSetValueEx(key, name, REG_SZ, reinterpret_cast<const unsigned char*>(value.c_str()),
                                     static_cast<uint32_t>(value.size() + 1));
  RegCloseKey(key);
  return err == 0;
}

bool DeleteTree(HKEY root, const std::string& path) {
  const uint32_t err = RegDeleteTree(root, path.c_str());
  // Error 2 means that the key was not found, so removing something already absent counts as done.
  return err == 0 || err == 2;
}

}  // namespace

// Stops at the first write that fails and does not take back the keys already written;
// UnregisterClass with the same data covers them.
HRESULT RegisterClass(const ClassRegistration& r) {
  const std::string clsid = StringFromCLSID(r.clsid);
  const std::string title = r.className + " Class";
  const std::string key = "CLSID\\" + clsid;
  bool ok = SetText(HKEY_CLASSES_ROOT, key, nullptr, title) &&
            SetText(HKEY_CLASSES_ROOT, key + "\\InprocServer32", nullptr, r.modulePath) &&
            SetText(HKEY_CLASSES_ROOT, key + "\\InprocServer32", "ThreadingModel", "Apartment");
  // With "Module.Class" and "Module.Class.1", the class's ProgID is "Module.Class.1",
  // VersionIndependentProgID is "Module.Class", and CurVer under "Module.Class" points to
  // "Module.Class.1". Without a versioned name, ProgID is "Module.Class" and no CurVer is written.
  const std::string& current = r.versionedProgId.empty() ? r.progId : r.versionedProgId;
  if (ok && !current.empty()) ok = SetText(HKEY_CLASSES_ROOT, key + "\\ProgID", nullptr, current);
  if (ok && !r.progId.empty()) {
    ok = SetText(HKEY_CLASSES_ROOT, key + "\\VersionIndependentProgID", nullptr, r.progId) &&
         SetText(HKEY_CLASSES_ROOT, r.progId, nullptr, title) &&
         SetText(HKEY_CLASSES_ROOT, r.progId + "\\CLSID", nullptr, clsid);
    if (ok && !r.versionedProgId.empty())
      ok = SetText(HKEY_CLASSES_ROOT, r.progId + "\\CurVer", nullptr, r.versionedProgId);
  }
  if (ok && !r.versionedProgId.empty())
    ok = SetText(HKEY_CLASSES_ROOT, r.versionedProgId, nullptr, title) &&
         SetText(HKEY_CLASSES_ROOT, r.versionedProgId + "\\CLSID", nullptr, clsid);
  if (ok && !r.addinKind.empty())
    ok = SetText(HKEY_CURRENT_USER, AddinRootPath(r.addinKind.c_str()) + "\\" + clsid, nullptr, r.addinName);
  return ok ? S_OK : SELFREG_E_CLASS;
}

HRESULT UnregisterClass(const ClassRegistration& r) {
  const std::string clsid = StringFromCLSID(r.clsid);
  bool ok = DeleteTree(HKEY_CLASSES_ROOT, "CLSID\\" + clsid);
  // The deletion stands left of && so that it runs even after an earlier one failed: as much as
  // possible is removed, and one failure still makes the result SELFREG_E_CLASS. Empty names are
  // skipped because an empty path would not name a key of this class.
  if (!r.progId.empty()) ok = DeleteTree(HKEY_CLASSES_ROOT, r.progId) && ok;
  if (!r.versionedProgId.empty()) ok = DeleteTree(HKEY_CLASSES_ROOT, r.versionedProgId) && ok;
  if (!r.addinKind.empty()) ok = DeleteTree(HKEY_CURRENT_USER, AddinRootPath(r.addinKind.c_str()) + "\\" + clsid) && ok;
  return ok ? S_OK : SELFREG_E_CLASS;
}
