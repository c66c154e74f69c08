// The process list dialog over this computer's own processes.
#include "processes/dialog/list_process_dialog.h"

#include <gtest/gtest.h>
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <QAbstractItemModelTester>
#include <QAbstractItemView>
#include <QApplication>
#include <QPushButton>
#include <QSortFilterProxyModel>
#include <QTest>
#include <QTimer>
#include <functional>
#include <thread>

#include "platform/ui/kv_list_ctrl.h"
#include "platform/ui/message_box.h"
#include "processes/kestrin_exports.h"
#include "tests/support/temporary_hives.h"
#include "tests/support/test_account.h"

// Handed to posix_spawn so that the child gets this program's environment.
extern char** environ;

namespace {

// A process of the test's own that sleeps until it is stopped.
class Sleeper {
 public:
  // posix_spawn takes non-const argument strings, hence the local arrays instead of literals. When
  // the spawn fails pid_ is -1, which the tests catch by asserting that Pid() is above 0.
  Sleeper() {
    char program[] = "/bin/sleep";
    char seconds[] = "300";
    char* argv[] = {program, seconds, nullptr};
    if (posix_spawn(&pid_, program, nullptr, nullptr, argv, environ) != 0) pid_ = -1;
  }
  ~Sleeper() {
    // kill with -1 would signal every process it may reach, and with 0 the test's own process
    // group, so only a real id gets through.
    if (pid_ <= 0) return;
    kill(pid_, SIGKILL);
    // Reaps the child; otherwise it would remain as a zombie until the test program ends.
    waitpid(pid_, nullptr, 0);
  }
  Sleeper(const Sleeper&) = delete;
  Sleeper& operator=(const Sleeper&) = delete;
  pid_t Pid() const { return pid_; }

