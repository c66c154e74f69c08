/*
 * Drives the log list from both ends: events go in through LogEvent, directly or from several
 * threads by way of the LoggerManager, and come out as model rows, clipboard text, find results
 * and a tooltip. LogEvent only queues an item; a flush, called through FlushPending or run by the
 * GUI thread's events, turns the queue into rows. The fixture therefore flushes after each Add,
 * while the threaded tests process events until the rows are there. A model tester watches the
 * list's model throughout and has to be destroyed before the list.
 */
#include "core/dialogs/logger_list/logger_list.h"

#include <gtest/gtest.h>

#include <QAbstractItemModelTester>
#include <QApplication>
#include <QCheckBox>
#include <QClipboard>
#include <QLineEdit>
#include <QPushButton>
#include <QSignalSpy>
#include <QTest>
#include <map>
#include <memory>
#include <string>
#include <thread>
#include <vector>

#include "core/dialogs/logger_list/log_find_dialog.h"
#include "platform/logger/logger_manager.h"
#include "platform/ui/message_box.h"
#include "tests/support/fifo_tripwire.h"
#include "tests/support/tooltip_probe.h"
#include "tests/support/wait_for.h"

namespace logger_list_test {

using tesselui::LoggerList;
using tesselui::LogListModel;

class LoggerListTest : public ::testing::Test {
 protected:
  void SetUp() override {
    list_ = std::make_unique<LoggerList>();
    list_->InitControl();
    // In Fatal mode a breach of the model's rules, such as a wrong row count during an insertion,
    // aborts the run at the faulty change.
    tester_ = std::make_unique<QAbstractItemModelTester>(list_->Model(),
                                                         QAbstractItemModelTester::FailureReportingMode::Fatal);
  }
  void TearDown() override {
    // The tester refers to the list's model, so it goes first. Both resets do nothing when a test
    // has already destroyed the two.
    tester_.reset();
    list_.reset();
  }

  // Hands one event to the list the way the manager does, and shows it.
  void Add(const std::string& message, unsigned id = 0, std_error::ERRORSEVERITY severity = std_error::SEVERITY_INFO,
           const std::string& category = "FILE") {
    // The zero after the severity is the code and the last argument is the id, the value
    // SetFilterId compares.
    Logger::LogItem item('G', category, severity, 0, message, 0, id);
    list_->LogEvent(&item);
    list_->FlushPending();
  }
  QStringList Messages() const {
    QStringList out;
    for (int row = 0; row < list_->Model()->rowCount(); ++row) out << list_->Model()->Text(row, LogListModel::kMessage);
    return out;
  }
  void SelectRows(std::initializer_list<int> rows) {
    // Each select call below adds to the selection, so the old one has to be cleared first.
    list_->clearSelection();
    for (int row : rows) {
      list_->selectionModel()->select(list_->Model()->index(row, 0),
                                      QItemSelectionModel::Select | QItemSelectionModel::Rows);
    }
  }

