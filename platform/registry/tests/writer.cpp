// Writes many values into the machine hive (CORVANE_MACHINE_HIVE), for the
// test of two processes writing one hive at once. Waits until its standard
// input is closed, so that both writers start together.
//   registry_test_writer <name> <count>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <string>

#include "platform/registry/registry.h"

namespace {

int Check(uint32_t err, const char* what, int i) {
  if (err != 0) {
    fprintf(stderr, "%s failed at %d: %u\n", what, i, err);
    exit(1);
  }
  return 0;
}

}  // namespace

int main(int argc, char** argv) {
  if (argc != 3) return 2;
  std::string name = argv[1];
  int count = atoi(argv[2]);
  char c;
  while (read(0, &c, 1) > 0) {
  }
  for (int i = 0; i < count; ++i) {
    HKEY shared = nullptr;
    // Both writers make the same keys and write their own values into them.
    std::string path = "Stress\\Shared\\K" + std::to_string(i % 20);
    Check(RegCreateKey(HKEY_LOCAL_MACHINE, path.c_str(), &shared), "create", i);
    uint32_t v = static_cast<uint32_t>(i);
    std::string value = name + "-" + std::to_string(i);
    Check(RegSetValueEx(shared, value.c_str(), REG_DWORD, reinterpret_cast<unsigned char*>(&v), 4), "set", i);
    // And one value that both overwrite.
    Check(RegSetValueEx(shared, "Last", REG_SZ, reinterpret_cast<const unsigned char*>(value.c_str()),
                        static_cast<uint32_t>(value.size() + 1)),
          "set last", i);
    RegCloseKey(shared);
    if (i % 10 == 0) {
      // A key of its own, made and taken away again.
      std::string own = "Stress\\" + name + "\\Temp";
      HKEY temp = nullptr;
      Check(RegCreateKey(HKEY_LOCAL_MACHINE, own.c_str(), &temp), "create own", i);
      RegCloseKey(temp);
      Check(RegDeleteKey(HKEY_LOCAL_MACHINE, own.c_str()), "delete own", i);
    }
  }
  return 0;
}
