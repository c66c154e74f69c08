/*
 * Resolves a wizard library's entry points with dlopen and dlsym. Offered opens a library just
 * long enough to see which symbols it has, while Load keeps its handle open until the destructor
 * closes it. Pointers from Get are null until Load has succeeded, and dangle once the object is
 * gone.
 */
#include "monitor/shell/wizard_library.h"

#include <dlfcn.h>

#include "system/error.h"

namespace monitor {

const char* CWizardLibrary::EntryName(Entry entry) {
  // Indexed by Entry, so the names must stay in the order of the enum.
  static const char* const kNames[kEntryCount] = {"ShowCheckWizard", "ShowPropWizard", "ShowAddAlertWizard",
                                                  "ShowRemoveAlertWizard"};
  return kNames[entry];
}

std::array<bool, CWizardLibrary::kEntryCount> CWizardLibrary::Offered(const std::string& file) {
  std::array<bool, kEntryCount> offered{};
  void* handle = dlopen(file.c_str(), RTLD_NOW | RTLD_LOCAL);
  if (handle == nullptr) return offered;
  using HasWizard = bool (*)(int);
  auto has = reinterpret_cast<HasWizard>(dlsym(handle, "FennickHasWizard"));
  for (int i = 0; i < kEntryCount; ++i) {
    offered[i] = dlsym(handle, EntryName(static_cast<Entry>(i))) != nullptr && (has == nullptr || has(i));
  }
  dlclose(handle);
  return offered;
}

CWizardLibrary::~CWizardLibrary() {
  if (handle_ != nullptr) dlclose(handle_);
}

void CWizardLibrary::Load() {
  if (handle_ != nullptr) return;
  void* handle = dlopen(file_.c_str(), RTLD_NOW | RTLD_LOCAL);
  if (handle == nullptr) {
    const char* why = dlerror();
    throw std_error::Error("Can't load the wizard library " + file_ + ": " + (why != nullptr ? why : "unknown error"),
                           0, std_error::SEVERITY_ERROR);
  }
  // Collected in a local array first: if a symbol is missing, handle_ and entries_ stay null and a
  // later Load starts afresh.
  WizardEntry found[kEntryCount] = {};
  for (int i = 0; i < kEntryCount; ++i) {
    const char* name = EntryName(static_cast<Entry>(i));
    void* symbol = dlsym(handle, name);
    if (symbol == nullptr) {
      dlclose(handle);
      throw std_error::Error(std::string("The wizard library ") + file_ + " has no entry point " + name + ".", 0,
                             std_error::SEVERITY_ERROR);
    }
    found[i] = reinterpret_cast<WizardEntry>(symbol);
  }
  handle_ = handle;
  for (int i = 0; i < kEntryCount; ++i) entries_[i] = found[i];
}

}  // namespace monitor
