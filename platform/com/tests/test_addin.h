// The test plug-in: what tests may ask of its objects beyond the add-in
// interfaces.
#pragma once

#include "platform/com/addin.h"

// Check object: an add-in check; alert object: an add-in alert; plain
// object: names and target only (neither Check nor Run).
inline constexpr CLSID CLSID_TestCheck = GuidFromText("{6F1C2A10-5B3D-4E8F-9A21-0C4D5E6F7A81}");
inline constexpr CLSID CLSID_TestAlert = GuidFromText("{6F1C2A10-5B3D-4E8F-9A21-0C4D5E6F7A82}");
inline constexpr CLSID CLSID_TestPlain = GuidFromText("{6F1C2A10-5B3D-4E8F-9A21-0C4D5E6F7A83}");
inline constexpr const char* kTestCheckProgId = "CorvaneTest.Check";
inline constexpr const char* kTestAlertProgId = "CorvaneTest.Alert";
inline constexpr const char* kTestPlainProgId = "CorvaneTest.Plain";

// What Check does.
enum TestMode : int32_t {
  tmPass = 0,
  tmFail = 1,         // E_FAIL, description "<Target> is down"
  tmThrow = 2,        // throws inside; the frame answers E_FAIL, "internal failure"
  tmFalse = 3,        // S_FALSE
  tmWaitForStop = 4,  // waits until Stop, then fails with "stopped"
};

class ITestAddin : public IUnknown {
 public:
  // Settings (persisted): the target text and the mode.
  virtual HRESULT SetSettings(const char* target, int32_t mode) = 0;
  // How often Check, Stop and Reset ran; whether Check is running now.
  virtual HRESULT GetCounts(int32_t* checks, int32_t* stops, int32_t* resets, int32_t* running) = 0;
  // The text the last alert run got back from its site.
  virtual HRESULT GetLastOutput(BSTR* text) = 0;

 protected:
  ~ITestAddin() = default;
};
inline constexpr IID IID_ITestAddin = GuidFromText("{6F1C2A10-5B3D-4E8F-9A21-0C4D5E6F7A90}");
