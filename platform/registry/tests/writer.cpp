// Writes many values into the machine hive (CORVANE_MACHINE_HIVE), for the
// test of two processes writing one hive at once. Waits until its standard
// input is closed, so that both writers start together.
//   registry_test_writer <name> <count>
// Or, for the test of a transaction over both hives that is killed:
//   registry_test_writer setup          writes "Imported" "v"="old" in both
//                                        hives and "gone" in the user's
//   registry_test_writer import <stage>  changes both in one transaction and
//                                        dies at that commit stage (0: never)
//   registry_test_writer dump           prints what both hives hold there
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>

#include "platform/registry/hive.h"
#include "platform/registry/registry.h"

namespace {

int Check(uint32_t err, const char* what, int i) {
  if (err != 0) {
    fprintf(stderr, "%s failed at %d: %u\n", what, i, err);
    exit(1);
  }
  return 0;
}

int g_dieAt = 0;

void SetText(HKEY root, const char* path, const char* name, const char* text) {
  HKEY key = nullptr;
  Check(RegCreateKey(root, path, &key), "create", 0);
  Check(RegSetValueEx(key, name, REG_SZ, reinterpret_cast<const unsigned char*>(text),
                      static_cast<uint32_t>(strlen(text) + 1)),
        "set", 0);
  RegCloseKey(key);
}

std::string Text(HKEY root, const char* path, const char* name) {
  HKEY key = nullptr;
  if (RegOpenKeyEx(root, path, 0, KEY_READ, &key) != 0) return "(no key)";
  char buffer[64] = {};
  uint32_t size = sizeof buffer, type = 0;
  const uint32_t err = RegQueryValueEx(key, name, &type, reinterpret_cast<unsigned char*>(buffer), &size);
  RegCloseKey(key);
  return err == 0 ? buffer : "(none)";
}

int Transactions(const std::string& command, int stage) {
  if (command == "setup") {
    SetText(HKEY_CURRENT_USER, "Imported", "v", "old");
    SetText(HKEY_CURRENT_USER, "Imported", "gone", "x");
    SetText(HKEY_LOCAL_MACHINE, "Imported", "v", "old");
    return 0;
  }
  if (command == "import") {
    g_dieAt = stage;
    regstore::Hive::SetCommitStageHook([](int at) {
      if (at == g_dieAt) _exit(9);
    });
    return static_cast<int>(RegRunTransaction([]() -> uint32_t {
      SetText(HKEY_CURRENT_USER, "Imported", "v", "new");
      SetText(HKEY_CURRENT_USER, "Imported\\Made", "m", "1");
      HKEY key = nullptr;
      Check(RegOpenKeyEx(HKEY_CURRENT_USER, "Imported", 0, KEY_ALL_ACCESS, &key), "open", 0);
      Check(RegDeleteValue(key, "gone"), "delete", 0);
      RegCloseKey(key);
      SetText(HKEY_LOCAL_MACHINE, "Imported", "v", "new");
      SetText(HKEY_LOCAL_MACHINE, "Imported\\Made", "m", "1");
      return 0;
    }));
  }
  if (command == "dump") {
    printf("user %s %s %s machine %s %s\n", Text(HKEY_CURRENT_USER, "Imported", "v").c_str(),
           Text(HKEY_CURRENT_USER, "Imported", "gone").c_str(), Text(HKEY_CURRENT_USER, "Imported\\Made", "m").c_str(),
           Text(HKEY_LOCAL_MACHINE, "Imported", "v").c_str(), Text(HKEY_LOCAL_MACHINE, "Imported\\Made", "m").c_str());
    return 0;
  }
  return 2;
}

}  // namespace

int main(int argc, char** argv) {
  if (argc >= 2 && (strcmp(argv[1], "setup") == 0 || strcmp(argv[1], "import") == 0 || strcmp(argv[1], "dump") == 0))
    return Transactions(argv[1], argc > 2 ? atoi(argv[2]) : 0);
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
