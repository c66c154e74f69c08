// The module frame over a module of the test's own: what every module's
// check object answers through it, its failure path, and its factory.
#include <gtest/gtest.h>

#include <new>
#include <stdexcept>
#include <string>

#include "addins/common/tests/frame_test_module.h"
#include "system/error.h"

using namespace frame_test;

namespace {

// Drives CVFrameTest through its COM interfaces, the way a host would, and checks what comes back.
// NewObject() makes each check object through the class factory, As asks it for a further
// interface, and Text fetches one string from a getter. The failure test steers RunCheck through
// the global g_test and clears it at the end. The last test counts live references, so it needs
// every object and factory of the earlier tests to be gone, which their ComPtr locals see to.
template <class T>
ComPtr<T> As(const ComPtr<ITestSettings>& object, const IID& iid) {
  ComPtr<T> result;
  EXPECT_EQ(object.As(iid, result), S_OK);
  return result;
}

// Takes the getter as a member pointer, so one helper serves all four text methods. A failing
// getter is recorded, but the test goes on with whatever text holds.
std::string Text(HRESULT (IAddinCheckInfo::*get)(BSTR*), IAddinCheckInfo* info) {
  BStr text;
  EXPECT_EQ((info->*get)(text.Put()), S_OK);
  return text.str();
}

}  // namespace

TEST(AddinFrame, AnswersWithTheModulesIdsAndTexts) {
  const auto object = NewObject();
  ASSERT_TRUE(object);
  const auto info = As<IAddinCheckInfo>(object, IID_IAddinCheckInfo);
  EXPECT_EQ(Text(&IAddinCheckInfo::GetDisplayName, info.Get()), "Frame Test");
  EXPECT_EQ(Text(&IAddinCheckInfo::GetDescription, info.Get()), "Checks what the test says");
  // Nothing is set yet: the unset name counts as empty and the count starts at 0, which TargetText
  // joins as "<> 0".
  EXPECT_EQ(Text(&IAddinCheckInfo::GetTargetText, info.Get()), "<> 0");
  object->put_Name("lab");
  object->put_Count(3);
  EXPECT_EQ(Text(&IAddinCheckInfo::GetTargetText, info.Get()), "<lab> 3");
  EXPECT_EQ(Text(&IAddinCheckInfo::GetVersionText, info.Get()), "unknown") << "the test program has no version record";
  using Get = HRESULT (IAddinCheckInfo::*)(BSTR*);
  // These four answer E_POINTER for a null out pointer, whatever the module's nullOut says; only
  // the settings getters follow nullOut.
  for (const Get get : {Get{&IAddinCheckInfo::GetDisplayName}, Get{&IAddinCheckInfo::GetDescription},
                        Get{&IAddinCheckInfo::GetTargetText}, Get{&IAddinCheckInfo::GetVersionText}})
    EXPECT_EQ((info.Get()->*get)(nullptr), E_POINTER);

  CLSID id{};
  EXPECT_EQ(As<IPersistStreamInit>(object, IID_IPersistStreamInit)->GetClassID(&id), S_OK);
  EXPECT_TRUE(id == kFrameTest.check.id);
  CAUUID pages;
  ASSERT_EQ(As<ISpecifyPropertyPages>(object, IID_ISpecifyPropertyPages)->GetPages(&pages), S_OK);
  ASSERT_EQ(pages.cElems, 1u);
  EXPECT_TRUE(pages.pElems[0] == kFrameTest.page.id);
  // The caller owns the array GetPages filled, so it is freed here after its one id is compared.
  std::free(pages.pElems);
}

// The null answer comes from kFrameTest.nullOut, which is E_INVALIDARG for this module.
TEST(AddinFrame, GettersAnswerTheModulesNullOutAndFlagsKeptAsBoolsAreTrueOrFalse) {
  const auto object = NewObject();
  ASSERT_TRUE(object);
  EXPECT_EQ(object->get_Name(nullptr), E_INVALIDARG);
  EXPECT_EQ(object->get_Armed(nullptr), E_INVALIDARG);
  EXPECT_EQ(object->get_Raw(nullptr), E_INVALIDARG);
  EXPECT_EQ(object->get_Count(nullptr), E_INVALIDARG);

  struct Case {
    VARIANT_BOOL put;
    VARIANT_BOOL armed;  // what a flag kept as a bool reads back
  };
  // VARIANT_TRUE is -1, so 1 is neither of the two named values. Armed turns 1 into false, because
  // only VARIANT_TRUE counts as true there, while raw hands back the 1 unchanged.
  for (const Case c : {Case{VARIANT_TRUE, VARIANT_TRUE}, Case{VARIANT_FALSE, VARIANT_FALSE}, Case{1, VARIANT_FALSE}}) {
    object->put_Armed(c.put);
    object->put_Raw(c.put);
    // Starts at a value no case expects, so a getter that answers S_OK without writing is caught.
    VARIANT_BOOL armed = 7;
    VARIANT_BOOL raw = 7;
    EXPECT_EQ(object->get_Armed(&armed), S_OK);
    EXPECT_EQ(object->get_Raw(&raw), S_OK);
    EXPECT_EQ(armed, c.armed) << c.put;
    EXPECT_EQ(raw, c.put) << "kept as it was given";
  }
  object->put_Count(-4);
  int32_t count = 0;
  EXPECT_EQ(object->get_Count(&count), S_OK);
  EXPECT_EQ(count, -4);
}

