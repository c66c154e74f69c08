/*
 * Answers registry-style calls from SQLite hive files. A call turns its HKEY into a Target, which
 * says whether it addresses a key of one hive, the merged classes view, the performance data or a
 * root with no storage, and then works on the hive directly or through the merge helpers. Open
 * handles are heap objects listed in one mutex-guarded set; a handle counts as valid only while it
 * is in that set, from its opening until RegCloseKey. Predefined roots are plain numbers that need
 * no opening, and their hive files are looked up when a call needs them. Several changes can be
 * grouped with RegRunTransaction, which runs one group at a time in this process.
 */
#include "registry.h"

#include <grp.h>
#include <pwd.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <cstdlib>
#include <cstring>
#include <mutex>
#include <unordered_set>

#include "hive.h"
#include "system/local_computer.h"

using regstore::Hive;
using regstore::kRootId;
using regstore::Value;

namespace {

// The numbers are the Win32 error codes of the same meaning. Results from Hive are compared with
// them and passed on unchanged, so both sides must use the same values.
enum : uint32_t {
  kOk = 0,
  kNotFound = 2,
  kAccessDenied = 5,
  kInvalidHandle = 6,
  kNotSupported = 50,
  kBadNetPath = 53,
  kInvalidParameter = 87,
  kMoreData = 234,
  kNoMoreItems = 259,
};

// Counted in bytes without the terminator: a name of 16383 bytes passes, one of 16384 is refused.
constexpr size_t kMaxValueName = 16383;

// ---- Names ----

unsigned char Fold(unsigned char c) { return (c >= 'A' && c <= 'Z') ? static_cast<unsigned char>(c + 32) : c; }

// The order of SQLite's NOCASE collation, which the hive files sort by.
int CompareNames(std::string_view a, std::string_view b) {
  // Only ASCII letters fold; other bytes compare by their unsigned value. MergeNames and
  // MergedValues search lists that the hives sorted, so an order that differs from NOCASE would
  // make them miss duplicates.
  size_t n = std::min(a.size(), b.size());
  for (size_t i = 0; i < n; ++i) {
    int d = Fold(static_cast<unsigned char>(a[i])) - Fold(static_cast<unsigned char>(b[i]));
    if (d != 0) return d;
  }
  // When one name begins with the whole of the other, the shorter sorts first: "Run" comes before
  // "RunOnce".
  return a.size() < b.size() ? -1 : (a.size() > b.size() ? 1 : 0);
}

// Empty components (doubled or outer backslashes) are skipped.
uint32_t SplitPath(const char* path, std::vector<std::string>& parts) {
  // A null path and an empty one both give no parts, which callers take to mean the key itself.
  parts.clear();
  if (path == nullptr) return kOk;
  std::string_view rest(path);
  while (!rest.empty()) {
    size_t slash = rest.find('\\');
    std::string_view part = rest.substr(0, slash);
    // The limit holds for each component, not for the whole path. After this error `parts` may
    // already hold earlier components, so callers must not use it.
    if (part.size() > REG_MAX_NAME) return kInvalidParameter;
    if (!part.empty()) parts.emplace_back(part);
    if (slash == std::string_view::npos) break;
    // For \A\\B the loop sees "", "A", "" and "B" and keeps A and B. A trailing backslash leaves
    // `rest` empty, which ends the loop.
    rest.remove_prefix(slash + 1);
  }
  return kOk;
}

// A null name and "" both select the value whose name is empty. `out` points into the caller's
// string and is valid only as long as that is.
uint32_t CheckValueName(const char* name, std::string_view& out) {
  out = name != nullptr ? std::string_view(name) : std::string_view();
  return out.size() > kMaxValueName ? kInvalidParameter : kOk;
}

// ---- The hive files ----

struct HiveSpec {
  std::string path;
  mode_t mode = 0600;
  gid_t group = static_cast<gid_t>(-1);
};

std::string HomeDirectory() {
  const char* home = getenv("HOME");
  if (home != nullptr && *home != '\0') return home;
  struct passwd pw, *found = nullptr;
  char buffer[4096];
  // pw_dir points into `buffer`; the conversion to the returned std::string copies it before the
  // buffer goes out of scope.
  if (getpwuid_r(getuid(), &pw, buffer, sizeof buffer, &found) == 0 && found != nullptr) return pw.pw_dir;
  return "/";
}

// The environment is read again at each call, so a changed variable affects the next use of the
// root, while handles already open keep the hive they hold.
HiveSpec UserHive() {
  HiveSpec spec;
  const char* moved = getenv("CORVANE_USER_HIVE");
  if (moved != nullptr && *moved != '\0') {
    spec.path = moved;
  } else {
    const char* config = getenv("XDG_CONFIG_HOME");
    // A relative XDG_CONFIG_HOME is ignored, so the file's place does not depend on the working
    // directory. With HOME=/home/u and no XDG_CONFIG_HOME, the path becomes
    // /home/u/.config/corvane/registry.db.
    std::string base = (config != nullptr && config[0] == '/') ? std::string(config) : HomeDirectory() + "/.config";
    spec.path = base + "/corvane/registry.db";
  }
  spec.mode = 0600;
  return spec;
}

// Shared by the desktop monitor and the service (root): the group "corvane",
// when the system has one, may write it.
HiveSpec MachineHive() {
  HiveSpec spec;
  const char* moved = getenv("CORVANE_MACHINE_HIVE");
  spec.path = (moved != nullptr && *moved != '\0') ? moved : "/var/lib/corvane/registry.db";
  spec.mode = 0660;
  struct group gr, *found = nullptr;
  char buffer[4096];
  // If the group does not exist or the lookup fails, spec.group keeps its -1 and the hive gets no
  // special group.
  if (getgrnam_r("corvane", &gr, buffer, sizeof buffer, &found) == 0 && found != nullptr) spec.group = gr.gr_gid;
  return spec;
}

uint32_t GetHive(const HiveSpec& spec, bool create, std::shared_ptr<Hive>& hive) {
  return Hive::Get(spec.path, create, spec.mode, spec.group, hive);
}

// ---- Handles ----

struct KeyObject {
  // The rights the opener asked for; later calls through the handle test its bits. The fields are
  // filled before NewHandle publishes the object and do not change afterwards.
  REGSAM access = KEY_ALL_ACCESS;
  std::shared_ptr<Hive> hive;  // a key of one hive
  int64_t id = 0;
  bool merged = false;            // a key of HKEY_CLASSES_ROOT,
  // A path is kept rather than key ids because the key may exist in either hive or both. Each call
  // looks both sides up again, so a side that appears or vanishes after the opening is noticed.
  std::vector<std::string> path;  // named by its path below Software\Classes
};

// Held only while the set is searched or changed and a handle's fields are copied, not during work
// on a hive.
std::mutex g_handlesMutex;
std::unordered_set<KeyObject*>& Handles() {
  // Allocated once and not freed, so calls made while static objects are being destroyed still
  // find a live set.
  static auto* handles = new std::unordered_set<KeyObject*>;
  return *handles;
}

// Atomic, because the provider may be replaced while another thread queries; null means that there
// is none.
std::atomic<RegPerformanceDataProvider> g_performanceProvider{nullptr};

// Takes over ownership of the object; RegCloseKey deletes it.
HKEY NewHandle(KeyObject* object) {
  std::lock_guard<std::mutex> lock(g_handlesMutex);
  Handles().insert(object);
  return reinterpret_cast<HKEY>(object);
}

// What one call addresses.
struct Target {
  enum Kind { kStored, kMerged, kPerformance, kUnstored } kind = kStored;
  REGSAM access = KEY_ALL_ACCESS;
  // kStored: a key of a hive, or the root of a hive file that may not exist yet.
  std::shared_ptr<Hive> hive;
  // For a predefined root the id stays kRootId and `hive` stays null until HiveOf fetches it from
  // `spec`. For an opened key Resolve fills in both.
  int64_t id = kRootId;
  bool isRoot = false;
  HiveSpec spec;
  // kMerged
  std::vector<std::string> path;
};

// Does no file work, so success does not mean that the key or its hive file exists. Predefined
// roots keep the default KEY_ALL_ACCESS; an opened handle brings its own rights.
uint32_t Resolve(HKEY key, Target& t) {
  if (key == HKEY_CURRENT_USER || key == HKEY_LOCAL_MACHINE) {
    t.kind = Target::kStored;
    t.isRoot = true;
    t.spec = key == HKEY_CURRENT_USER ? UserHive() : MachineHive();
    return kOk;
  }
  if (key == HKEY_CLASSES_ROOT) {
    t.kind = Target::kMerged;
    return kOk;
  }
  if (key == HKEY_PERFORMANCE_DATA) {
    t.kind = Target::kPerformance;
    return kOk;
  }
  // Must come after the roots handled above: what is left of the predefined range is a valid key
  // without storage, which Unstored later answers with kNotSupported.
  if (RegIsPredefinedKey(key)) {
    t.kind = Target::kUnstored;
    return kOk;
  }
  // The lock lasts until the fields are copied, so a RegCloseKey in another thread cannot free the
  // object in between. The copied shared_ptr then keeps the hive alive even if the handle is
  // closed during the call.
  std::lock_guard<std::mutex> lock(g_handlesMutex);
  auto* object = reinterpret_cast<KeyObject*>(key);
  // The set is searched by pointer value before anything is read through it, so a closed or
  // made-up handle gives kInvalidHandle instead of a bad memory access.
  if (key == nullptr || Handles().count(object) == 0) return kInvalidHandle;
  t.access = object->access;
  if (object->merged) {
    t.kind = Target::kMerged;
    t.path = object->path;
  } else {
    t.kind = Target::kStored;
    t.hive = object->hive;
    t.id = object->id;
  }
  return kOk;
}

// The hive of a stored target; null (with success) when a root's file does
// not exist and nothing is to be written.
uint32_t HiveOf(Target& t, bool create) {
  // An opened key already carries its hive. A root that has fetched its hive is looked up again
  // only when `create` is set.
  if (!t.isRoot || (t.hive && !create)) return kOk;
  return GetHive(t.spec, create, t.hive);
}

// ---- The merged view of HKEY_CLASSES_ROOT ----
//
// Reads see the user's Software\Classes over the machine's. A value is
// written to the user's key when that key exists, else to the machine's; new
// keys are made in the machine hive.

struct Side {
  // `id` means something only when `exists` is true. `hive` can be set without it, when the file
  // is there but the key is not.
  std::shared_ptr<Hive> hive;
  int64_t id = 0;
  bool exists = false;
};

// {".txt"} becomes {"Software", "Classes", ".txt"}; an empty path names Software\Classes itself.
std::vector<std::string> ClassesPath(const std::vector<std::string>& path) {
  std::vector<std::string> full{"Software", "Classes"};
  full.insert(full.end(), path.begin(), path.end());
  return full;
}

// A missing file or key is success with `exists` false, so callers must test `exists` and not just
// the result. Errors are left for hives that could not be opened or searched.
uint32_t FindSide(const HiveSpec& spec, const std::vector<std::string>& path, Side& side) {
  side = Side();
  uint32_t err = GetHive(spec, false, side.hive);
  if (err != kOk || !side.hive) return err;
  err = side.hive->Find(kRootId, ClassesPath(path), side.id);
  if (err == kNotFound) return kOk;
  if (err == kOk) side.exists = true;
  return err;
}

// Both sides of a merged key; an unreadable side counts as missing while the
// other one is there.
uint32_t FindSides(const std::vector<std::string>& path, Side& user, Side& machine) {
  uint32_t userErr = FindSide(UserHive(), path, user);
  uint32_t machineErr = FindSide(MachineHive(), path, machine);
  if (user.exists || machine.exists) return kOk;
  // kNotFound is returned only when both lookups worked and neither found the key. RegCreateKeyEx
  // relies on this: it creates a key on kNotFound, not when a hive could not be read.
  if (userErr != kOk) return userErr;
  if (machineErr != kOk) return machineErr;
  return kNotFound;
}

// `into` must already be in CompareNames order, and stays so. Merging {"B", "C"} into {"A", "c"}
// puts "B" before "c" and drops "C", giving {"A", "B", "c"}: the spelling that came first wins.
void MergeNames(std::vector<std::string>& into, const std::vector<std::string>& more) {
  for (const std::string& name : more) {
    auto at = std::lower_bound(into.begin(), into.end(), name,
                               [](const std::string& a, const std::string& b) { return CompareNames(a, b) < 0; });
    if (at == into.end() || CompareNames(*at, name) != 0) into.insert(at, name);
  }
}

uint32_t MergedSubkeys(const std::vector<std::string>& path, std::vector<std::string>& names) {
  Side user, machine;
  uint32_t err = FindSides(path, user, machine);
  if (err != kOk) return err;
  names.clear();
  std::vector<std::string> part;
  // The user's names go in first, so their spelling is the one shown when both hives have the
  // subkey.
  if (user.exists && user.hive->SubkeyNames(user.id, part) == kOk) MergeNames(names, part);
  if (machine.exists && machine.hive->SubkeyNames(machine.id, part) == kOk) MergeNames(names, part);
  return kOk;
}

uint32_t MergedValues(const std::vector<std::string>& path, std::vector<Value>& values) {
  Side user, machine;
  uint32_t err = FindSides(path, user, machine);
  if (err != kOk) return err;
  values.clear();
  std::vector<Value> part;
  // The hive returns its values in name order, which the binary search below needs. A machine
  // value is added only if the user has none of that name, so the user's type and data hide the
  // machine's.
  if (user.exists && user.hive->Values(user.id, part) == kOk) values = part;
  if (machine.exists && machine.hive->Values(machine.id, part) == kOk) {
    for (Value& v : part) {
      auto at = std::lower_bound(values.begin(), values.end(), v,
                                 [](const Value& a, const Value& b) { return CompareNames(a.name, b.name) < 0; });
      if (at == values.end() || CompareNames(at->name, v.name) != 0) values.insert(at, std::move(v));
    }
  }
  return kOk;
}

// ---- Shared steps ----

uint32_t ReadValue(Target& t, std::string_view name, Value& value) {
  if (t.kind == Target::kMerged) {
    Side user, machine;
    uint32_t err = FindSides(t.path, user, machine);
    if (err != kOk) return err;
    if (user.exists) {
      err = user.hive->Query(user.id, name, value);
      // Only a value missing on the user's side falls through to the machine's; any other error is
      // returned, so a failed read is not covered up by the machine's data.
      if (err != kNotFound || !machine.exists) return err;
    }
    return machine.hive->Query(machine.id, name, value);
  }
  uint32_t err = HiveOf(t, false);
  if (err != kOk) return err;
  if (!t.hive) return kNotFound;
  return t.hive->Query(t.id, name, value);
}

uint32_t ListSubkeys(Target& t, std::vector<std::string>& names) {
  if (t.kind == Target::kMerged) return MergedSubkeys(t.path, names);
  names.clear();
  uint32_t err = HiveOf(t, false);
  // A root whose file does not exist lists as empty with success, whereas ReadValue reports
  // kNotFound for it.
  if (err != kOk || !t.hive) return err;
  return t.hive->SubkeyNames(t.id, names);
}

uint32_t ListValues(Target& t, std::vector<Value>& values) {
  if (t.kind == Target::kMerged) return MergedValues(t.path, values);
  values.clear();
  uint32_t err = HiveOf(t, false);
  if (err != kOk || !t.hive) return err;
  return t.hive->Values(t.id, values);
}

uint32_t Unstored(const Target& t) {
  return (t.kind == Target::kPerformance || t.kind == Target::kUnstored) ? kNotSupported : kOk;
}

// On entry *size is the buffer's capacity, on return the full length of the data. With 10 bytes of
// data and a buffer of 4, *size becomes 10, the result is kMoreData and the buffer is untouched. A
// null buffer just asks for the length.
uint32_t CopyData(const std::string& data, unsigned char* buffer, uint32_t* size) {
  if (size == nullptr) return buffer != nullptr ? kInvalidParameter : kOk;
  // The capacity has to be saved first, since *size is overwritten before the comparison.
  uint32_t available = *size;
  *size = static_cast<uint32_t>(data.size());
  if (buffer == nullptr) return kOk;
  if (available < data.size()) return kMoreData;
  if (!data.empty()) memcpy(buffer, data.data(), data.size());
  return kOk;
}

}  // namespace

