// The NT Service alert's page: stopping first and the parameters only for a
// start, and the service picked from the machine's services (the systemd
// double's).
#include <QPushButton>
#include <QTest>

#include "core/dialogs/alert_pages/service/nt_service_alert_dialog.h"
#include "core/dialogs/services_list/list_service_dialog.h"
#include "core/dialogs/services_list/service_list_ctrl.h"
#include "core/dialogs/tests/alert_page_fixture.h"
#include "core/dialogs/tests/service_pick.h"
#include "tests/support/peers/dbus_fixture.h"
#include "ui_nt_service_alert_dialog.h"

namespace service_alert_page_test {

using check_page_test::WhenShown;

// Every test starts with an alert that names the service "web", so a pick that changes nothing can
// be told from one that does.
class ServiceAlertPage : public alert_page_test::AlertPageTest {
 protected:
  // alert_ is made by its own initializer before this body runs, so it can be filled here.
  ServiceAlertPage() { alert_->SetString(_data::IDP_NSA_SERVICE_NAME, "web"); }
  std::unique_ptr<IAlertItem> alert_ = NewAlert(atNtService);
};

TEST_F(ServiceAlertPage, StopFirstAndParametersOnlyForAStart) {
  alert_->SetLong(_data::IDP_NSA_STATUS, 2);
  auto& page = MakeAlertPage<CNtServiceAlertDialog>(atNtService, *alert_);
  auto& ui = page.Form();
  // Reads the three widgets anew at each call. They have to agree, so the results are compared
  // with three equal values.
  auto startOnly = [&] {
    return std::vector<bool>{ui.stopFirstCheck->isEnabled(), ui.argumentsLabel->isEnabled(),
                             ui.argumentsEdit->isEnabled()};
  };
  EXPECT_EQ(std::vector<bool>(3, false), startOnly()) << "stored \"Paused\"";
  // Goes through the entries 0, 2, 1, 3 and back to 0, so the start entry is reached, left and
  // reached again. Only there may the three widgets be enabled.
  for (const auto& [entry, enabled] :
       std::vector<std::pair<int, bool>>{{0, true}, {2, false}, {1, false}, {3, false}, {0, true}}) {
    SCOPED_TRACE(entry);
    ui.statusCombo->setFocus();
    // Through the keyboard, as a user chooses.
    while (ui.statusCombo->currentIndex() < entry) QTest::keyClick(ui.statusCombo, Qt::Key_Down);
    while (ui.statusCombo->currentIndex() > entry) QTest::keyClick(ui.statusCombo, Qt::Key_Up);
    EXPECT_EQ(std::vector<bool>(3, enabled), startOnly());
  }
}

TEST_F(ServiceAlertPage, TheServiceIsPickedFromTheMachinesServices) {
  // The double has to run with both units in place before the first Browse, as the list is filled
  // from it. The units end in ".service", but the page shows and stores the bare name.
  peers_test::DbusPeer peer;
  ASSERT_EQ("", peer.Start());
  ASSERT_EQ("", peer.AddUnit("web.service", R"({"Description": "Web server", "ActiveState": "active"})"));
  ASSERT_EQ("", peer.AddUnit("backup.service", R"({"Description": "Backup", "ActiveState": "inactive"})"));
  auto& page = MakeAlertPage<CNtServiceAlertDialog>(atNtService, *alert_);
  // Set up before the click, because the list opens and closes within it.
  check_page_test::PickService(-1);
  QTest::mouseClick(page.Form().browseServiceButton, Qt::LeftButton);
  EXPECT_EQ("web", page.Form().serviceCombo->currentText()) << "Cancel picks nothing";
  check_page_test::PickService(0);  // sorted by name: backup, web
  QTest::mouseClick(page.Form().browseServiceButton, Qt::LeftButton);
  EXPECT_EQ("backup", page.Form().serviceCombo->currentText());
  // Ok gives the error text, which is empty when the page accepts; only then are the alert and the
  // history looked at.
  ASSERT_EQ("", Ok().toStdString());
  EXPECT_EQ("backup", alert_->GetString(_data::IDP_NSA_SERVICE_NAME));
  EXPECT_EQ("backup", History("Alert NTService Service Name"));
  EXPECT_TRUE(boxes_.Shown().empty());
}

}  // namespace service_alert_page_test