  std::unique_ptr<LoggerList> list_;
  std::unique_ptr<QAbstractItemModelTester> tester_;
};

TEST_F(LoggerListTest, EventsFromEightThreadsAllArriveInEachThreadsOrder) {
  constexpr int kThreads = 8;
  constexpr int kEach = 1500;
  // Room for all 8 * 1500 = 12000 events; with a smaller depth the oldest rows would be dropped
  // and the count waited for below would never be reached.
  list_->SetMaxDepth(kThreads * kEach);
  ASSERT_TRUE(Logger::LoggerManager::GetInstance()->RegisterLogger(list_.get()));

  // Logged while the GUI thread keeps running.
  std::vector<std::thread> threads;
  for (int t = 0; t < kThreads; ++t) {
    threads.emplace_back([t] {
      for (int i = 0; i < kEach; ++i) {
        Logger::LogEvent('G', "T" + std::to_string(t), std_error::SEVERITY_INFO, i, "event", 0, 0);
      }
    });
  }
  // Rows appear only when this thread handles its events, so the condition processes them before
  // it counts.
  ASSERT_TRUE(support_test::WaitFor([&] {
    QCoreApplication::processEvents();
    return list_->Model()->rowCount() == kThreads * kEach;
  }));
  for (auto& thread : threads) thread.join();

  // The code the next row of each thread must carry. A thread logs codes 0 to 1499 under its own
  // category, so its rows must count up by one from zero, however the threads' rows are mixed. A
  // lost, doubled or swapped event breaks the count.
  std::map<QString, int> next;
  for (int row = 0; row < list_->Model()->rowCount(); ++row) {
    const QString thread = list_->Model()->Text(row, LogListModel::kCategory);
    ASSERT_EQ(next[thread], list_->Model()->Item(row).Code()) << thread.toStdString() << " row " << row;
    ++next[thread];
  }
  EXPECT_EQ(kThreads, static_cast<int>(next.size()));

  // Logged while the GUI thread is busy: one batch, one insertion.
  list_->Clear();
  // Made after Clear, so it counts only the insertions of the second round.
  QSignalSpy inserted(list_->Model(), &QAbstractItemModel::rowsInserted);
  const int flushes = list_->FlushCount();
  threads.clear();
  for (int t = 0; t < kThreads; ++t) {
    threads.emplace_back([] {
      for (int i = 0; i < 100; ++i) Logger::LogEvent('G', "BUSY", std_error::SEVERITY_WARNING, i, "busy", 0, 0);
    });
  }
  // Joined before any event is processed: all 800 events are queued while this thread cannot
  // flush, which is what makes a single batch certain.
  for (auto& thread : threads) thread.join();
  ASSERT_TRUE(support_test::WaitFor([&] {
    QCoreApplication::processEvents();
    return list_->Model()->rowCount() == kThreads * 100;
  }));
  EXPECT_EQ(1, inserted.count());
  EXPECT_EQ(flushes + 1, list_->FlushCount());
  EXPECT_TRUE(Logger::LoggerManager::GetInstance()->RemoveLogger(list_.get()));
}

TEST_F(LoggerListTest, DestroyedWhileThreadsLogNeverCallsTheDeadList) {
  ASSERT_TRUE(Logger::LoggerManager::GetInstance()->RegisterLogger(list_.get()));
  std::atomic<bool> stop{false};
  std::atomic<int> logged{0};
  std::vector<std::thread> threads;
  for (int t = 0; t < 4; ++t) {
    threads.emplace_back([&] {
      while (!stop) {
        Logger::LogEvent('G', "FILE", std_error::SEVERITY_ERROR, 5, "racing", 0, 0);
        ++logged;
      }
    });
  }
  ASSERT_TRUE(support_test::WaitFor([&] {
    QCoreApplication::processEvents();
    return list_->Model()->rowCount() > 0 && logged > 1000;
  }));
  // The list is destroyed while still registered and with the threads still logging, so its
  // destruction alone has to detach it from the manager.
  tester_.reset();
  list_.reset();
  // A thousand more calls have to finish after the list is gone, so the threads surely log past
  // its destruction before they are stopped.
  const int after = logged;
  ASSERT_TRUE(support_test::WaitFor([&] { return logged > after + 1000; }));
  stop = true;
  for (auto& thread : threads) thread.join();
  QCoreApplication::processEvents();  // queued flushes of the dead list are dropped
}

TEST_F(LoggerListTest, DepthKeepsTheNewestAndTheFilterKeepsOneItem) {
  list_->SetMaxDepth(3);
  for (const char* message : {"a", "b", "c", "d"}) Add(message);
  EXPECT_EQ(QStringList({"b", "c", "d"}), Messages());

  // A batch larger than the depth at once.
  for (const char* message : {"e", "f", "g", "h"}) {
    // Each item dies at the end of its turn, before the flush below, so the list has to keep its
    // own copy. The flush then has b, c, d and four new ones, seven in all, and keeps the last
    // three.
    Logger::LogItem item('G', "FILE", std_error::SEVERITY_INFO, 0, message, 0, 0);
    list_->LogEvent(&item);
  }
  list_->FlushPending();
  EXPECT_EQ(QStringList({"f", "g", "h"}), Messages());

  list_->SetMaxDepth(10);
  list_->Clear();
  Add("one", 7);
  Add("other", 8);
  Add("two", 7);
  Add("none", 0);
  // The filter works on the rows already there as well as on later events: other and none are
  // removed at once.
  list_->SetFilterId(7, true);
  EXPECT_EQ(QStringList({"one", "two"}), Messages());
  Add("dropped", 8);
  Add("three", 7);
  EXPECT_EQ(QStringList({"one", "two", "three"}), Messages());
  // Turning the filter off lets later events in but brings nothing back: other, none and dropped
  // stay gone.
  list_->SetFilterId(7, false);
  Add("again", 8);
  EXPECT_EQ(QStringList({"one", "two", "three", "again"}), Messages());
}

TEST_F(LoggerListTest, CopiesSelectedRowsInOrderOrAllRows) {
  Add("first", 1, std_error::SEVERITY_WARNING, "EXPORT");
  Add("second");
  Add("third", 0, std_error::SEVERITY_ERROR);
  QApplication::clipboard()->setText("before");

  // With nothing selected and not all rows asked for, the result is 0 and the clipboard keeps its
  // old text.
  EXPECT_EQ(0, list_->Copy2Clipboard(false));
  EXPECT_EQ("before", QApplication::clipboard()->text());

  // Selected from the bottom up, yet the copy has to follow the row order.
  SelectRows({2, 0});
  EXPECT_EQ(2, list_->Copy2Clipboard(false));
  // Each copied row ends in a newline, so without SkipEmptyParts an empty third line would be
  // counted.
  const QStringList lines = QApplication::clipboard()->text().split('\n', Qt::SkipEmptyParts);
  ASSERT_EQ(2, lines.size());
  const QStringList first = lines[0].split('\t');
  ASSERT_EQ(5, first.size());
  EXPECT_EQ(list_->Model()->Text(0, LogListModel::kTime), first[0]);
  // The zero is the event's code; its id, 1 here, is not copied.
  EXPECT_EQ(QStringList({"Warning", "EXPORT", "0", "first"}), first.mid(1));
  EXPECT_TRUE(lines[1].endsWith("Error\tFILE\t0\tthird"));

  EXPECT_EQ(3, list_->Copy2Clipboard(true));
  EXPECT_EQ(3, QApplication::clipboard()->text().count('\n'));
}

// Each step starts from the row the step before it left current, so the steps depend on their
// order.
TEST_F(LoggerListTest, FindNextWalksTheRowsWithoutWrapping) {
  for (const char* message : {"Disk full on /var", "ping ok", "disk check", "Disk", "diskette"}) Add(message);
  struct Step {
    const char* text;
    bool down, matchCase, wholeWord;
    int found;  // 1 or 0
    int row;    // current row afterwards
  };
  const Step steps[] = {
      {"disk", true, false, false, 1, 0},  // no current row: the first row counts
      {"disk", true, false, false, 1, 2},
      {"disk", true, true, true, 1, 2},    // still 2: the search goes on from there ...
      {"disk", true, true, true, 0, 2},    // ... and nothing after it is the whole word "disk"
      {"Disk", false, true, true, 1, 0},   // up, "Disk" as a word: row 0
      {"Disk", false, true, false, 0, 0},  // nothing above the first row
      {"DISK", true, false, true, 1, 2},
      {"DISK", true, false, true, 1, 3},
      {"DISK", true, false, true, 0, 3},  // "diskette" is no whole word match
  };
  int index = 0;
  for (const Step& step : steps) {
    // StartFind lets the next search count the current row as well. Without it step 2 would start
    // below row 2 and find nothing: row 3 is "Disk", which differs in case, and row 4 is
    // "diskette".
    if (index == 2) list_->StartFind();  // from the current row itself
    EXPECT_EQ(step.found, list_->FindNext(step.text, step.down, step.matchCase, step.wholeWord)) << "step " << index;
    EXPECT_EQ(step.row, list_->currentIndex().row()) << "step " << index;
    // The selection moves along with the current row, and a search that fails leaves it in place.
    EXPECT_EQ(1, list_->selectionModel()->selectedRows().size()) << "step " << index;
    ++index;
  }
  EXPECT_EQ(0, list_->FindNext("", true, false, false));
}

TEST_F(LoggerListTest, FindDialogSearchesAndSaysWhenNothingIsLeft) {
  Add("alpha");
  Add("beta");
  Add("alphabet");
  kv::MessageBoxScript boxes;
  boxes.Answer(kv::kIdOk);

  list_->ShowFindDialog();
  tesselui::LogFindDialog* dialog = list_->FindDialog();
  ASSERT_NE(nullptr, dialog);
  auto* edit = dialog->findChild<QLineEdit*>("findWhatEdit");
  auto* next = dialog->findChild<QPushButton*>("findNextButton");
  ASSERT_TRUE(edit && next);
  EXPECT_FALSE(next->isEnabled());
  EXPECT_TRUE(dialog->Down());
  QTest::keyClicks(edit, "alpha");
  // As a whole word "alpha" matches row 0 but not "alphabet" in row 2, so the second click finds
  // nothing and brings up the box.
  QTest::mouseClick(dialog->findChild<QCheckBox*>("wholeWordCheck"), Qt::LeftButton);
  QTest::mouseClick(next, Qt::LeftButton);
  EXPECT_EQ(0, list_->currentIndex().row());
  EXPECT_TRUE(boxes.Shown().empty());
  QTest::mouseClick(next, Qt::LeftButton);
  EXPECT_EQ(0, list_->currentIndex().row());
  ASSERT_EQ(1u, boxes.Shown().size());
  EXPECT_EQ("Finished searching the log panel", boxes.Shown()[0].text);
  EXPECT_EQ(unsigned{kv::kMbOk | kv::kMbIconInformation}, boxes.Shown()[0].style);

  dialog->reject();
  EXPECT_EQ("alpha", list_->LastFindText());
  // The closed dialog goes through a deferred delete, which is sent by hand because the test runs
  // no event loop of its own. Only then does FindDialog give null, and the next ShowFindDialog
  // makes a new dialog filled with the last text.
  ASSERT_TRUE(support_test::WaitFor([&] {
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    return list_->FindDialog() == nullptr;
  }));
  list_->ShowFindDialog();
  ASSERT_NE(nullptr, list_->FindDialog());
  EXPECT_EQ("alpha", list_->FindDialog()->Text());
  list_->FindDialog()->close();
}

// A failing server's reply is logged as it came; hovering it shows it as it
// stands, and an image it names is never opened.
TEST_F(LoggerListTest, AMessageTooltipShowsTheReplyAsItStands) {
  support_test::FifoTripwire fifo;
  // Shown as rich text, the tags would vanish and the two blanks would shrink to one, so the
  // comparison below catches a tooltip that interprets the reply.
  const std::string reply = "530 <i>x</i>  " + fifo.Markup();
  Add(reply, 0, std_error::SEVERITY_ERROR);
  list_->resize(900, 200);
  list_->show();
  const QModelIndex cell = list_->Model()->index(0, LogListModel::kMessage);
  const QString tip = support_test::HoverToolTip(list_.get(), cell);
  EXPECT_EQ(0, fifo.Opened()) << "an image named by the reply was loaded";
  EXPECT_EQ(QString::fromStdString(reply), support_test::AsRead(tip));
}

}  // namespace logger_list_test