// Tests the number alone and never follows it as a pointer, so it can be asked about any HKEY.
bool RegIsPredefinedKey(HKEY key) {
  auto v = reinterpret_cast<uintptr_t>(key);
  return v >= 0x80000000u && v <= 0x80000006u;
}

void RegSetPerformanceDataProvider(RegPerformanceDataProvider provider) { g_performanceProvider.store(provider); }

uint32_t RegConnectRegistry(const char* computer, HKEY root, HKEY* result) {
  if (result == nullptr) return kInvalidParameter;
  // A null computer name means this machine; a name that is not local gives kBadNetPath.
  if (computer != nullptr && !bastrel::IsLocalComputer(computer)) return kBadNetPath;
  if (!RegIsPredefinedKey(root)) return kInvalidHandle;
  if (root == HKEY_USERS || root == HKEY_CURRENT_CONFIG || root == HKEY_DYN_DATA) return kNotSupported;
  *result = root;
  return kOk;
}

uint32_t RegOpenKeyEx(HKEY key, const char* subkey, uint32_t /*options*/, REGSAM access, HKEY* result) {
  if (result == nullptr) return kInvalidParameter;
  std::vector<std::string> parts;
  uint32_t err = SplitPath(subkey, parts);
  if (err != kOk) return err;
  Target t;
  err = Resolve(key, t);
  if (err != kOk) return err;
  if ((err = Unstored(t)) != kOk) return err;
  // A predefined root without a subkey is its own handle: no object is made, and the requested
  // access is not recorded.
  if (parts.empty() && RegIsPredefinedKey(key)) {
    *result = key;
    return kOk;
  }
  auto object = std::make_unique<KeyObject>();
  object->access = access;
  if (t.kind == Target::kMerged) {
    object->merged = true;
    object->path = t.path;
    object->path.insert(object->path.end(), parts.begin(), parts.end());
    Side user, machine;
    // One side is enough to open a merged key. The sides found here are dropped; only the path
    // goes into the handle.
    err = FindSides(object->path, user, machine);
    if (err != kOk) return err;
  } else {
    err = HiveOf(t, false);
    if (err != kOk) return err;
    if (!t.hive) return kNotFound;
    object->hive = t.hive;
    // Without parts Find returns the starting id, so this opens a second, independent handle to
    // the same key with its own access.
    err = t.hive->Find(t.id, parts, object->id);
    if (err != kOk) return err;
  }
  *result = NewHandle(object.release());
  return kOk;
}

