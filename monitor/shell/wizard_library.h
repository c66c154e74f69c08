// The binding of the wizard library: loaded by file name with dlopen, its
// four entry points resolved in a fixed order. Each entry point takes the
// main window and the GlobalManager, changes the manager's items in place and
// answers whether anything changed.
#pragma once

#include <array>
#include <string>

class GlobalManager;
class QWidget;

namespace monitor {

extern "C" {
using WizardEntry = bool (*)(QWidget* mainWindow, GlobalManager* manager);
}

class CWizardLibrary {
 public:
  enum Entry { kCheckWizard = 0, kPropWizard, kAddAlertWizard, kRemoveAlertWizard, kEntryCount };

  // The names of the entry points, in the order they are resolved.
  static const char* EntryName(Entry entry);

  explicit CWizardLibrary(std::string file) : file_(std::move(file)) {}
  // Frees the library.
  ~CWizardLibrary();
  CWizardLibrary(const CWizardLibrary&) = delete;
  CWizardLibrary& operator=(const CWizardLibrary&) = delete;

  // The first call loads the library and resolves every entry point; later
  // calls do nothing. A library that does not load, or lacks an entry point,
  // throws std_error::Error naming what is missing.
  void Load();
  WizardEntry Get(Entry entry) const { return entries_[entry]; }

  // Which wizards the library at file offers: all of them where it does not
  // say (its optional FennickHasWizard(int)), none where it cannot be
  // loaded. Loads and frees the library.
  static std::array<bool, kEntryCount> Offered(const std::string& file);

 private:
  std::string file_;
  void* handle_ = nullptr;
  WizardEntry entries_[kEntryCount] = {};
};

}  // namespace monitor
