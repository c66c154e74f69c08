// Dunmere: the dial-up server check add-in. Its check object dials a
// dial-up entry through pppd and passes when the connection reaches the
// chosen stage within the time-out, where it hangs up.
//
// What callers other than the monitor's add-in host use: the settings
// interface and the module's names and ids.
#pragma once

#include <cstdint>

#include "addins/common/module.h"
#include "platform/com/addin.h"

// The stage at which the check hangs up and passes.
enum tagHangUpOnEvent : int32_t {
  rasevAllDevicesConnected = 0,
  rasevAuthenticate = 1,
  rasevAuthCallback = 2,
  rasevReAuthenticate = 3,
  rasevAuthenticated = 4,
  rasevLogonNetwork = 5,
  rasevConnected = 6,
};

// The settings, in the order of their ids 1 to 10. Getters answer
// E_INVALIDARG for a null out pointer; texts are copies (null when unset);
// setters store what they get without checking it.
class ICVDunmere : public IUnknown {
 public:
  // Kept for the page; dials use the system's peers folder.
  virtual HRESULT get_Phonebook(BSTR* value) = 0;
  virtual HRESULT put_Phonebook(const char* value) = 0;
  virtual HRESULT get_EntryName(BSTR* value) = 0;
  virtual HRESULT put_EntryName(const char* value) = 0;
  // The phone and callback numbers and the speaker are the entry's own
  // (its connect script): pppd takes none of them from the caller.
  virtual HRESULT get_PhoneNumber(BSTR* value) = 0;
  virtual HRESULT put_PhoneNumber(const char* value) = 0;
  virtual HRESULT get_CallbackNumber(BSTR* value) = 0;
  virtual HRESULT put_CallbackNumber(const char* value) = 0;
  virtual HRESULT get_UserName(BSTR* value) = 0;
  virtual HRESULT put_UserName(const char* value) = 0;
  virtual HRESULT get_Password(BSTR* value) = 0;
  virtual HRESULT put_Password(const char* value) = 0;
  virtual HRESULT get_Domain(BSTR* value) = 0;
  virtual HRESULT put_Domain(const char* value) = 0;
  virtual HRESULT get_HangUpOnEvent(int32_t* value) = 0;
  virtual HRESULT put_HangUpOnEvent(int32_t value) = 0;
  // Seconds; read as unsigned.
  virtual HRESULT get_Timeout(int32_t* value) = 0;
  virtual HRESULT put_Timeout(int32_t value) = 0;
  virtual HRESULT get_SpeakerOff(VARIANT_BOOL* value) = 0;
  virtual HRESULT put_SpeakerOff(VARIANT_BOOL value) = 0;

 protected:
  ~ICVDunmere() = default;
};
inline constexpr IID IID_ICVDunmere = GuidFromText("{8C7F6686-6271-41A0-9E54-66F0DF5C6639}");

// The module's names and ids, and the names its pages and tests use.
inline constexpr addin::Module kDunmere{
    .name = "Dunmere",
    .appId = GuidFromText("{3E9A1C64-2B7D-4F58-A0C3-6D1E8B4F27A9}"),
    .libId = GuidFromText("{7AD7D98C-0252-4980-86FE-79B0BB0B6DD9}"),
    .check = {GuidFromText("{D488EE28-8067-4D59-B849-40EBECF5ED91}"), "CVDunmere", "Dunmere.CVDunmere",
              "Dunmere.CVDunmere.1"},
    .page = {GuidFromText("{35F314FD-65F6-4566-A0C1-5D9D6243EFF5}"), "CVDunmereProperties",
             "Dunmere.CVDunmereProperties", "Dunmere.CVDunmereProperties.1"},
    .settingsIid = IID_ICVDunmere,
    .addinName = "Check RAS Server",
    .icon = 346,
    .displayName = "RAS Server",
    .description = "Monitors a remote dial-up server",
    .nullOut = E_INVALIDARG,
};
inline constexpr CLSID CLSID_CVDunmere = kDunmere.check.id;
inline constexpr CLSID CLSID_CVDunmereProperties = kDunmere.page.id;
inline constexpr GUID LIBID_DunmereLib = kDunmere.libId;
inline constexpr GUID APPID_Dunmere = kDunmere.appId;
inline constexpr const char* kDunmereProgId = kDunmere.check.progId;
inline constexpr const char* kDunmereVersionedProgId = kDunmere.check.versionedProgId;
