// The property page of a module, written once: the page object that the
// host drives through IPropertyPage, over a form of the module's own. Only
// the modules' page libraries include this (it needs Qt); the check
// libraries never do.
#pragma once

#include <QPointer>
#include <QWidget>
#include <atomic>
#include <functional>
#include <new>
#include <string>
#include <vector>

#include "addins/common/addin_skeleton.h"
#include "platform/com/property_page.h"

namespace addin {

// The form of the page of module kModule, whose settings interface is
// SettingsInterface. Read fills the fields from the first object; Write puts them
// into one object (the page skips an object without the settings
// interface); a field that calls MarkChanged makes the page dirty. Refusal
// names a value the page will not write (empty when all are fine).
template <class SettingsInterface, const Module& kModule>
class PageForm : public QWidget {
 public:
  using Settings = SettingsInterface;
  static constexpr const Module& module = kModule;

  using QWidget::QWidget;
  virtual void Read(Settings& first) = 0;
  virtual void Write(Settings& object) = 0;
  virtual std::string Refusal() const { return {}; }
  std::function<void()> onChange;

  // The object's settings interface; null when it has none.
  static ComPtr<Settings> SettingsOf(IUnknown* object) {
    ComPtr<Settings> settings;
    if (object) ComPtr<IUnknown>(object).As(kModule.settingsIid, settings);
    return settings;
  }

 protected:
  void MarkChanged() {
    if (onChange) onChange();
  }
};

// The page object over Form (a PageForm with a constructor (QWidget*) and
// a static text kTitle). Its failures name the module's page class.
template <class Form>
class PropertyPage final : public IPropertyPage {
 public:
  PropertyPage() { ++Count().objects; }
  ~PropertyPage() {
    delete form_.data();
    --Count().objects;
  }
  // The library's live pages and locks.
  static ModuleCount& Count() {
    static ModuleCount count;
    return count;
  }
  PropertyPage(const PropertyPage&) = delete;
  PropertyPage& operator=(const PropertyPage&) = delete;

  HRESULT QueryInterface(const IID& iid, void** object) override {
    if (!object) return E_POINTER;
    *object = nullptr;
    if (!(iid == IID_IUnknown || iid == IID_IPropertyPage)) return E_NOINTERFACE;
    *object = static_cast<IPropertyPage*>(this);
    AddRef();
    return S_OK;
  }
  uint32_t AddRef() override { return ++refs_; }
  uint32_t Release() override {
    const uint32_t left = --refs_;
    if (left == 0) delete this;
    return left;
  }

  HRESULT SetPageSite(IPropertyPageSite* site) override {
    site_ = ComPtr<IPropertyPageSite>(site);
    return S_OK;
  }
  HRESULT Activate(void* parent, const PageRect& rect, bool) override {
    if (!parent) return E_POINTER;
    if (form_) return E_UNEXPECTED;
    try {
      form_ = new Form(static_cast<QWidget*>(parent));
      form_->hide();
      form_->setGeometry(rect.left, rect.top, rect.right - rect.left, rect.bottom - rect.top);
      if (const auto first = Form::SettingsOf(objects_.empty() ? nullptr : objects_.front().Get()))
        form_->Read(*first.Get());
      form_->onChange = [this] {
        dirty_ = true;
        if (site_) site_->OnStatusChange(1);
      };
      dirty_ = false;
      return S_OK;
    } catch (...) {
      return E_OUTOFMEMORY;
    }
  }
  HRESULT Deactivate() override {
    delete form_.data();
    return S_OK;
  }
  HRESULT GetPageInfo(PROPPAGEINFO* info) override {
    if (!info) return E_POINTER;
    *info = PROPPAGEINFO{};
    QSize size;
    if (form_) {
      size = form_->sizeHint();
    } else {
      Form sample(nullptr);
      size = sample.sizeHint();
    }
    info->width = size.width();
    info->height = size.height();
    info->title = SysAllocString(Form::kTitle);
    return info->title ? S_OK : E_OUTOFMEMORY;
  }
  HRESULT SetObjects(uint32_t n, IUnknown** objects) override {
    if (n > 0 && !objects) return E_POINTER;
    try {
      std::vector<ComPtr<IUnknown>> taken;
      for (uint32_t i = 0; i < n; ++i) taken.emplace_back(objects[i]);
      objects_ = std::move(taken);
      return S_OK;
    } catch (...) {
      return E_OUTOFMEMORY;
    }
  }
  HRESULT Show(uint32_t command) override {
    if (!form_) return E_UNEXPECTED;
    form_->setVisible(command != kHidePage);
    return S_OK;
  }
  HRESULT Move(const PageRect& rect) override {
    if (!form_) return E_UNEXPECTED;
    form_->setGeometry(rect.left, rect.top, rect.right - rect.left, rect.bottom - rect.top);
    return S_OK;
  }
  HRESULT IsPageDirty() override { return dirty_ ? S_OK : S_FALSE; }
  HRESULT Apply() override {
    if (!form_) return E_UNEXPECTED;
    try {
      const std::string refusal = form_->Refusal();
      if (!refusal.empty())
        return ReportError(kApplyRefused, IID_IPropertyPage, Form::module.page.progId, refusal.c_str());
      for (const ComPtr<IUnknown>& object : objects_)
        if (const auto settings = Form::SettingsOf(object.Get())) form_->Write(*settings.Get());
      dirty_ = false;
      return S_OK;
    } catch (...) {
      return E_OUTOFMEMORY;
    }
  }
  HRESULT Help(const char*) override { return E_NOTIMPL; }
  HRESULT TranslateAccelerator(void*) override { return S_FALSE; }

  // The form while the page is active (for the module's own tests).
  Form* form() const { return form_.data(); }

 private:
  std::atomic<uint32_t> refs_{1};  // the maker's, as ClassFactory expects
  ComPtr<IPropertyPageSite> site_;
  std::vector<ComPtr<IUnknown>> objects_;
  QPointer<Form> form_;
  bool dirty_ = false;
};

// A text setting read through a getter of a settings interface; empty when
// the getter fails or the text is unset.
template <class Interface>
QString ReadText(Interface& settings, HRESULT (Interface::*get)(BSTR*)) {
  BStr value;
  if (FAILED((settings.*get)(value.Put()))) return {};
  return QString::fromStdString(value.str());
}

// A flag read through a getter; fallback when the getter fails.
template <class Interface>
bool ReadFlag(Interface& settings, HRESULT (Interface::*get)(VARIANT_BOOL*), bool fallback = false) {
  VARIANT_BOOL value = VARIANT_FALSE;
  if (FAILED((settings.*get)(&value))) return fallback;
  return value == VARIANT_TRUE;
}

}  // namespace addin

// The entry points of a module's page library, whose page is Form: the
// class factory of the page class, and DllCanUnloadNow. Use at global
// scope, after Form.
#define ADDIN_PAGE_ENTRY_POINTS(Form)                                                                          \
  extern "C" __attribute__((visibility("default"))) HRESULT DllGetClassObject(const CLSID& id, const IID& iid, \
                                                                              void** object) {                 \
    return addin::GetClassObject<addin::PropertyPage<Form>>(Form::module.page.id, id, iid, object);            \
  }                                                                                                            \
  extern "C" __attribute__((visibility("default"))) HRESULT DllCanUnloadNow() {                                \
    return addin::CanUnloadNow<addin::PropertyPage<Form>>();                                                   \
  }
