// The service list dialog over the systemd double on a private bus.
#include "core/dialogs/services_list/list_service_dialog.h"

#include <gtest/gtest.h>

#include <QAbstractItemModelTester>
#include <QApplication>
#include <QPushButton>
#include <QTest>
#include <QTimer>
#include <functional>

#include "core/dialogs/services_list/service_list_ctrl.h"
#include "platform/ui/message_box.h"
#include "tests/support/peers/dbus_fixture.h"

namespace {

QPushButton* Button(QWidget* dialog, const char* name) { return dialog->findChild<QPushButton*>(name); }

void ClickRow(QTreeView* list, int row) {
  const QModelIndex cell = list->model()->index(row, 0);
  // visualRect gives the cell's place in the viewport as it is scrolled now, so a row out of view
  // has to be scrolled in first or the click would miss it.
  list->scrollTo(cell);
  QTest::mouseClick(list->viewport(), Qt::LeftButton, {}, list->visualRect(cell).center());
}

// Runs steps on the modal dialog once it is shown; the dialog is closed
// afterwards if the steps left it open.
void WhenShown(std::function<void(CListServiceDialog*)> steps) {
  // Has to be set up before DoModal, which blocks: the zero timer fires once the modal loop runs.
  // An ASSERT that fails inside steps returns from steps alone, so the reject below still ends the
  // dialog and DoModal can return.
  QTimer::singleShot(0, [steps] {
    auto* dialog = qobject_cast<CListServiceDialog*>(QApplication::activeModalWidget());
    if (dialog == nullptr) {
      ADD_FAILURE() << "no service list dialog is shown";
      return;
    }
    steps(dialog);
    if (dialog->isVisible()) dialog->reject();
  });
}

// Puts five units on the double, added in another order than the list shows them, so a test that
// reads rows by number checks the sorting too. boxes_ records the message boxes shown and supplies
// their answers.
class ServiceListDialog : public ::testing::Test {
 protected:
  void SetUp() override {
    ASSERT_EQ("", peer_.Start());
    // The five units cover five state texts. ActiveState alone decides four of them; cache.service
    // is active like web.service, and only its FreezerState makes it paused.
    const std::pair<const char*, const char*> units[] = {
        {"web.service", R"({"Description": "Web server", "ActiveState": "active"})"},
        {"backup.service", R"({"Description": "Nightly backup", "ActiveState": "inactive"})"},
        {"cache.service", R"({"Description": "Cache", "ActiveState": "active", "FreezerState": "freezing"})"},
        {"mail.service", R"({"Description": "Mail", "ActiveState": "activating"})"},
        {"print.service", R"({"Description": "Printing", "ActiveState": "deactivating"})"},
    };
    for (const auto& [unit, json] : units) ASSERT_EQ("", peer_.AddUnit(unit, json));
  }

