// What the tests of the check types' Settings pages share: a page made as
// the check dialog makes it, in a window of the test's, with private
// settings (the fields' histories) and scripted message boxes.
#pragma once

#include <gtest/gtest.h>

#include <QAbstractSpinBox>
#include <QComboBox>
#include <QLineEdit>
#include <QTest>
#include <memory>
#include <string>

#include "core/dialogs/check_options/settings_pages.h"
#include "core/model/configurator.h"
#include "platform/ui/message_box.h"
#include "system/error.h"
#include "tests/support/temporary_hives.h"

namespace settings_page_test {

class SettingsPageTest : public ::testing::Test {
 protected:
  SettingsPageTest() {
    cfg::GetCfgr("Application").SetConfigRoot(HKEY_CURRENT_USER, "Software\\Halvex\\Corvane", nullptr);
  }

  // The registered page of type over target, made in the window.
  template <class Page>
  Page& Make(ObjectType type, _data::BaseData& target, tesselui::SettingsPageContext context = {}) {
    context.target = &target;
    std::unique_ptr<ExDialog> made = tesselui::MakeSettingsPage(type, context);
    auto* page = dynamic_cast<Page*>(made.get());
    EXPECT_NE(nullptr, page) << "type " << type << " registers its page";
    if (page == nullptr) std::abort();
    page_ = std::move(made);
    EXPECT_TRUE(page_->Create(&window_));
    page_->show();
    return *page;
  }

  // OK of the page: empty when it accepted (the page then writes back, as
  // the dialog does once every page agreed), else the message shown.
  QString Ok() {
    const size_t before = boxes_.Shown().size();
    try {
      page_->OnOk();
    } catch (const std_error::InternalError&) {
      return boxes_.Shown().size() > before ? boxes_.Shown().back().text : QString("<refused silently>");
    }
    page_->WriteBack();
    return {};
  }

  static void Retype(QWidget* control, const QString& text) {
    if (auto* combo = qobject_cast<QComboBox*>(control); combo != nullptr && combo->lineEdit() != nullptr) {
      control = combo->lineEdit();
    }
    if (auto* edit = qobject_cast<QLineEdit*>(control)) edit->selectAll();
    QTest::keyClick(control, Qt::Key_Delete);
    QTest::keyClicks(control, text);
  }

  static std::string History(const char* name) {
    std::string value;
    cfg::GetCfgr("Application").ReadStr("History", name, "", value);
    return value;
  }

  support_test::TemporaryHives hives_;
  kv::MessageBoxScript boxes_;
  QWidget window_;
  std::unique_ptr<ExDialog> page_;  // before the window goes
};

}  // namespace settings_page_test
