// The Quenby module: the CVQuenby check class, its class factory and the
// module's entry points. Nothing here lets an exception out.
#include "addins/quenby/quenby.h"

#include <atomic>
#include <cstdlib>
#include <cstring>
#include <new>
#include <string>

#include "addins/common/addin_skeleton.h"
#include "addins/quenby/printer.h"
#include "system/system_error.h"
#include "system/text.h"

namespace {

using namespace quenby;

addin::ModuleCount g_module;

constexpr uint32_t kStreamVersion = 0x700;
constexpr uint16_t VT_I4 = 3;
constexpr uint16_t VT_BSTR = 8;
constexpr uint16_t VT_BOOL = 11;
// A stored text longer than this is a damaged stream, not a printer name.
constexpr uint32_t kMaxTextBytes = 1u << 20;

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
  bool hasName = false;  // an unset name differs from an empty one
  std::string printerName;
  VARIANT_BOOL checkStatus = VARIANT_FALSE;
  VARIANT_BOOL checkJobs = VARIANT_FALSE;
  int32_t checkJobCondition = cjcFailIfLess;
  int32_t jobCount = 0;
  VARIANT_BOOL selectors[kSelectorCount] = {};
};

// ---- UTF-8 and UTF-16 ----

std::u16string ToUtf16(const std::string& text) {
  std::u16string out;
  size_t i = 0;
  while (i < text.size()) {
    const auto c = static_cast<unsigned char>(text[i]);
    uint32_t cp = 0xFFFD;
    size_t length = 1;
    if (c < 0x80) {
      cp = c;
    } else if ((c & 0xE0) == 0xC0 || (c & 0xF0) == 0xE0 || (c & 0xF8) == 0xF0) {
      length = (c & 0xE0) == 0xC0 ? 2 : (c & 0xF0) == 0xE0 ? 3 : 4;
      uint32_t value = c & (length == 2 ? 0x1F : length == 3 ? 0x0F : 0x07);
      bool good = i + length <= text.size();
      for (size_t k = 1; good && k < length; ++k) {
        const auto next = static_cast<unsigned char>(text[i + k]);
        good = (next & 0xC0) == 0x80;
        value = (value << 6) | (next & 0x3F);
      }
      const uint32_t least = length == 2 ? 0x80 : length == 3 ? 0x800 : 0x10000;
      if (good && value >= least && value <= 0x10FFFF && !(value >= 0xD800 && value <= 0xDFFF))
        cp = value;
      else
        length = 1;
    }
    i += length;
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

using addin::FromUtf16;

// ---- the settings stream ----

class StreamWriter {
 public:
  void Put16(uint16_t v) { Put(&v, 2); }
  void Put32(uint32_t v) { Put(&v, 4); }
  void Bool(VARIANT_BOOL v) {
    Put16(VT_BOOL);
    Put16(static_cast<uint16_t>(v));
  }
  void Int(int32_t v) {
    Put16(VT_I4);
    Put32(static_cast<uint32_t>(v));
  }
  void Text(bool present, const std::string& value) {
    if (!present) return addin::AppendStreamText(bytes_, nullptr);
    const std::u16string wide = ToUtf16(value);
    addin::AppendStreamText(bytes_, &wide);
  }
  const std::string& Bytes() const { return bytes_; }

 private:
  // Little-endian, as every platform we build for.
  void Put(const void* data, size_t size) { bytes_.append(static_cast<const char*>(data), size); }
  std::string bytes_;
};

class StreamReader {
 public:
  explicit StreamReader(IStream* stream) : stream_(stream) {}
  bool Get(void* data, uint32_t size) {
    uint32_t read = 0;
    return stream_->Read(data, size, &read) == S_OK && read == size;
  }
  bool Get16(uint16_t& v) { return Get(&v, 2); }
  bool Get32(uint32_t& v) { return Get(&v, 4); }
  bool Kind(uint16_t want) {
    uint16_t kind = 0;
    return Get16(kind) && kind == want;
  }
  bool Bool(VARIANT_BOOL& v) {
    uint16_t raw = 0;
    if (!Kind(VT_BOOL) || !Get16(raw)) return false;
    v = static_cast<VARIANT_BOOL>(raw);
    return true;
  }
  bool Int(int32_t& v) {
    uint32_t raw = 0;
    if (!Kind(VT_I4) || !Get32(raw)) return false;
    v = static_cast<int32_t>(raw);
    return true;
  }
  bool Text(bool& present, std::string& value) {
    uint32_t bytes = 0;
    if (!Kind(VT_BSTR) || !Get32(bytes)) return false;
    present = bytes != 0;
    value.clear();
    if (!present) return true;
    if (bytes % 2 != 0 || bytes > kMaxTextBytes) return false;
    std::u16string wide(bytes / 2, u'\0');
    for (char16_t& c : wide) {
      uint16_t unit = 0;
      if (!Get16(unit)) return false;
      c = static_cast<char16_t>(unit);
    }
    // The text ends at its terminating zero.
    const size_t end = wide.find(u'\0');
    if (end != std::u16string::npos) wide.resize(end);
    value = FromUtf16(wide);
    return true;
  }

 private:
  IStream* stream_;
};

std::string StreamBytes(const Settings& s) {
  StreamWriter w;
  w.Put32(kStreamVersion);
  w.Text(s.hasName, s.printerName);
  w.Bool(s.checkStatus);
  w.Bool(s.checkJobs);
  w.Int(s.checkJobCondition);
  w.Int(s.jobCount);
  for (size_t i = 0; i < kSelectorCount; ++i)
    if (i != kStoredLast) w.Bool(s.selectors[i]);
  w.Bool(s.selectors[kStoredLast]);
  return w.Bytes();
}

bool ReadSettings(IStream* stream, Settings& s) {
  StreamReader r(stream);
  uint32_t version = 0;
  if (!r.Get32(version) || version > kStreamVersion) return false;
  if (!r.Text(s.hasName, s.printerName) || !r.Bool(s.checkStatus) || !r.Bool(s.checkJobs) ||
      !r.Int(s.checkJobCondition) || !r.Int(s.jobCount))
    return false;
  for (size_t i = 0; i < kSelectorCount; ++i)
    if (i != kStoredLast && !r.Bool(s.selectors[i])) return false;
  return r.Bool(s.selectors[kStoredLast]);
}

// ---- the check ----

bool IsSet(VARIANT_BOOL v) { return v == VARIANT_TRUE; }

// Throws bastrel::SystemError when the printer cannot be read and a text
// when a test fails.
void RunCheck(const Settings& s) {
  const PrinterInfo info = QueryPrinter(s.hasName ? s.printerName : std::string());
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

class CVQuenby final
    : public addin::CheckObject<CVQuenby, ICVQuenby, IID_ICVQuenby, CLSID_CVQuenby, CLSID_CVCheckProperty, g_module> {
 public:
  // ---- ICVQuenby ----
  HRESULT get_PrinterName(BSTR* value) override {
    return TextOut(s_.hasName ? s_.printerName.c_str() : nullptr, value);
  }
  HRESULT put_PrinterName(const char* value) override {
    try {
      s_.printerName = value ? value : "";
      s_.hasName = value != nullptr;
    } catch (const std::bad_alloc&) {
      return E_OUTOFMEMORY;
    }
    dirty_ = true;
    return S_OK;
  }
  HRESULT get_CheckStatus(VARIANT_BOOL* value) override { return Get(s_.checkStatus, value); }
  HRESULT put_CheckStatus(VARIANT_BOOL value) override { return Put(s_.checkStatus, value); }
  HRESULT get_CheckJobs(VARIANT_BOOL* value) override { return Get(s_.checkJobs, value); }
  HRESULT put_CheckJobs(VARIANT_BOOL value) override { return Put(s_.checkJobs, value); }
  HRESULT get_CheckJobCondition(int32_t* value) override { return Get(s_.checkJobCondition, value); }
  HRESULT put_CheckJobCondition(int32_t value) override { return Put(s_.checkJobCondition, value); }
  HRESULT get_JobCount(int32_t* value) override { return Get(s_.jobCount, value); }
  HRESULT put_JobCount(int32_t value) override { return Put(s_.jobCount, value); }
#define QUENBY_DEFINE_SELECTOR(name)                                                               \
  HRESULT get_##name(VARIANT_BOOL* value) override { return Get(s_.selectors[k##name], value); } \
  HRESULT put_##name(VARIANT_BOOL value) override { return Put(s_.selectors[k##name], value); }
  QUENBY_SELECTORS(QUENBY_DEFINE_SELECTOR)
#undef QUENBY_DEFINE_SELECTOR

  // ---- IPersistStreamInit ----
  HRESULT IsDirty() override { return dirty_ ? S_OK : S_FALSE; }
  HRESULT Load(IStream* stream) override {
    if (!stream) return E_POINTER;
    try {
      // Read into a copy: a refused stream leaves the settings as they were.
      Settings loaded;
      if (!ReadSettings(stream, loaded)) return E_FAIL;
      s_ = std::move(loaded);
      dirty_ = false;
      return S_OK;
    } catch (const std::bad_alloc&) {
      return E_OUTOFMEMORY;
    }
  }
  HRESULT Save(IStream* stream, bool clearDirty) override {
    if (!stream) return E_POINTER;
    try {
      const std::string bytes = StreamBytes(s_);
      uint32_t written = 0;
      const HRESULT hr = stream->Write(bytes.data(), static_cast<uint32_t>(bytes.size()), &written);
      if (FAILED(hr)) return hr;
      if (written != bytes.size()) return STG_E_READFAULT;
      if (clearDirty) dirty_ = false;
      return S_OK;
    } catch (const std::bad_alloc&) {
      return E_OUTOFMEMORY;
    }
  }
  HRESULT GetSizeMax(uint64_t* size) override {
    if (!size) return E_POINTER;
    try {
      *size = StreamBytes(s_).size();
      return S_OK;
    } catch (const std::bad_alloc&) {
      return E_OUTOFMEMORY;
    }
  }
  HRESULT InitNew() override {
    dirty_ = true;
    return S_OK;
  }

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
      return TextOut(bastrel::Format("Printer <%s>", s_.printerName.c_str()).c_str(), text);
    } catch (const std::bad_alloc&) {
      return E_OUTOFMEMORY;
    }
  }
  HRESULT Check() override {
    try {
      RunCheck(s_);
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
  static HRESULT Get(T stored, T* out) {
    if (!out) return E_POINTER;
    *out = stored;
    return S_OK;
  }
  template <class T>
  HRESULT Put(T& stored, T value) {
    stored = value;
    dirty_ = true;
    return S_OK;
  }

  // Sets the thread's error information for a failed check; the code is
  // kept by the caller's log only, Check answers E_FAIL whatever it is.
  HRESULT Error(const char* message, uint32_t /*code*/) { return addin::FailWithErrorInfo(kQuenbyProgId, message); }

  Settings s_;
  bool dirty_ = true;
};

using Factory = addin::ClassFactory<CVQuenby, g_module, false>;

// ---- registration ----

std::string ModulePath() { return ModulePathOf(reinterpret_cast<const void*>(&ModuleAnchor)); }

ClassRegistration CheckClass() {
  return {CLSID_CVQuenby, "CVQuenby", kQuenbyProgId, kQuenbyVersionedProgId, ModulePath(), "Checks", "Check Printer"};
}
ClassRegistration PageClass() {
  return {CLSID_CVCheckProperty, "CVCheckProperty", "Quenby.CVCheckProperty", "Quenby.CVCheckProperty.1",
          ModulePath(), "", ""};
}

constexpr addin::ModuleKeys kKeys{APPID_Quenby, LIBID_QuenbyLib, "Quenby"};

// What RegisterClass does not write: the AppID, the class's AppID,
// TypeLib and Programmable entries, and the type library's key.
bool RegisterExtras() {
  return addin::RegisterModuleKeys(kKeys, ModulePath()) && addin::RegisterClassKeys(kKeys, CLSID_CVQuenby, true) &&
         addin::RegisterClassKeys(kKeys, CLSID_CVCheckProperty, false);
}

}  // namespace

extern "C" __attribute__((visibility("default"))) HRESULT DllGetClassObject(const CLSID& id, const IID& iid,
                                                                            void** object) {
  // The property page is a dialog of the desktop program; this module
  // makes the check class only.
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

extern "C" __attribute__((visibility("default"))) HRESULT DllCanUnloadNow() {
  return g_module.CanUnloadNow();
}