uint32_t RegCreateKeyEx(HKEY key, const char* subkey, REGSAM access, HKEY* result, bool* created) {
  if (result == nullptr) return kInvalidParameter;
  if (created != nullptr) *created = false;
  std::vector<std::string> parts;
  uint32_t err = SplitPath(subkey, parts);
  if (err != kOk) return err;
  Target t;
  err = Resolve(key, t);
  if (err != kOk) return err;
  if ((err = Unstored(t)) != kOk) return err;
  if (parts.empty() && RegIsPredefinedKey(key)) {
    *result = key;
    return kOk;
  }
  auto object = std::make_unique<KeyObject>();
  object->access = access;
  bool isNew = false;
  if (t.kind == Target::kMerged) {
    object->merged = true;
    object->path = t.path;
    object->path.insert(object->path.end(), parts.begin(), parts.end());
    Side user, machine;
    err = FindSides(object->path, user, machine);
    // A key present on either side is simply opened and `created` stays false. Only when both lack
    // it is it made, in the machine hive.
    if (err == kNotFound) {
      if (!parts.empty() && (t.access & KEY_CREATE_SUB_KEY) == 0) return kAccessDenied;
      std::shared_ptr<Hive> hive;
      int64_t id = 0;
      err = GetHive(MachineHive(), true, hive);
      // `id` is not kept, because a merged handle finds its key by path.
      if (err == kOk) err = hive->Create(kRootId, ClassesPath(object->path), id, isNew);
    }
    if (err != kOk) return err;
  } else {
    if (!parts.empty() && (t.access & KEY_CREATE_SUB_KEY) == 0) return kAccessDenied;
    // Unlike opening, this creates the hive file if needed, so t.hive is set once it succeeds.
    err = HiveOf(t, true);
    if (err != kOk) return err;
    object->hive = t.hive;
    err = t.hive->Create(t.id, parts, object->id, isNew);
    if (err != kOk) return err;
  }
  if (created != nullptr) *created = isNew;
  *result = NewHandle(object.release());
  return kOk;
}

