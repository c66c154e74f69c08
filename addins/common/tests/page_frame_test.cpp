// The page frame over a form of the test's own: which objects a page reads
// and writes, and what its refusal says.
#include <gtest/gtest.h>

#include <QLineEdit>
#include <QVBoxLayout>
#include <atomic>
#include <initializer_list>
#include <string>
#include <vector>

#include "addins/common/page_skeleton.h"
#include "addins/common/tests/frame_test_module.h"

using namespace frame_test;

namespace {

// An object without the module's settings interface.
class Plain final : public IUnknown {
 public:
  // Clears the out pointer before deciding, so a refused caller is left with null. Asking for
  // ITestSettings ends in E_NOINTERFACE, which is what makes a page pass this object over.
  HRESULT QueryInterface(const IID& iid, void** object) override {
    *object = nullptr;
    if (!(iid == IID_IUnknown)) return E_NOINTERFACE;
    *object = this;
    // The caller gets a reference of its own and has to release it.
    AddRef();
    return S_OK;
  }
  uint32_t AddRef() override { return ++refs_; }
  uint32_t Release() override { return --refs_; }  // lives on the test's stack

 private:
  // Starts at 1 for the test itself; reaching 0 deletes nothing, so the object must outlive any
  // page that holds it.
  std::atomic<uint32_t> refs_{1};
};

// A one-field form: Read fills the edit from an object, Write stores the edit into one, and
// Refusal decides whether Apply may write at all.
class NameForm final : public addin::PageForm<ITestSettings, kFrameTest> {
 public:
  static constexpr const char* kTitle = "Frame Test Properties";

  explicit NameForm(QWidget* parent) : PageForm(parent) {
    auto* layout = new QVBoxLayout(this);
    edit_ = new QLineEdit(this);
    edit_->setObjectName(QStringLiteral("nameEdit"));
    layout->addWidget(edit_);
    // setText in Read fires this signal as well, yet the page must not count as dirty after
    // activation; the first test below checks that.
    connect(edit_, &QLineEdit::textChanged, this, [this] { MarkChanged(); });
  }
  void Read(ITestSettings& settings) override { edit_->setText(addin::ReadText(settings, &ITestSettings::get_Name)); }
  // The temporary string lives until put_Name returns, which is long enough because the object
  // keeps its own copy.
  void Write(ITestSettings& settings) override { settings.put_Name(edit_->text().toStdString().c_str()); }
  // An empty answer lets Apply go ahead; any other text becomes the description of the error.
  std::string Refusal() const override { return edit_->text().isEmpty() ? "A name is needed." : ""; }

 private:
  QLineEdit* edit_;
};

using Page = addin::PropertyPage<NameForm>;

std::string Name(const ComPtr<ITestSettings>& object) {
  BStr name;
  EXPECT_EQ(object->get_Name(name.Put()), S_OK);
  return name.str();
}

// A page made and activated over objects in window; the caller deactivates
// and releases it.
Page* Activated(QWidget& window, std::initializer_list<IUnknown*> objects) {
  auto* page = new Page();
  std::vector<IUnknown*> list(objects);
  // The objects go in before Activate, so the fields can be filled from the first one.
  EXPECT_EQ(page->SetObjects(static_cast<uint32_t>(list.size()), list.data()), S_OK);
  EXPECT_EQ(page->Activate(&window, {0, 0, 300, 100}, false), S_OK);
  return page;
}

// Undoes Activated: the form goes while its window still exists, then the objects are let go, and
// the last Release gives up the reference from new.
void Close(Page* page) {
  page->Deactivate();
  page->SetObjects(0, nullptr);
  page->Release();
}

}  // namespace

TEST(AddinPageFrame, ReadsTheFirstObjectAndWritesEveryObjectWithTheSettings) {
  const auto first = NewObject();
  const auto last = NewObject();
  ASSERT_TRUE(first && last);
  first->put_Name("alpha");
  last->put_Name("omega");
  Plain plain;
  QWidget window;
  // The object without the settings sits in the middle, so the write to the last one proves that
  // the loop goes on past it.
  Page* page = Activated(window, {first.Get(), &plain, last.Get()});
  auto* edit = window.findChild<QLineEdit*>(QStringLiteral("nameEdit"));
  ASSERT_NE(edit, nullptr);
  EXPECT_EQ(edit->text(), QStringLiteral("alpha"));
  EXPECT_EQ(page->IsPageDirty(), S_FALSE) << "reading is no change";

  edit->setText(QStringLiteral("beta"));
  EXPECT_EQ(page->IsPageDirty(), S_OK);
  EXPECT_EQ(page->Apply(), S_OK) << "the object without the settings is passed over";
  EXPECT_EQ(page->IsPageDirty(), S_FALSE);
  EXPECT_EQ(Name(first), "beta");
  EXPECT_EQ(Name(last), "beta");

  edit->clear();
  // The emptied edit makes Refusal return its text, so Apply stops before any Write and both names
  // stay "beta".
  EXPECT_EQ(page->Apply(), kApplyRefused);
  ComPtr<IErrorInfo> info;
  ASSERT_EQ(GetErrorInfo(0, info.Put()), S_OK);
  BStr text, source;
  info->GetDescription(text.Put());
  info->GetSource(source.Put());
  EXPECT_EQ(text.str(), "A name is needed.");
  EXPECT_EQ(source.str(), "FrameTest.CVFrameTestProperties");
  EXPECT_EQ(Name(first), "beta") << "a refused page writes nothing";

  // A live page keeps the library loaded just as a check object does.
  EXPECT_EQ(addin::CanUnloadNow<Page>(), S_FALSE);
  Close(page);
  EXPECT_EQ(addin::CanUnloadNow<Page>(), S_OK);
}

// The page does not move on to a later object for its values; it still activates, with the edit
// empty as it was built.
TEST(AddinPageFrame, AFirstObjectWithoutTheSettingsLeavesTheFieldsAsTheyAre) {
  Plain plain;
  QWidget window;
  Page* page = Activated(window, {&plain});
  auto* edit = window.findChild<QLineEdit*>(QStringLiteral("nameEdit"));
  ASSERT_NE(edit, nullptr);
  EXPECT_EQ(edit->text(), QString());
  // Closed before plain and window go out of scope, since the page refers to both.
  Close(page);
}
