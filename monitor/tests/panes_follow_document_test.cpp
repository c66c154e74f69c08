// Every pane of the real main window shows the document that is open, after
// File > Open, Open in passive mode, New and a file handed over by a second
// start: the checks list, the statistics, the properties, the log and the
// Check Info windows hold nothing of the document before.
#include <gtest/gtest.h>

#include <QApplication>
#include <algorithm>
#include <filesystem>
#include <string>

#include "core/dialogs/logger_list/logger_list.h"
#include "core/dialogs/property_list/property_list_ctrl.h"
#include "core/model/global_manager.h"
#include "core/model/group_item.h"
#include "core/model/status_texts.h"
#include "monitor/shell/check_info_windows.h"
#include "monitor/shell/check_list_model.h"
#include "monitor/shell/container_view.h"
#include "monitor/shell/corvane_doc.h"
#include "monitor/shell/group_view.h"
#include "monitor/shell/host_view.h"
#include "monitor/shell/info_view.h"
#include "monitor/shell/log_view.h"
#include "monitor/shell/main_frame.h"
#include "monitor/shell/properties_view.h"
#include "monitor/shell/statistic_view.h"
#include "monitor/tests/monitor_test_support.h"
#include "platform/logger/logger.h"
#include "platform/ui/message_box.h"
#include "system/process_launcher.h"

namespace panes_follow_document_test {

using monitor::CMainFrame;
namespace fs = std::filesystem;

class PanesFollowTheDocument : public monitor_test::AppTest {
 protected:
  void SetUp() override {
    AppTest::SetUp();
    example_ = hives_.Dir() + "/corvane-example.kvd";
    fs::copy_file(std::string(CORVANE_SOURCE_DIR) + "/examples/corvane-example.kvd", example_);
    // Seven checks in the top group, on this machine's loopback addresses
    // (Open starts them).
    seven_ = hives_.Dir() + "/seven.kvd";
    GlobalManager source;
    source.SetPassiveMode(true);
    for (int i = 1; i <= 7; ++i) {
      const std::uint32_t id = source.NewItem(kRootGroupId, otPing);
      source.GetProto(id)->put_Address4120("127.0.0." + std::to_string(i));
      source.GetProto(id)->put_Description4121("seven #" + std::to_string(i));
    }
    source.SaveDataFile(seven_, "seven checks");
  }

  void Start(const std::string& file) {
    app_ = AppTest::Start(file.empty() ? std::vector<std::string>{} : std::vector<std::string>{file});
    frame_ = app_->MainFrame();
    frame_->SetFileChooser([this](bool) { return QString::fromStdString(next_); });
    Settle();
  }
  void TearDown() override {
    if (app_) app_->ExitInstance();
    app_.reset();
    AppTest::TearDown();
  }

  monitor::CHostView& Hosts() const { return *qobject_cast<monitor::CHostView*>(frame_->Container()->HostView()); }
  monitor::CInfoView& Info() const { return *qobject_cast<monitor::CInfoView*>(frame_->Container()->InfoView()); }
  GlobalManager& Manager() const { return app_->Manager(); }

  // Lets the posted announcements (the tree's selection, the list's) arrive.
  static void Settle() {
    for (int i = 0; i < 5; ++i) QApplication::processEvents();
  }

  bool Command(int command, const std::string& file = {}) {
    next_ = file;
    const bool done = frame_->OnCommand(command);
    Settle();
    return done;
  }

