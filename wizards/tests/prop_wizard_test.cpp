// The Change Properties wizard as the monitor runs it: loaded by file, its
// three steps driven with the buttons and editors a user uses.
#include <dlfcn.h>
#include <gtest/gtest.h>

#include <QApplication>
#include <QListWidget>
#include <QPushButton>
#include <QTest>
#include <QTreeView>

#include "core/dialogs/property_list/property_list_ctrl.h"
#include "core/dialogs/tests/check_page_test_support.h"
#include "core/model/group_item.h"
#include "core/model/proto_item.h"
#include "tests/support/fifo_tripwire.h"
#include "tests/support/markup_walk.h"
#include "ui_prop_wiz_page1.h"
#include "ui_prop_wiz_page2.h"
#include "ui_prop_wiz_page3.h"
#include "ui_wizard_sheet.h"
#include "wizards/prop_wiz_page1.h"
#include "wizards/prop_wiz_page2.h"
#include "wizards/prop_wiz_page3.h"
#include "wizards/property_editors.h"
#include "wizards/wizard_sheet.h"

namespace prop_wizard_test {

using check_page_test::WhenShown;
using Entry = bool (*)(QWidget*, GlobalManager*);

// Property id behind put_Timeout4123 and get_Timeout4123; the third step's rows are found by it.
constexpr uint32_t kTimeout = 4123;

// Sets up two ping checks in the group "web" with timeouts 100 and 200, and a port check with 300.
// The two pings differ on purpose, so their common value has nothing to show, and the port check
// proves that items outside the choice stay as they were.
class PropWizard : public check_page_test::PageTest {
 protected:
  PropWizard() {
    // RTLD_NOW resolves the library's symbols at once, so a missing one fails here and not in the
    // middle of a test.
    handle_ = dlopen(FENNICK_LIBRARY, RTLD_NOW | RTLD_LOCAL);
    EXPECT_NE(handle_, nullptr) << dlerror();
    // The cast checks nothing: Entry has to match the signature the library exports under this
    // name.
    entry_ = reinterpret_cast<Entry>(dlsym(handle_, "ShowPropWizard"));
    const uint32_t web = manager_.NewItem(kRootGroupId, otGroup);
    manager_.GetGroup(web)->put_name("web");
    w1_ = &NewCheck<IProtoItem>(otPing);
    manager_.Move(web, w1_->id());
    w1_->put_Timeout4123(100);
    w2_ = &NewCheck<IProtoItem>(otPing);
    manager_.Move(web, w2_->id());
    w2_->put_Timeout4123(200);
    port_ = &NewCheck<IProtoItem>(otPort);
    port_->put_Timeout4123(300);
  }
  ~PropWizard() override { dlclose(handle_); }

  // The label has to be in the list, since front() is taken without looking whether anything
  // matched.
  static void TickType(QListWidget& list, const char* label) {
    list.findItems(label, Qt::MatchExactly).front()->setCheckState(Qt::Checked);
  }
  // Gets the row by selecting the property and reading the selection back, so the property stays
  // selected afterwards. The test below relies on that when it clicks Change. Gives -1 if the list
  // is empty or the id can't be selected.
  static int RowOf(CPropWizPage3& page, uint32_t id) {
    auto* model = page.Form().propertyList->model();
    for (int row = 0; row < model->rowCount(); ++row) {
      page.SelectProperty(id);
      if (page.SelectedId() == id) return page.Form().propertyList->selectionModel()->selectedRows().front().row();
    }
    return -1;
  }

