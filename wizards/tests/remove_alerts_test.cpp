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
#include "core/model/check_data.h"
#include "core/model/group_item.h"
#include "core/model/proto_item.h"
#include "platform/com/com.h"
#include "platform/com/tests/test_addin.h"
#include "ui_prop_wiz_page1.h"
#include "ui_wizard_sheet.h"
#include "wizards/prop_wiz_page1.h"
#include "wizards/property_change.h"
#include "wizards/remove_alert_wiz_page2.h"
#include "wizards/wizard_sheet.h"

namespace remove_alerts_test {

using check_page_test::WhenShown;
using fennick::SelectionKey;

// One ping check holds the command alerts a0 to a3 at places 0 to 3 and a mail alert at place 4; a
// second ping check has none. Deleting from the middle of this list shows whether places are kept
// apart and whether other types survive.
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
  // Names in the order the check holds its alerts, so a comparison covers both what is left and
  // its order.
  std::vector<std::string> Left() const {
    std::vector<std::string> names;
    for (const auto& alert : check_->GetAlerts().items())
      names.push_back(alert->GetString(_data::IDP_ALERT_DESCRIPTION));
    return names;
  }
  IProtoItem* check_ = nullptr;
};

TEST_F(RemoveAlerts, DeletingPlacesOneAndThreeLeavesZeroTwoAndTheRest) {
  // The places count in the list as it stood at the start. If a1 were deleted and place 3 looked
  // up afterwards, the list would be a0, a2, a3, mail, and the mail alert would go instead of a3.
  const std::vector<uint64_t> keys = {SelectionKey(check_->id(), 1), SelectionKey(kRootGroupId, 0),
                                      SelectionKey(check_->id(), 3), SelectionKey(check_->id(), 9)};
  EXPECT_EQ(fennick::RemoveAlerts(manager_, keys), 2) << "a group is no check, and place 9 is empty";
  EXPECT_EQ(Left(), (std::vector<std::string>{"a0", "a2", "mail"}));
}

TEST_F(RemoveAlerts, TheWizardDeletesTheTickedAlertsOfTheChosenTypes) {
  // The fixture doesn't load the library, so each wizard test opens it and closes it again after
  // its last call into it.
  void* handle = dlopen(FENNICK_LIBRARY, RTLD_NOW | RTLD_LOCAL);
  ASSERT_NE(handle, nullptr) << dlerror();
  auto entry = reinterpret_cast<bool (*)(QWidget*, GlobalManager*)>(dlsym(handle, "ShowRemoveAlertWizard"));
  WhenShown<CWizardSheet>([this](CWizardSheet& sheet) {
    auto& first = static_cast<CPropWizPage1*>(sheet.Page(0))->Form();
    // This wizard deals with alerts alone, so there is no mode to choose, and both a check type
    // and an alert type have to be ticked before Next.
    EXPECT_TRUE(first.modeCombo->isHidden());
    first.checkTypeList->findItems("Ping", Qt::MatchExactly).front()->setCheckState(Qt::Checked);
    EXPECT_FALSE(sheet.Form().nextButton->isEnabled()) << "an alert type is needed";
    first.alertTypeList->findItems("Command", Qt::MatchExactly).front()->setCheckState(Qt::Checked);
    QTest::mouseClick(sheet.Form().nextButton, Qt::LeftButton);

    auto* second = static_cast<CRemoveAlertWizPage2*>(sheet.Page(1));
    EXPECT_EQ(second->Ticks().Selection().size(), 4u) << "the command alerts, not the mail alert or a bare check";
    auto& ticks = second->Ticks();
    // The step starts with everything ticked, so all ticks are cleared before places 1 and 3 are
    // set one by one.
    ticks.TickAll(false);
    auto* tree = static_cast<tesselui::HierarchyModel*>(ticks.sourceModel());
    for (int place : {1, 3}) {
      // FindAlert answers with an index of the source tree, while setData takes one of the tick
      // model, hence the mapping. The tick also climbs to the check and its groups, but those are
      // no leaves and add no key.
      ticks.setData(ticks.mapFromSource(tree->FindAlert(check_->id(), place)), Qt::Checked, Qt::CheckStateRole);
    }
    // The second step is this wizard's last, so Finish takes the place of Next.
    ASSERT_TRUE(sheet.Form().finishButton->isEnabled());
    QTest::mouseClick(sheet.Form().finishButton, Qt::LeftButton);
  });
  EXPECT_TRUE(entry(&window_, &manager_));
  EXPECT_EQ(Left(), (std::vector<std::string>{"a0", "a2", "mail"}));
  dlclose(handle);
}

