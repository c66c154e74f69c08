// A module of the frame tests' own: its settings interface, its names and
// its check object, made in the test program itself.
#pragma once

#include <gtest/gtest.h>

#include <functional>
#include <string>

#include "addins/common/addin_skeleton.h"

namespace frame_test {

// Supplies a small but complete add-in module for the tests: a settings interface, the module
// record, the stored settings and a check object built on addin::CheckObject. The put and get
// methods pass a pointer to a Settings member to the base's helpers, which do the storing and the
// null checks. Running a check ends in RunCheck, which calls g_test, so a test decides the outcome
// by what it puts there. NewObject() goes through the class factory, so objects are made the way a
// host makes them.
class ITestSettings : public IUnknown {
 public:
  virtual HRESULT get_Name(BSTR* value) = 0;
  virtual HRESULT put_Name(const char* value) = 0;
  virtual HRESULT get_Armed(VARIANT_BOOL* value) = 0;  // kept as a bool
  virtual HRESULT put_Armed(VARIANT_BOOL value) = 0;
  virtual HRESULT get_Raw(VARIANT_BOOL* value) = 0;  // kept as it is given
  virtual HRESULT put_Raw(VARIANT_BOOL value) = 0;
  virtual HRESULT get_Count(int32_t* value) = 0;
  virtual HRESULT put_Count(int32_t value) = 0;

 protected:
  // Protected, so nobody can delete an object through this interface; its life ends through
  // Release.
  ~ITestSettings() = default;
};
inline constexpr IID IID_ITestSettings = GuidFromText("{5E0C7A41-92D3-4B6F-8A15-3C7D2E9F0B61}");

// CheckObject and PageForm take this record as a template argument, so it has to be a constant
// expression.
inline constexpr addin::Module kFrameTest{
    .name = "FrameTest",
    .appId = GuidFromText("{5E0C7A41-92D3-4B6F-8A15-3C7D2E9F0B62}"),
    .libId = GuidFromText("{5E0C7A41-92D3-4B6F-8A15-3C7D2E9F0B63}"),
    .check = {GuidFromText("{5E0C7A41-92D3-4B6F-8A15-3C7D2E9F0B64}"), "CVFrameTest", "FrameTest.CVFrameTest",
              "FrameTest.CVFrameTest.1"},
    .page = {GuidFromText("{5E0C7A41-92D3-4B6F-8A15-3C7D2E9F0B65}"), "CVFrameTestProperties",
             "FrameTest.CVFrameTestProperties", "FrameTest.CVFrameTestProperties.1"},
    .settingsIid = IID_ITestSettings,
    .addinName = "Check Frame",
    .icon = 0,
    .displayName = "Frame Test",
    .description = "Checks what the test says",
    .nullOut = E_INVALIDARG,
};

// The defaults are what a new object answers before anything is put. The name can also be unset,
// which value_or("") turns into an empty text.
struct Settings {
  addin::Text name;
  bool armed = false;
  VARIANT_BOOL raw = VARIANT_FALSE;
  int32_t count = 0;
  // The stream is read back by position, so the order here and in Read must stay the same: name,
  // armed, raw, count.
  void Write(addin::StreamWriter& out) const {
    out.Text(name);
    out.Flag(addin::Flag(armed));
    out.Flag(raw);
    out.Int(count);
  }
  void Read(addin::StreamReader& in) {
    name = in.Text();
    // Any nonzero flag in the stream reads as true, whereas put_Armed accepts VARIANT_TRUE alone.
    armed = in.Flag() != VARIANT_FALSE;
    raw = in.Flag();
    count = in.Int();
  }
};

// What the next check runs; without one it passes.
inline std::function<void()> g_test;

class CVFrameTest final : public addin::CheckObject<CVFrameTest, ITestSettings, kFrameTest, Settings> {
 public:
  HRESULT get_Name(BSTR* v) override { return GetText(&Settings::name, v); }
  HRESULT put_Name(const char* v) override { return PutText(&Settings::name, v); }
  HRESULT get_Armed(VARIANT_BOOL* v) override { return Get(&Settings::armed, v); }
  HRESULT put_Armed(VARIANT_BOOL v) override { return Put(&Settings::armed, v); }
  HRESULT get_Raw(VARIANT_BOOL* v) override { return Get(&Settings::raw, v); }
  HRESULT put_Raw(VARIANT_BOOL v) override { return Put(&Settings::raw, v); }
  HRESULT get_Count(int32_t* v) override { return Get(&Settings::count, v); }
  HRESULT put_Count(int32_t v) override { return Put(&Settings::count, v); }

 private:
  std::string TargetText(const Settings& s) const override {
    return "<" + s.name.value_or("") + "> " + std::to_string(s.count);
  }
  // Calling an empty std::function would throw, hence the test first. Whatever g_test throws
  // passes through to the base, which turns it into E_FAIL and an error text.
  void RunCheck() override {
    if (g_test) g_test();
  }
};

// A new object, made through the module's class factory.
inline ComPtr<ITestSettings> NewObject() {
  ComPtr<IClassFactory> factory;
  EXPECT_EQ(addin::GetClassObject<CVFrameTest>(kFrameTest.check.id, kFrameTest.check.id, IID_IClassFactory,
                                               factory.PutVoid()),
            S_OK);
  ComPtr<ITestSettings> object;
  // EXPECT_EQ does not stop the test, so a missing factory must not be dereferenced. The caller
  // then gets a null object and has to check for it.
  if (factory) {
    EXPECT_EQ(factory->CreateInstance(nullptr, IID_ITestSettings, object.PutVoid()), S_OK);
  }
  return object;
}

}  // namespace frame_test