  // Has to stay open as long as entry_ may be called, because entry_ points into the library.
  void* handle_ = nullptr;
  Entry entry_ = nullptr;
  IProtoItem* w1_ = nullptr;
  IProtoItem* w2_ = nullptr;
  IProtoItem* port_ = nullptr;
};

TEST_F(PropWizard, ATimeoutSetForTheTickedPingChecksIsWrittenToThemAlone) {
  // The steps are handed over before entry_ is called, since entry_ returns only once the sheet is
  // closed.
  WhenShown<CWizardSheet>([this](CWizardSheet& sheet) {
    auto& first = static_cast<CPropWizPage1*>(sheet.Page(0))->Form();
    EXPECT_FALSE(sheet.Form().nextButton->isEnabled());
    TickType(*first.checkTypeList, "Ping");
    // Index 1 is alert mode, where a ticked check type alone is not enough; index 0 goes back to
    // checks, and the tick on "Ping" counts again.
    first.modeCombo->setCurrentIndex(1);
    EXPECT_FALSE(sheet.Form().nextButton->isEnabled()) << "alert mode needs an alert type";
    first.modeCombo->setCurrentIndex(0);
    ASSERT_TRUE(sheet.Form().nextButton->isEnabled());
    QTest::mouseClick(sheet.Form().nextButton, Qt::LeftButton);

    auto* second = static_cast<CPropWizPage2*>(sheet.Page(1));
    const auto keys = second->Ticks().Selection();
    EXPECT_EQ(keys.size(), 2u) << "the two ping checks, not the port check";
    // With nothing ticked the step is incomplete and Next goes off; ticking all brings back both
    // pings before going on.
    QTest::mouseClick(second->Form().untickAllButton, Qt::LeftButton);
    EXPECT_FALSE(sheet.Form().nextButton->isEnabled());
    QTest::mouseClick(second->Form().tickAllButton, Qt::LeftButton);
    QTest::mouseClick(sheet.Form().nextButton, Qt::LeftButton);

    auto* third = static_cast<CPropWizPage3*>(sheet.Page(2));
    ASSERT_GE(RowOf(*third, kTimeout), 0);
    const QModelIndex value = third->Form().propertyList->model()->index(RowOf(*third, kTimeout), 1);
    // 100 and 200 have no common value, so the cell is empty and grey instead of showing one of
    // them.
    EXPECT_EQ(value.data().toString(), "") << "the checks differ";
    EXPECT_EQ(value.data(Qt::ForegroundRole).value<QColor>(), QColor(150, 150, 150));
    // Nothing has been changed yet, so there is nothing to finish.
    EXPECT_FALSE(sheet.Form().finishButton->isEnabled());

    // Has to be set up before the click on Change, because the editor opens and closes inside that
    // click.
    WhenShown<CNumericPropertyDialog>([](CNumericPropertyDialog& editor) {
      EXPECT_TRUE(editor.windowTitle().startsWith("Change Property \""));
      EXPECT_FALSE(editor.OkButton()->isEnabled()) << "no value shown for differing values";
      QTest::keyClicks(editor.Field(), "5000");
      QTest::mouseClick(editor.OkButton(), Qt::LeftButton);
    });
    QTest::mouseClick(third->Form().changeButton, Qt::LeftButton);
    // The index is fetched again after the edit, and the row now shows the new value in blue as a
    // pending change.
    const QModelIndex changed = third->Form().propertyList->model()->index(RowOf(*third, kTimeout), 1);
    EXPECT_EQ(changed.data().toString(), "5000");
    EXPECT_EQ(changed.data(Qt::ForegroundRole).value<QColor>(), QColor(100, 100, 255));
    EXPECT_TRUE(third->Form().undoButton->isEnabled());

    // Back asks, and No stays.
    boxes_.Answer(kv::kIdNo);
    QTest::mouseClick(sheet.Form().backButton, Qt::LeftButton);
    // The sheet is still on the third step with the change kept, which is why Finish can be used
    // right after.
    EXPECT_EQ(sheet.CurrentIndex(), 2);
    ASSERT_TRUE(sheet.Form().finishButton->isEnabled());
    QTest::mouseClick(sheet.Form().finishButton, Qt::LeftButton);
  });
  // True tells that the wizard was finished and not cancelled.
  EXPECT_TRUE(entry_(&window_, &manager_));
  EXPECT_EQ(w1_->get_Timeout4123(), 5000);
  EXPECT_EQ(w2_->get_Timeout4123(), 5000);
  // The port check was not of a ticked type, so it keeps the 300 from the constructor.
  EXPECT_EQ(port_->get_Timeout4123(), 300);
  // One box in the whole run: the question asked by Back. Finishing asks nothing.
  ASSERT_EQ(boxes_.Shown().size(), 1u);
  EXPECT_EQ(boxes_.Shown()[0].text, "All changed you made will be lost. Do you really want to go back ?");
}

// Every step shows groups and checks whose names and descriptions hold
// markup naming a FIFO: as they stand, nothing rendered, nothing opened.
TEST_F(PropWizard, EveryStepShowsMarkupAsItStands) {
  // Counts how often its FIFO is opened, so it has to live until the check at the end of the test.
  support_test::FifoTripwire fifo;
  const std::string markup = fifo.Markup();
  const uint32_t group = manager_.NewItem(kRootGroupId, otGroup);
  manager_.GetGroup(group)->put_name("group " + markup);
  // Address and description both carry the markup, and the group's name does too, so the tree and
  // the property list are both put to the test.
  for (IProtoItem* check : {w1_, w2_}) {
    check->put_Address4120("host" + markup);
    check->put_Description4121("about " + markup);
    manager_.Move(group, check->id());
  }
  // Collected inside the callback and reported after the wizard has closed, so one finding doesn't
  // stop the walk through the steps.
  std::vector<support_test::RichRendering> found;
  const QString marker = QString::fromStdString(fifo.Path());
  WhenShown<CWizardSheet>([&](CWizardSheet& sheet) {
    TickType(*static_cast<CPropWizPage1*>(sheet.Page(0))->Form().checkTypeList, "Ping");
    // Three steps need two clicks on Next: steps 0 and 1 are looked at and left, step 2 is only
    // looked at.
    for (int step = 0; step < 3; ++step) {
      QApplication::processEvents();
      for (auto& rendering : support_test::RichRenderings(sheet, marker)) found.push_back(rendering);
      // The picture is thrown away; grabbing it makes the widgets paint, and painting is when an
      // image named by markup would be loaded.
      sheet.grab();
      if (step < 2) QTest::mouseClick(sheet.Form().nextButton, Qt::LeftButton);
    }
    // Cancelled, as the test is about what is shown and needs nothing written.
    sheet.reject();
  });
  entry_(&window_, &manager_);
  for (const auto& rendering : found) ADD_FAILURE() << rendering.where << " renders " << rendering.text;
  EXPECT_EQ(0, fifo.Opened()) << "an image named by a name was loaded";
}

// Opens the editors directly, without the wizard, and calls accept() as their OK button would.
TEST_F(PropWizard, EditorsRefuseBadNumbersAndPasswordsThatDoNotMatch) {
  _data::NumberProperty number = w1_->GetNumberProp(kTimeout);
  CNumericPropertyDialog numeric(number, true, QString());
  // Passing true makes the field start with the stored value, here the 100 that w1_ got in the
  // constructor.
  EXPECT_EQ(numeric.Field()->text(), "100");
  numeric.Field()->setText("ten");
  // The answer is laid ready first, because the message box comes up inside accept().
  boxes_.Answer(kv::kIdOk);
  numeric.accept();
  EXPECT_NE(numeric.result(), QDialog::Accepted);
  EXPECT_EQ(boxes_.Shown().size(), 1u);

  _data::StringProperty secret;
  secret.password = true;
  CStringPropertyDialog password(secret, false, false, QStringLiteral("Change Property \"Password\""));
  password.Password()->setText("one");
  password.Confirm()->setText("two");
  boxes_.Answer(kv::kIdOk);
  password.accept();
  EXPECT_NE(password.result(), QDialog::Accepted);
  // The count runs on from the numeric editor: its box is number 0, the password box number 1.
  ASSERT_EQ(boxes_.Shown().size(), 2u);
  EXPECT_EQ(boxes_.Shown()[1].text, "The passwords you typed do not match");
  // Once both fields hold "one", accept() goes through, and only then does the typed text count as
  // the property's value.
  password.Confirm()->setText("one");
  password.accept();
  EXPECT_EQ(password.Property().value, "one");
}

}  // namespace prop_wizard_test
