// What names an add-in module: its ids, the names its registration writes
// and the texts its check object answers of itself. Each module's header
// holds one (kMarlock, kDunmere, kQuenby); the frame (addin_skeleton.h,
// page_skeleton.h) takes everything else from it.
#pragma once

#include <cstdint>

#include "platform/com/com.h"

namespace addin {

// One class of the module, as the registry names it.
struct ClassNames {
  CLSID id;
  const char* className;        // "CVMarlock": default values "<className> Class"
  const char* progId;           // version-independent ProgID, "Marlock.CVMarlock"
  const char* versionedProgId;  // "Marlock.CVMarlock.1"
};

struct Module {
  // "Marlock": the AppID's text, its key "<name>.DLL", its library "<name>
  // 1.0 Type Library".
  const char* name;
  GUID appId;
  GUID libId;
  ClassNames check;
  ClassNames page;  // made by the page library beside the module
  IID settingsIid;  // the check's settings interface
  // The check's name in the add-in list, and the picture the monitor shows
  // for it (its "Icon" number; 0 for the add-ins' common one).
  const char* addinName;
  uint32_t icon;
  // IAddinCheckInfo's display name and description.
  const char* displayName;
  const char* description;
  // What a settings getter answers for a null out pointer.
  HRESULT nullOut;
  // A failed check's text when it ran out of memory, and when it failed
  // with no text of its own.
  const char* noMemoryText = "Not enough memory";
  const char* unknownFailureText = "unknown error";
};

}  // namespace addin