TEST(AddinFrame, AFailedCheckLeavesItsTextForTheHostAndNoExceptionOut) {
  const auto object = NewObject();
  ASSERT_TRUE(object);
  const auto run = As<IAddinCheckRun>(object, IID_IAddinCheckRun);
  struct Case {
    const char* what;
    std::function<void()> test;
    std::string text;  // empty: passes
  };
  // One case for each kind of exception, with the text the host must find; types without a message
  // of their own get a fixed one.
  const Case cases[] = {
      {"nothing thrown", [] {}, ""},
      {"error class", [] { throw std_error::Error("The disk is gone", 15, std_error::SEVERITY_ERROR); },
       "The disk is gone"},
      {"a text", [] { throw std::string("is out of paper"); }, "is out of paper"},
      {"no memory", [] { throw std::bad_alloc(); }, "Not enough memory"},
      {"a standard exception", [] { throw std::runtime_error("went wrong"); }, "went wrong"},
      {"anything else", [] { throw 42; }, "unknown error"},
  };
  for (const Case& c : cases) {
    // RunCheck reads g_test during Check(), so it has to be set first.
    g_test = c.test;
    const HRESULT hr = run->Check();
    ComPtr<IErrorInfo> info;
    // Fetched straight after Check(), in the passing case too, before another call can replace it.
    GetErrorInfo(0, info.Put());
    if (c.text.empty()) {
      EXPECT_EQ(hr, S_OK) << c.what;
      continue;
    }
    EXPECT_EQ(hr, E_FAIL) << c.what;
    // Stops the test here, since the lines below dereference info.
    ASSERT_TRUE(info) << c.what;
    BStr text, source;
    GUID iid{};
    info->GetDescription(text.Put());
    info->GetSource(source.Put());
    info->GetGUID(&iid);
    EXPECT_EQ(text.str(), c.text) << c.what;
    // The source is the check's versioned ProgID; a page's refusal carries the unversioned one
    // instead.
    EXPECT_EQ(source.str(), "FrameTest.CVFrameTest.1") << c.what;
    EXPECT_TRUE(iid == GUID_NULL) << c.what;
  }
  // g_test outlives this test, so it is emptied to let later checks pass.
  g_test = nullptr;
}

TEST(AddinFrame, ALiveFactoryOrObjectOrLockKeepsTheLibrary) {
  // The starting point has to be zero: one object left over from another test would make every
  // later answer here meaningless.
  ASSERT_EQ(addin::CanUnloadNow<CVFrameTest>(), S_OK);
  ComPtr<IClassFactory> factory;
  ASSERT_EQ(addin::GetClassObject<CVFrameTest>(kFrameTest.check.id, kFrameTest.check.id, IID_IClassFactory,
                                               factory.PutVoid()),
            S_OK);
  EXPECT_EQ(addin::CanUnloadNow<CVFrameTest>(), S_FALSE) << "the host still holds the factory";
  ComPtr<ITestSettings> object;
  ASSERT_EQ(factory->CreateInstance(nullptr, IID_ITestSettings, object.PutVoid()), S_OK);
  // The lock is taken through this factory but must outlast it, as the reset on the next line
  // shows.
  factory->LockServer(true);
  factory.Reset();
  EXPECT_EQ(addin::CanUnloadNow<CVFrameTest>(), S_FALSE) << "an object and a lock";
  object.Reset();
  EXPECT_EQ(addin::CanUnloadNow<CVFrameTest>(), S_FALSE) << "a lock";
  // A second factory undoes the lock of the first, so locks are counted for the class and not for
  // each factory.
  ASSERT_EQ(addin::GetClassObject<CVFrameTest>(kFrameTest.check.id, kFrameTest.check.id, IID_IClassFactory,
                                               factory.PutVoid()),
            S_OK);
  factory->LockServer(false);
  factory.Reset();
  EXPECT_EQ(addin::CanUnloadNow<CVFrameTest>(), S_OK);

  void* other = nullptr;
  // The two ids differ here, so no factory is made and the out pointer stays null.
  EXPECT_EQ(addin::GetClassObject<CVFrameTest>(kFrameTest.check.id, kFrameTest.page.id, IID_IClassFactory, &other),
            CLASS_E_CLASSNOTAVAILABLE);
  EXPECT_EQ(other, nullptr);
}
