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

// A module's page form. Read fills the fields from the first object; Write
// puts them into one object (an object without the module's settings
// interface is skipped); a field that calls MarkChanged makes the page dirty.
// Refusal names a value the page will not write (empty when all are fine).
class PageForm : public QWidget {
 public:
  using QWidget::QWidget;
  virtual void Read(IUnknown* first) = 0;
  virtual void Write(IUnknown* object) = 0;
  virtual std::string Refusal() const { return {}; }
  std::function<void()> onChange;

 protected:
  void MarkChanged() {
    if (onChange) onChange();
  }
};

// The page object over Form (a PageForm with a constructor (QWidget*) and
// static texts kTitle and kSource, the page's ProgID for error information).
template <class Form, ModuleCount& count>
class PropertyPage final : public IPropertyPage {
 public:
  PropertyPage() { ++count.objects; }
  ~PropertyPage() {
    delete form_.data();
    --count.objects;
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
      if (!objects_.empty()) form_->Read(objects_.front().Get());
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
      if (!refusal.empty()) return ReportError(kApplyRefused, IID_IPropertyPage, Form::kSource, refusal.c_str());
      for (const ComPtr<IUnknown>& object : objects_) form_->Write(object.Get());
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
QString ReadText(Interface* settings, HRESULT (Interface::*get)(BSTR*)) {
  BStr value;
  if (FAILED((settings->*get)(value.Put()))) return {};
  return QString::fromStdString(value.str());
}

}  // namespace addin

// The entry points of a module's page library: the class factory of the
// page class, and DllCanUnloadNow. Use at global scope after the page's
// object type and its ModuleCount.
#define ADDIN_PAGE_ENTRY_POINTS(pageClass, PageObject, counter)                                                \
  extern "C" __attribute__((visibility("default"))) HRESULT DllGetClassObject(const CLSID& id, const IID& iid, \
                                                                              void** object) {                 \
    return addin::GetClassObject<addin::ClassFactory<PageObject, counter, true>>(pageClass, id, iid, object);  \
  }                                                                                                            \
  extern "C" __attribute__((visibility("default"))) HRESULT DllCanUnloadNow() { return counter.CanUnloadNow(); }
