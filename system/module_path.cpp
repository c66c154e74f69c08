#include "system/module_path.h"

#include <dlfcn.h>
#include <limits.h>
#include <stdlib.h>
#include <unistd.h>

namespace bastrel {

std::string OwnExecutablePath() {
  char buffer[PATH_MAX];
  const ssize_t length = readlink("/proc/self/exe", buffer, sizeof buffer);
  // A path as long as the buffer may have been cut short.
  if (length <= 0 || length >= static_cast<ssize_t>(sizeof buffer)) return std::string();
  return std::string(buffer, static_cast<size_t>(length));
}

std::string ModulePathOf(const void* address) {
  Dl_info info{};
  if (dladdr(address, &info) == 0 || info.dli_fname == nullptr || info.dli_fname[0] == '\0') return std::string();
  char resolved[PATH_MAX];
  if (realpath(info.dli_fname, resolved) != nullptr) return resolved;
  // The main program may be named as it was started ("wardel"): the kernel
  // knows its full path.
  if (std::string(info.dli_fname).find('/') == std::string::npos) return OwnExecutablePath();
  return info.dli_fname;
}

std::string FolderOf(const std::string& path) {
  const size_t slash = path.rfind('/');
  if (slash == std::string::npos) return std::string();
  return slash == 0 ? "/" : path.substr(0, slash);
}

}  // namespace bastrel
