// corvane-regsvr [-u] [-s] <library>: calls the plug-in's DllRegisterServer
// (or DllUnregisterServer with -u). -s prints nothing on success. Exit code 0
// on success, 1 on a failing entry, 2 on wrong usage.
#include <cstdio>
#include <cstring>
#include <string>

#include "platform/com/com.h"

namespace {

std::string ErrorDetail(HRESULT hr) { return FailureText(hr); }

}  // namespace

int main(int argc, char** argv) {
  bool unregister = false;
  bool silent = false;
  const char* library = nullptr;
  for (int i = 1; i < argc; ++i) {
    if (std::strcmp(argv[i], "-u") == 0) {
      unregister = true;
    } else if (std::strcmp(argv[i], "-s") == 0) {
      silent = true;
    } else if (argv[i][0] == '-' || library) {
      library = nullptr;
      break;
    } else {
      library = argv[i];
    }
  }
  if (!library) {
    std::fprintf(stderr, "usage: corvane-regsvr [-u] [-s] <plug-in library>\n");
    return 2;
  }
  const std::string path = library[0] == '/' ? library : "./" + std::string(library);
  const HRESULT hr = CallRegistrationEntry(path.c_str(), !unregister);
  const char* entry = unregister ? "DllUnregisterServer" : "DllRegisterServer";
  if (FAILED(hr)) {
    std::fprintf(stderr, "%s in %s failed (0x%08X): %s\n", entry, library, static_cast<unsigned>(hr),
                 ErrorDetail(hr).c_str());
    return 1;
  }
  if (!silent) std::printf("%s in %s succeeded.\n", entry, library);
  return 0;
}