  // What a row of the checks list and of the statistics shows.
  QStringList ListRows() const {
    QStringList rows;
    const monitor::CheckListModel& model = Hosts().Model();
    for (int row = 0; row < model.rowCount(); ++row) {
      rows << model.index(row, monitor::kColHost).data().toString() + " | " +
                  model.index(row, monitor::kColDescription).data().toString();
    }
    rows.sort();
    return rows;
  }
  QStringList StatRows() const {
    QStringList rows;
    const monitor::StatListModel& model = Info().StatView()->Model();
    for (int row = 0; row < model.rowCount(); ++row) {
      rows << model.Text(row, monitor::kStatHost) + " | " + model.Text(row, monitor::kStatDescription);
    }
    rows.sort();
    return rows;
  }
  // The same of the checks of the group the tree shows, from the container.
  QStringList Expected() const {
    QStringList rows;
    const std::uint32_t group = frame_->Container()->GroupView()->SelectedId();
    const ItemPtr item = Manager().GetItem(group);
    if (!item || item->as_group() == nullptr) return rows;
    for (std::uint32_t id : item->as_group()->get_childs()) {
      const ItemPtr child = Manager().GetItem(id);
      if (!child || !child->is_proto()) continue;
      const std::string address = child->as_proto()->get_Address4120();
      rows << QString::fromStdString(address.empty() ? "localhost" : address) + " | " +
                  QString::fromStdString(child->as_proto()->get_Description4121());
    }
    rows.sort();
    return rows;
  }
  std::uint32_t CurrentCheck() const {
    const QModelIndex current = Hosts().List().currentIndex();
    return current.isValid() ? Hosts().Model().IdAt(current.row()) : 0;
  }
  QString Properties() const { return Info().PropView()->CopyText(true); }
  QStringList LogTexts() const {
    QStringList texts;
    const tesselui::LogListModel* model = Info().LogView()->List().Model();
    for (int row = 0; row < model->rowCount(); ++row) texts << model->RowText(row);
    return texts;
  }

  // Everything the panes show is of the open document.
  void ExpectPanesShowTheDocument(const char* when) {
    SCOPED_TRACE(when);
    EXPECT_EQ(frame_->Container()->GroupView()->SelectedId(), kRootGroupId) << "the top group is shown";
    const QStringList expected = Expected();
    EXPECT_EQ(ListRows(), expected);
    EXPECT_EQ(StatRows(), expected);
    EXPECT_FALSE(ListRows().contains(" | ")) << "no blank rows";
    const QString tree = frame_->Container()->GroupView()->Tree()->currentIndex().data().toString();
    EXPECT_TRUE(tree.contains(QStringLiteral("total-%1 ").arg(expected.size()))) << tree.toStdString();
    // The properties are those of the check the list has current.
    const std::uint32_t check = CurrentCheck();
    if (check == 0) {
      EXPECT_EQ(Properties(), "");
    } else {
      EXPECT_EQ(Info().PropView()->ShownId(), check);
      EXPECT_TRUE(Properties().contains(QString::fromStdString(Manager().GetProto(check)->get_Description4121())))
          << Properties().toStdString();
    }
  }

