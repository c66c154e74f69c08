// The add-in interfaces: what an add-in check or alert object offers the
// monitor, and the site an add-in alert is run with.
//
// One interface chain, each adding its operations after the previous ones,
// so that one table holds after IUnknown's three operations: the root's two
// (3, 4), IAddinComponentInfo (5 to 8), IAddinCheckInfo (9 to 12), then
// IAddinCheckRun (13 to 15) or, for alerts, IAddinAlertRun (13).
//
// A check object also answers ISupportErrorInfo (S_OK for IAddinCheckRun) and
// IPersistStreamInit (its settings, kept by the host byte for byte).
#pragma once

#include "platform/com/com.h"

// The classes of an object's property pages. The array is allocated with
// malloc; the caller frees it with free.
struct CAUUID {
  uint32_t cElems = 0;
  GUID* pElems = nullptr;
};

class ISpecifyPropertyPages : public IUnknown {
 public:
  virtual HRESULT GetPages(CAUUID* pages) = 0;

 protected:
  ~ISpecifyPropertyPages() = default;
};
inline constexpr IID IID_ISpecifyPropertyPages = GuidFromText("{B196B28B-BAB4-101A-B69C-00AA00341D07}");

// The root of the chain; its two operations are reserved and the host never
// calls them (objects answer E_NOTIMPL).
class IAddinRoot : public IUnknown {
 public:
  virtual HRESULT Reserved1() = 0;
  virtual HRESULT Reserved2() = 0;

 protected:
  ~IAddinRoot() = default;
};

class IAddinComponentInfo : public IAddinRoot {
 public:
  virtual HRESULT ShowModuleDialog(void* parentWindow) = 0;
  virtual HRESULT GetModuleFlag(VARIANT_BOOL* flag) = 0;
  virtual HRESULT GetVersionText(BSTR* text) = 0;
  virtual HRESULT GetCompanyText(BSTR* text) = 0;

 protected:
  ~IAddinComponentInfo() = default;
};
inline constexpr IID IID_IAddinComponentInfo = GuidFromText("{03F8F7F9-87CF-4A72-9988-0AD719A65310}");

class IAddinCheckInfo : public IAddinComponentInfo {
 public:
  virtual HRESULT GetDisplayName(BSTR* name) = 0;
  virtual HRESULT GetDescription(BSTR* description) = 0;
  virtual HRESULT GetCheckFlags(int32_t* flags) = 0;
  // A short summary of the target for the lists.
  virtual HRESULT GetTargetText(BSTR* text) = 0;

 protected:
  ~IAddinCheckInfo() = default;
};
inline constexpr IID IID_IAddinCheckInfo = GuidFromText("{B527EFEA-5EF6-402D-B705-49D0464E4548}");

class IAddinCheckRun : public IAddinCheckInfo {
 public:
  // One test: S_OK (any success) passed; a failure with error information
  // for this interface failed, its description being the failure text.
  virtual HRESULT Check() = 0;
  // Asks a running Check to end (from another thread).
  virtual HRESULT Stop() = 0;
  // Takes a new baseline for tests that compare with an earlier state.
  virtual HRESULT Reset() = 0;

 protected:
  ~IAddinCheckRun() = default;
};
inline constexpr IID IID_IAddinCheckRun = GuidFromText("{BEA721FE-0443-42C5-BB0D-09BB5F15D6E0}");

// What an add-in alert may ask of the alert that runs it.
class IAddinAlertSite : public IUnknown {
 public:
  // The text with the alert's named items expanded, as a new BSTR.
  virtual HRESULT ProcessNamedItems(const char* text, BSTR* result) = 0;

 protected:
  ~IAddinAlertSite() = default;
};
inline constexpr IID IID_IAddinAlertSite = GuidFromText("{42E8AA29-153B-490E-9F61-0E9421570F41}");

class IAddinAlertRun : public IAddinCheckInfo {
 public:
  virtual HRESULT Run(IAddinAlertSite* site) = 0;

 protected:
  ~IAddinAlertRun() = default;
};
inline constexpr IID IID_IAddinAlertRun = GuidFromText("{A0DFAD8E-0F3B-41D5-87DA-F15D83B703EB}");
