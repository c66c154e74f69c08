// The process check's Settings page, browsing this computer's processes.
#include "core/dialogs/check_pages/process/process_proto_dialog.h"

#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>

#include <QAbstractItemView>
#include <QApplication>
#include <QPushButton>
#include <QTest>
#include <QTimer>

#include "core/dialogs/tests/check_page_test_support.h"
#include "core/model/check_data.h"
#include "platform/ui/kv_list_ctrl.h"
#include "processes/dialog/list_process_dialog.h"
#include "ui_process_proto_dialog.h"

// POSIX leaves this declaration to the program. It is handed to posix_spawn so that the child gets
// this process's environment.
extern char** environ;

namespace process_page_test {

class ProcessPage : public check_page_test::PageTest {
 protected:
  CProcessProtoDialog* Make(_data::ProcessCheckData& target, const QString& host = "localhost") {
    // The page is moved into the array, and the tests work through the plain pointer that comes
    // back, without deleting it.
    return InArray(std::make_unique<CProcessProtoDialog>(tesselui::SettingsPageContext{&target, nullptr}), host);
  }
};

TEST_F(ProcessPage, TheWayOfLookingDecidesWhichFieldsAreAsked) {
  struct Case {
    int checkUsing;
    bool name;
    bool id;
  } cases[] = {{0, false, true}, {1, true, false}, {2, true, true}};
  _data::ProcessCheckData target;
  auto& ui = Make(target)->Form();
  EXPECT_EQ(1, ui.checkUsingCombo->currentIndex()) << "by image name unless stored otherwise";
  for (const Case& c : cases) {
    ui.checkUsingCombo->setCurrentIndex(c.checkUsing);
    // Lets queued events run before the fields' enabled state is read.
    QApplication::processEvents();
    EXPECT_EQ(c.name, ui.nameCombo->isEnabled()) << c.checkUsing;
    EXPECT_EQ(c.id, ui.idEdit->isEnabled()) << c.checkUsing;
  }
}

TEST_F(ProcessPage, TheProcessIsPickedFromThisComputersProcessesAndStored) {
  // posix_spawn takes its arguments as pointers to non-const char, which string literals don't
  // convert to, hence the arrays.
  char program[] = "/bin/sleep";
  char seconds[] = "300";
  char* argv[] = {program, seconds, nullptr};
  pid_t child = -1;
  ASSERT_EQ(0, posix_spawn(&child, program, nullptr, nullptr, argv, environ));
  // Cleans up on each way out of the test, a failed ASSERT included. The kill has to come first:
  // waitpid alone would block until the sleep of 300 seconds ended.
  struct Reaper {
    pid_t pid;
    ~Reaper() {
      kill(pid, SIGKILL);
      waitpid(pid, nullptr, 0);
    }
  } reaper{child};

  _data::ProcessCheckData target;
  // Way 2 keeps both the name and the id field in use, and "old" and 1 differ from what the picked
  // process will give.
  target.put_CheckUsing4163(2);
  target.put_ProcessName4161("old");
  target.put_ProcessID4162(1);
  CProcessProtoDialog* page = Make(target);
  auto& ui = page->Form();

  // Set up before the click on Browse, since that click is what opens the list.
  check_page_test::WhenShown<CListProcessDialog>([child](CListProcessDialog& shown) {
    CListProcessDialog* dialog = &shown;
    QAbstractItemView* list = dialog->List();
    for (int row = 0; row < list->model()->rowCount(); ++row) {
      const QModelIndex cell = list->model()->index(row, 1);
      // Column 0 holds the process id, compared as text. The id rather than the name finds the
      // row, as other sleep processes may be running.
      if (list->model()->index(row, 0).data().toString() != QString::number(child)) continue;
      // A row outside the visible part has no place in the viewport to click, so it is scrolled
      // into view before its rectangle is taken.
      list->scrollTo(cell);
      QTest::mouseClick(list->viewport(), Qt::LeftButton, {}, list->visualRect(cell).center());
    }
    QTest::mouseClick(dialog->findChild<QPushButton*>("okButton"), Qt::LeftButton);
    // If OK did not close the list, it is dismissed here, so that the test goes on to its
    // comparisons.
    if (dialog->isVisible()) dialog->reject();
  });
  QTest::mouseClick(ui.browseButton, Qt::LeftButton);
  EXPECT_EQ("sleep", ui.nameCombo->currentText());
  EXPECT_EQ(QString::number(child), ui.idEdit->text());
  EXPECT_EQ("", Ok(*page));
  EXPECT_EQ("old", target.get_ProcessName4161()) << "OK alone stores nothing";
  page->WriteBack();
  EXPECT_EQ("sleep", target.get_ProcessName4161());
  EXPECT_EQ(child, target.get_ProcessID4162());
  EXPECT_EQ(2, target.get_CheckUsing4163());
  std::string history;
  cfg::GetCfgr("Application").ReadStr("History", "Check Process Name", "", history);
  EXPECT_EQ("sleep", history);
}

TEST_F(ProcessPage, AnIdThatIsNotANumberIsRefused) {
  _data::ProcessCheckData target;
  // Way 0 enables the id field, which must take the keys typed below.
  target.put_CheckUsing4163(0);
  target.put_ProcessID4162(42);
  const _data::ProcessCheckData before = target;
  CProcessProtoDialog* page = Make(target);
  auto& ui = page->Form();
  EXPECT_EQ("42", ui.idEdit->text());
  // With the old text selected, the keys replace "42" instead of adding to it.
  ui.idEdit->selectAll();
  QTest::keyClicks(ui.idEdit, "4x");
  // The limits named are those of a signed 32-bit number.
  EXPECT_EQ("Enter a whole number between -2147483648 and 2147483647.", Ok(*page));
  EXPECT_TRUE(target.IsEqual(before, {}));
}

}  // namespace process_page_test