  peers_test::DbusPeer peer_;
  kv::MessageBoxScript boxes_;
};

TEST_F(ServiceListDialog, ListsNameDisplayNameAndStateAndChoosesWithOk) {
  CListServiceDialog dialog(nullptr);
  // Declared after the dialog, so it is destroyed before the model it watches. In Warning mode a
  // breach of the model's rules is logged and does not abort the run.
  QAbstractItemModelTester tester(dialog.List()->Model(), QAbstractItemModelTester::FailureReportingMode::Warning);
  WhenShown([](CListServiceDialog* shown) {
    CServiceListCtrl* list = shown->List();
    const std::vector<std::vector<QString>> expected = {
        {"backup", "Nightly backup", "stoped"}, {"cache", "Cache", "paused"},     {"mail", "Mail", "starting"},
        {"print", "Printing", "stoping"},       {"web", "Web server", "running"},
    };
    ASSERT_EQ(static_cast<int>(expected.size()), list->model()->rowCount());
    for (int r = 0; r < list->model()->rowCount(); ++r)
      for (int c = 0; c < 3; ++c)
        EXPECT_EQ(expected[r][c], list->model()->index(r, c).data().toString()) << r << "," << c;
    EXPECT_EQ("Service", list->model()->headerData(0, Qt::Horizontal).toString());
    EXPECT_EQ("Service Name", list->model()->headerData(1, Qt::Horizontal).toString());
    EXPECT_TRUE(shown->windowTitle().endsWith(" Services"));

    EXPECT_FALSE(Button(shown, "okButton")->isEnabled());
    // Row 4 is web, last by name although its unit was added first.
    ClickRow(list, 4);
    EXPECT_TRUE(Button(shown, "okButton")->isEnabled());
    QTest::mouseClick(Button(shown, "okButton"), Qt::LeftButton);
  });
  EXPECT_EQ(kv::kIdOk, dialog.DoModal());
  // The unit was added as web.service; the name comes back without the suffix.
  EXPECT_EQ("web", dialog.GetServiceName());
  EXPECT_EQ("Web server", dialog.GetDisplayName());
  EXPECT_TRUE(boxes_.Shown().empty());
}

TEST_F(ServiceListDialog, DoubleClickChoosesAndCancelDoesNot) {
  CListServiceDialog chosen("");
  WhenShown([](CListServiceDialog* shown) {
    ClickRow(shown->List(), 0);
    const QModelIndex cell = shown->List()->model()->index(0, 0);
    // The double click itself ends the dialog with OK, so WhenShown finds it hidden and does not
    // reject it.
    QTest::mouseDClick(shown->List()->viewport(), Qt::LeftButton, {}, shown->List()->visualRect(cell).center());
  });
  EXPECT_EQ(kv::kIdOk, chosen.DoModal());
  EXPECT_EQ("backup", chosen.GetServiceName());

  CListServiceDialog cancelled("");
  WhenShown([](CListServiceDialog* shown) {
    // A row is selected before Cancel, so the empty names below show that Cancel drops a choice,
    // not just that none was made.
    ClickRow(shown->List(), 0);
    QTest::mouseClick(Button(shown, "cancelButton"), Qt::LeftButton);
  });
  EXPECT_EQ(kv::kIdCancel, cancelled.DoModal());
  EXPECT_EQ("", cancelled.GetServiceName());
  EXPECT_EQ("", cancelled.GetDisplayName());
}

TEST_F(ServiceListDialog, ARefreshThatFailsIsShownAndTheDialogStaysUsable) {
  CListServiceDialog dialog(nullptr);
  boxes_.Answer(kv::kIdOk);
  WhenShown([&](CListServiceDialog* shown) {
    // Added after the dialog has loaded its five rows, so it can come in only through the refresh:
    // 5 + 1 = 6.
    ASSERT_EQ("", peer_.AddUnit("late.service", R"({"Description": "Late"})"));
    QTest::mouseClick(Button(shown, "refreshButton"), Qt::LeftButton);
    EXPECT_EQ(6, shown->List()->GetItemCount()) << "a refresh lists the service added since";

    // The bus goes away: the error is shown, the rows stay and can be chosen.
    setenv("CORVANE_SYSTEM_BUS_ADDRESS", "unix:path=/nonexistent/bus", 1);
    QTest::mouseClick(Button(shown, "refreshButton"), Qt::LeftButton);
    // Put back before the assertions, since a failing ASSERT leaves the steps early and would
    // leave the bad address set.
    setenv("CORVANE_SYSTEM_BUS_ADDRESS", peer_.Address().c_str(), 1);
    ASSERT_EQ(1u, boxes_.Shown().size());
    EXPECT_EQ("Can't get services list", boxes_.Shown()[0].caption);
    EXPECT_FALSE(boxes_.Shown()[0].text.isEmpty());
    EXPECT_EQ(unsigned{kv::kMbIconStop}, boxes_.Shown()[0].style);
    EXPECT_TRUE(shown->isVisible());
    EXPECT_EQ(6, shown->List()->GetItemCount());
    // By name the rows are now backup, cache, late, mail, print, web, so row 2 is the service the
    // first refresh brought in.
    ClickRow(shown->List(), 2);
    QTest::keyClick(shown, Qt::Key_Return);
  });
  EXPECT_EQ(kv::kIdOk, dialog.DoModal());
  EXPECT_EQ("late", dialog.GetServiceName());
}

TEST_F(ServiceListDialog, AnEmptyListEndsTheDialogAtOnce) {
  // Another computer's services cannot be read (the error is shown); a
  // logon that fails is shown the same way.
  struct Case {
    const char* what;
    const char* computer;
    const char* user;
  } cases[] = {{"another computer", "far-away-host", ""}, {"a failed logon", "", "no-such-user-here"}};
  for (size_t i = 0; i < std::size(cases); ++i) {
    CListServiceDialog dialog(cases[i].computer);
    dialog.SetSecurity("", cases[i].user, "wrong");
    bool shown = false;
    // Queued before DoModal, so it would see the dialog if a modal loop ran. When DoModal returns
    // without one, the timer is still waiting; processEvents below fires it while shown, which it
    // holds by reference, still exists.
    QTimer::singleShot(0, [&] { shown = QApplication::activeModalWidget() != nullptr; });
    boxes_.Answer(kv::kIdOk);
    EXPECT_EQ(kv::kIdCancel, dialog.DoModal()) << cases[i].what;
    QApplication::processEvents();
    EXPECT_FALSE(shown) << cases[i].what;
    // boxes_ keeps its record across both cases: one box after the first, two after the second.
    ASSERT_EQ(i + 1, boxes_.Shown().size()) << cases[i].what;
    EXPECT_EQ("Can't get services list", boxes_.Shown().back().caption) << cases[i].what;
  }
}

// Uses no fixture, so the double has no units. Reading the list succeeds but gives nothing, and
// unlike a failed read this ends in Cancel without an error box.
TEST(ServiceListDialogWithoutServices, EndsAtOnceWithoutABox) {
  peers_test::DbusPeer peer;
  ASSERT_EQ("", peer.Start());
  kv::MessageBoxScript boxes;
  CListServiceDialog dialog(nullptr);
  EXPECT_EQ(kv::kIdCancel, dialog.DoModal());
  EXPECT_TRUE(boxes.Shown().empty());
}

}  // namespace
