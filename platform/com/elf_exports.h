// Whether a plug-in library exports an entry, read from the file itself:
// loading a library runs its constructors, so a file is looked at before it
// is loaded.
#pragma once

#include <string>

namespace com_detail {

enum class Export {
  kFound,     // the library defines entry as an exported function
  kMissing,   // a library without it
  kUnusable,  // no library of this machine: not a regular file, not ELF, damaged
};

// Opens path without waiting (a FIFO or a device never blocks the open) and
// looks for entry in the dynamic symbol table (.dynsym) of the regular file
// there. Unless found, why says what is wrong with the file. Nothing of the
// library runs.
Export FindExport(const std::string& path, const char* entry, std::string& why);

}  // namespace com_detail
