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
  // Plug-in libraries carry no icon resources here: always null. The
  // monitor's pages show their own icon for add-ins.
  static void* GetAddinIcon(tagComponentType type, const char* name);
  // No add-in alert supplies a bitmap: always null, second value 0.
  static void* GetAlertBitmap(const char* clsidOrProgId, unsigned long* second);
};
