// Quenby: the printer check add-in. Its check object asks the print server
// for a printer's state and job count and fails on the status conditions the
// user selected or when the job count is below or above a limit.
//
// What callers other than the monitor's add-in host use: the settings
// interface and the module's names and ids.
#pragma once

#include <cstdint>

#include "addins/common/module.h"
#include "platform/com/addin.h"

// When the job-count test fails.
enum tagCheckJobCondition : int32_t {
  cjcFailIfLess = 0,
  cjcFailIfMore = 1,
};

// The status selectors in id order (6 to 26), which is also the order in
// which the check tests them.
#define QUENBY_SELECTORS(X)                     \
  X(IsBusy)                                     \
  X(IsDoorOpen)                                 \
  X(InAnErrorState)                             \
  X(IsInitializing)                             \
  X(IsOutOfToner)                               \
  X(IsNotAvailableForPrinting)                  \
  X(IsOffline)                                  \
  X(HasRunOutOfMemory)                          \
  X(IsOutputBinFull)                            \
  X(CanPrintTheCurrentPage)                     \
  X(HasAnErrorThatRequiresTheUserToDoSomething) \
  X(IsPaperJammedInThePrinter)                  \
  X(IsOutOfPaper)                               \
  X(HasAPaperProblem)                           \
  X(IsPaused)                                   \
  X(IsDeletingAPrintJob)                        \
  X(IsPowerInSaveMode)                          \
  X(IsPrinting)                                 \
  X(IsProcessingAPrintJob)                      \
  X(IsStatusUnknown)                            \
  X(IsLowOnToner)

// The settings, in the order of their ids 1 to 26. Getters answer E_POINTER
// for a null out pointer; texts are copies (null when unset); setters store
// what they get without checking it. A boolean counts as set only when it
// holds VARIANT_TRUE.
class ICVQuenby : public IUnknown {
 public:
  virtual HRESULT get_PrinterName(BSTR* value) = 0;
  virtual HRESULT put_PrinterName(const char* value) = 0;
  virtual HRESULT get_CheckStatus(VARIANT_BOOL* value) = 0;
  virtual HRESULT put_CheckStatus(VARIANT_BOOL value) = 0;
  virtual HRESULT get_CheckJobs(VARIANT_BOOL* value) = 0;
  virtual HRESULT put_CheckJobs(VARIANT_BOOL value) = 0;
  virtual HRESULT get_CheckJobCondition(int32_t* value) = 0;
  virtual HRESULT put_CheckJobCondition(int32_t value) = 0;
  virtual HRESULT get_JobCount(int32_t* value) = 0;
  virtual HRESULT put_JobCount(int32_t value) = 0;
#define QUENBY_DECLARE_SELECTOR(name)                  \
  virtual HRESULT get_##name(VARIANT_BOOL* value) = 0; \
  virtual HRESULT put_##name(VARIANT_BOOL value) = 0;
  QUENBY_SELECTORS(QUENBY_DECLARE_SELECTOR)
#undef QUENBY_DECLARE_SELECTOR

 protected:
  ~ICVQuenby() = default;
};
inline constexpr IID IID_ICVQuenby = GuidFromText("{A742CCBF-9319-49E4-9783-3E39A232627A}");

// The module's names and ids, and the names its pages and tests use.
inline constexpr addin::Module kQuenby{
    .name = "Quenby",
    .appId = GuidFromText("{B81F3C52-6D0E-4A7B-9C35-2E4A8D71F0C6}"),
    .libId = GuidFromText("{A9695DF1-D03A-4109-A823-ACAABD289521}"),
    .check = {GuidFromText("{69A395F6-9432-45CD-A81A-D8C2657DE78C}"), "CVQuenby", "Quenby.CVQuenby",
              "Quenby.CVQuenby.1"},
    .page = {GuidFromText("{3D74EA01-D247-4075-A963-E326ED3B4FAD}"), "CVCheckProperty", "Quenby.CVCheckProperty",
             "Quenby.CVCheckProperty.1"},
    .settingsIid = IID_ICVQuenby,
    .addinName = "Check Printer",
    .icon = 347,
    .displayName = "Printer Status",
    .description = "Check printer status or job count",
    .nullOut = E_POINTER,
    .noMemoryText = "Not enough memory to check the printer",
    .unknownFailureText = "The printer check failed",
};
inline constexpr CLSID CLSID_CVQuenby = kQuenby.check.id;
inline constexpr CLSID CLSID_CVCheckProperty = kQuenby.page.id;
inline constexpr GUID LIBID_QuenbyLib = kQuenby.libId;
inline constexpr GUID APPID_Quenby = kQuenby.appId;
inline constexpr const char* kQuenbyProgId = kQuenby.check.progId;
