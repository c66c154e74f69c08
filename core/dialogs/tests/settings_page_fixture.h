// The Settings-page tests: the one page fixture (check_page_test::PageTest)
// with a page made as the check dialog makes it, in a window of the test's.
#pragma once

#include <gtest/gtest.h>

#include <QAbstractSpinBox>
#include <QComboBox>
#include <QLineEdit>
#include <QTest>
#include <memory>
#include <string>

#include "core/dialogs/check_options/settings_pages.h"
#include "core/dialogs/tests/check_page_test_support.h"

namespace settings_page_test {

class SettingsPageTest : public check_page_test::PageTest {
 protected:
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

  // OK of the page as the dialog gives it: empty when it accepted (the page
  // then writes back, as the dialog does once every page agreed), else the
  // message shown (check_page_test::kRefusedSilently for none).
  QString Ok() {
    const std::string refusal = PageTest::Ok(*page_);
    if (refusal.empty()) page_->WriteBack();
    return QString::fromStdString(refusal);
  }
  using PageTest::Ok;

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

  std::unique_ptr<ExDialog> page_;  // after the window: it goes first
};

}  // namespace settings_page_test