uint32_t RegCreateKey(HKEY key, const char* subkey, HKEY* result) {
  return RegCreateKeyEx(key, subkey, KEY_ALL_ACCESS, result, nullptr);
}

uint32_t RegCloseKey(HKEY key) {
  if (RegIsPredefinedKey(key)) return kOk;
  KeyObject* object = reinterpret_cast<KeyObject*>(key);
  {
    std::lock_guard<std::mutex> lock(g_handlesMutex);
    // Removal from the set decides who frees the object: if two threads close the same handle, one
    // erases it and goes on to delete it, the other gets kInvalidHandle.
    if (key == nullptr || Handles().erase(object) == 0) return kInvalidHandle;
  }
  // Deleted after the lock is released, since this may drop the last reference to a hive and run
  // its destructor.
  delete object;
  return kOk;
}

uint32_t RegQueryValueEx(HKEY key, const char* name, uint32_t* type, unsigned char* data, uint32_t* size) {
  if (data != nullptr && size == nullptr) return kInvalidParameter;
  std::string_view valueName;
  uint32_t err = CheckValueName(name, valueName);
  if (err != kOk) return err;
  Target t;
  err = Resolve(key, t);
  if (err != kOk) return err;
  if (t.kind == Target::kPerformance) {
    // Loaded once, so the pointer tested for null is the one called even if the provider is
    // replaced meanwhile.
    RegPerformanceDataProvider provider = g_performanceProvider.load();
    if (provider == nullptr) return kNotSupported;
    uint32_t unused = 0;
    // `unused` stands in for a null size, so the provider always receives a valid pointer.
    return provider(name != nullptr ? name : "", type, data, size != nullptr ? size : &unused);
  }
  if ((err = Unstored(t)) != kOk) return err;
  if ((t.access & KEY_QUERY_VALUE) == 0) return kAccessDenied;
  Value value;
  err = ReadValue(t, valueName, value);
  if (err != kOk) return err;
  // Set before the copy, so the caller learns the type even when CopyData answers kMoreData.
  if (type != nullptr) *type = value.type;
  return CopyData(value.data, data, size);
}

