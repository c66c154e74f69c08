// .reg text as `corvane-reg import` reads it. An import that succeeds is
// exported, imported into empty hives and exported again: the two exports
// must be the same text (the promise of the .reg form). Hives are the run's
// own and are emptied before every input.
#include <cstdint>
#include <cstdlib>
#include <string>

#include "core/model/reg_text.h"
#include "platform/registry/registry.h"
#include "private_hives.h"
#include "require.h"

namespace {

constexpr const char* kRoots[] = {"HKEY_CURRENT_USER", "HKEY_LOCAL_MACHINE"};

void EmptyHives() {
  for (HKEY root : {HKEY_CURRENT_USER, HKEY_LOCAL_MACHINE}) {
    // Most inputs change nothing, and a look is much cheaper than a delete.
    char name[256];
    uint32_t size = sizeof name;
    if (RegEnumKey(root, 0, name, sizeof name) == 259 &&
        RegEnumValue(root, 0, name, &size, nullptr, nullptr, nullptr) == 259) {
      continue;
    }
    FUZZ_REQUIRE(RegDeleteTree(root, "") == 0);
  }
}

}  // namespace

extern "C" int LLVMFuzzerInitialize(int*, char***) {
  UsePrivateHives();
  return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  EmptyHives();
  std::string error;
  if (!regtext::Import(std::string(reinterpret_cast<const char*>(data), size), error)) {
    FUZZ_REQUIRE(!error.empty());
    return 0;
  }
  std::string exported[2];
  for (int i = 0; i < 2; ++i) FUZZ_REQUIRE(regtext::Export(kRoots[i], exported[i], error) == 0);
  EmptyHives();
  for (int i = 0; i < 2; ++i) FUZZ_REQUIRE(regtext::Import(exported[i], error));
  for (int i = 0; i < 2; ++i) {
    std::string again;
    FUZZ_REQUIRE(regtext::Export(kRoots[i], again, error) == 0);
    FUZZ_REQUIRE(again == exported[i]);
  }
  return 0;
}
