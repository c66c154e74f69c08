// The global-variables file as an editor, another program or a damaged disk
// may leave it: it loads, its values expand, and what is saved of it loads
// back to the same variables.
#include <algorithm>
#include <cstdint>
#include <cstdlib>
#include <string>

#include "core/model/global_variables.h"
#include "memory_file.h"
#include "require.h"
#include "system/error.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  MemoryFile file(data, size);
  CGlobalVariableArray variables;
  try {
    variables.Load(file.Path().c_str());
  } catch (const std_error::Error&) {
    return 0;
  }
  for (const auto& [name, value] : variables.GetAll()) {
    FUZZ_REQUIRE(!name.empty());
    FUZZ_REQUIRE(CGlobalVariableArray::UnescapeValue(CGlobalVariableArray::EscapeValue(value)) == value);
  }
  // The file's own text as an alert text that names the variables.
  const std::string text(reinterpret_cast<const char*>(data), size);
  FUZZ_REQUIRE(variables.ProcessNamedItems(text).size() <=
               std::max(text.size(), CGlobalVariableArray::kMaxExpandedSize));

  const std::string saved = RunFolder() + "/variables.txt";
  variables.Save(saved.c_str());
  CGlobalVariableArray again;
  again.Load(saved.c_str());
  // All but the names a line break would split (a CR inside a line stays in
  // the name it was read with, but is no name a file should hold).
  auto kept = variables.GetAll();
  std::erase_if(kept, [](const auto& variable) { return variable.first.find_first_of("\r\n") != std::string::npos; });
  FUZZ_REQUIRE(again.GetAll() == kept);
  return 0;
}
