// The page host's test plug-in (see paged_addin.h): the check object, and
// its two pages in the same library.
#include "core/dialogs/tests/paged_addin.h"

#include <QLabel>
#include <QLineEdit>
#include <QVBoxLayout>

#include "addins/common/page_skeleton.h"
#include "system/module_path.h"

namespace {

addin::ModuleCount g_module;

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

class PagedCheck final : public addin::CheckObject<PagedCheck, IPagedAddin, IID_IPagedAddin, CLSID_PagedCheck,
                                                   CLSID_PagedFirstPage, g_module, Settings> {
 public:
  HRESULT get_Value(BSTR* v) override { return GetText(&Settings::value, v); }
  HRESULT put_Value(const char* v) override {
    ++writes_;
    return PutText(&Settings::value, v);
  }
  HRESULT get_Pages(int32_t* v) override {
    if (!v) return E_POINTER;
    *v = Reading([](const Settings& s) { return s.pages; });
    return S_OK;
  }
  HRESULT put_Pages(int32_t v) override {
    return Changing([v](Settings& s) { s.pages = v; });
  }
  HRESULT get_Writes(int32_t* v) override {
    if (!v) return E_POINTER;
    *v = writes_;
    return S_OK;
  }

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
  HRESULT GetDisplayName(BSTR* text) override { return addin::TextOut("Paged Test", text); }
  HRESULT GetDescription(BSTR* text) override { return addin::TextOut("A check with pages", text); }
  HRESULT GetTargetText(BSTR* text) override {
    const addin::Text value = Reading([](const Settings& s) { return s.value; });
    return addin::TextOut("value:" + value.value_or(""), text);
  }
  HRESULT Check() override { return S_OK; }
  HRESULT Reset() override { return S_OK; }

 private:
  std::atomic<int32_t> writes_{0};
};

class FirstForm final : public addin::PageForm {
 public:
  static constexpr const char* kTitle = "Paged Test";
  static constexpr const char* kSource = "CorvanePaged.FirstPage";

  explicit FirstForm(QWidget* parent) : PageForm(parent) {
    auto* layout = new QVBoxLayout(this);
    layout->addWidget(new QLabel(QStringLiteral("Value:"), this));
    edit_ = new QLineEdit(this);
    edit_->setObjectName(QStringLiteral("valueEdit"));
    layout->addWidget(edit_);
    auto* second = new QLineEdit(this);
    second->setObjectName(QStringLiteral("lastEdit"));
    layout->addWidget(second);
  }
  void Read(IUnknown* first) override {
    ComPtr<IPagedAddin> settings;
    if (SUCCEEDED(ComPtr<IUnknown>(first).As(IID_IPagedAddin, settings)))
      edit_->setText(addin::ReadText(settings.Get(), &IPagedAddin::get_Value));
  }
  void Write(IUnknown* object) override {
    ComPtr<IPagedAddin> settings;
    if (SUCCEEDED(ComPtr<IUnknown>(object).As(IID_IPagedAddin, settings)))
      settings->put_Value(edit_->text().toStdString().c_str());
  }
  std::string Refusal() const override {
    return edit_->text() == QStringLiteral("refuse") ? "The value \"refuse\" is refused." : "";
  }

 private:
  QLineEdit* edit_;
};

class SecondForm final : public addin::PageForm {
 public:
  static constexpr const char* kTitle = "Paged Test, second";
  static constexpr const char* kSource = "CorvanePaged.SecondPage";

  explicit SecondForm(QWidget* parent) : PageForm(parent) {
    auto* label = new QLabel(QStringLiteral("The second page"), this);
    label->setObjectName(QStringLiteral("secondPageLabel"));
  }
  void Read(IUnknown*) override {}
  void Write(IUnknown*) override {}
};

using Factory = addin::ClassFactory<PagedCheck, g_module, true>;
using FirstPage = addin::PropertyPage<FirstForm, g_module>;
using SecondPage = addin::PropertyPage<SecondForm, g_module>;

std::vector<ClassRegistration> Registrations() {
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
  if (id == CLSID_PagedFirstPage)
    return addin::GetClassObject<addin::ClassFactory<FirstPage, g_module, true>>(id, id, iid, object);
  if (id == CLSID_PagedSecondPage)
    return addin::GetClassObject<addin::ClassFactory<SecondPage, g_module, true>>(id, id, iid, object);
  return addin::GetClassObject<Factory>(CLSID_PagedCheck, id, iid, object);
}

extern "C" __attribute__((visibility("default"))) HRESULT DllRegisterServer() {
  try {
    for (const ClassRegistration& r : Registrations())
      if (FAILED(RegisterClass(r))) return SELFREG_E_CLASS;
    return S_OK;
  } catch (...) {
    return SELFREG_E_CLASS;
  }
}

extern "C" __attribute__((visibility("default"))) HRESULT DllCanUnloadNow() { return g_module.CanUnloadNow(); }
