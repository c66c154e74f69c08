// The page host's test plug-in (see paged_addin.h): the check object, and
// its two pages in the same library.
#include "core/dialogs/tests/paged_addin.h"

#include <QLabel>
#include <QLineEdit>
#include <QVBoxLayout>

#include "addins/common/page_skeleton.h"
#include "system/module_path.h"

namespace {

// The classes live in this one library, registered by hand below: the
// check in two lists, and its two pages.
constexpr addin::Module kPaged{
    .name = "CorvanePaged",
    .appId = {},
    .libId = {},
    .check = {CLSID_PagedCheck, "PagedCheck", kPagedCheckProgId, ""},
    .page = {CLSID_PagedFirstPage, "PagedFirstPage", "CorvanePaged.FirstPage", ""},
    .settingsIid = IID_IPagedAddin,
    .addinName = "Paged Test Check",
    .icon = 0,
    .displayName = "Paged Test",
    .description = "A check with pages",
    .nullOut = E_POINTER,
};
// The second page: the same but for its class.
constexpr addin::Module kPagedSecond = [] {
  // Starts from a copy of kPaged and replaces only the page entry, so a later change to the check,
  // the settings interface or the texts reaches both modules. The lambda is evaluated at compile
  // time, which lets the result serve as a template argument of PageForm below.
  addin::Module second = kPaged;
  second.page = {CLSID_PagedSecondPage, "PagedSecondPage", "CorvanePaged.SecondPage", ""};
  return second;
}();

// Write and Read must name the fields in the same order, text first and then the number, because
// the stream is read back in sequence. A field added to one belongs at the same place in the
// other.
struct Settings {
  addin::Text value;
  int32_t pages = 2;
  void Write(addin::StreamWriter& out) const {
    out.Text(value);
    out.Int(pages);
  }
  void Read(addin::StreamReader& in) {
    value = in.Text();
    pages = in.Int();
  }
};

class PagedCheck final : public addin::CheckObject<PagedCheck, IPagedAddin, kPaged, Settings> {
 public:
  HRESULT get_Value(BSTR* v) override { return GetText(&Settings::value, v); }
  HRESULT put_Value(const char* v) override {
    // Counted before the value is stored, so a call whose PutText fails is counted too.
    ++writes_;
    return PutText(&Settings::value, v);
  }
  HRESULT get_Pages(int32_t* v) override { return Get(&Settings::pages, v); }
  HRESULT put_Pages(int32_t v) override { return Put(&Settings::pages, v); }
  HRESULT get_Writes(int32_t* v) override {
    if (!v) return E_POINTER;
    *v = writes_;
    return S_OK;
  }

  // The output is cleared first, so every later return, the failed allocation included, leaves
  // either an empty list or a full one. Any positive count lists both pages: 1 and 2 give two
  // entries, 0 and -1 give none. The object keeps no pointer to the array, which passes to the
  // caller.
  HRESULT GetPages(CAUUID* pages) override {
    if (!pages) return E_POINTER;
    *pages = CAUUID{};
    const int32_t count = Reading([](const Settings& s) { return s.pages; });
    if (count <= 0) return S_OK;
    pages->pElems = static_cast<GUID*>(std::malloc(2 * sizeof(GUID)));
    if (!pages->pElems) return E_OUTOFMEMORY;
    pages->pElems[0] = CLSID_PagedFirstPage;
    pages->pElems[1] = CLSID_PagedSecondPage;
    pages->cElems = 2;
    return S_OK;
  }

  HRESULT GetVersionText(BSTR* text) override { return addin::TextOut("1.0", text); }

 private:
  // A value that was never set adds nothing, leaving "value:", while a stored "abc" gives
  // "value:abc".
  std::string TargetText(const Settings& s) const override { return "value:" + s.value.value_or(""); }
  void RunCheck() override {}

  // Kept outside Settings, so the count is not streamed with them and starts at 0 for each object.
  // Being atomic, it can be raised and read from different threads.
  std::atomic<int32_t> writes_{0};
};

class FirstForm final : public addin::PageForm<IPagedAddin, kPaged> {
 public:
  static constexpr const char* kTitle = "Paged Test";

