// A module's resources and version texts.
//
// A module is named by an address inside it (a function or an object of
// internal linkage, so that no other module's definition stands in for it);
// null names the running program. The record itself is described in
// version_record.h.
#pragma once

#include <cstdint>
#include <string>

#include "heap_memory.h"

namespace bastrel {

// An address inside Bastrel itself, to read its own record.
const void* BastrelModule();

// Splits a product version "1, 5, 2, 41" into the text before the second
// dot ("1.5") and the number after it ("2"), once blanks are dropped and
// commas made dots. With fewer than two dots the whole cleaned text is the version and
// the build is empty.
void SplitProductVersion(const std::string& text, std::string& version, std::string& build);

// One entry of a module's resource table. A name or type whose pointer value
// is at most 0xFFFF is a number, the same as the text "#<number>".
class Resource {
 public:
  // Throws SystemError: 126 when no module holds the address, 1813 when the
  // module has no resource of that type, 1814 when none of that name (or
  // its size is 0).
  Resource(const char* name, const void* module, const char* type);

  const void* Data() const { return data_; }
  uint32_t Size() const { return size_; }

 private:
  const void* data_ = nullptr;
  const void* handle_ = nullptr;  // the table entry
  uint32_t size_ = 0;
};

class VersionResource {
 public:
  // Throws SystemError: 126 when no module holds the address, 1813 when the
  // module carries no version record.
  explicit VersionResource(const void* module = nullptr);

  int GetTranslationCount() const { return static_cast<int>(tableBytes_ / 4); }
  uint16_t GetTranslationLan(int i) const;  // 0 outside the table
  uint16_t GetTranslationCP(int i) const;

  // The text at "\StringFileInfo\%04x%04x\<name>" of translation i; null
  // when there is none or i lies outside the table.
  const char* QueryValue(int i, const char* name) const;
  const char* GetFileVersion(int i) const { return QueryValue(i, "FileVersion"); }
  const char* GetFileDescription(int i) const { return QueryValue(i, "FileDescription"); }
  const char* GetProductName(int i) const { return QueryValue(i, "ProductName"); }
  const char* GetProductVersion(int i) const { return QueryValue(i, "ProductVersion"); }
  const char* GetLegalCopyright(int i) const { return QueryValue(i, "LegalCopyright"); }
  const char* GetCompanyName(int i) const { return QueryValue(i, "CompanyName"); }

  // The product version split (SplitProductVersion) into the buffers that
  // are not null, each cut to its size - 1 bytes on a character boundary
  // and ended with a zero. False (buffers emptied) without a product version.
  bool GetProductVersion(int i, char* version, int versionSize, char* build, int buildSize) const;
  bool GetProductVersion(int i, std::string& version, std::string& build) const;

 private:
  HeapMemory block_;
  uint32_t size_ = 0;
  const uint16_t* table_ = nullptr;  // language, code page, ...
  uint32_t tableBytes_ = 0;
};

}  // namespace bastrel
