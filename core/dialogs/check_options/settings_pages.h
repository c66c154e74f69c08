// The "Settings" page of each check type. Every type's page registers a
// factory here from its own source file; the check-options dialog asks for
// the page of the check it edits. A type without a registered page gets no
// Settings page.
#pragma once

#include <functional>
#include <memory>

#include "core/dialogs/pages/ex_dialog.h"
#include "core/model/object_types.h"

class IProtoItem;

namespace tesselui {

// What a Settings page is made with: target is the property bag the page
// edits a copy of (see ExDialog); item is the check being edited, for pages
// that need more than its properties (its type, its host). item may be null
// in tests that edit a bare bag.
struct SettingsPageContext {
  _data::BaseData* target = nullptr;
  IProtoItem* item = nullptr;
};

using SettingsPageFactory = std::function<std::unique_ptr<ExDialog>(const SettingsPageContext&)>;

// Registers the page of one check type; a later registration replaces an
// earlier one. Returns true so that a page can register from a static
// initialiser: static const bool registered = RegisterSettingsPage(...).
bool RegisterSettingsPage(ObjectType type, SettingsPageFactory factory);
// The page of type, or null when the type has none.
std::unique_ptr<ExDialog> MakeSettingsPage(ObjectType type, const SettingsPageContext& context);

}  // namespace tesselui
