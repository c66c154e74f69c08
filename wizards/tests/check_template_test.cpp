// The second step of the Add New Checks wizard: the template check and its
// type, which outlive one run of the wizard.
#include <gtest/gtest.h>

#include <QComboBox>
#include <QPushButton>
#include <QTest>

#include "core/dialogs/check_options/check_options_dialog.h"
#include "core/dialogs/check_pages/ping/ping_proto_dialog.h"
#include "core/dialogs/services/qt_ui_services.h"
#include "core/dialogs/tests/check_page_test_support.h"
#include "core/model/global_manager.h"
#include "core/model/proto_item.h"
#include "ui_host_wiz_page2.h"
#include "wizards/fennick_module.h"
#include "wizards/host_wiz_page2.h"

namespace check_template_test {

using check_page_test::WhenShown;
using fennick::Module;

// Drives CHostWizPage2 directly, without the sheet around it, and checks what it leaves in the
// shared Module. Choose picks a type as a user would, the page puts a matching template into the
// Module's scratch manager, and Template reads it back through templateId. Because that state
// outlives a page, one test builds a second page to find it again, and the destructor puts it back
// for the next test.
class CheckTemplate : public check_page_test::PageTest {
 protected:
  CheckTemplate() { tesselui::Install(services_); }
  // Both tests start from Ping, and the first one ends on Port, so the type has to be reset here.
  ~CheckTemplate() override {
    tesselui::Uninstall();
    Module::Get().Shutdown();
    Module::Get().checkType = otPing;
  }
  // QComboBox sends activated only for a user's choice, not for setCurrentIndex, so it is emitted
  // by hand; this also covers choosing the current type again.
  static void Choose(CHostWizPage2& page, const char* label) {
    QComboBox& combo = *page.Form().typeCombo;
    combo.setCurrentIndex(combo.findText(label));
    emit combo.activated(combo.currentIndex());
  }
  // Looked up anew on each call, since choosing another type replaces the template; a reference
  // kept across such a Choose would refer to the old one.
  static IProtoItem& Template() { return *Module::Get().Scratch().GetProto(Module::Get().templateId); }

  tesselui::QtUiServices services_;
};

TEST_F(CheckTemplate, TheTypeAndItsSettingsLastUntilAnotherTypeIsChosen) {
  {
    CHostWizPage2 page;
    QComboBox& combo = *page.Form().typeCombo;
    ASSERT_EQ(combo.count(), 11);
    EXPECT_EQ(combo.findText("Add-in"), -1);
    EXPECT_EQ(combo.currentText(), "Ping");
    Choose(page, "HTTP URL");
    EXPECT_EQ(Template().type_id(), static_cast<ObjectType>(4));
    Template().put_Timeout4123(4321);
    Choose(page, "HTTP URL");
    EXPECT_EQ(Template().get_Timeout4123(), 4321) << "the same type keeps the settings";
  }
  // The next run (after a Cancel) finds both again.
  CHostWizPage2 again;
  EXPECT_EQ(again.Form().typeCombo->currentText(), "HTTP URL");
  EXPECT_EQ(Template().get_Timeout4123(), 4321);
  Choose(again, "Port");
  EXPECT_EQ(Template().type_id(), otPort);
  EXPECT_NE(Template().get_Timeout4123(), 4321);
  EXPECT_EQ(Module::Get().Scratch().GetCount(), 3u) << "the roots and the one template: the old one is gone";
}

TEST_F(CheckTemplate, OnlyAConfirmedCustomisationCompletesTheStepAndItTakesTheFirstMachine) {
  Module::Get().machineGroups = {{"web", {{"web-01", "front"}}}};
  CHostWizPage2 page;
  page.OnSetActive();
  EXPECT_FALSE(page.IsComplete());
  WhenShown<CCheckOptionsDialog>([](CCheckOptionsDialog& dialog) {
    // A ping template shows its protocol, which the check dialog leaves out
    // of an IP ping where IP is all there is.
    EXPECT_GT(dialog.Pages().GetSize(), 1);
    // EXPECT_GT lets the handler go on after a failure, so the index needs its own guard, and
    // reject below is still reached to end the dialog.
    if (dialog.Pages().GetSize() > 1) {
      EXPECT_NE(qobject_cast<CPingProtoDialog*>(dialog.Pages()[1].get()), nullptr);
    }
    dialog.reject();
  });
  QTest::mouseClick(page.Form().customizeButton, Qt::LeftButton);
  EXPECT_FALSE(page.IsComplete()) << "cancelled";
  // The first machine's address and note are in the template although the dialog was cancelled.
  EXPECT_EQ(Template().get_Address4120(), "web-01");
  EXPECT_EQ(Template().get_Description4121(), "front");
  WhenShown<CCheckOptionsDialog>([](CCheckOptionsDialog& dialog) { dialog.accept(); });
  QTest::mouseClick(page.Form().customizeButton, Qt::LeftButton);
  EXPECT_TRUE(page.IsComplete());
  Choose(page, "Process");
  EXPECT_FALSE(page.IsComplete()) << "a new type needs its own customisation";
  // Entering the step again must not bring back the confirmation given for the previous type.
  page.OnSetActive();
  EXPECT_FALSE(page.IsComplete());
  Module::Get().machineGroups.clear();
}

}  // namespace check_template_test