// The registered add-ins follow the built-in types, and an add-in type
// takes in only the checks and alerts of its own class (stored as a ProgID
// or a CLSID text), not those of another add-in.
TEST_F(RemoveAlerts, RegisteredAddinTypesAreListedAndChooseTheirOwnClassOnly) {
  // Has to happen before the wizard opens, since its type lists include the add-ins registered by
  // then.
  ASSERT_EQ(CallRegistrationEntry(CORVANE_TEST_ADDIN, true), S_OK);
  // The class text is stored just as it is passed in, so the caller decides between a ProgID and a
  // CLSID text.
  auto addinCheck = [this](const char* module) {
    IProtoItem& check = NewCheck<IProtoItem>(otAddin);
    check.SetString(_data::IDP_ADDIN_MODULE_CLSID, module);
    return &check;
  };
  auto addinAlert = [](IProtoItem* check, const std::string& module, const char* name) {
    stdl::aptr<IAlertItem> alert = check->GetAlerts().Add(atAddin);
    alert->SetString(_data::IDP_ADDIN_MODULE_CLSID, module);
    alert->SetString(_data::IDP_ALERT_DESCRIPTION, name);
  };
  const std::string alertClass = StringFromCLSID(CLSID_TestAlert);
  // The check is stored by ProgID and its alert by CLSID text, so both spellings have to lead to
  // the listed types.
  IProtoItem* mine = addinCheck(kTestCheckProgId);
  addinAlert(mine, alertClass, "mine");
  // On the chosen check but not of the chosen alert type, so it has to survive.
  mine->GetAlerts().Add(atExecuteCommand)->SetString(_data::IDP_ALERT_DESCRIPTION, "command");
  // The other way round: the chosen alert class on a check of another add-in, which has to survive
  // too.
  IProtoItem* plain = addinCheck(StringFromCLSID(CLSID_TestPlain).c_str());
  addinAlert(plain, alertClass, "other add-in's check");
  // The chosen alert class once more, by ProgID this time, on a ping check whose type is not
  // ticked.
  addinAlert(check_, kTestAlertProgId, "on a ping check");

  void* handle = dlopen(FENNICK_LIBRARY, RTLD_NOW | RTLD_LOCAL);
  ASSERT_NE(handle, nullptr) << dlerror();
  auto entry = reinterpret_cast<bool (*)(QWidget*, GlobalManager*)>(dlsym(handle, "ShowRemoveAlertWizard"));
  WhenShown<CWizardSheet>([](CWizardSheet& sheet) {
    auto& first = static_cast<CPropWizPage1*>(sheet.Page(0))->Form();
    auto rows = [](const QListWidget& list) {
      QStringList texts;
      for (int i = 0; i < list.count(); ++i) texts << list.item(i)->text();
      return texts;
    };
    const QStringList checks = rows(*first.checkTypeList);
    // Compares from "NT service" to the end of the list, so the test covers the add-ins and their
    // place after that built-in type without repeating the rows before it.
    EXPECT_EQ(checks.mid(checks.indexOf("NT service")), (QStringList{"NT service", "Check Test Target", "Plain Test"}));
    EXPECT_EQ(rows(*first.alertTypeList).last(), "Test Alert Target");
    const auto checkRow = first.checkTypeList->findItems("Check Test Target", Qt::MatchExactly);
    const auto alertRow = first.alertTypeList->findItems("Test Alert Target", Qt::MatchExactly);
    // The sheet is closed before leaving; if the callback just returned, the sheet would stay open
    // and entry would not come back. front() on an empty result has to be avoided as well.
    if (checkRow.isEmpty() || alertRow.isEmpty()) {
      ADD_FAILURE() << "the add-in types are not offered";
      sheet.reject();
      return;
    }
    checkRow.front()->setCheckState(Qt::Checked);
    alertRow.front()->setCheckState(Qt::Checked);
    QTest::mouseClick(sheet.Form().nextButton, Qt::LeftButton);
    auto* second = static_cast<CRemoveAlertWizPage2*>(sheet.Page(1));
    // Of the three alerts of the chosen class only "mine" sits on a check of the chosen class. It
    // comes ticked, so Finish can follow at once.
    EXPECT_EQ(second->Ticks().Selection().size(), 1u) << "the add-in alert of the chosen add-in's check alone";
    QTest::mouseClick(sheet.Form().finishButton, Qt::LeftButton);
  });
  EXPECT_TRUE(entry(&window_, &manager_));
  auto left = [](IProtoItem* check) {
    std::vector<std::string> names;
    for (const auto& alert : check->GetAlerts().items())
      names.push_back(alert->GetString(_data::IDP_ALERT_DESCRIPTION));
    return names;
  };
  EXPECT_EQ(left(mine), std::vector<std::string>{"command"});
  EXPECT_EQ(left(plain), std::vector<std::string>{"other add-in's check"});
  // It was added to the ping check last, so it has to be at the end if nothing was removed.
  EXPECT_EQ(Left().back(), "on a ping check");

  // Change Properties keeps to the built-in types.
  auto change = reinterpret_cast<bool (*)(QWidget*, GlobalManager*)>(dlsym(handle, "ShowPropWizard"));
  WhenShown<CWizardSheet>([](CWizardSheet& sheet) {
    auto& first = static_cast<CPropWizPage1*>(sheet.Page(0))->Form();
    EXPECT_TRUE(first.checkTypeList->findItems("Check Test Target", Qt::MatchExactly).isEmpty());
    sheet.reject();
  });
  // Closing the sheet with reject() makes the entry return false.
  EXPECT_FALSE(change(&window_, &manager_));
  dlclose(handle);
}

}  // namespace remove_alerts_test