  std::unique_ptr<monitor::CCorvaneApp> app_;
  CMainFrame* frame_ = nullptr;
  std::string example_;
  std::string seven_;
  std::string next_;
};

TEST_F(PanesFollowTheDocument, OpenNewAndPassiveOpenShowOnlyTheOpenDocument) {
  kv::MessageBoxScript boxes;
  Start(seven_);
  ASSERT_EQ(ListRows().size(), 7);
  ExpectPanesShowTheDocument("the seven checks at start");

  // What the user had open of the seven: a check's window, its log lines.
  const std::uint32_t seventh = Hosts().Model().IdAt(6);
  Hosts().SelectCheck(seventh);
  Settle();
  ASSERT_NE(frame_->CheckInfo().Open(seventh), nullptr);
  Logger::LogEvent('G', "CHECK", std_error::SEVERITY_ERROR, 0, "a line of the seven", 0, seventh);
  ASSERT_TRUE(monitor_test::Until([&] { return LogTexts().join("\n").contains("a line of the seven"); }));

  ASSERT_TRUE(Command(monitor::kCmdFileOpen, example_));
  ASSERT_EQ(frame_->Doc().GetPathName(), example_);
  ExpectPanesShowTheDocument("the example after the seven");
  EXPECT_LT(ListRows().size(), 7);
  EXPECT_TRUE(monitor_test::Until([&] { return frame_->CheckInfo().Windows().empty(); }))
      << "the windows of the checks that went are closed";
  EXPECT_FALSE(LogTexts().join("\n").contains("a line of the seven")) << "no row locates a check of the seven";
  EXPECT_TRUE(LogTexts().join("\n").contains(QString::fromStdString("Loaded " + example_ + ".")));

  ASSERT_TRUE(Command(monitor::kCmdFileOpen, seven_));
  ASSERT_EQ(ListRows().size(), 7);
  ExpectPanesShowTheDocument("the seven again");

  ASSERT_TRUE(Command(monitor::kCmdFileNew));
  EXPECT_EQ(frame_->Doc().GetTitle(), "Untitled");
  EXPECT_TRUE(ListRows().isEmpty()) << ListRows().join(", ").toStdString();
  ExpectPanesShowTheDocument("a new document");

  ASSERT_TRUE(Command(monitor::kCmdOpenPassive, example_));
  EXPECT_TRUE(Manager().GetPassiveMode());
  ExpectPanesShowTheDocument("the example, passive");
  ASSERT_TRUE(Command(monitor::kCmdOpenPassive, seven_));
  ExpectPanesShowTheDocument("the seven, passive");
  EXPECT_TRUE(boxes.Shown().empty());
}

// A row of the list deleted after the change deletes that check, and only
// it; the document is changed by it, not before.
TEST_F(PanesFollowTheDocument, DeletingARowAfterTheChangeDeletesItsCheck) {
  kv::MessageBoxScript boxes;
  Start(seven_);
  ASSERT_TRUE(Command(monitor::kCmdOpenPassive, example_));
  ASSERT_FALSE(frame_->Doc().IsModified());
  ASSERT_GT(Hosts().Model().rowCount(), 0);
  const std::uint32_t last = Hosts().Model().IdAt(Hosts().Model().rowCount() - 1);
  Hosts().SelectCheck(last);
  const unsigned before = Manager().GetCount();
  boxes.Answer(kv::kIdYes);
  Hosts().RunCommand(monitor::kHostCmdDelete);
  Settle();
  ASSERT_EQ(boxes.Shown().size(), 1u);
  EXPECT_EQ(boxes.Shown()[0].text, "Do you really want to delete selected item(s)?");
  EXPECT_FALSE(Manager().GetItem(last));
  EXPECT_EQ(Manager().GetCount(), before - 1);
  ExpectPanesShowTheDocument("a row deleted");
}

// A failure of a check of the document that goes, still on its way when the
// other file comes in, is not told as a failure of the check that now has
// its id.
TEST_F(PanesFollowTheDocument, EventsOfTheChecksThatWentAreNotToldOfTheNewOnes) {
  kv::MessageBoxScript boxes;
  Start(seven_);
  ASSERT_TRUE(Command(monitor::kCmdOpenPassive, seven_));
  frame_->EndTrayText();
  const std::uint32_t check = Hosts().Model().IdAt(0);
  ASSERT_NE(check, 0u);
  Manager().Fire_OnStatusChanged(check, osOk, osError | (osOk << 8));
  ASSERT_TRUE(Command(monitor::kCmdOpenPassive, example_));
  Settle();
  EXPECT_FALSE(frame_->IsTrayTextShown());
  EXPECT_EQ(frame_->Popup(), nullptr);
  // The new document's own events are told.
  const std::uint32_t now = Hosts().Model().IdAt(0);
  Manager().Fire_OnStatusChanged(now, osOk, osError | (osOk << 8));
  EXPECT_TRUE(monitor_test::Until([&] { return frame_->IsTrayTextShown(); }));
}

// A second start hands its file over, named as the user typed it where he
// is (a relative name): the panes show that file.
TEST_F(PanesFollowTheDocument, AFileHandedOverIsWhatThePanesShow) {
  Start(seven_);
  ASSERT_EQ(ListRows().size(), 7);
  bastrel::ProcessInformation second;
  bastrel::StartupInfo quiet;
  quiet.stdInput = bastrel::StdStream::Null;
  bastrel::CreateProcess({CORVANE_PROGRAM, "-platform", "offscreen", fs::path(example_).filename().string()},
                         bastrel::NORMAL_PRIORITY_CLASS, nullptr, hives_.Dir().c_str(), quiet, second);
  ASSERT_TRUE(monitor_test::Until([&] { return frame_->Doc().GetPathName() == example_; }));
  Settle();
  ExpectPanesShowTheDocument("the file handed over");
  uint32_t code = 1;
  EXPECT_TRUE(support_test::WaitFor([&] { return second.process->GetExitCode(code); }));
}

}  // namespace panes_follow_document_test
