// Every page the check dialog shows, for every check type, in one table:
// the page is made without error, every property id on it binds a property
// of the check's settings, and its help page exists and is the one F1
// opens. A new page joins the table by its form number below.
#include <gtest/gtest.h>

#include <QTest>
#include <QUrl>
#include <cstdlib>
#include <filesystem>
#include <map>
#include <string>
#include <vector>

#include "core/dialogs/check_options/check_properties_editor.h"
#include "core/dialogs/tests/check_page_test_support.h"
#include "core/model/alert_data.h"
#include "core/model/proto_item.h"

namespace page_table_test {

// Control ids from here on are property ids; those below are the forms' own
// (buttons, lists a page fills by hand).
constexpr int kFirstPropertyId = 4000;

struct PageForm {
  const char* page;  // the page's class
  int form;          // its form number; its help is 0x20000 + form
};
constexpr PageForm kPageForms[] = {
    {"CSetHostDialog", 1131},        {"CPortProtoDialog", 1136},      {"CFtpProtoDialog", 1135},
    {"CHttpProtoDialog", 1138},      {"CDiskSpaceProtoDialog", 1201}, {"CExternalProtoDialog", 137},
    {"CDbProtoDialog", 138},         {"CProcessProtoDialog", 103},    {"CEventLogProtoDialog", 104},
    {"CNtServiceProtoDialog", 1139}, {"CSetDependDialog", 192},       {"CSetScheduleDialog", 165},
    {"CSetSecurityDialog", 1202},    {"CSetAlertDialog", 1134},       {"CScriptProtoDialog", 143},
    {"CCustomProtoDialog", 132},     {"CPingProtoDialog", 1137},
};

int FormOf(const std::string& page) {
  for (const PageForm& entry : kPageForms) {
    if (page == entry.page) return entry.form;
  }
  return 0;
}

// The page a control exchanges with: the nearest page around it.
const ExDialog* OwningPage(const QWidget* control) {
  for (const QWidget* w = control->parentWidget(); w != nullptr; w = w->parentWidget()) {
    if (const auto* page = qobject_cast<const ExDialog*>(w)) return page;
  }
  return nullptr;
}

// The pages of each check type's dialog, in order.
const std::map<int, std::vector<std::string>> kPagesOfType = [] {
  const std::vector<std::string> head = {"CSetHostDialog"};
  const std::vector<std::string> tail = {"CSetDependDialog", "CSetScheduleDialog", "CSetSecurityDialog"};
  auto with = [&](const char* settings) {
    std::vector<std::string> pages = head;
    if (settings != nullptr) pages.push_back(settings);
    pages.push_back("CSetAlertDialog");
    pages.insert(pages.end(), tail.begin(), tail.end());
    return pages;
  };
  return std::map<int, std::vector<std::string>>{
      // Asked for (below): without IPX the dialog leaves it out (ping_page_test).
      {otPing, with("CPingProtoDialog")},
      {otPort, with("CPortProtoDialog")},
      {otFtp, with("CFtpProtoDialog")},
      {otHttp, with("CHttpProtoDialog")},
      {otDiskSpace, with("CDiskSpaceProtoDialog")},
      {otExternal, with("CExternalProtoDialog")},
      {otDatabase, with("CDbProtoDialog")},
      {otScript, with("CScriptProtoDialog")},
      {otAddin, with("CCustomProtoDialog")},
      {otProcess, with("CProcessProtoDialog")},
      {otEventLog, with("CEventLogProtoDialog")},
      {otNtService, with("CNtServiceProtoDialog")},
  };
}();

class PageTable : public check_page_test::PageTest {
 protected:
  PageTable() {
    // The help files of the source tree are the ones installed.
    setenv("CORVANE_DATA_DIR", (std::filesystem::path(CORVANE_SOURCE_DIR) / "share").c_str(), 1);
    PagedDialog::SetHelpOpener([this](const QUrl& url) {
      opened_.push_back(url.toLocalFile().toStdString());
      return true;
    });
  }
  ~PageTable() override {
    PagedDialog::SetHelpOpener(nullptr);
    unsetenv("CORVANE_DATA_DIR");
  }

  std::vector<std::string> opened_;
};

TEST_F(PageTable, EveryPageIsMadeBindsItsChecksPropertiesAndOpensItsOwnHelp) {
  for (const auto& [type, expected] : kPagesOfType) {
    SCOPED_TRACE("check type " + std::to_string(type));
    IProtoItem* item = manager_.GetProto(manager_.NewItem(kRootGroupId, static_cast<ObjectType>(type)));
    ASSERT_NE(item, nullptr);
    _data::BaseData staging;
    staging.AssignFrom(*item);
    CCheckOptionsDialog dialog;
    CheckPropertiesRequest request;
    request.item = item;
    request.pingSettings = true;
    tesselui::AddCheckPages(dialog, *item, staging, request);
    ASSERT_TRUE(dialog.Init()) << "every page is made";
    dialog.show();
    dialog.activateWindow();
    ASSERT_TRUE(QTest::qWaitForWindowActive(&dialog));

    std::vector<std::string> made;
    for (int i = 0; i < dialog.Pages().GetSize(); ++i) made.push_back(dialog.Pages()[i]->metaObject()->className());
    EXPECT_EQ(made, expected);

    for (int i = 0; i < dialog.Pages().GetSize(); ++i) {
      DialogArray::Page page = dialog.Pages()[i];
      const std::string name = page->metaObject()->className();
      SCOPED_TRACE(name);
      // The Alerts page binds what every alert has; the alerts' own pages
      // inside it have a table of their own.
      const _data::AlertData alertSettings;
      const _data::BaseData& bound =
          name == "CSetAlertDialog" ? static_cast<const _data::BaseData&>(alertSettings) : *item;
      for (const QWidget* control : page->findChildren<QWidget*>()) {
        const int id = _data::ControlId(control);
        if (id < kFirstPropertyId || OwningPage(control) != page.get()) continue;
        EXPECT_NE(bound.TypeOf(static_cast<uint32_t>(id)), 0)
            << control->objectName().toStdString() << " (" << id << ") binds no property of the page's bag";
      }

      const int form = FormOf(name);
      ASSERT_NE(form, 0) << "the page's form number is in kPageForms";
      const std::filesystem::path help =
          std::filesystem::path(CORVANE_SOURCE_DIR) / "share/help" / (std::to_string(0x20000 + form) + ".html");
      EXPECT_TRUE(std::filesystem::exists(help)) << help;
      dialog.Pages().Select(i);
      opened_.clear();
      QTest::keyClick(QApplication::focusWidget() != nullptr ? QApplication::focusWidget() : &dialog, Qt::Key_F1);
      ASSERT_EQ(opened_.size(), 1u) << "F1 opens one help page";
      EXPECT_EQ(opened_[0], help.string()) << "F1 opens the page's own help";
    }
  }
}

}  // namespace page_table_test
