// The service check's Settings page, browsing the systemd double's services.
#include "core/dialogs/check_pages/service/nt_service_proto_dialog.h"

#include <QApplication>
#include <QLineEdit>
#include <QPushButton>
#include <QTest>
#include <QTimer>
#include <functional>

#include "core/dialogs/check_options/settings_pages.h"
#include "core/dialogs/services_list/list_service_dialog.h"
#include "core/dialogs/services_list/service_list_ctrl.h"
#include "core/dialogs/tests/check_page_test_support.h"
#include "core/dialogs/tests/service_pick.h"
#include "core/model/check_data.h"
#include "tests/support/peers/dbus_fixture.h"
#include "ui_nt_service_proto_dialog.h"

namespace service_page_test {

using check_page_test::WhenShown;

// Adds nothing to PageTest; it gives the tests here a suite name of their own.
class ServicePage : public check_page_test::PageTest {};

using check_page_test::PickService;

TEST_F(ServicePage, TheServiceIsPickedFromTheHostsServicesAndStored) {
  peers_test::DbusPeer peer;
  ASSERT_EQ("", peer.Start());
  ASSERT_EQ("", peer.AddUnit("web.service", R"({"Description": "Web server", "ActiveState": "active"})"));
  ASSERT_EQ("", peer.AddUnit("backup.service", R"({"Description": "Backup", "ActiveState": "inactive"})"));

  _data::NtServiceData target;
  // No unit of the double has this name, so a kept name and a picked one cannot be confused.
  target.put_ServiceName4159("old");
  // The blanks around the host name are deliberate input: the service list must still open for it.
  auto* page =
      InArray(std::make_unique<CNtServiceProtoDialog>(tesselui::SettingsPageContext{&target, nullptr}), " localhost ");
  auto& ui = page->Form();
  EXPECT_EQ("old", ui.serviceCombo->currentText());
  EXPECT_EQ(1, ui.conditionCombo->currentIndex()) << "\"Not running\" by default";

  // Each pick is prepared before the click that opens the list, because the click comes back only
  // when the list is closed.
  PickService(-1);
  QTest::mouseClick(ui.browseButton, Qt::LeftButton);
  EXPECT_EQ("old", ui.serviceCombo->currentText()) << "Cancel picks nothing";

  PickService(1);  // sorted by name: backup, web
  QTest::mouseClick(ui.browseButton, Qt::LeftButton);
  EXPECT_EQ("web", ui.serviceCombo->currentText());
  // Differs from the default 1, so the 2 read back at the end can only come from this edit.
  ui.conditionCombo->setCurrentIndex(2);
  EXPECT_EQ("", Ok(*page));
  EXPECT_EQ("old", target.get_ServiceName4159()) << "OK alone stores nothing";
  page->WriteBack();
  EXPECT_EQ("web", target.get_ServiceName4159());
  EXPECT_EQ(2, target.get_FailCondition4160());
  // Read back from the configuration itself and not through the page's combo box, so this shows
  // what was really stored.
  std::string history;
  cfg::GetCfgr("Application").ReadStr("History", "NTService Check Name", "", history);
  EXPECT_EQ("web", history);
  EXPECT_TRUE(boxes_.Shown().empty());
}

// Both browsing pages send the user to the General page's host field when
// it is empty, and open no list.
TEST_F(ServicePage, AnEmptyHostSendsTheUserToTheGeneralPage) {
  for (ObjectType type : {otNtService, otProcess}) {
    _data::NtServiceData service;
    _data::ProcessCheckData process;
    // Both records exist in each pass and the type decides which one the page edits. The cast
    // gives both branches the type BaseData, so target refers to the record itself and not to a
    // copy.
    _data::BaseData& target = type == otNtService ? static_cast<_data::BaseData&>(service) : process;
    std::unique_ptr<ExDialog> made = tesselui::MakeSettingsPage(type, {&target, nullptr});
    ASSERT_NE(nullptr, made);
    // Two blanks stand for an empty host, so the page must not take any non-empty text as a name.
    ExDialog* page = InArray(std::move(made), "  ");
    window_.show();
    QApplication::setActiveWindow(&window_);
    bool listed = false;
    // Fires when events are next handled: inside the list's own loop if one opened, otherwise in
    // the processEvents call below. Either way listed is settled before it is checked.
    QTimer::singleShot(0, [&] { listed = QApplication::activeModalWidget() != nullptr; });
    QTest::mouseClick(page->findChild<QAbstractButton*>("browseButton"), Qt::LeftButton);
    QApplication::processEvents();
    EXPECT_FALSE(listed) << type;
    ASSERT_FALSE(boxes_.Shown().empty()) << type;
    EXPECT_EQ("Host name is not specified", boxes_.Shown().back().text);
    EXPECT_EQ("Can't get runed processes list", boxes_.Shown().back().caption);
    EXPECT_EQ(unsigned{kv::kMbIconStop}, boxes_.Shown().back().style & 0xF0);
    EXPECT_EQ(0, array_.GetSelected()) << type << ": the General page is shown";
    EXPECT_TRUE(general_->host->hasFocus()) << type;
    // The blanks are selected, so the user's typing replaces them.
    EXPECT_EQ("  ", general_->host->lineEdit()->selectedText()) << type;
    window_.hide();
    // The page points to a record that ends with this pass, so it must leave the array first.
    array_.RemoveAll();
  }
}

}  // namespace service_page_test
