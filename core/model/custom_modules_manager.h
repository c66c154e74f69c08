// The registry of installed add-in checks and alerts.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

enum tagComponentType { ctCheckAddin = 0, ctAlertAddin = 1 };

// Answers questions about the registered add-ins. Keeps no state: every call
// reads the registry (HKEY_CURRENT_USER\Software\Halvex\Corvane\Addins\Checks
// or \Alerts, one subkey per add-in whose default value is its class text).
class CCustomModulesManager {
 public:
  CCustomModulesManager() = default;
  ~CCustomModulesManager() = default;

  // "Software\Halvex\Corvane\Addins\Checks" (any type but 0: "Alerts"), with
  // "\<name>" appended when a name is given.
  static std::string GetAddinReqRoot(tagComponentType type, const char* name = nullptr);
  // The registry names of the add-ins of a type; none without the key.
  static void GetAddinList(tagComponentType type, std::vector<std::string>& names);
  // The class text (CLSID or ProgID) registered under an add-in's name.
  // Registry errors throw bastrel::SystemError.
  static std::string GetAddinRegName(tagComponentType type, const char* name);
  // The library path registered for a class text (CLSID or ProgID); empty
  // when the class or its InprocServer32 key is unknown.
  static std::string GetAddinModuleName(const char* clsidOrProgId);
  // The leading decimal number of the add-in's "Icon" value; 0 when there is
  // none, the text has no number or the registry cannot be read.
  static uint32_t GetAddinIconId(tagComponentType type, const char* name);
  // The picture of an add-in: its "Icon" number when that is not 0 and the
  // add-in's class is served by a library; 0 otherwise (also when the
  // registry cannot be read). Modules carry no pictures of their own here:
  // the number names one of the monitor's.
  static uint32_t GetAddinIcon(tagComponentType type, const char* name);
  // The menu picture of an add-in alert named by its CLSID text or ProgID:
  // the alert's GetAddinIcon number, 0 for none. The second value is the
  // mask colour, always 0: the pictures carry their own transparency.
  static uint32_t GetAlertBitmap(const char* clsidOrProgId, unsigned long* second);
};