uint32_t RegSetValueEx(HKEY key, const char* name, uint32_t type, const unsigned char* data, uint32_t size) {
  if (data == nullptr && size != 0) return kInvalidParameter;
  std::string_view valueName;
  uint32_t err = CheckValueName(name, valueName);
  if (err != kOk) return err;
  Target t;
  err = Resolve(key, t);
  if (err != kOk) return err;
  if ((err = Unstored(t)) != kOk) return err;
  if ((t.access & KEY_SET_VALUE) == 0) return kAccessDenied;
  if (t.kind == Target::kMerged) {
    Side user;
    FindSide(UserHive(), t.path, user);
    if (user.exists) return user.hive->Set(user.id, valueName, type, data, size);
    std::shared_ptr<Hive> hive;
    int64_t id = 0;
    bool isNew = false;
    err = GetHive(MachineHive(), true, hive);
    // Create also finds a key that already exists, so this one path serves both a key present only
    // in the machine hive and one missing from both.
    if (err == kOk) err = hive->Create(kRootId, ClassesPath(t.path), id, isNew);
    return err != kOk ? err : hive->Set(id, valueName, type, data, size);
  }
  err = HiveOf(t, true);
  if (err != kOk) return err;
  return t.hive->Set(t.id, valueName, type, data, size);
}

