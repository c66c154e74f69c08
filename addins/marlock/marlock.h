// Marlock: the file check add-in. Its check object tests one file (or a
// member of a RAR or ZIP archive): that it exists or not, that its last write
// time and MD5 checksum are those of the baseline, and what its text holds.
//
// What callers other than the monitor's add-in host use: the settings
// interface and the module's names and ids.
#pragma once

#include <cstdint>

#include "addins/common/module.h"
#include "platform/com/addin.h"

// How the content test decides.
enum tagContantTerms : int32_t {
  termFailIfContainAny = 0,
  termFailIfContainAll = 1,
  termFailIfNotContainAny = 2,
  termFailIfNotContainAll = 3,
};

// The settings, in the order of their ids 1 to 10. Getters answer
// E_INVALIDARG for a null out pointer; texts are copies (null when unset);
// setters store what they get without checking it.
class ICVMarlock : public IUnknown {
 public:
  virtual HRESULT get_Path(BSTR* value) = 0;
  virtual HRESULT put_Path(const char* value) = 0;
  virtual HRESULT get_ChangeLastWriteTime(VARIANT_BOOL* value) = 0;
  virtual HRESULT put_ChangeLastWriteTime(VARIANT_BOOL value) = 0;
  virtual HRESULT get_CheckChecksum(VARIANT_BOOL* value) = 0;
  virtual HRESULT put_CheckChecksum(VARIANT_BOOL value) = 0;
  virtual HRESULT get_FailIfNotExist(VARIANT_BOOL* value) = 0;
  virtual HRESULT put_FailIfNotExist(VARIANT_BOOL value) = 0;
  virtual HRESULT get_CheckContent(VARIANT_BOOL* value) = 0;
  virtual HRESULT put_CheckContent(VARIANT_BOOL value) = 0;
  virtual HRESULT get_ContantTerm(int32_t* value) = 0;
  virtual HRESULT put_ContantTerm(int32_t value) = 0;
  virtual HRESULT get_ContantStrings(BSTR* value) = 0;
  virtual HRESULT put_ContantStrings(const char* value) = 0;
  virtual HRESULT get_CheckFileInArchive(VARIANT_BOOL* value) = 0;
  virtual HRESULT put_CheckFileInArchive(VARIANT_BOOL value) = 0;
  virtual HRESULT get_ArchivePath(BSTR* value) = 0;
  virtual HRESULT put_ArchivePath(const char* value) = 0;
  virtual HRESULT get_ArchivePassword(BSTR* value) = 0;
  virtual HRESULT put_ArchivePassword(const char* value) = 0;

 protected:
  ~ICVMarlock() = default;
};
inline constexpr IID IID_ICVMarlock = GuidFromText("{8D4A9528-B0FD-42F9-B6EB-82CD45244525}");

// The module's names and ids, and the names its pages and tests use.
inline constexpr addin::Module kMarlock{
    .name = "Marlock",
    .appId = GuidFromText("{5C2E8F41-7A3B-4D19-9E62-1B8C4F0A7D35}"),
    .libId = GuidFromText("{84CFC4BF-8F24-47D3-ACE3-42844D49CC53}"),
    .check = {GuidFromText("{1A3BE939-3E8C-4AD6-88A4-EF480BF3EE2D}"), "CVMarlock", "Marlock.CVMarlock",
              "Marlock.CVMarlock.1"},
    .page = {GuidFromText("{8488C78B-0745-4E44-BE67-F0A0FDF00F6F}"), "CVMarlockProperties", "Marlock.CVMarlockProp",
             "Marlock.CVMarlockPr.1"},
    .settingsIid = IID_ICVMarlock,
    .addinName = "Check File Existence",
    .icon = 345,
    .displayName = "File Existing",
    .description = "Check file existing and modification",
    .nullOut = E_INVALIDARG,
};
inline constexpr CLSID CLSID_CVMarlock = kMarlock.check.id;
inline constexpr CLSID CLSID_CVMarlockProperties = kMarlock.page.id;
inline constexpr const char* kMarlockProgId = kMarlock.check.progId;
inline constexpr const char* kMarlockVersionedProgId = kMarlock.check.versionedProgId;
