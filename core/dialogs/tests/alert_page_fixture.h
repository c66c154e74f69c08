// The alert-page tests: the one page fixture with an alert's settings page
// made as the alert list makes it, over a new alert of the type.
#pragma once

#include <memory>
#include <string>

#include "core/dialogs/alert_pages/alert_pages.h"
#include "core/dialogs/tests/settings_page_fixture.h"
#include "core/model/alert_types.h"
#include "core/model/user_interface.h"

namespace alert_page_test {

// Answers the file dialog with answer (empty: cancelled) and records what
// it was asked. Installed for its lifetime.
class FileAnswer : public IUiServices {
 public:
  FileAnswer() { SetUiServices(this); }
  ~FileAnswer() override { SetUiServices(nullptr); }
  CheckPropertiesResult EditCheckProperties(const CheckPropertiesRequest&) override { return {}; }
  int MessageBox(void*, const std::string&, const std::string&, unsigned) override { return mbOk; }
  bool QueryFileName(void*, bool isOpen, const std::string& filterText, const std::string& extension,
                     std::string& path) override {
    open = isOpen;
    filter = filterText;
    defaultExtension = extension;
    proposed = path;
    if (answer.empty()) return false;
    path = answer;
    return true;
  }
  bool open = false;
  std::string filter, defaultExtension, proposed, answer;
};

class AlertPageTest : public settings_page_test::SettingsPageTest {
 protected:
  // A new alert of type, as a list makes one (of no check).
  static std::unique_ptr<IAlertItem> NewAlert(AlertType type) {
    return std::unique_ptr<IAlertItem>(AlertClassOf(type)(nullptr));
  }

  // The registered page of type over target, made in the window.
  template <class Page>
  Page& MakeAlertPage(AlertType type, _data::BaseData& target) {
    std::unique_ptr<ExDialog> made = tesselui::MakeAlertPage(type, {&target});
    auto* page = dynamic_cast<Page*>(made.get());
    EXPECT_NE(nullptr, page) << "alert type " << type << " registers its page";
    if (page == nullptr) std::abort();
    page_ = std::move(made);
    EXPECT_TRUE(page_->Create(&window_));
    window_.show();
    page_->show();
    return *page;
  }
};

}  // namespace alert_page_test