uint32_t RegDeleteValue(HKEY key, const char* name) {
  std::string_view valueName;
  uint32_t err = CheckValueName(name, valueName);
  if (err != kOk) return err;
  Target t;
  err = Resolve(key, t);
  if (err != kOk) return err;
  if ((err = Unstored(t)) != kOk) return err;
  if ((t.access & KEY_SET_VALUE) == 0) return kAccessDenied;
  if (t.kind == Target::kMerged) {
    Side user, machine;
    err = FindSides(t.path, user, machine);
    if (err != kOk) return err;
    if (user.exists) {
      err = user.hive->DeleteValue(user.id, valueName);
      // If the user's key had the value, the machine's is left alone, and a machine value of the
      // same name becomes visible afterwards.
      if (err != kNotFound || !machine.exists) return err;
    }
    return machine.hive->DeleteValue(machine.id, valueName);
  }
  err = HiveOf(t, false);
  if (err != kOk) return err;
  if (!t.hive) return kNotFound;
  return t.hive->DeleteValue(t.id, valueName);
}

namespace {

uint32_t DeleteKeyOrTree(HKEY key, const char* subkey, bool tree) {
  std::vector<std::string> parts;
  uint32_t err = SplitPath(subkey, parts);
  if (err != kOk) return err;
  Target t;
  err = Resolve(key, t);
  if (err != kOk) return err;
  if ((err = Unstored(t)) != kOk) return err;
  // RegDeleteTree without a subkey empties the key but keeps it; with a subkey, that key goes too.
  bool keepKey = tree && parts.empty();
  if (!tree && parts.empty() && RegIsPredefinedKey(key)) return kAccessDenied;
  if (t.kind == Target::kMerged) {
    std::vector<std::string> path = t.path;
    path.insert(path.end(), parts.begin(), parts.end());
    if (path.empty() && !keepKey) return kAccessDenied;
    if (!tree) {
      std::vector<std::string> children;
      // Children are checked on both sides before either is touched. Otherwise a key with subkeys
      // only in the machine hive would lose its user half before the machine half was refused.
      err = MergedSubkeys(path, children);
      if (err != kOk) return err;
      if (!children.empty()) return kAccessDenied;
    }
    Side user, machine;
    err = FindSides(path, user, machine);
    if (err != kOk) return err;
    // The user's side goes first, and the first error ends the loop.
    for (Side* side : {&user, &machine}) {
      if (!side->exists) continue;
      err = tree ? side->hive->DeleteTree(side->id, keepKey) : side->hive->DeleteKey(side->id);
      if (err != kOk) return err;
    }
    return kOk;
  }
  err = HiveOf(t, false);
  if (err != kOk) return err;
  // Only a root can lack its hive here. Without a subkey this must be a tree deletion, as plain
  // deletion of a root was refused above, and there is nothing to empty.
  if (!t.hive) return parts.empty() ? kOk : kNotFound;
  int64_t id = 0;
  err = t.hive->Find(t.id, parts, id);
  if (err != kOk) return err;
  return tree ? t.hive->DeleteTree(id, keepKey) : t.hive->DeleteKey(id);
}

}  // namespace

