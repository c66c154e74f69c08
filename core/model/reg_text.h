// Registry keys as .reg text, the form administrators read and edit.
//
//   REGEDIT4
//
//   [HKEY_LOCAL_MACHINE\SYSTEM\CurrentControlSet\Services\Corvane\Parameters]
//   @="the key's default value"
//   "Name"="text with \"quotes\" and \\ backslashes"
//   "Port"=dword:00000050
//   "Columns"=hex:01,00,00,00,ff,ff,ff,ff
//   "Path"=hex(2):25,48,4f,4d,45,25,00
//
// The file is UTF-8. A key's section is followed by its values and then by
// its subkeys' sections, names in case-insensitive order. A text is written
// in quotes only when it is one zero-terminated, UTF-8, single-line string;
// any other value keeps its exact bytes as hex(kind), so a hive exported,
// imported into an empty hive and exported again gives the same text.
// Long hex lines continue after a backslash on lines that start with two
// blanks. An import may also delete: "[-KEY]" removes a key and everything
// below it (never a root key itself), "name"=- removes a value. Names with
// a zero byte are refused. Files in the UTF-16 form with the
// header "Windows Registry Editor Version 5.00" are read as well (their
// hex(2) and hex(7) texts are UTF-16 and become UTF-8).
#pragma once

#include <cstdint>
#include <string>

#include "platform/registry/registry.h"

namespace regtext {

// "HKEY_CURRENT_USER\Software\..." (or HKCU, HKLM, HKCR, HKU, HKCC) into its
// root and the path below it; false for an unknown root.
bool SplitKeyPath(const std::string& text, HKEY& root, std::string& subkey);

// The key with everything below it. Returns a Win32 code (0 on success);
// `error` then names what failed.
uint32_t Export(const std::string& keyPath, std::string& text, std::string& error);

// Parses the whole text first; nothing is changed when it is not valid.
// The changes are then one transaction: when one fails (or the process is
// killed) none is kept. Returns false with `error` ("line N: ..." with the
// start of the key or value name that failed).
bool Import(const std::string& text, std::string& error);
// The same, refusing the whole text when any of its keys is not root\subkey
// or below it, or when it deletes that key itself.
bool ImportBelow(const std::string& text, HKEY root, const std::string& subkey, std::string& error);

}  // namespace regtext
