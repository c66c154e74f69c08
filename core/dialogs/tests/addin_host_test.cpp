// The add-in page host: the add-in's first page edits a copy of its object,
// and the check's live object takes the copy only once OK is through.
#include <gtest/gtest.h>

#include <QLabel>
#include <QLineEdit>

#include "core/dialogs/addin_host/addin_page_host.h"
#include "core/dialogs/alert_pages/alert_pages.h"
#include "core/dialogs/tests/paged_addin.h"
#include "core/dialogs/tests/settings_page_fixture.h"
#include "core/model/addin_component.h"
#include "core/model/alert_manager.h"
#include "core/model/alert_types.h"
#include "core/model/check_types.h"

namespace {

// Fixture for one add-in check. check_ is the live model object, live_ its settings object, and
// staging_ the copy of the check's properties that the page is made over. The tests compare live_
// before and after each step to see when an edit reaches it.
class AddinHost : public settings_page_test::SettingsPageTest {
 protected:
  void SetUp() override {
    // A fatal failure in SetUp keeps the test body from running, so the tests use check_ and live_
    // without testing them for null.
    ASSERT_EQ(CallRegistrationEntry(CORVANE_PAGED_ADDIN, true), S_OK);
    check_ = &NewCheck<CustomProto>(otAddin);
    check_->put_ModuleCLSID4380(kPagedCheckProgId);
    ASSERT_EQ(check_->GetSettingsObject().As(IID_IPagedAddin, live_), S_OK);
    live_->put_Value("before");
  }

  // The page count goes onto the live object first, because making the page already depends on it:
  // with 0 the host comes up with an error text. The returned reference is good only as long as
  // page_ holds the dialog.
  CAddinPageHost& Open(int pages) {
    live_->put_Pages(pages);
    staging_ = Copy(*check_);
    return Make<CCustomProtoDialog>(otAddin, staging_, {nullptr, check_});
  }

  static std::string Value(IPagedAddin* object) {
    BStr value;
    object->get_Value(value.Put());
    return value.str();
  }
  static std::string Stream(IUnknown* object) {
    ComPtr<IPersistStreamInit> persist;
    ComPtr<IStream> stream;
    EXPECT_EQ(ComPtr<IUnknown>(object).As(IID_IPersistStreamInit, persist), S_OK);
    EXPECT_EQ(CreateMemoryStream(stream.Put()), S_OK);
    // The false leaves the object's dirty flag alone, so taking a snapshot does not itself change
    // the object.
    EXPECT_EQ(persist->Save(stream.Get(), false), S_OK);
    return MemoryStreamBytes(stream.Get());
  }
  QLineEdit* ValueEdit() { return page_->findChild<QLineEdit*>("valueEdit"); }

