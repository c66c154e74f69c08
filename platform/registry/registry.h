// The registry: hierarchical keys holding named, typed values.
//
// Two hives are SQLite files: the user's (HKEY_CURRENT_USER) and the
// machine's (HKEY_LOCAL_MACHINE), shared by the desktop monitor and the
// service. HKEY_CLASSES_ROOT is the merged view of both hives'
// Software\Classes. CORVANE_USER_HIVE and CORVANE_MACHINE_HIVE move the files.
//
// Every call returns a Win32 error number: 0 success, 2 not found, 5 access
// denied, 6 bad handle, 13 value of another kind, 50 not supported, 53
// remote computer, 234 more data, 259 no more items, 1009-1013 hive errors,
// 1018 key deleted. Key and value names compare ASCII case-insensitively and
// keep the case they were created with; enumeration is in case-insensitive
// name order. The empty value name (or null) is the key's default value.
// Path components are separated by backslashes (empty ones are skipped);
// a key name has at most 255 bytes.
//
// Calls may come from any thread; one hive file may be written by several
// processes at once (each call is one transaction).
#pragma once

#include <cstdint>
#include <functional>
#include <string>

struct HKEY__;
using HKEY = HKEY__*;
using REGSAM = uint32_t;

// The predefined roots; never closed.
inline HKEY const HKEY_CLASSES_ROOT = reinterpret_cast<HKEY>(uintptr_t{0x80000000});
inline HKEY const HKEY_CURRENT_USER = reinterpret_cast<HKEY>(uintptr_t{0x80000001});
inline HKEY const HKEY_LOCAL_MACHINE = reinterpret_cast<HKEY>(uintptr_t{0x80000002});
inline HKEY const HKEY_USERS = reinterpret_cast<HKEY>(uintptr_t{0x80000003});
inline HKEY const HKEY_PERFORMANCE_DATA = reinterpret_cast<HKEY>(uintptr_t{0x80000004});
inline HKEY const HKEY_CURRENT_CONFIG = reinterpret_cast<HKEY>(uintptr_t{0x80000005});
inline HKEY const HKEY_DYN_DATA = reinterpret_cast<HKEY>(uintptr_t{0x80000006});

// True for the seven predefined roots.
bool RegIsPredefinedKey(HKEY key);

// Value kinds.
enum : uint32_t {
  REG_NONE = 0,
  REG_SZ = 1,
  REG_EXPAND_SZ = 2,
  REG_BINARY = 3,
  REG_DWORD = 4,
  REG_MULTI_SZ = 7,
  REG_QWORD = 11,
};

// Access rights of an opened key.
enum : uint32_t {
  KEY_QUERY_VALUE = 0x0001,
  KEY_SET_VALUE = 0x0002,
  KEY_CREATE_SUB_KEY = 0x0004,
  KEY_ENUMERATE_SUB_KEYS = 0x0008,
  KEY_NOTIFY = 0x0010,
  KEY_READ = 0x20019,
  KEY_WRITE = 0x20006,
  KEY_ALL_ACCESS = 0xF003F,
};

// The longest key or value name.
constexpr uint32_t REG_MAX_NAME = 255;

// A root key on a computer. A null or empty computer (or this computer's own
// name, "localhost" or ".") is the local one; any other answers 53: there is
// no remote registry. The result is the predefined root itself.
uint32_t RegConnectRegistry(const char* computer, HKEY root, HKEY* result);

// Opens an existing key below `key` (null or empty subkey: a new handle to
// `key` itself).
uint32_t RegOpenKeyEx(HKEY key, const char* subkey, uint32_t options, REGSAM access, HKEY* result);
// Opens the key, creating it and any missing keys on its path. `created`
// (may be null) tells whether the last key was new.
uint32_t RegCreateKeyEx(HKEY key, const char* subkey, REGSAM access, HKEY* result, bool* created);
uint32_t RegCreateKey(HKEY key, const char* subkey, HKEY* result);
uint32_t RegCloseKey(HKEY key);

// Reads a value. Any of type, data and size may be null. With data, *size
// is the buffer's size on entry; a too small buffer answers 234 and the
// needed size. Without data, *size is set to the value's size.
uint32_t RegQueryValueEx(HKEY key, const char* name, uint32_t* type, unsigned char* data, uint32_t* size);
// Writes a value (created or replaced; an existing name keeps its case).
uint32_t RegSetValueEx(HKEY key, const char* name, uint32_t type, const unsigned char* data, uint32_t size);
uint32_t RegDeleteValue(HKEY key, const char* name);
// Deletes a key that has no subkeys (5 when it has some). An empty subkey
// deletes `key` itself; a predefined root is never deleted.
uint32_t RegDeleteKey(HKEY key, const char* subkey);
// Deletes a key with everything below it (an empty subkey: everything below
// `key`, which itself stays).
uint32_t RegDeleteTree(HKEY key, const char* subkey);

// The name of the index-th subkey (0-based). `size` is the buffer's size
// with room for the terminating zero; a longer name answers 234.
uint32_t RegEnumKey(HKEY key, uint32_t index, char* name, uint32_t size);
// The name of the index-th value; *nameSize holds the buffer's size on entry
// and the name's length (without its zero) on return. Type, data and
// dataSize are optional, as for RegQueryValueEx.
uint32_t RegEnumValue(HKEY key, uint32_t index, char* name, uint32_t* nameSize, uint32_t* type, unsigned char* data,
                      uint32_t* dataSize);

// Counts and longest lengths (names without their zero); any may be null.
uint32_t RegQueryInfoKey(HKEY key, uint32_t* subkeys, uint32_t* maxSubkeyLength, uint32_t* values,
                         uint32_t* maxValueNameLength, uint32_t* maxValueLength);

// Makes every change to the key's hive durable in the hive file itself.
uint32_t RegFlushKey(HKEY key);

// Runs `changes` as one transaction: what the calling thread changes in the
// hives until it returns is kept only when it returns 0. Any other result,
// an exception or the end of the process leaves the hives as they were. A
// hive it has reached stays locked for other threads and processes (they
// wait, as for any writer) until it ends; the two hive files then commit
// one after the other. One such transaction runs at a time in a process;
// inside another one it is part of that one. Returns what `changes`
// returned, else the commit's error.
uint32_t RegRunTransaction(const std::function<uint32_t()>& changes);

// The file that holds the hive of HKEY_CURRENT_USER or HKEY_LOCAL_MACHINE
// (empty for another key), so that what keeps a change to the hive company
// (a journal of files changed with it) can live beside it.
std::string RegHiveFile(HKEY root);

// Performance data is not stored in the hives: a provider answers queries of
// HKEY_PERFORMANCE_DATA (the value name is the request, such as "Global").
// It follows RegQueryValueEx's rules for size and 234 and may answer 170
// when busy. Without a provider every such query answers 50.
using RegPerformanceDataProvider = uint32_t (*)(const char* name, uint32_t* type, unsigned char* data, uint32_t* size);
void RegSetPerformanceDataProvider(RegPerformanceDataProvider provider);
