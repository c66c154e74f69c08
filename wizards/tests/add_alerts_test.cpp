// The Add New Alerts wizard and the append behind it.
#include <dlfcn.h>
#include <gtest/gtest.h>

#include <QAction>
#include <QComboBox>
#include <QListWidget>
#include <QMenu>
#include <QPushButton>
#include <QStyle>
#include <QTest>

#include "core/dialogs/alert_list/set_alert_dialog.h"
#include "core/dialogs/tests/check_page_test_support.h"
#include "core/model/alert_data.h"
#include "core/model/alert_manager.h"
#include "core/model/proto_item.h"
#include "tests/support/keyboard_probe.h"
#include "ui_prop_wiz_page1.h"
#include "ui_wizard_sheet.h"
#include "wizards/add_alert_wiz_page3.h"
#include "wizards/prop_wiz_page1.h"
#include "wizards/prop_wiz_page2.h"
#include "wizards/property_change.h"
#include "wizards/wizard_sheet.h"

namespace add_alerts_test {

using check_page_test::WhenShown;
using fennick::SelectionKey;

// The command of a command alert: property and field.
constexpr uint32_t kCommand = 4136;

class AddAlerts : public check_page_test::PageTest {
 protected:
  static std::vector<std::string> Names(const IProtoItem& check) {
    std::vector<std::string> names;
    for (const auto& alert : check.GetAlerts().items()) names.push_back(alert->GetString(_data::IDP_ALERT_DESCRIPTION));
    return names;
  }
};

TEST_F(AddAlerts, CopiesGoOnceToEveryNamedCheckAndNeverToAGroup) {
  // Groups fill the ids to past 65536: the check there must not be taken
  // for the group at its low half.
  for (uint32_t id = manager_.GenNewId(); id < 0x10000 + 2; id = manager_.GenNewId()) {
    manager_.NewItem(kRootGroupId, otGroup);
  }
  IProtoItem& high = NewCheck<IProtoItem>(otPing);
  ASSERT_GT(high.id(), 0xFFFFu);
  IProtoItem& other = NewCheck<IProtoItem>(otPort);
  other.GetAlerts().Add(atSendMail)->SetString(_data::IDP_ALERT_DESCRIPTION, "own");
  const uint32_t group = high.id() & 0xFFFF;
  ASSERT_FALSE(manager_.GetItem(group)->is_proto());

  AlertManager alerts;
  alerts.Add(atExecuteCommand)->SetString(_data::IDP_ALERT_DESCRIPTION, "x");
  alerts.Add(atPlaySound)->SetString(_data::IDP_ALERT_DESCRIPTION, "y");
  const std::vector<uint64_t> keys = {SelectionKey(kRootGroupId, high.id()), SelectionKey(kRootGroupId, group),
                                      SelectionKey(kRootGroupId, other.id()), SelectionKey(kRootGroupId, high.id()),
                                      SelectionKey(kRootGroupId, 0x7FFFFFF0u)};
  EXPECT_EQ(fennick::AddAlerts(manager_, keys, alerts), 2) << "a group, a repeated check and a gone id take none";
  EXPECT_EQ(Names(high), (std::vector<std::string>{"x", "y"}));
  EXPECT_EQ(Names(other), (std::vector<std::string>{"own", "x", "y"}));
  EXPECT_EQ(other.GetAlerts()[1]->owner(), &other) << "a copy that belongs to the check";

  alerts[0]->SetString(_data::IDP_ALERT_DESCRIPTION, "changed later");
  EXPECT_EQ(Names(high)[0], "x") << "copies, not the composed alerts themselves";
  EXPECT_EQ(fennick::AddAlerts(manager_, keys, AlertManager()), 0) << "nothing composed, nothing changed";
  EXPECT_EQ(Names(high).size(), 2u);
}

TEST_F(AddAlerts, TheStepListShowsEveryWordOfItsSteps) {
  void* handle = dlopen(FENNICK_LIBRARY, RTLD_NOW | RTLD_LOCAL);
  ASSERT_NE(handle, nullptr) << dlerror();
  auto entry = reinterpret_cast<bool (*)(QWidget*, GlobalManager*)>(dlsym(handle, "ShowAddAlertWizard"));
  ASSERT_NE(entry, nullptr);
  // The alert list of the last step makes this sheet wide, and a screen
  // caps it: even at its narrowest the steps keep a readable column beside
  // the page, no word cut short.
  WhenShown<CWizardSheet>([](CWizardSheet& sheet) {
    sheet.resize(sheet.minimumSizeHint());
    QApplication::processEvents();
    QListWidget* steps = sheet.Form().stepList;
    const int margin = steps->style()->pixelMetric(QStyle::PM_FocusFrameHMargin, nullptr, steps) + 1;
    const int room = steps->viewport()->width() - 2 * margin;
    const QFontMetrics metrics = steps->fontMetrics();
    for (int row = 0; row < steps->count(); ++row) {
      const QString text = steps->item(row)->text();
      for (const QString& word : text.split(QLatin1Char(' '))) {
        EXPECT_EQ(metrics.elidedText(word, Qt::ElideRight, room), word) << "cut short";
      }
      const int lines =
          metrics.boundingRect(QRect(0, 0, room, 10000), Qt::TextWordWrap, text).height() / metrics.lineSpacing();
      EXPECT_LE(lines, 3) << text.toStdString() << " is a column of single words";
    }
    sheet.reject();
  });
  EXPECT_FALSE(entry(&window_, &manager_));
  dlclose(handle);
}

TEST_F(AddAlerts, TheWizardAppendsTheComposedAlertsToTheTickedChecksAndKeepsThem) {
  IProtoItem& ping = NewCheck<IProtoItem>(otPing);
  IProtoItem& port = NewCheck<IProtoItem>(otPort);
  void* handle = dlopen(FENNICK_LIBRARY, RTLD_NOW | RTLD_LOCAL);
  ASSERT_NE(handle, nullptr) << dlerror();
  auto has = reinterpret_cast<bool (*)(int)>(dlsym(handle, "FennickHasWizard"));
  ASSERT_NE(has, nullptr);
  EXPECT_TRUE(has(2)) << "the monitor offers the command";
  auto entry = reinterpret_cast<bool (*)(QWidget*, GlobalManager*)>(dlsym(handle, "ShowAddAlertWizard"));
  ASSERT_NE(entry, nullptr);

  WhenShown<CWizardSheet>([](CWizardSheet& sheet) {
    auto& first = static_cast<CPropWizPage1*>(sheet.Page(0))->Form();
    EXPECT_TRUE(first.modeCombo->isHidden());
    EXPECT_TRUE(first.alertTypeList->isHidden()) << "alerts are added to checks: no alert types to choose";
    EXPECT_FALSE(sheet.Form().nextButton->isEnabled());
    first.checkTypeList->findItems("Ping", Qt::MatchExactly).front()->setCheckState(Qt::Checked);
    QTest::mouseClick(sheet.Form().nextButton, Qt::LeftButton);
    auto* second = static_cast<CPropWizPage2*>(sheet.Page(1));
    EXPECT_EQ(second->Ticks().Selection().size(), 1u) << "the ping check only, no alerts under it";
    QTest::mouseClick(sheet.Form().nextButton, Qt::LeftButton);

    auto* third = static_cast<CAddAlertWizPage3*>(sheet.Page(2));
    ASSERT_EQ(sheet.CurrentPage(), third);
    CSetAlertDialog& alerts = third->Alerts();
    EXPECT_EQ(alerts.Alerts().GetCount(), 0);
    // Two commands; the second is left empty first: its page refuses and
    // the wizard stays.
    for (int i = 0; i < 2; ++i) alerts.AddAlert(atExecuteCommand);
    EXPECT_EQ(alerts.Alerts().GetCount(), 2);
    auto command = [&alerts](int place) {
      return qobject_cast<QComboBox*>(alerts.AlertPages()[place]->Control(kCommand));
    };
    ASSERT_NE(command(0), nullptr);
    command(0)->setEditText("/bin/true");
    ASSERT_TRUE(sheet.Form().finishButton->isEnabled());
    QTest::mouseClick(sheet.Form().finishButton, Qt::LeftButton);
    EXPECT_TRUE(sheet.isVisible()) << "an alert whose page refuses keeps the wizard";
    command(1)->setEditText("/bin/echo");
    QTest::mouseClick(sheet.Form().finishButton, Qt::LeftButton);
    if (sheet.isVisible()) {
      ADD_FAILURE() << "Finish refused";
      sheet.reject();
    }
  });
  EXPECT_TRUE(entry(&window_, &manager_)) << "the document changed";
  ASSERT_EQ(boxes_.Shown().size(), 1u);
  EXPECT_EQ(boxes_.Shown()[0].text, "String value is not allowed to be empty!");
  ASSERT_EQ(ping.GetAlerts().GetCount(), 2);
  EXPECT_EQ(ping.GetAlerts()[0]->GetString(kCommand), "/bin/true");
  EXPECT_EQ(ping.GetAlerts()[1]->GetString(kCommand), "/bin/echo");
  EXPECT_EQ(port.GetAlerts().GetCount(), 0) << "not a chosen type";

  // A second run: new pages, the alerts composed before still listed;
  // cancelling changes nothing.
  WhenShown<CWizardSheet>([](CWizardSheet& sheet) {
    auto& first = static_cast<CPropWizPage1*>(sheet.Page(0))->Form();
    for (int i = 0; i < first.checkTypeList->count(); ++i) {
      EXPECT_EQ(first.checkTypeList->item(i)->checkState(), Qt::Unchecked) << "a fresh first step";
    }
    EXPECT_EQ(static_cast<CAddAlertWizPage3*>(sheet.Page(2))->Alerts().Alerts().GetCount(), 2);
    sheet.reject();
  });
  EXPECT_FALSE(entry(&window_, &manager_));
  EXPECT_EQ(ping.GetAlerts().GetCount(), 2);

  // Finishing with a check ticked but the list emptied appends nothing and
  // leaves the document unchanged.
  WhenShown<CWizardSheet>([](CWizardSheet& sheet) {
    static_cast<CPropWizPage1*>(sheet.Page(0))->Form().checkTypeList->item(0)->setCheckState(Qt::Checked);
    QTest::mouseClick(sheet.Form().nextButton, Qt::LeftButton);
    QTest::mouseClick(sheet.Form().nextButton, Qt::LeftButton);
    CSetAlertDialog& alerts = static_cast<CAddAlertWizPage3*>(sheet.Page(2))->Alerts();
    while (alerts.Alerts().GetCount() > 0) alerts.OnButtonRemove();
    QTest::mouseClick(sheet.Form().finishButton, Qt::LeftButton);
    EXPECT_FALSE(sheet.isVisible()) << "the wizard still finishes";
  });
  EXPECT_FALSE(entry(&window_, &manager_));
  EXPECT_EQ(ping.GetAlerts().GetCount(), 2);
  dlclose(handle);
}

// The last step shows the Alerts page and an alert's page beside the
// wizard's buttons: with every alert, each Alt+letter once, and Tab in the
// order shown.
TEST_F(AddAlerts, TheLastStepWithEveryAlertUsesEachLetterOnce) {
  NewCheck<IProtoItem>(otPing);
  void* handle = dlopen(FENNICK_LIBRARY, RTLD_NOW | RTLD_LOCAL);
  ASSERT_NE(handle, nullptr) << dlerror();
  auto entry = reinterpret_cast<bool (*)(QWidget*, GlobalManager*)>(dlsym(handle, "ShowAddAlertWizard"));
  ASSERT_NE(entry, nullptr);
  WhenShown<CWizardSheet>([](CWizardSheet& sheet) {
    static_cast<CPropWizPage1*>(sheet.Page(0))->Form().checkTypeList->item(0)->setCheckState(Qt::Checked);
    QTest::mouseClick(sheet.Form().nextButton, Qt::LeftButton);
    QTest::mouseClick(sheet.Form().nextButton, Qt::LeftButton);
    CSetAlertDialog& alerts = static_cast<CAddAlertWizPage3*>(sheet.Page(2))->Alerts();
    for (const QAction* action : alerts.AddMenu().actions()) {
      if (action->isSeparator()) continue;
      SCOPED_TRACE(action->text().toStdString());
      alerts.OnAddCommand(action->data().toInt());
      EXPECT_EQ(support_test::MnemonicClashes(&sheet), std::vector<std::string>{});
    }
    sheet.reject();
  });
  EXPECT_FALSE(entry(&window_, &manager_));
  dlclose(handle);
}

}  // namespace add_alerts_test
