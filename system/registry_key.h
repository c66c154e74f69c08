// Registry keys: the system's only way to the registry (settings of both
// hosts, the add-in registry, the service's parameters, performance data).
//
// A RegistryKey addresses one open key; reads and writes name a value by an
// optional subkey path below it and a value name. Every failure throws
// SystemError with the registry's Win32 code: a missing key or value is
// code 2, never a default. A read of a value of another kind than asked for
// (a text read as a DWORD, a DWORD read as text) throws code 13.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "platform/registry/registry.h"
#include "system/handle.h"
#include "system/heap_memory.h"

namespace bastrel {

// A shared holder of an open key; the last holder closes it. Null and the
// predefined roots are never closed.
class KeyHandle : public IHandler {
 public:
  KeyHandle() = default;
  explicit KeyHandle(HKEY key) : IHandler(static_cast<void*>(key)) {}
  KeyHandle(const KeyHandle& other) : IHandler(other) {}
  ~KeyHandle() override;
  KeyHandle& operator=(const KeyHandle& other) {
    IHandler::operator=(other);
    return *this;
  }
  int operator=(HKEY key) { return IHandler::operator=(static_cast<void*>(key)); }

  operator HKEY() const { return static_cast<HKEY>(storage_->handle); }
  // Releases the key held and lets a call write a new one into the holder.
  operator HKEY*() { return reinterpret_cast<HKEY*>(static_cast<void**>(*this)); }

 protected:
  void close_handle(void* handle) override;
};

class RegistryKey {
 public:
  // The root on this computer.
  explicit RegistryKey(HKEY root);
  RegistryKey(HKEY root, const char* computer, const char* path);
  // An open key, shared with the holder.
  explicit RegistryKey(const KeyHandle& key);
  RegistryKey(const RegistryKey&) = default;
  RegistryKey& operator=(const RegistryKey&) = default;
  virtual ~RegistryKey();

  // Binds the object to the root on a computer (null or empty: this one;
  // another answers 53) and then to the path below it, which is created
  // when missing.
  void Connect(HKEY root, const char* computer, const char* path);

  KeyHandle OpenKey(const char* subkey, bool create);
  KeyHandle CreateSubkey(const char* name);

  // Reads a REG_DWORD; on failure the variable keeps its value.
  void GetValue(const char* subkey, const char* name, uint32_t& value);
  // Reads the whole value into the buffer, grown (zero-filled) to the
  // value's size; an empty value leaves the buffer as it was. Returns the
  // value's kind. Performance data grows the buffer by doubling from 1024
  // bytes until it fits and waits out a busy source (five retries).
  uint32_t GetValue(const char* subkey, const char* name, HeapMemory& buffer);
  // Reads a text (REG_SZ, REG_EXPAND_SZ, or the first string of a
  // REG_MULTI_SZ) up to its first zero byte.
  void GetValue(const char* subkey, const char* name, std::string& text);
  void GetValue(const char* name, std::string& text) { GetValue(nullptr, name, text); }
  // The value's exact bytes; returns its kind.
  uint32_t GetRawValue(const char* subkey, const char* name, std::string& data);

  // Appends the names of the subkeys of the subkey (null: of this key) in
  // case-insensitive order; a name longer than 999 bytes ends the list.
  void EnumKey(const char* subkey, std::vector<std::string>& names);
  void EnumVal(const char* subkey, std::vector<std::string>& names);

  // A non-null subkey is created when missing.
  void SetValue(const char* subkey, const char* name, uint32_t type, const unsigned char* data, uint32_t size);
  void SetValue(const char* subkey, const char* name, const char* text);
  void SetValue(const char* subkey, const char* name, uint32_t value);
  void SetValue(const char* subkey, const char* name, const unsigned char* data, uint32_t size);
  void SetValue(const char* subkey, const char* name, HeapMemory& buffer);
  void SetValue(const char* name, const char* text) { SetValue(nullptr, name, text); }
  void SetKeyValue(const char* name, const unsigned char* data, uint32_t size, uint32_t type);
  void SetKeyValue(const char* name, const char* text);

  // A key with subkeys of its own is not deleted (code 5).
  void DeleteKey(const char* subkey);
  void DeleteValue(const char* name);

  bool IsPerformanceData() const { return performance_; }

 private:
  // The key itself, or its subkey opened (or created) for one call.
  KeyHandle Target(const char* subkey, bool create, REGSAM access);

  KeyHandle key_;
  bool performance_ = false;
};

}  // namespace bastrel