  CustomProto* check_ = nullptr;
  ComPtr<IPagedAddin> live_;
  _data::BaseData staging_;
};

TEST_F(AddinHost, OkAppliesOnceAndTheLiveObjectTakesTheCopyOnlyThen) {
  CAddinPageHost& host = Open(2);
  ASSERT_TRUE(host.StartError().isEmpty()) << host.StartError().toStdString();
  QLineEdit* edit = ValueEdit();
  ASSERT_NE(edit, nullptr);
  EXPECT_TRUE(edit->isVisibleTo(page_.get()));
  EXPECT_EQ(edit->text(), "before");
  Retype(edit, "after");
  // Only the first of the two pages shows.
  EXPECT_EQ(page_->findChild<QLabel*>("secondPageLabel"), nullptr);

  // PageTest::Ok stops short of the write-back, which lets the test look at the state between the
  // two steps. The plain Ok() of the later tests goes all the way to the live object.
  const std::string refusal = PageTest::Ok(*page_);
  ASSERT_EQ(refusal, "");
  ComPtr<IPagedAddin> copy;
  ASSERT_EQ(ComPtr<IUnknown>(host.Copy()).As(IID_IPagedAddin, copy), S_OK);
  int32_t writes = 0;
  copy->get_Writes(&writes);
  EXPECT_EQ(writes, 1) << "Apply runs once";
  EXPECT_EQ(Value(live_.Get()), "before") << "the live object waits for the write-back";

  // SetUp already called put_Value on this object, so the count is compared with itself and not
  // with 0. A new value with an unchanged count means the state did not arrive through put_Value.
  int32_t liveWrites = 0;
  live_->get_Writes(&liveWrites);
  page_->WriteBack();
  EXPECT_EQ(Value(live_.Get()), "after");
  int32_t liveWritesAfter = 0;
  live_->get_Writes(&liveWritesAfter);
  EXPECT_EQ(liveWritesAfter, liveWrites) << "the live object took the copy's stream";
  EXPECT_EQ(check_->GetShortDescription(), "value:after");
  // The check's record carries the new state; no pointer went into a property.
  EXPECT_FALSE(check_->addin().StateBytes().empty());
  // TypeOf gives 0 for an id that the bag holds no property for.
  EXPECT_EQ(staging_.TypeOf(_data::IDP_ADDIN_INSTANCE), 0);
  EXPECT_EQ(check_->TypeOf(_data::IDP_ADDIN_INSTANCE), 0);
}

TEST_F(AddinHost, CancelLeavesTheLiveSettingsByteForByte) {
  // Comparing whole streams also catches a change in state that Value() does not show.
  const std::string before = Stream(live_.Get());
  Open(2);
  Retype(ValueEdit(), "changed");
  page_.reset();  // Cancel: the dialog goes without OK
  EXPECT_EQ(Stream(live_.Get()), before);
  EXPECT_EQ(Value(live_.Get()), "before");
}

TEST_F(AddinHost, ARefusingApplyShowsItsTextAndKeepsTheDialogOpen) {
  Open(2);
  // The add-in itself turns this text down when the page is applied. The same page is then used
  // again, so a refusal must leave it able to take another OK.
  Retype(ValueEdit(), "refuse");
  EXPECT_EQ(PageTest::Ok(*page_), "The value \"refuse\" is refused.");
  EXPECT_EQ(Value(live_.Get()), "before");
  // Mended, it goes through.
  Retype(ValueEdit(), "fine");
  EXPECT_EQ(Ok(), "");
  EXPECT_EQ(Value(live_.Get()), "fine");
}

TEST_F(AddinHost, AnAddinWithoutPagesSaysSoInPlaceOfThePage) {
  CAddinPageHost& host = Open(0);
  EXPECT_EQ(host.StartError(), "There no property pages were found.");
  auto* label = page_->findChild<QLabel*>("errorLabel");
  ASSERT_NE(label, nullptr);
  EXPECT_TRUE(label->isVisibleTo(page_.get()));
  EXPECT_EQ(label->text(), "There no property pages were found.");
  // Nothing to apply: OK goes through and the live object stays.
  EXPECT_EQ(Ok(), "");
  EXPECT_EQ(Value(live_.Get()), "before");
}

TEST_F(AddinHost, AnAddinAlertIsEditedOnItsOwnPage) {
  AlertManager alerts;
  const stdl::aptr<IAlertItem> alert = alerts.Add(atAddin);
  alert->SetString(_data::IDP_ADDIN_MODULE_CLSID, kPagedAlertProgId);
  std::unique_ptr<ExDialog> made = tesselui::MakeAlertPage(atAddin, {alert.get()});
  ASSERT_NE(dynamic_cast<CCustomAlertDialog*>(made.get()), nullptr);
  // ValueEdit() and Ok() work on page_, so the page has to be moved there before either is called.
  page_ = std::move(made);
  ASSERT_TRUE(page_->Create(&window_));
  Retype(ValueEdit(), "paged");
  EXPECT_EQ(Ok(), "");
  // The cast to a reference throws when the alert is of another class, which fails the test.
  auto& custom = dynamic_cast<CustomAlert&>(*alert);
  EXPECT_EQ(custom.GetInfo(), "value:paged");
}

}  // namespace
