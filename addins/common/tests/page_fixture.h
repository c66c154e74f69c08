// The fixture of the modules' page tests: the module registered into the
// test's own hives, its check object, and its page (made through the page
// class, from the page library) active in a window of the test's.
#pragma once

#include <gtest/gtest.h>

#include <QApplication>
#include <QDialog>
#include <QLineEdit>
#include <QTimer>
#include <QWidget>
#include <functional>
#include <memory>
#include <string>

#include "platform/com/addin.h"
#include "platform/com/property_page.h"
#include "platform/ui/message_box.h"
#include "tests/support/temporary_hives.h"

namespace page_test {

class PageFixture : public ::testing::Test {
 protected:
  // Registers module and makes its check (progId) and its page.
  void Open(const char* module, const char* progId) {
    ASSERT_EQ(CallRegistrationEntry(module, true), S_OK);
    ASSERT_EQ(CoCreateInstanceByText(progId, CLSCTX_INPROC_SERVER, IID_IUnknown, object_.PutVoid()), S_OK);
    ComPtr<ISpecifyPropertyPages> specify;
    ASSERT_EQ(object_.As(IID_ISpecifyPropertyPages, specify), S_OK);
    CAUUID pages;
    ASSERT_EQ(specify->GetPages(&pages), S_OK);
    ASSERT_EQ(pages.cElems, 1u);
    const GUID page = pages.pElems[0];
    std::free(pages.pElems);
    ASSERT_EQ(CoCreateInstance(page, nullptr, CLSCTX_INPROC_SERVER, IID_IPropertyPage, page_.PutVoid()), S_OK);
  }
  // Activates the page over the object, as the host does.
  void Activate() {
    IUnknown* objects[] = {object_.Get()};
    ASSERT_EQ(page_->SetObjects(1, objects), S_OK);
    PROPPAGEINFO info;
    ASSERT_EQ(page_->GetPageInfo(&info), S_OK);
    title_ = info.title ? info.title : "";
    SysFreeString(info.title);
    window_.resize(info.width, info.height);
    ASSERT_EQ(page_->Activate(&window_, {0, 0, info.width, info.height}, false), S_OK);
    ASSERT_EQ(page_->Show(kShowPage), S_OK);
    window_.show();
  }
  void TearDown() override {
    if (page_) {
      page_->Deactivate();
      page_->SetObjects(0, nullptr);
    }
  }

  template <class W>
  W* Find(const char* name) {
    W* found = window_.findChild<W*>(name);
    EXPECT_NE(found, nullptr) << name;
    return found;
  }
  static void Retype(QLineEdit* edit, const QString& text) {
    edit->selectAll();
    edit->insert(text);
  }

  support_test::TemporaryHives hives_;
  kv::MessageBoxScript boxes_;
  QWidget window_;
  ComPtr<IUnknown> object_;
  ComPtr<IPropertyPage> page_;
  std::string title_;
};

// Runs act on the next modal dialog named name once it shows (a dialog the
// code under test opens with exec()); act accepts or rejects it.
inline void WhenShown(const QString& name, std::function<void(QDialog&)> act) {
  auto* timer = new QTimer(qApp);
  auto tries = std::make_shared<int>(0);
  QObject::connect(timer, &QTimer::timeout, timer, [timer, tries, name, act] {
    auto* dialog = qobject_cast<QDialog*>(QApplication::activeModalWidget());
    if (dialog != nullptr && dialog->objectName() != name) dialog = nullptr;
    if (dialog == nullptr && ++*tries < 4000) return;
    timer->stop();
    timer->deleteLater();
    if (dialog != nullptr) act(*dialog);
  });
  timer->start(5);
}

}  // namespace page_test