uint32_t RegDeleteKey(HKEY key, const char* subkey) {
  // Null is refused, but "" is accepted and deletes the key that the handle itself stands for.
  if (subkey == nullptr) return kInvalidParameter;
  return DeleteKeyOrTree(key, subkey, false);
}

uint32_t RegDeleteTree(HKEY key, const char* subkey) { return DeleteKeyOrTree(key, subkey, true); }

// `index` counts in name order over the key's present contents. Deleting a subkey moves the later
// ones down, so a loop that deletes as it goes should keep asking for index 0.
uint32_t RegEnumKey(HKEY key, uint32_t index, char* name, uint32_t size) {
  if (name == nullptr) return kInvalidParameter;
  Target t;
  uint32_t err = Resolve(key, t);
  if (err != kOk) return err;
  if ((err = Unstored(t)) != kOk) return err;
  if ((t.access & KEY_ENUMERATE_SUB_KEYS) == 0) return kAccessDenied;
  std::string found;
  if (t.kind == Target::kMerged) {
    std::vector<std::string> names;
    err = MergedSubkeys(t.path, names);
    if (err != kOk) return err;
    if (index >= names.size()) return kNoMoreItems;
    found = names[index];
  } else {
    err = HiveOf(t, false);
    if (err != kOk) return err;
    if (!t.hive) return kNoMoreItems;
    err = t.hive->SubkeyAt(t.id, index, found);
    if (err != kOk) return err;
  }
  // `size` includes the terminator: "Run" needs 4. On kMoreData nothing is written to `name`.
  if (found.size() + 1 > size) return kMoreData;
  memcpy(name, found.c_str(), found.size() + 1);
  return kOk;
}

uint32_t RegEnumValue(HKEY key, uint32_t index, char* name, uint32_t* nameSize, uint32_t* type, unsigned char* data,
                      uint32_t* dataSize) {
  if (name == nullptr || nameSize == nullptr || (data != nullptr && dataSize == nullptr)) return kInvalidParameter;
  Target t;
  uint32_t err = Resolve(key, t);
  if (err != kOk) return err;
  if ((err = Unstored(t)) != kOk) return err;
  if ((t.access & KEY_QUERY_VALUE) == 0) return kAccessDenied;
  Value value;
  if (t.kind == Target::kMerged) {
    std::vector<Value> values;
    err = MergedValues(t.path, values);
    if (err != kOk) return err;
    if (index >= values.size()) return kNoMoreItems;
    value = values[index];
  } else {
    err = HiveOf(t, false);
    if (err != kOk) return err;
    if (!t.hive) return kNoMoreItems;
    err = t.hive->ValueAt(t.id, index, value);
    if (err != kOk) return err;
  }
  // *nameSize counts the terminator on entry but not on return: "Path" needs 5 and reports 4. When
  // the name does not fit, *nameSize is left unchanged.
  if (value.name.size() + 1 > *nameSize) return kMoreData;
  memcpy(name, value.name.c_str(), value.name.size() + 1);
  *nameSize = static_cast<uint32_t>(value.name.size());
  if (type != nullptr) *type = value.type;
  // Name and type are already written by now, so kMoreData from here concerns the data only;
  // *dataSize then holds the length needed.
  return CopyData(value.data, data, dataSize);
}

