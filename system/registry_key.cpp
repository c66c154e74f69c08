/*
 * Wraps the registry's C calls in a class that keeps one key open and turns failing statuses into
 * SystemError. Connect reaches a root, on this or another computer, and opens or creates a path
 * below it. The methods that take a subkey work on the key itself when it is null; otherwise they
 * open the subkey for that one call, and those that write create it if missing. Numbers are stored
 * as four bytes, lowest first, and text with its closing zero. Reads of performance data take a
 * path of their own, since their size can change between calls.
 */
#include "registry_key.h"

#include <chrono>
#include <cstring>
#include <thread>

#include "system/last_error.h"
#include "system/system_error.h"

namespace bastrel {

namespace {

// For statuses that can only mean failure. Callers test the ones that steer a loop, such as
// ERR_MORE_DATA or ERR_NO_MORE_ITEMS, before they come here.
void Check(uint32_t status) {
  if (status != ERR_SUCCESS) throw SystemError(static_cast<int>(status));
}

bool IsText(uint32_t type) { return type == REG_SZ || type == REG_EXPAND_SZ || type == REG_MULTI_SZ; }

constexpr uint32_t kNameBuffer = 1000;
// Five waits of 250 ms, 1.25 s in all; the sixth busy answer is thrown.
constexpr int kBusyRetries = 5;
constexpr auto kBusyWait = std::chrono::milliseconds(250);

}  // namespace

// ---- KeyHandle ----

KeyHandle::~KeyHandle() { ReleaseForDestruction(); }

void KeyHandle::close_handle(void* handle) {
  HKEY key = static_cast<HKEY>(handle);
  // The predefined roots are fixed values, not handles that were opened, so they are not closed.
  if (key != nullptr && !RegIsPredefinedKey(key)) RegCloseKey(key);
}

// ---- RegistryKey ----

RegistryKey::RegistryKey(HKEY root) { Connect(root, "", nullptr); }

RegistryKey::RegistryKey(HKEY root, const char* computer, const char* path) { Connect(root, computer, path); }

RegistryKey::RegistryKey(const KeyHandle& key) : key_(key) {}

RegistryKey::~RegistryKey() = default;

void RegistryKey::Connect(HKEY root, const char* computer, const char* path) {
  // Remembered for the buffer form of GetValue, which must not ask for the size first with this
  // root.
  performance_ = root == HKEY_PERFORMANCE_DATA;
  std::string machine;
  if (computer != nullptr && *computer != '\0') {
    // Backslashes given with the name are not doubled again.
    const char* name = computer;
    while (*name == '\\') ++name;
    // "server" and "\\server" both become "\\server". Without a computer name a null goes to the
    // connect call, which means this machine.
    machine = std::string("\\\\") + name;
  }
  HKEY connected = nullptr;
  Check(RegConnectRegistry(machine.empty() ? nullptr : machine.c_str(), root, &connected));
  key_ = connected;
  if (path != nullptr && *path != '\0') {
    HKEY opened = nullptr;
    // Creates the path when it is missing, so constructing a RegistryKey can write to the
    // registry.
    Check(RegCreateKey(key_, path, &opened));
    key_ = opened;
  }
}

KeyHandle RegistryKey::OpenKey(const char* subkey, bool create) {
  HKEY opened = nullptr;
  if (create)
    Check(RegCreateKeyEx(key_, subkey, KEY_ALL_ACCESS, &opened, nullptr));
  else
    Check(RegOpenKeyEx(key_, subkey, 0, KEY_ALL_ACCESS, &opened));
  return KeyHandle(opened);
}

KeyHandle RegistryKey::CreateSubkey(const char* name) {
  HKEY opened = nullptr;
  Check(RegCreateKey(key_, name, &opened));
  return KeyHandle(opened);
}

KeyHandle RegistryKey::Target(const char* subkey, bool create, REGSAM access) {
  // The key itself keeps the rights it was opened with; access counts only for a subkey.
  if (subkey == nullptr) return key_;
  HKEY opened = nullptr;
  if (create)
    Check(RegCreateKeyEx(key_, subkey, access, &opened, nullptr));
  else
    Check(RegOpenKeyEx(key_, subkey, 0, access, &opened));
  return KeyHandle(opened);
}

void RegistryKey::GetValue(const char* subkey, const char* name, uint32_t& value) {
  KeyHandle key = Target(subkey, false, KEY_READ);
  uint32_t type = REG_NONE;
  unsigned char bytes[4] = {};
  uint32_t size = sizeof bytes;
  uint32_t status = RegQueryValueEx(key, name, &type, bytes, &size);
  if (status == ERR_MORE_DATA) status = ERR_INVALID_DATA;  // longer than a DWORD: another kind
  Check(status);
  // Shorter values and other types are refused, so value is written only for a true four-byte
  // number.
  if (type != REG_DWORD || size != 4) throw SystemError(static_cast<int>(ERR_INVALID_DATA));
  // Put together byte by byte, independent of the machine's own order: 01 02 00 00 reads 513.
  value = static_cast<uint32_t>(bytes[0]) | static_cast<uint32_t>(bytes[1]) << 8 |
          static_cast<uint32_t>(bytes[2]) << 16 | static_cast<uint32_t>(bytes[3]) << 24;
}

uint32_t RegistryKey::GetValue(const char* subkey, const char* name, HeapMemory& buffer) {
  // An empty subkey counts as none here, as a null one does.
  KeyHandle key = Target(subkey != nullptr && *subkey != '\0' ? subkey : nullptr, false, KEY_ALL_ACCESS);
  uint32_t type = REG_NONE;
  if (performance_) {
    // Performance data can change size between two calls: grow by doubling
    // until one read fits, never trusting the size a failed read reports.
    uint32_t size = buffer.GetSize();
    // A buffer that already has a size is used as it is, so a caller that keeps its buffer between
    // reads skips the growing. From 1024, data of 3000 bytes fits at the third try, with 4096.
    if (size == 0) {
      size = 1024;
      buffer.Realloc(size, true);
    }
    int busy = 0;
    for (;;) {
      // Set afresh each round, because the call overwrites it; size remains what the buffer really
      // holds.
      uint32_t got = size;
      uint32_t status = RegQueryValueEx(key, name, &type, buffer.Data(), &got);
      if (status == ERR_SUCCESS) return type;
      if (status == ERR_BUSY) {
        if (busy++ < kBusyRetries) {
          std::this_thread::sleep_for(kBusyWait);
          continue;
        }
        throw SystemError(static_cast<int>(ERR_BUSY));
      }
      if (status != ERR_MORE_DATA) throw SystemError(static_cast<int>(status));
      // Doubling 2147483648 would wrap to 0 in 32 bits, so the growth stops there.
      if (size > UINT32_MAX / 2) throw SystemError(static_cast<int>(ERR_NOT_ENOUGH_MEMORY));
      size *= 2;
      buffer.Realloc(size, true);
    }
  }
  uint32_t size = 0;
  Check(RegQueryValueEx(key, name, &type, nullptr, &size));
  // A value without data leaves the buffer as it was; the type is still returned.
  if (size != 0) {
    buffer.Realloc(size, true);
    Check(RegQueryValueEx(key, name, &type, buffer.Data(), &size));
  }
  return type;
}

uint32_t RegistryKey::GetRawValue(const char* subkey, const char* name, std::string& data) {
  KeyHandle key = Target(subkey, false, KEY_READ);
  // The value may change between the size query and the read: ask again.
  for (;;) {
    uint32_t type = REG_NONE, size = 0;
    Check(RegQueryValueEx(key, name, &type, nullptr, &size));
    std::string bytes(size, '\0');
    uint32_t got = size;
    uint32_t status = RegQueryValueEx(key, name, &type, reinterpret_cast<unsigned char*>(bytes.data()), &got);
    if (status == ERR_MORE_DATA) continue;
    Check(status);
    // The value may have shrunk since its size was asked for; got is what was really read. data is
    // assigned only after success, so a failure leaves the caller's string alone.
    bytes.resize(got);
    data = std::move(bytes);
    return type;
  }
}

void RegistryKey::GetValue(const char* subkey, const char* name, std::string& text) {
  std::string data;
  uint32_t type = GetRawValue(subkey, name, data);
  if (!IsText(type)) throw SystemError(static_cast<int>(ERR_INVALID_DATA));
  // Ends at the first zero byte, or at the end of data stored without one. Of a REG_MULTI_SZ
  // holding "a" and "b" only "a" is returned.
  text.assign(data.c_str(), strnlen(data.c_str(), data.size()));
}

void RegistryKey::EnumKey(const char* subkey, std::vector<std::string>& names) {
  KeyHandle key = subkey != nullptr ? OpenKey(subkey, false) : key_;
  char name[kNameBuffer];
  for (uint32_t index = 0;; ++index) {
    uint32_t status = RegEnumKey(key, index, name, sizeof name);
    if (status == ERR_NO_MORE_ITEMS || status == ERR_MORE_DATA) return;
    Check(status);
    // Names are added to the list, which is not cleared first.
    names.emplace_back(name);
  }
}

void RegistryKey::EnumVal(const char* subkey, std::vector<std::string>& names) {
  KeyHandle key = subkey != nullptr ? OpenKey(subkey, false) : key_;
  char name[kNameBuffer];
  for (uint32_t index = 0;; ++index) {
    // Room for the name on the way in, its length on the way out, hence set again for each value.
    uint32_t size = sizeof name;
    uint32_t status = RegEnumValue(key, index, name, &size, nullptr, nullptr, nullptr);
    if (status == ERR_NO_MORE_ITEMS || status == ERR_MORE_DATA) return;
    Check(status);
    names.emplace_back(name, size);
  }
}

void RegistryKey::SetValue(const char* subkey, const char* name, uint32_t type, const unsigned char* data,
                           uint32_t size) {
  KeyHandle key = Target(subkey, true, KEY_ALL_ACCESS);
  Check(RegSetValueEx(key, name, type, data, size));
}

void RegistryKey::SetValue(const char* subkey, const char* name, const char* text) {
  if (text == nullptr) text = "";
  // The closing zero is stored too: "abc" takes 4 bytes.
  SetValue(subkey, name, REG_SZ, reinterpret_cast<const unsigned char*>(text), static_cast<uint32_t>(strlen(text) + 1));
}

void RegistryKey::SetValue(const char* subkey, const char* name, uint32_t value) {
  // Lowest byte first, the order GetValue reads: 0x12345678 is stored as 78 56 34 12.
  const unsigned char bytes[4] = {static_cast<unsigned char>(value), static_cast<unsigned char>(value >> 8),
                                  static_cast<unsigned char>(value >> 16), static_cast<unsigned char>(value >> 24)};
  SetValue(subkey, name, REG_DWORD, bytes, 4);
}

void RegistryKey::SetValue(const char* subkey, const char* name, const unsigned char* data, uint32_t size) {
  SetValue(subkey, name, REG_BINARY, data, size);
}

void RegistryKey::SetValue(const char* subkey, const char* name, HeapMemory& buffer) {
  SetValue(subkey, name, REG_BINARY, buffer.Data(), buffer.GetSize());
}

void RegistryKey::SetKeyValue(const char* name, const unsigned char* data, uint32_t size, uint32_t type) {
  // Writes straight to the open key, with no subkey to open or create.
  Check(RegSetValueEx(key_, name, type, data, size));
}

void RegistryKey::SetKeyValue(const char* name, const char* text) {
  if (text == nullptr) text = "";
  SetKeyValue(name, reinterpret_cast<const unsigned char*>(text), static_cast<uint32_t>(strlen(text) + 1), REG_SZ);
}

// A subkey that does not exist is an error too, and is thrown; DeleteValue treats a missing value
// the same way.
void RegistryKey::DeleteKey(const char* subkey) { Check(RegDeleteKey(key_, subkey)); }

void RegistryKey::DeleteValue(const char* name) { Check(RegDeleteValue(key_, name)); }

}  // namespace bastrel