 private:
  pid_t pid_ = -1;
};

QPushButton* Button(QWidget* dialog, const char* name) { return dialog->findChild<QPushButton*>(name); }

// The rows of the list as shown: (PID text, image name).
std::vector<std::pair<QString, QString>> Rows(QAbstractItemView* list) {
  std::vector<std::pair<QString, QString>> rows;
  const QAbstractItemModel* model = list->model();
  for (int r = 0; r < model->rowCount(); ++r)
    rows.emplace_back(model->index(r, 0).data().toString(), model->index(r, 1).data().toString());
  return rows;
}

// Gives the row as shown, not the source model's row, so it suits ClickRow. -1 means the process
// is not listed.
int RowOf(QAbstractItemView* list, pid_t pid) {
  const auto rows = Rows(list);
  for (size_t r = 0; r < rows.size(); ++r)
    if (rows[r].first == QString::number(pid)) return static_cast<int>(r);
  return -1;
}

void ClickRow(QAbstractItemView* list, int row) {
  const QModelIndex cell = list->model()->index(row, 1);
  // A row outside the viewport has a rectangle the click could not hit, so it is scrolled into
  // view first.
  list->scrollTo(cell);
  QTest::mouseClick(list->viewport(), Qt::LeftButton, {}, list->visualRect(cell).center());
}

void DoubleClickRow(QAbstractItemView* list, int row) {
  // Selects the row and scrolls to it, since the dialog accepts a double click only with a row
  // selected.
  ClickRow(list, row);
  QTest::mouseDClick(list->viewport(), Qt::LeftButton, {}, list->visualRect(list->model()->index(row, 1)).center());
}

// Runs steps on the modal dialog once it is shown; failures inside are
// recorded and the dialog is closed so that the test goes on.
void WhenShown(std::function<void(CListProcessDialog*)> steps) {
  // The timer is set before DoModal and fires in the event loop that the dialog runs. steps is
  // copied into it; whatever steps captures by reference must live until DoModal returns.
  QTimer::singleShot(0, [steps] {
    auto* dialog = qobject_cast<CListProcessDialog*>(QApplication::activeModalWidget());
    if (dialog == nullptr) {
      ADD_FAILURE() << "no process list dialog is shown";
      return;
    }
    steps(dialog);
    // A failed ASSERT inside steps only leaves steps, so without this the modal loop would go on
    // and the test would hang.
    if (dialog->isVisible()) dialog->reject();
  });
}

class ProcessListDialog : public ::testing::Test {
 protected:
  support_test::TemporaryHives hives_;
  kv::MessageBoxScript boxes_;
};

// Takes the normal path from end to end: the list in order, a refresh that brings in a new
// process, its selection and OK.
TEST_F(ProcessListDialog, ListsThisComputerSortedByIdAndChoosesTheChildWithOk) {
  CListProcessDialog dialog(nullptr);
  auto* sorted = qobject_cast<QSortFilterProxyModel*>(dialog.List()->model());
  ASSERT_NE(nullptr, sorted);
  // Watches the source model through the reset that Refresh causes. In Warning mode an
  // inconsistency is logged and does not fail the test.
  QAbstractItemModelTester tester(sorted->sourceModel(), QAbstractItemModelTester::FailureReportingMode::Warning);
  // Declared outside the steps so that the child is still there when its id is compared after
  // DoModal.
  std::unique_ptr<Sleeper> child;
  WhenShown([&](CListProcessDialog* shown) {
    QAbstractItemView* list = shown->List();
    const auto rows = Rows(list);
    ASSERT_GT(rows.size(), 2u);
    for (const auto& row : rows) EXPECT_NE("_Total", row.second.toStdString());
    // Compared as numbers: as text, "10" would come before "9" and a wrong order could pass.
    for (size_t r = 1; r < rows.size(); ++r)
      EXPECT_LT(rows[r - 1].first.toLongLong(), rows[r].first.toLongLong()) << "ids ascend as numbers";
    EXPECT_EQ(QStringLiteral("0"), rows.front().first);
    EXPECT_FALSE(Button(shown, "okButton")->isEnabled());

    // A process started while the dialog is open shows up on Refresh.
    child = std::make_unique<Sleeper>();
    ASSERT_GT(child->Pid(), 0);
    // The list is a snapshot, so the new child must be missing until Refresh is clicked.
    EXPECT_EQ(-1, RowOf(list, child->Pid()));
    QTest::mouseClick(Button(shown, "refreshButton"), Qt::LeftButton);
    const int row = RowOf(list, child->Pid());
    ASSERT_NE(-1, row);
    ClickRow(list, row);
    EXPECT_TRUE(Button(shown, "okButton")->isEnabled());
    QTest::mouseClick(Button(shown, "okButton"), Qt::LeftButton);
  });
  EXPECT_EQ(kv::kIdOk, dialog.DoModal());
  ASSERT_TRUE(child);
  int id = 0;
  std::string name;
  dialog.GetSelectedProcess(id, name);
  EXPECT_EQ(child->Pid(), id);
  EXPECT_EQ("sleep", name);
  EXPECT_TRUE(boxes_.Shown().empty());
}

// Row 0 with id 0 is the edge case: a test for "greater than 0" instead of "not negative" anywhere
// on the way would lose this choice.
TEST_F(ProcessListDialog, TheFirstRowCanBeChosenByDoubleClick) {
  CListProcessDialog dialog("");
  WhenShown([](CListProcessDialog* shown) { DoubleClickRow(shown->List(), 0); });
  EXPECT_EQ(kv::kIdOk, dialog.DoModal());
  // Starts at -1 so that the expected 0 can only come from the dialog.
  int id = -1;
  std::string name;
  dialog.GetSelectedProcess(id, name);
  EXPECT_EQ(0, id);
  EXPECT_EQ("Idle", name);
}

TEST_F(ProcessListDialog, ClosingWithoutOkChoosesNothingThoughARowIsSelected) {
  const std::pair<const char*, std::function<void(CListProcessDialog*)>> ways[] = {
      {"Cancel", [](CListProcessDialog* d) { QTest::mouseClick(Button(d, "cancelButton"), Qt::LeftButton); }},
      {"Escape", [](CListProcessDialog* d) { QTest::keyClick(d, Qt::Key_Escape); }},
  };
  for (const auto& [how, close] : ways) {
    CListProcessDialog dialog(nullptr);
    // The init-capture makes a copy, as C++17 does not let a lambda capture a structured binding
    // by name.
    WhenShown([close = close](CListProcessDialog* shown) {
      ClickRow(shown->List(), 1);
      close(shown);
    });
    EXPECT_EQ(kv::kIdCancel, dialog.DoModal()) << how;
    // Filled with values the dialog never gives, which shows that GetSelectedProcess overwrites
    // both even when nothing was chosen.
    int id = 7;
    std::string name = "kept";
    dialog.GetSelectedProcess(id, name);
    EXPECT_EQ(-1, id) << how;
    EXPECT_EQ("", name) << how;
  }
}

TEST_F(ProcessListDialog, AListThatCannotBeReadIsShownAndEndsTheDialogAtOnce) {
  support_test::PrivatePam pam;
  struct Case {
    const char* what;
    const char* computer;
    bool security;
  } cases[] = {{"wrong password", nullptr, true}, {"another computer", "far-away-host", false}};
  for (size_t i = 0; i < std::size(cases); ++i) {
    const Case& c = cases[i];
    CListProcessDialog dialog(c.computer);
    if (c.security) dialog.SetSecurity("", "root", "not-the-password");
    bool shown = false;
    // Would fire inside the dialog's event loop if one were started. Since DoModal must return
    // before that, the timer runs in processEvents below and finds no modal window.
    QTimer::singleShot(0, [&] { shown = QApplication::activeModalWidget() != nullptr; });
    boxes_.Answer(kv::kIdOk);
    EXPECT_EQ(kv::kIdCancel, dialog.DoModal()) << c.what;
    QApplication::processEvents();
    EXPECT_FALSE(shown) << c.what;
    // boxes_ gathers the boxes of both cases, so the count is 1 after the first and 2 after the
    // second.
    ASSERT_EQ(i + 1, boxes_.Shown().size()) << c.what;
    const kv::ShownMessageBox& box = boxes_.Shown().back();
    EXPECT_TRUE(box.text.startsWith("Can't get process list\n")) << c.what;
    // The fixed first line with its line break is 23 characters long, so a longer text holds a
    // reason.
    EXPECT_GT(box.text.size(), 23) << c.what << ": the reason follows";
    EXPECT_EQ(unsigned{kv::kMbIconStop}, box.style) << c.what;
  }
}

TEST_F(ProcessListDialog, BrowseProcessShowsTheDialogOnTheGuiThreadOnly) {
  Sleeper child;
  ASSERT_GT(child.Pid(), 0);
  WhenShown([&](CListProcessDialog* shown) {
    const int row = RowOf(shown->List(), child.Pid());
    ASSERT_NE(-1, row);
    ClickRow(shown->List(), row);
    QTest::keyClick(shown, Qt::Key_Return);
  });
  // Room for three letters and the terminator, so "sleep" must come back as "sle".
  char name[4] = "xxx";
  int id = -1;
  EXPECT_EQ(1, BrowseProcess(nullptr, nullptr, name, sizeof name, &id));
  EXPECT_EQ(child.Pid(), id);
  EXPECT_STREQ("sle", name);

  int fromWorker = 0;
  // The registered function turns down a thread that is not the application's, so BrowseProcess
  // answers -1 and no dialog opens.
  std::thread worker([&] { fromWorker = BrowseProcess(nullptr, nullptr, name, sizeof name, &id); });
  worker.join();
  EXPECT_EQ(-1, fromWorker);
}

TEST(ProcessDialogHandler, CopiesShareOneDialogThatGoesOnce) {
  // Which goes first: the copy, the original, or the parent window.
  for (int order = 0; order < 3; ++order) {
    auto parent = std::make_unique<QWidget>();
    int destroyed = 0;
    auto first = std::make_unique<kestrin::CDialogHandler>("", parent.get());
    QObject::connect(first->Get(), &QObject::destroyed, [&] { ++destroyed; });
    auto second = std::make_unique<kestrin::CDialogHandler>(*first);
    EXPECT_EQ(first->Get(), second->Get());
    EXPECT_EQ(first->Get(), (*first).operator->());
    if (order == 0) second.reset();
    if (order == 1) first.reset();
    if (order == 2) parent.reset();
    // With order 0 or 1 the remaining handler still holds the dialog, so nothing is destroyed yet;
    // with order 2 the parent has already deleted it.
    EXPECT_EQ(order == 2 ? 1 : 0, destroyed) << order;
    first.reset();
    second.reset();
    parent.reset();
    // Still 1 for order 2, where both handlers are released after the parent deleted the dialog.
    EXPECT_EQ(1, destroyed) << order;
  }
}

}  // namespace