uint32_t RegQueryInfoKey(HKEY key, uint32_t* subkeys, uint32_t* maxSubkeyLength, uint32_t* values,
                         uint32_t* maxValueNameLength, uint32_t* maxValueLength) {
  Target t;
  uint32_t err = Resolve(key, t);
  if (err != kOk) return err;
  if ((err = Unstored(t)) != kOk) return err;
  std::vector<std::string> names;
  std::vector<Value> list;
  err = ListSubkeys(t, names);
  if (err == kOk) err = ListValues(t, list);
  if (err != kOk) return err;
  // The lengths are in bytes without terminators, so a name buffer for the enumeration calls needs
  // one more. Values named "Ab" and "Path" give 4; an empty key gives 0 throughout.
  uint32_t longestKey = 0, longestName = 0, longestData = 0;
  for (const auto& n : names) longestKey = std::max<uint32_t>(longestKey, static_cast<uint32_t>(n.size()));
  for (const auto& v : list) {
    longestName = std::max<uint32_t>(longestName, static_cast<uint32_t>(v.name.size()));
    longestData = std::max<uint32_t>(longestData, static_cast<uint32_t>(v.data.size()));
  }
  if (subkeys != nullptr) *subkeys = static_cast<uint32_t>(names.size());
  if (maxSubkeyLength != nullptr) *maxSubkeyLength = longestKey;
  if (values != nullptr) *values = static_cast<uint32_t>(list.size());
  if (maxValueNameLength != nullptr) *maxValueNameLength = longestName;
  if (maxValueLength != nullptr) *maxValueLength = longestData;
  return kOk;
}

uint32_t RegRunTransaction(const std::function<uint32_t()>& changes) {
  // A nested call joins the outer transaction, and its error undoes the whole only if the outer
  // function returns an error too. This test must precede the lock, because a thread may not lock
  // `serial` twice.
  if (Hive::InTransaction()) return changes();
  // Two threads each holding one hive and waiting for the other's would
  // never end.
  static std::mutex serial;
  std::lock_guard<std::mutex> lock(serial);
  // The transaction belongs to the calling thread, so changes that `changes` hands to other
  // threads are not part of it.
  Hive::BeginTransaction();
  uint32_t err = kOk;
  try {
    err = changes();
  } catch (...) {
    // Without this rollback an exception would leave the thread inside its transaction, still
    // holding the hives it reached.
    Hive::EndTransaction(false);
    throw;
  }
  uint32_t ended = Hive::EndTransaction(err == kOk);
  // An error from `changes` wins over one from the rollback; the result of EndTransaction counts
  // only when a commit was tried.
  return err != kOk ? err : ended;
}

// Only works out the path; the file need not exist. Other roots, the merged one included, have no
// single file and give an empty string.
std::string RegHiveFile(HKEY root) {
  if (root == HKEY_CURRENT_USER) return UserHive().path;
  if (root == HKEY_LOCAL_MACHINE) return MachineHive().path;
  return std::string();
}

uint32_t RegFlushKey(HKEY key) {
  Target t;
  uint32_t err = Resolve(key, t);
  if (err != kOk) return err;
  if ((err = Unstored(t)) != kOk) return err;
  if (t.kind == Target::kMerged) {
    // A merged key may live in both files, so both are checkpointed; with `create` false, a
    // missing one is skipped rather than made.
    for (const HiveSpec& spec : {UserHive(), MachineHive()}) {
      std::shared_ptr<Hive> hive;
      if (GetHive(spec, false, hive) == kOk && hive) {
        err = hive->Checkpoint();
        if (err != kOk) return err;
      }
    }
    return kOk;
  }
  err = HiveOf(t, false);
  if (err != kOk || !t.hive) return err;
  return t.hive->Checkpoint();
}
