// The page host's test plug-in: a check whose object lists no page, or two
// (only the first may show), and whose first page refuses the value
// "refuse" with a message of its own.
#pragma once

#include "platform/com/addin.h"

inline constexpr CLSID CLSID_PagedCheck = GuidFromText("{7A2D3B21-6C4E-4F90-8B32-1D5E6F708192}");
inline constexpr CLSID CLSID_PagedFirstPage = GuidFromText("{7A2D3B21-6C4E-4F90-8B32-1D5E6F708193}");
inline constexpr CLSID CLSID_PagedSecondPage = GuidFromText("{7A2D3B21-6C4E-4F90-8B32-1D5E6F708194}");
inline constexpr const char* kPagedCheckProgId = "CorvanePaged.Check";
inline constexpr const char* kPagedAlertProgId = "CorvanePaged.Alert";

// Settings: a text, and how many pages the object lists (0 or 2). Writes
// counts the calls of put_Value.
class IPagedAddin : public IUnknown {
 public:
  virtual HRESULT get_Value(BSTR* value) = 0;
  virtual HRESULT put_Value(const char* value) = 0;
  virtual HRESULT get_Pages(int32_t* pages) = 0;
  virtual HRESULT put_Pages(int32_t pages) = 0;
  virtual HRESULT get_Writes(int32_t* writes) = 0;

 protected:
  ~IPagedAddin() = default;
};
inline constexpr IID IID_IPagedAddin = GuidFromText("{7A2D3B21-6C4E-4F90-8B32-1D5E6F708195}");
