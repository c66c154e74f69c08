// The version record that every library and program of the system carries
// in place of a version resource. cmake/Version.cmake generates one per
// target: an exported constant named by kVersionRecordSymbol, found at run
// time by looking the symbol up in the module itself.
//
// Modules may also export a resource table (kResourceTableSymbol): an array
// of ResourceEntry ended by an entry whose type is null.
#pragma once

#include <cstdint>

namespace bastrel {

struct VersionString {
  const char* name;  // "FileVersion", "CompanyName", ...
  const char* value;
};

struct VersionTranslation {
  uint16_t language;  // 0x0409: English (United States)
  uint16_t codePage;  // 0x04B0
  const VersionString* strings;
  uint32_t count;
};

struct VersionRecord {
  uint32_t magic;   // kVersionRecordMagic
  uint32_t layout;  // kVersionRecordLayout
  const VersionTranslation* translations;
  uint32_t count;
};

inline constexpr uint32_t kVersionRecordMagic = 0x52565643;  // "CVVR"
inline constexpr uint32_t kVersionRecordLayout = 1;
inline constexpr const char* kVersionRecordSymbol = "corvane_version_record";

// Types and names are texts; a numbered one is written "#282".
struct ResourceEntry {
  const char* type;
  const char* name;
  const void* data;
  uint32_t size;
};

inline constexpr const char* kResourceTableSymbol = "corvane_resource_table";

}  // namespace bastrel
