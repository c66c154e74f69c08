// The check dialog by keys alone: it opens with the focus in the first
// field of its first page (Host), Ctrl+PgDn brings each page with the focus
// in its first field, Tab visits every page's controls in the order the page
// shows them and then the dialog's buttons, and no Alt+letter is used twice
// among what is shown at once: for every check type, the Alerts page with
// every alert's page beside it, and the repository's editor with each.
#include <gtest/gtest.h>

#include <QAction>
#include <QApplication>
#include <QComboBox>
#include <QDialogButtonBox>
#include <QLineEdit>
#include <QMenu>
#include <QPushButton>
#include <QTest>
#include <string>
#include <vector>

#include "core/dialogs/alert_list/set_alert_dialog.h"
#include "core/dialogs/alert_repository/edit_alert_repository.h"
#include "core/dialogs/check_options/check_properties_editor.h"
#include "core/dialogs/check_options/settings_pages.h"
#include "core/dialogs/check_pages/general/set_host_dialog.h"
#include "core/dialogs/tests/check_page_test_support.h"
#include "core/model/check_types.h"
#include "core/model/proto_item.h"
#include "tests/support/keyboard_probe.h"
#include "ui_set_alert_dialog.h"

namespace keyboard_walk_test {

using support_test::ControlName;
using support_test::LayoutTabOrder;
using support_test::MnemonicClashes;
using support_test::TabOrderProblem;

// Every check type the dialog edits.
const ObjectType kCheckTypes[] = {otPing,     otPort,   otFtp,   otHttp,    otDiskSpace, otExternal,
                                  otDatabase, otScript, otAddin, otProcess, otEventLog,  otNtService};

// The first control of page that Tab stops at, as the page shows them; for
// a page without one, the list of pages.
QWidget* FirstStop(QWidget* window, QWidget* page) {
  const std::vector<QWidget*> stops = LayoutTabOrder(window);
  for (QWidget* stop : stops) {
    if (page->isAncestorOf(stop)) return stop;
  }
  return stops.empty() ? nullptr : stops.front();
}

class KeyboardWalk : public check_page_test::PageTest {
 protected:
  struct Sheet {
    std::unique_ptr<CCheckOptionsDialog> dialog;
    CSetHostDialog* general = nullptr;
  };

  // The dialog of a new check of type, shown as the monitor shows it.
  Sheet Open(ObjectType type) {
    IProtoItem* item = manager_.GetProto(manager_.NewItem(kRootGroupId, type));
    Sheet sheet;
    if (item == nullptr) return sheet;
    staging_.AssignFrom(*item);
    sheet.dialog = std::make_unique<CCheckOptionsDialog>();
    CheckPropertiesRequest request;
    request.item = item;
    request.newItem = true;
    request.hostFlag = true;
    tesselui::AddCheckPages(*sheet.dialog, *item, staging_, request, &sheet.general);
    sheet.dialog->SetTitles(QStringLiteral("New check"), QString::fromStdString(item->GetCheckTypeString()));
    if (!sheet.dialog->Init()) return Sheet();
    sheet.dialog->show();
    sheet.dialog->activateWindow();
    if (!QTest::qWaitForWindowActive(sheet.dialog.get())) return Sheet();
    return sheet;
  }

  // Where the page's name is told in a failure.
  static std::string Where(CCheckOptionsDialog& dialog, int page) {
    return dialog.windowTitle().toStdString() + ", page " + dialog.Pages().GetCaption(page).toStdString();
  }

