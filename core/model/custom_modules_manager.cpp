/*
 * Answers questions about add-ins straight from the current user's registry, keeping nothing
 * between calls. GetAddinReqRoot builds the key path that the other registry readers share. A
 * picture number passes two steps: GetAddinIconId parses it, and GetAddinIcon lets it through only
 * when GetAddinModuleName finds a library for the class.
 */
#include "core/model/custom_modules_manager.h"

#include <cctype>

#include "platform/com/com.h"
#include "system/registry_key.h"
#include "system/system_error.h"

std::string CCustomModulesManager::GetAddinReqRoot(tagComponentType type, const char* name) {
  std::string path = AddinRootPath(type == ctCheckAddin ? "Checks" : "Alerts");
  if (name && *name) path += std::string("\\") + name;
  return path;
}

void CCustomModulesManager::GetAddinList(tagComponentType type, std::vector<std::string>& names) {
  names.clear();
  try {
    bastrel::RegistryKey key(HKEY_CURRENT_USER);
    key.EnumKey(GetAddinReqRoot(type).c_str(), names);
  } catch (const bastrel::SystemError& error) {
    // No add-in of the type registered yet.
    if (error.Code() != 2) throw;
    names.clear();
  }
}

std::string CCustomModulesManager::GetAddinRegName(tagComponentType type, const char* name) {
  bastrel::RegistryKey key(HKEY_CURRENT_USER);
  std::string text;
  key.GetValue(GetAddinReqRoot(type, name).c_str(), "", text);
  return text;
}

std::string CCustomModulesManager::GetAddinModuleName(const char* clsidOrProgId) {
  GUID id{};
  if (FAILED(CLSIDFromText(clsidOrProgId, &id))) return {};
  std::string path;
  if (FAILED(InprocServerPath(id, &path))) return {};
  return path;
}

uint32_t CCustomModulesManager::GetAddinIconId(tagComponentType type, const char* name) {
  try {
    bastrel::RegistryKey key(HKEY_CURRENT_USER);
    std::string text;
    key.GetValue(GetAddinReqRoot(type, name).c_str(), "Icon", text);
    uint32_t number = 0;
    for (char c : text) {
      // The bound is tested before the multiplication: the largest result is 268435455 * 10 + 9 =
      // 2684354559, which still fits 32 bits. A text such as "12abc" gives 12.
      if (!std::isdigit(static_cast<unsigned char>(c)) || number > 0x0FFFFFFFu) break;
      number = number * 10 + static_cast<uint32_t>(c - '0');
    }
    return number;
  } catch (const std_error::Error&) {
    return 0;
  }
}

uint32_t CCustomModulesManager::GetAddinIcon(tagComponentType type, const char* name) {
  // The name serves twice: as the subkey to read here and as the class text to resolve below, so
  // it must be a CLSID or ProgID.
  const uint32_t icon = GetAddinIconId(type, name);
  // A key left behind by a module that is gone shows no picture of it.
  if (icon == 0 || name == nullptr || GetAddinModuleName(name).empty()) return 0;
  return icon;
}

uint32_t CCustomModulesManager::GetAlertBitmap(const char* clsidOrProgId, unsigned long* second) {
  // Set before the checks, so that the failing paths leave 0 here too.
  if (second) *second = 0;
  if (clsidOrProgId == nullptr) return 0;
  // The add-ins' keys are named by CLSID text: a ProgID is turned into it.
  GUID id{};
  if (FAILED(CLSIDFromText(clsidOrProgId, &id))) return 0;
  return GetAddinIcon(ctAlertAddin, StringFromCLSID(id).c_str());
}
