#include "core/dialogs/check_options/settings_pages.h"

#include <map>
#include <mutex>

namespace tesselui {
namespace {

// Registrations run from static initialisers of this library, before main;
// the mutex keeps a late registration from a loaded module safe as well.
struct Registry {
  std::mutex mutex;
  std::map<ObjectType, SettingsPageFactory> factories;
};

Registry& TheRegistry() {
  static Registry registry;
  return registry;
}

}  // namespace

bool RegisterSettingsPage(ObjectType type, SettingsPageFactory factory) {
  Registry& registry = TheRegistry();
  std::lock_guard lock(registry.mutex);
  registry.factories[type] = std::move(factory);
  return true;
}

std::unique_ptr<ExDialog> MakeSettingsPage(ObjectType type, const SettingsPageContext& context) {
  SettingsPageFactory factory;
  {
    Registry& registry = TheRegistry();
    std::lock_guard lock(registry.mutex);
    const auto found = registry.factories.find(type);
    if (found == registry.factories.end()) return nullptr;
    factory = found->second;
  }
  return factory(context);
}

}  // namespace tesselui