  _data::BaseData staging_;
};

TEST_F(KeyboardWalk, EveryPageOfEveryCheckOpensOnItsFirstFieldAndTabsInTheOrderShown) {
  for (ObjectType type : kCheckTypes) {
    Sheet sheet = Open(type);
    ASSERT_NE(sheet.dialog, nullptr) << "check type " << type;
    CCheckOptionsDialog& dialog = *sheet.dialog;
    // Host, where the check's type lets the user type one.
    EXPECT_EQ(ControlName(FirstStop(&dialog, sheet.general)),
              ControlName(support_test::FocusedControl(QApplication::focusWidget())))
        << dialog.windowTitle().toStdString() << ": the dialog opens with the focus on its first field";
    if (type == otPort) {
      EXPECT_EQ(sheet.general->findChild<QComboBox*>("hostCombo"), QApplication::focusWidget());
    }
    for (int i = 0; i < dialog.Pages().GetSize(); ++i) {
      SCOPED_TRACE(Where(dialog, i));
      if (i > 0) QTest::keyClick(QApplication::focusWidget(), Qt::Key_PageDown, Qt::ControlModifier);
      ASSERT_EQ(dialog.Pages().GetSelected(), i);
      QWidget* page = dialog.Pages()[i].get();
      EXPECT_EQ(ControlName(FirstStop(&dialog, page)),
                ControlName(support_test::FocusedControl(QApplication::focusWidget())))
          << "the page comes with the focus on its first field";
      EXPECT_EQ(TabOrderProblem(&dialog), "");
      EXPECT_EQ(MnemonicClashes(&dialog), std::vector<std::string>{});
    }
  }
}

// A Settings page that other windows show too (the wizard's check template)
// and that the check dialog may leave out: each registered one in the frame.
TEST_F(KeyboardWalk, EveryRegisteredSettingsPageTabsInTheOrderShown) {
  for (ObjectType type : kCheckTypes) {
    IProtoItem* item = manager_.GetProto(manager_.NewItem(kRootGroupId, type));
    ASSERT_NE(item, nullptr);
    _data::BaseData bag;
    bag.AssignFrom(*item);
    std::unique_ptr<ExDialog> page = tesselui::MakeSettingsPage(type, {&bag, item});
    if (!page) continue;
    SCOPED_TRACE(page->metaObject()->className());
    CCheckOptionsDialog dialog;
    ExDialog* shown = page.get();
    dialog.Pages().Add(QStringLiteral("Settings"), DialogArray::Page(page.release()), 1);
    ASSERT_TRUE(dialog.Init());
    dialog.show();
    dialog.activateWindow();
    ASSERT_TRUE(QTest::qWaitForWindowActive(&dialog));
    EXPECT_EQ(ControlName(FirstStop(&dialog, shown)),
              ControlName(support_test::FocusedControl(QApplication::focusWidget())));
    EXPECT_EQ(TabOrderProblem(&dialog), "");
    EXPECT_EQ(MnemonicClashes(&dialog), std::vector<std::string>{});
  }
}

TEST_F(KeyboardWalk, TheAlertsPageWithEveryAlertTabsInOrderAndShowsEachLetterOnce) {
  Sheet sheet = Open(otPort);
  ASSERT_NE(sheet.dialog, nullptr);
  CCheckOptionsDialog& dialog = *sheet.dialog;
  CSetAlertDialog* alerts = nullptr;
  for (int i = 0; i < dialog.Pages().GetSize(); ++i) {
    if (auto* page = qobject_cast<CSetAlertDialog*>(dialog.Pages()[i].get())) {
      alerts = page;
      dialog.Pages().Select(i);
    }
  }
  ASSERT_NE(alerts, nullptr);
  alerts->Form().alertList->setFocus();
  EXPECT_EQ(TabOrderProblem(&dialog), "") << "without alerts";
  for (const QAction* action : alerts->AddMenu().actions()) {
    if (action->isSeparator()) continue;
    SCOPED_TRACE(action->text().toStdString());
    alerts->OnAddCommand(action->data().toInt());
    alerts->Form().alertList->setFocus();
    EXPECT_EQ(TabOrderProblem(&dialog), "");
    EXPECT_EQ(MnemonicClashes(&dialog), std::vector<std::string>{});
  }
}

TEST_F(KeyboardWalk, TheRepositorysEditorWithEveryAlertShowsEachLetterOnce) {
  AlertManager repository;
  CEditAlertRepository editor(repository);
  editor.show();
  editor.activateWindow();
  ASSERT_TRUE(QTest::qWaitForWindowActive(&editor));
  CSetAlertDialog& alerts = editor.Page();
  for (const QAction* action : alerts.AddMenu().actions()) {
    if (action->isSeparator()) continue;
    SCOPED_TRACE(action->text().toStdString());
    alerts.OnAddCommand(action->data().toInt());
    alerts.Form().alertList->setFocus();
    EXPECT_EQ(TabOrderProblem(&editor), "");
    EXPECT_EQ(MnemonicClashes(&editor), std::vector<std::string>{});
  }
}

TEST_F(KeyboardWalk, ANewCheckTypedByKeysAloneKeepsWhatWasTypedAndEnterEndsIt) {
  Sheet sheet = Open(otPort);
  ASSERT_NE(sheet.dialog, nullptr);
  CCheckOptionsDialog& dialog = *sheet.dialog;
  auto* host = sheet.general->findChild<QComboBox*>("hostCombo");
  auto* description = sheet.general->findChild<QLineEdit*>("descriptionEdit");
  ASSERT_NE(host, nullptr);
  ASSERT_NE(description, nullptr);
  // What a user types at once lands in the fields; the blank of the
  // description presses nothing.
  auto focused = [&dialog]() -> QWidget* {
    return QApplication::focusWidget() != nullptr ? QApplication::focusWidget() : &dialog;
  };
  QTest::keyClicks(focused(), QStringLiteral("db1.example.org"));
  QTest::keyClick(focused(), Qt::Key_Tab);
  QTest::keyClicks(focused(), QStringLiteral("port 47101"));
  EXPECT_TRUE(dialog.isVisible()) << "nothing pressed OK";
  EXPECT_EQ(host->currentText().toStdString(), "db1.example.org");
  EXPECT_EQ(description->text().toStdString(), "port 47101");
  ASSERT_TRUE(dialog.isVisible());
  QTest::keyClick(QApplication::focusWidget(), Qt::Key_Return);
  EXPECT_EQ(dialog.result(), QDialog::Accepted) << "Enter in a field is OK";
}

TEST_F(KeyboardWalk, SpaceOrEnterWithNoFieldFocusedPressesNothing) {
  Sheet sheet = Open(otPort);
  ASSERT_NE(sheet.dialog, nullptr);
  CCheckOptionsDialog& dialog = *sheet.dialog;
  QApplication::focusWidget()->clearFocus();
  ASSERT_EQ(QApplication::focusWidget(), nullptr);
  for (Qt::Key key : {Qt::Key_Space, Qt::Key_Return, Qt::Key_Enter}) {
    QTest::keyClick(&dialog, key);
    EXPECT_TRUE(dialog.isVisible()) << "key " << key;
  }
  EXPECT_EQ(dialog.result(), 0);
}

}  // namespace keyboard_walk_test
