/*
 * Finds a loaded module from an address inside it and reads the version record and resource table
 * that the module exports as symbols. Both constructors take the same path: FindModule walks the
 * loaded objects to get the module's path and address ranges, then OwnSymbol looks up the symbol
 * and accepts it only inside those ranges. Resource keeps pointers into the module's own table,
 * whereas VersionResource copies the record into one block that its query methods search later.
 * Failures set the last-error code and then throw SystemError.
 */
#include "version_resource.h"

#include <dlfcn.h>
#include <link.h>

#include <cstring>
#include <vector>

#include "last_error.h"
#include "system_error.h"
#include "text.h"
#include "version_record.h"

namespace bastrel {

namespace {

// Only the address matters. Being a namespace-scope const, it has internal linkage, so the address
// lies in the module this code is linked into.
const char kBastrelMarker = 0;

struct Module {
  std::string path;  // empty for the running program
  bool main = false;
  std::vector<std::pair<uintptr_t, uintptr_t>> segments;

  bool Holds(const void* address) const {
    auto a = reinterpret_cast<uintptr_t>(address);
    for (auto& [lo, hi] : segments)
      if (a >= lo && a < hi) return true;
    return false;
  }
};

// State carried through dl_iterate_phdr's untyped data pointer, since the callback is a plain
// function.
struct Search {
  const void* address;
  Module found;
  bool ok = false;
  bool first = true;
};

// The main program is recognised by order: dl_iterate_phdr reports it first. Returning 1 ends the
// walk, 0 moves on to the next object.
int VisitObject(struct dl_phdr_info* info, size_t, void* data) {
  auto* search = static_cast<Search*>(data);
  Module module;
  module.main = search->first;
  search->first = false;
  module.path = info->dlpi_name ? info->dlpi_name : "";
  for (int i = 0; i < info->dlpi_phnum; ++i) {
    const auto& ph = info->dlpi_phdr[i];
    if (ph.p_type != PT_LOAD) continue;
    uintptr_t lo = info->dlpi_addr + ph.p_vaddr;
    // The range is half-open and uses the size in memory, not in the file, so zero-initialised
    // data counts as inside the module.
    module.segments.emplace_back(lo, lo + ph.p_memsz);
  }
  if (search->address == nullptr ? module.main : module.Holds(search->address)) {
    search->found = std::move(module);
    search->ok = true;
    return 1;
  }
  return 0;
}

// The module that holds the address (null: the running program).
Module FindModule(const void* address) {
  Search search{address, {}};
  dl_iterate_phdr(VisitObject, &search);
  if (!search.ok) {
    SetLastError(ERR_MOD_NOT_FOUND);
    throw SystemError();
  }
  return search.found;
}

// The module's own definition of the symbol, or null. A look-up through the
// module's handle also sees the libraries it depends on, so the answer must
// lie inside the module.
const void* OwnSymbol(const Module& module, const char* symbol) {
  // RTLD_NOLOAD yields a handle only if the library is already loaded, so the look-up never brings
  // in a new one.
  void* handle = module.main ? dlopen(nullptr, RTLD_LAZY) : dlopen(module.path.c_str(), RTLD_LAZY | RTLD_NOLOAD);
  if (handle == nullptr) return nullptr;
  const void* address = dlsym(handle, symbol);
  dlclose(handle);
  return address != nullptr && module.Holds(address) ? address : nullptr;
}

// "#282" for a numbered name, the text itself otherwise.
std::string ResourceKey(const char* name) {
  // The pointer value is tested before anything reads through it: a name passed as the number 282
  // gives "#282", and a null one gives "#0".
  auto value = reinterpret_cast<uintptr_t>(name);
  if (value <= 0xFFFF) return Format("#%u", static_cast<unsigned>(value));
  return name;
}

[[noreturn]] void Fail(uint32_t code) {
  SetLastError(code);
  throw SystemError();
}

// Copies at most size - 1 bytes, not splitting a UTF-8 sequence, and a zero.
void CopyCut(const std::string& text, char* buffer, int size) {
  if (buffer == nullptr || size <= 0) return;
  // With size 4 and the four bytes 61 62 C3 A9, n starts at 3; byte 3 is a continuation byte, so n
  // drops to 2 and only "ab" is copied.
  size_t n = std::min(text.size(), static_cast<size_t>(size - 1));
  while (n > 0 && n < text.size() && (static_cast<unsigned char>(text[n]) & 0xC0) == 0x80) --n;
  std::memcpy(buffer, text.data(), n);
  buffer[n] = '\0';
}

}  // namespace

const void* BastrelModule() { return &kBastrelMarker; }

void SplitProductVersion(const std::string& text, std::string& version, std::string& build) {
  std::string clean;
  for (char c : text) {
    if (c == ' ' || c == '\t') continue;
    clean += c == ',' ? '.' : c;
  }
  size_t first = clean.find('.');
  size_t second = first == std::string::npos ? first : clean.find('.', first + 1);
  if (second == std::string::npos) {
    version = clean;
    build.clear();
    return;
  }
  version = clean.substr(0, second);
  size_t third = clean.find('.', second + 1);
  build = clean.substr(second + 1, third == std::string::npos ? std::string::npos : third - second - 1);
}

Resource::Resource(const char* name, const void* module, const char* type) {
  Module found = FindModule(module);
  auto* table = static_cast<const ResourceEntry*>(OwnSymbol(found, kResourceTableSymbol));
  std::string wantType = ResourceKey(type), wantName = ResourceKey(name);
  bool typeSeen = false;
  for (const ResourceEntry* e = table; e != nullptr && e->type != nullptr; ++e) {
    if (!EqualsNoCase(e->type, wantType)) continue;
    typeSeen = true;
    if (e->name == nullptr || !EqualsNoCase(e->name, wantName)) continue;
    // An empty entry ends the search even if a later one has the same name; typeSeen is already
    // true, so the name error is reported.
    if (e->data == nullptr || e->size == 0) break;
    data_ = e->data;
    handle_ = e;
    size_ = e->size;
    return;
  }
  // A module without a table also ends here, with the type error, because the loop never ran.
  Fail(typeSeen ? ERR_RESOURCE_NAME_NOT_FOUND : ERR_RESOURCE_TYPE_NOT_FOUND);
}

// The block copied out of the record:
//   translation table: count x { uint16 language, uint16 code page }
//   then per translation and string: "\StringFileInfo\LLLLCCCC\<name>" NUL,
//   the value NUL; then one more NUL.
VersionResource::VersionResource(const void* module) {
  Module found = FindModule(module);
  auto* record = static_cast<const VersionRecord*>(OwnSymbol(found, kVersionRecordSymbol));
  // Magic and layout are checked before the other fields are used, as their meaning depends on the
  // layout.
  if (record == nullptr || record->magic != kVersionRecordMagic || record->layout != kVersionRecordLayout)
    Fail(ERR_RESOURCE_TYPE_NOT_FOUND);

  std::string text;
  std::vector<uint16_t> table;
  for (uint32_t t = 0; t < record->count; ++t) {
    const VersionTranslation& tr = record->translations[t];
    table.push_back(tr.language);
    table.push_back(tr.codePage);
    for (uint32_t s = 0; s < tr.count; ++s) {
      text += Format("\\StringFileInfo\\%04x%04x\\%s", tr.language, tr.codePage, tr.strings[s].name);
      text += '\0';
      text += tr.strings[s].value ? tr.strings[s].value : "";
      text += '\0';
    }
  }
  // This empty key is what stops QueryValue's walk.
  text += '\0';
  // Each translation takes 4 bytes, so two give 8; GetTranslationCount divides by the same 4.
  tableBytes_ = static_cast<uint32_t>(table.size() * sizeof(uint16_t));
  size_ = tableBytes_ + static_cast<uint32_t>(text.size());
  block_.Realloc(size_, true);
  std::memcpy(block_.Data(), table.data(), tableBytes_);
  std::memcpy(block_.Data() + tableBytes_, text.data(), text.size());
  // Set after the block has its size, because it points into that storage.
  table_ = reinterpret_cast<const uint16_t*>(block_.Data());
}

uint16_t VersionResource::GetTranslationLan(int i) const {
  return i >= 0 && i < GetTranslationCount() ? table_[2 * i] : 0;
}

uint16_t VersionResource::GetTranslationCP(int i) const {
  return i >= 0 && i < GetTranslationCount() ? table_[2 * i + 1] : 0;
}

// Steps over key and value as a pair, so an empty value is not taken for the end mark and comes
// back as "" rather than null. The first match wins, and the result points into the object's
// block.
const char* VersionResource::QueryValue(int i, const char* name) const {
  if (name == nullptr || i < 0 || i >= GetTranslationCount()) return nullptr;
  std::string key = Format("\\StringFileInfo\\%04x%04x\\%s", GetTranslationLan(i), GetTranslationCP(i), name);
  const char* p = reinterpret_cast<const char*>(block_.Data()) + tableBytes_;
  const char* end = reinterpret_cast<const char*>(block_.Data()) + size_;
  while (p < end && *p != '\0') {
    const char* value = p + std::strlen(p) + 1;
    if (EqualsNoCase(p, key)) return value;
    p = value + std::strlen(value) + 1;
  }
  return nullptr;
}

bool VersionResource::GetProductVersion(int i, std::string& version, std::string& build) const {
  const char* text = QueryValue(i, "ProductVersion");
  if (text == nullptr) {
    version.clear();
    build.clear();
    return false;
  }
  SplitProductVersion(text, version, build);
  return true;
}

bool VersionResource::GetProductVersion(int i, char* version, int versionSize, char* build, int buildSize) const {
  std::string v, b;
  bool found = GetProductVersion(i, v, b);
  // Without a product version both strings are empty, so each usable buffer still receives a
  // terminating zero.
  CopyCut(v, version, versionSize);
  CopyCut(b, build, buildSize);
  return found;
}

}  // namespace bastrel