  explicit FirstForm(QWidget* parent) : PageForm(parent) {
    auto* layout = new QVBoxLayout(this);
    layout->addWidget(new QLabel(QStringLiteral("Value:"), this));
    edit_ = new QLineEdit(this);
    edit_->setObjectName(QStringLiteral("valueEdit"));
    layout->addWidget(edit_);
    // Neither Read nor Write touches this field, so typing in it leaves the settings as they are.
    // Created after edit_, it comes later in the tab order.
    auto* second = new QLineEdit(this);
    second->setObjectName(QStringLiteral("lastEdit"));
    layout->addWidget(second);
  }
  void Read(IPagedAddin& settings) override { edit_->setText(addin::ReadText(settings, &IPagedAddin::get_Value)); }
  // The temporary string lives until the end of the full expression, so the pointer holds for the
  // duration of put_Value but not beyond it.
  void Write(IPagedAddin& settings) override { settings.put_Value(edit_->text().toStdString().c_str()); }
  // The comparison is exact: "refuse" gives the message, while "Refuse" or "refuse " gives an
  // empty string, which means no refusal.
  std::string Refusal() const override {
    return edit_->text() == QStringLiteral("refuse") ? "The value \"refuse\" is refused." : "";
  }

 private:
  QLineEdit* edit_;
};

class SecondForm final : public addin::PageForm<IPagedAddin, kPagedSecond> {
 public:
  static constexpr const char* kTitle = "Paged Test, second";

  explicit SecondForm(QWidget* parent) : PageForm(parent) {
    auto* label = new QLabel(QStringLiteral("The second page"), this);
    label->setObjectName(QStringLiteral("secondPageLabel"));
  }
  void Read(IPagedAddin&) override {}
  void Write(IPagedAddin&) override {}
};

using FirstPage = addin::PropertyPage<FirstForm>;
using SecondPage = addin::PropertyPage<SecondForm>;

std::vector<ClassRegistration> Registrations() {
  // The function's own address lies inside this library, so looking it up yields the path of the
  // library that holds the classes, wherever it was loaded from.
  const std::string path = bastrel::ModulePathOf(reinterpret_cast<const void*>(&Registrations));
  return {
      {CLSID_PagedCheck, "PagedCheck", kPagedCheckProgId, "", path, "Checks", "Paged Test Check"},
      // The same class offered as an alert, for the alert's host.
      {CLSID_PagedCheck, "PagedCheck", kPagedAlertProgId, "", path, "Alerts", "Paged Test Alert"},
      {CLSID_PagedFirstPage, "PagedFirstPage", "CorvanePaged.FirstPage", "", path, "", ""},
      {CLSID_PagedSecondPage, "PagedSecondPage", "CorvanePaged.SecondPage", "", path, "", ""},
  };
}

}  // namespace

extern "C" __attribute__((visibility("default"))) HRESULT DllGetClassObject(const CLSID& id, const IID& iid,
                                                                            void** object) {
  // The two page classes are picked out first. Whatever else is asked for goes to the last line,
  // where the requested id may differ from the check's, so both are passed on.
  if (id == CLSID_PagedFirstPage) return addin::GetClassObject<FirstPage>(id, id, iid, object);
  if (id == CLSID_PagedSecondPage) return addin::GetClassObject<SecondPage>(id, id, iid, object);
  return addin::GetClassObject<PagedCheck>(CLSID_PagedCheck, id, iid, object);
}

extern "C" __attribute__((visibility("default"))) HRESULT DllRegisterServer() {
  // No exception may leave a C entry point. Building the rows allocates strings and a vector and
  // so can throw, which is why it stands inside the try. The first row that fails ends the loop.
  try {
    for (const ClassRegistration& r : Registrations())
      if (FAILED(RegisterClass(r))) return SELFREG_E_CLASS;
    return S_OK;
  } catch (...) {
    return SELFREG_E_CLASS;
  }
}

extern "C" __attribute__((visibility("default"))) HRESULT DllCanUnloadNow() {
  // These are the same three classes DllGetClassObject hands out. A class added there belongs here
  // too, so that it has a part in the answer.
  return addin::CanUnloadNow<PagedCheck, FirstPage, SecondPage>();
}
