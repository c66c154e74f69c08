// The Remove Alerts wizard and the deletion behind it.
#include <dlfcn.h>
#include <gtest/gtest.h>

#include <QListWidget>
#include <QPushButton>
#include <QTest>

#include "core/dialogs/hierarchy/hierarchy_model.h"
#include "core/dialogs/tests/check_page_test_support.h"
#include "core/model/alert_data.h"
#include "core/model/alert_manager.h"
#include "core/model/group_item.h"
#include "core/model/proto_item.h"
#include "ui_prop_wiz_page1.h"
#include "ui_wizard_sheet.h"
#include "wizards/prop_wiz_page1.h"
#include "wizards/property_change.h"
#include "wizards/remove_alert_wiz_page2.h"
#include "wizards/wizard_sheet.h"

namespace remove_alerts_test {

using check_page_test::WhenShown;
using fennick::SelectionKey;

class RemoveAlerts : public check_page_test::PageTest {
 protected:
  RemoveAlerts() {
    check_ = &NewCheck<IProtoItem>(otPing);
    for (const char* name : {"a0", "a1", "a2", "a3"}) {
      check_->GetAlerts().Add(atExecuteCommand)->SetString(_data::IDP_ALERT_DESCRIPTION, name);
    }
    check_->GetAlerts().Add(atSendMail)->SetString(_data::IDP_ALERT_DESCRIPTION, "mail");
    NewCheck<IProtoItem>(otPing);  // without alerts
  }
  std::vector<std::string> Left() const {
    std::vector<std::string> names;
    for (const auto& alert : check_->GetAlerts().items())
      names.push_back(alert->GetString(_data::IDP_ALERT_DESCRIPTION));
    return names;
  }
  IProtoItem* check_ = nullptr;
};

TEST_F(RemoveAlerts, DeletingPlacesOneAndThreeLeavesZeroTwoAndTheRest) {
  const std::vector<uint64_t> keys = {SelectionKey(check_->id(), 1), SelectionKey(kRootGroupId, 0),
                                      SelectionKey(check_->id(), 3), SelectionKey(check_->id(), 9)};
  EXPECT_EQ(fennick::RemoveAlerts(manager_, keys), 2) << "a group is no check, and place 9 is empty";
  EXPECT_EQ(Left(), (std::vector<std::string>{"a0", "a2", "mail"}));
}

TEST_F(RemoveAlerts, TheWizardDeletesTheTickedAlertsOfTheChosenTypes) {
  void* handle = dlopen(FENNICK_LIBRARY, RTLD_NOW | RTLD_LOCAL);
  ASSERT_NE(handle, nullptr) << dlerror();
  auto entry = reinterpret_cast<bool (*)(QWidget*, GlobalManager*)>(dlsym(handle, "ShowRemoveAlertWizard"));
  WhenShown<CWizardSheet>([this](CWizardSheet& sheet) {
    auto& first = static_cast<CPropWizPage1*>(sheet.Page(0))->Form();
    EXPECT_TRUE(first.modeCombo->isHidden());
    first.checkTypeList->findItems("Ping", Qt::MatchExactly).front()->setCheckState(Qt::Checked);
    EXPECT_FALSE(sheet.Form().nextButton->isEnabled()) << "an alert type is needed";
    first.alertTypeList->findItems("Command", Qt::MatchExactly).front()->setCheckState(Qt::Checked);
    QTest::mouseClick(sheet.Form().nextButton, Qt::LeftButton);

    auto* second = static_cast<CRemoveAlertWizPage2*>(sheet.Page(1));
    EXPECT_EQ(second->Ticks().Selection().size(), 4u) << "the command alerts, not the mail alert or a bare check";
    auto& ticks = second->Ticks();
    ticks.TickAll(false);
    auto* tree = static_cast<tesselui::HierarchyModel*>(ticks.sourceModel());
    for (int place : {1, 3}) {
      ticks.setData(ticks.mapFromSource(tree->FindAlert(check_->id(), place)), Qt::Checked, Qt::CheckStateRole);
    }
    ASSERT_TRUE(sheet.Form().finishButton->isEnabled());
    QTest::mouseClick(sheet.Form().finishButton, Qt::LeftButton);
  });
  EXPECT_TRUE(entry(&window_, &manager_));
  EXPECT_EQ(Left(), (std::vector<std::string>{"a0", "a2", "mail"}));
  dlclose(handle);
}

}  // namespace remove_alerts_test
