#include "lib_loader.h"

#include <dlfcn.h>

#include "last_error.h"
#include "module_path.h"
#include "system_error.h"

namespace bastrel {

namespace {

// The folder of this library, found through an address inside it.
std::string OwnFolder() { return FolderOf(ModulePathOf(reinterpret_cast<const void*>(&OwnFolder))); }

}  // namespace

LibLoader::LibLoader(const char* name) : name_(name ? name : "") {}

LibLoader::~LibLoader() = default;

void LibLoader::Load() {
  if (module_) return;
  // Imports are bound now, so that a library that cannot work fails here
  // rather than at its first call.
  void* handle = name_.empty() ? nullptr : dlopen(name_.c_str(), RTLD_NOW | RTLD_LOCAL);
  if (handle == nullptr && !name_.empty() && name_.find('/') == std::string::npos) {
    // Next to this library. The run path says so too, but a dlopen that a
    // sanitizer runtime interposes searches the runtime's run path instead.
    const std::string folder = OwnFolder();
    if (!folder.empty()) handle = dlopen((folder + "/" + name_).c_str(), RTLD_NOW | RTLD_LOCAL);
  }
  if (handle == nullptr) {
    SetLastError(ERR_MOD_NOT_FOUND);
    throw SystemError();
  }
  module_ = std::shared_ptr<void>(handle, [](void* h) { dlclose(h); });
}

void* LibLoader::GetProcAddress(const char* name) {
  void* address = module_ && name ? dlsym(module_.get(), name) : nullptr;
  if (address == nullptr) {
    SetLastError(ERR_PROC_NOT_FOUND);
    throw SystemError();
  }
  return address;
}

}  // namespace bastrel
