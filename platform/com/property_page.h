// Property pages of plug-in objects: the page a plug-in offers for editing
// its object's settings, and the site the host offers the page.
//
// A page class lives in a library of its own (the object's library never
// links the desktop toolkit, so a service that only runs checks never loads
// it). The host asks the object for its page classes
// (ISpecifyPropertyPages), creates the first as IPropertyPage, and:
//   SetPageSite(site); SetObjects(n, objects); Activate(parent, rect);
//   Show(kShowPage) ... Apply() ... Show(kHidePage); Deactivate().
// The parent handed to Activate is the host's QWidget (as void*): the page
// makes its window a child of it, within rect. Both sides link the same Qt.
#pragma once

#include "platform/com/com.h"

struct PageRect {
  int32_t left = 0;
  int32_t top = 0;
  int32_t right = 0;
  int32_t bottom = 0;
};

// What a page says about itself; the texts are the caller's to free
// (SysFreeString).
struct PROPPAGEINFO {
  BSTR title = nullptr;
  int32_t width = 0;  // the room the page needs, in pixels
  int32_t height = 0;
  BSTR docString = nullptr;
  BSTR helpFile = nullptr;
  uint32_t helpContext = 0;
};

// Show commands.
inline constexpr uint32_t kHidePage = 0;
inline constexpr uint32_t kShowPage = 5;

// A failure of Apply that the host shows (the page's error information
// describes it) and that keeps the host's dialog open.
inline constexpr HRESULT kApplyRefused = MakeHResult(0x80000001u);

class IPropertyPageSite : public IUnknown {
 public:
  // The page's state changed (dirty, validate): the host may ignore it.
  virtual HRESULT OnStatusChange(uint32_t flags) = 0;
  virtual HRESULT GetLocaleID(uint32_t* locale) = 0;
  virtual HRESULT GetPageContainer(IUnknown** container) = 0;
  // A key the page did not use: S_OK when the host handled it, else S_FALSE.
  virtual HRESULT TranslateAccelerator(void* keyEvent) = 0;

 protected:
  ~IPropertyPageSite() = default;
};
inline constexpr IID IID_IPropertyPageSite = GuidFromText("{B196B28C-BAB4-101A-B69C-00AA00341D07}");

class IPropertyPage : public IUnknown {
 public:
  // Null releases the site.
  virtual HRESULT SetPageSite(IPropertyPageSite* site) = 0;
  // Makes the page's window, hidden, as a child of parent (a QWidget*).
  virtual HRESULT Activate(void* parent, const PageRect& rect, bool modal) = 0;
  // Destroys the window (the objects stay).
  virtual HRESULT Deactivate() = 0;
  virtual HRESULT GetPageInfo(PROPPAGEINFO* info) = 0;
  // The objects the page edits; (0, null) releases them. The page reads its
  // fields from the first when it is activated.
  virtual HRESULT SetObjects(uint32_t count, IUnknown** objects) = 0;
  virtual HRESULT Show(uint32_t command) = 0;
  virtual HRESULT Move(const PageRect& rect) = 0;
  // S_OK while the page has changes not applied, else S_FALSE.
  virtual HRESULT IsPageDirty() = 0;
  // Writes the fields into every object the page edits. kApplyRefused (with
  // error information) when a field's value is refused.
  virtual HRESULT Apply() = 0;
  virtual HRESULT Help(const char* helpDir) = 0;
  virtual HRESULT TranslateAccelerator(void* keyEvent) = 0;

 protected:
  ~IPropertyPage() = default;
};
inline constexpr IID IID_IPropertyPage = GuidFromText("{B196B28D-BAB4-101A-B69C-00AA00341D07}");
