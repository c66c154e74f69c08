// "Save changes to ...?" before a changed document is closed or replaced, the
// unsaved mark in the title and the Save command, and the crash backup where
// nobody can answer. The real main window of a real application object, a
// data file of the test's own, answers from the message-box script.
#include <gtest/gtest.h>

#include <QAction>
#include <QApplication>
#include <QMenu>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QTest>
#include <QTreeView>
#include <filesystem>
#include <fstream>
#include <functional>
#include <sstream>
#include <string>

#include "core/model/configurator.h"
#include "core/model/global_manager.h"
#include "monitor/dialogs/preview/file_preview_dialog.h"
#include "monitor/dialogs/preview/preview_pane.h"
#include "monitor/dialogs/preview/ui_file_preview_dialog.h"
#include "monitor/dialogs/preview/ui_preview_pane.h"
#include "monitor/shell/container_view.h"
#include "monitor/shell/corvane_app.h"
#include "monitor/shell/corvane_doc.h"
#include "monitor/shell/group_view.h"
#include "monitor/shell/main_frame.h"
#include "monitor/shell/tray_icon.h"
#include "monitor/tests/monitor_test_support.h"
#include "platform/ui/message_box.h"
#include "system/process_launcher.h"
#include "tests/support/wait_for.h"

namespace save_changes_test {

using monitor::CCorvaneApp;
using monitor::CMainFrame;
using monitor_test::Until;

// The texts of a preview's tree, depth first.
QStringList PreviewTexts(monitor::CPreviewPane& pane) {
  QAbstractItemModel* model = pane.Form().previewTree->model();
  QStringList texts;
  std::function<void(const QModelIndex&)> walk = [&](const QModelIndex& parent) {
    for (int row = 0; row < model->rowCount(parent); ++row) {
      texts << model->index(row, 0, parent).data().toString();
      walk(model->index(row, 0, parent));
    }
  };
  walk({});
  return texts;
}

std::string Contents(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  std::ostringstream out;
  out << in.rdbuf();
  return out.str();
}

// The items a data file holds.
unsigned CountIn(const std::string& path) {
  GlobalManager reread;
  reread.SetPassiveMode(true);
  reread.LoadDataFile(path);
  return reread.GetCount();
}

std::string RecordedBackup() {
  std::string file;
  cfg::GetCfgr("Application").ReadStr(monitor::kAutoSaveSection, monitor::kAutoSaveFileValue, "", file);
  return file;
}

class SaveChanges : public monitor_test::AppTest {
 protected:
  void SetUp() override {
    AppTest::SetUp();
    data_ = hives_.Dir() + "/watched.kvd";
    std::filesystem::copy_file(std::string(CORVANE_SOURCE_DIR) + "/examples/corvane-example.kvd", data_);
  }

  // Started on the data file, with one group added through the Edit menu.
  std::unique_ptr<CCorvaneApp> StartChanged() {
    auto app = Start({data_});
    CMainFrame* frame = app->MainFrame();
    frame->Container()->GroupView()->Select(kRootGroupId);
    QApplication::processEvents();
    saved_ = CountIn(data_);
    frame->UpdateActions();
    EXPECT_FALSE(frame->Action(monitor::kCmdFileSave)->isEnabled()) << "nothing to save yet";
    EXPECT_FALSE(frame->isWindowModified());
    frame->Action(monitor::kCmdNewGroup)->trigger();
    QApplication::processEvents();
    EXPECT_TRUE(frame->Doc().IsModified());
    EXPECT_TRUE(frame->isWindowModified()) << "the title's unsaved mark";
    EXPECT_TRUE(frame->windowTitle().contains("[*]"));
    EXPECT_TRUE(frame->Action(monitor::kCmdFileSave)->isEnabled());
    EXPECT_FALSE(RecordedBackup().empty()) << "the change is in the crash backup";
    before_ = Contents(data_);
    return app;
  }

  std::string data_;
  unsigned saved_ = 0;
  std::string before_;
};

// Exit from the menu, the window's close and the tray's Exit, each answered
// Yes, No and Cancel.
TEST_F(SaveChanges, ExitAsksAndDoesWhatTheAnswerSays) {
  struct Exit {
    const char* name;
    std::function<void(CMainFrame*)> run;
  };
  const Exit exits[] = {
      {"File > Exit", [](CMainFrame* frame) { frame->Action(monitor::kCmdAppExit)->trigger(); }},
      {"window close", [](CMainFrame* frame) { frame->close(); }},
      {"tray Exit",
       [](CMainFrame* frame) {
         frame->Tray()
             ->Menu()
             ->findChild<QAction*>(QStringLiteral("trayCommand%1").arg(monitor::kCmdAppExit))
             ->trigger();
       }},
  };
  for (const Exit& exit : exits) {
    for (int answer : {kv::kIdYes, kv::kIdNo, kv::kIdCancel}) {
      SCOPED_TRACE(std::string(exit.name) + " answered " + std::to_string(answer));
      std::filesystem::remove(data_);
      std::filesystem::copy_file(std::string(CORVANE_SOURCE_DIR) + "/examples/corvane-example.kvd", data_);
      kv::MessageBoxScript boxes;
      auto app = StartChanged();
      CMainFrame* frame = app->MainFrame();
      const std::string backup = RecordedBackup();
      boxes.Answer(answer);
      exit.run(frame);
      ASSERT_EQ(boxes.Shown().size(), 1u) << boxes.Shown().back().text.toStdString();
      EXPECT_EQ(boxes.Shown()[0].text.toStdString(), "Save changes to " + data_ + "?");
      EXPECT_EQ(boxes.Shown()[0].style, kv::kMbYesNoCancel | kv::kMbIconQuestion);
      if (answer == kv::kIdCancel) {
        EXPECT_TRUE(frame->isVisible()) << "the monitor goes on";
        EXPECT_TRUE(frame->Doc().IsModified());
        EXPECT_EQ(app->Manager().GetCount(), saved_ + 1);
        EXPECT_EQ(RecordedBackup(), backup);
        EXPECT_TRUE(std::filesystem::exists(backup));
        // Given up at the end, so that the next round starts clean.
        boxes.Answer(kv::kIdNo);
        frame->close();
      } else {
        EXPECT_FALSE(frame->isVisible());
        EXPECT_EQ(CountIn(data_), answer == kv::kIdYes ? saved_ + 1 : saved_);
        if (answer == kv::kIdNo) {
          EXPECT_EQ(Contents(data_), before_) << "the file is as it was";
        }
        // The close step ran: nothing is left to offer at the next start.
        EXPECT_TRUE(RecordedBackup().empty());
        EXPECT_FALSE(std::filesystem::exists(backup));
      }
      app->ExitInstance();
      EXPECT_EQ(boxes.Unexpected(), 0);
    }
  }
}

// New, Open, Open in passive mode and a file handed over by a second start:
// Cancel changes nothing, No replaces the document without saving.
TEST_F(SaveChanges, ReplacingTheDocumentAsksFirst) {
  const std::string other = hives_.Dir() + "/other.kvd";
  {
    GlobalManager empty;
    empty.SaveDataFile(other, "");
  }
  struct Replace {
    const char* name;
    std::function<void(CMainFrame*)> run;
    // What the window shows once the document was replaced.
    std::string path;
  };
  const Replace replaces[] = {
      {"New", [](CMainFrame* frame) { frame->Action(monitor::kCmdFileNew)->trigger(); }, ""},
      {"Open", [](CMainFrame* frame) { frame->Action(monitor::kCmdFileOpen)->trigger(); }, other},
      {"Open in passive mode", [](CMainFrame* frame) { frame->Action(monitor::kCmdOpenPassive)->trigger(); }, other},
      {"hand-over",
       [&](CMainFrame*) {
         bastrel::ProcessInformation second;
         bastrel::StartupInfo quiet;
         quiet.stdInput = bastrel::StdStream::Null;
         bastrel::CreateProcess({CORVANE_PROGRAM, "-platform", "offscreen", other}, bastrel::NORMAL_PRIORITY_CLASS,
                                nullptr, nullptr, quiet, second);
         uint32_t code = 1;
         EXPECT_TRUE(support_test::WaitFor([&] {
           QApplication::processEvents();
           return second.process->GetExitCode(code);
         }));
         // The request is read on the next turns of the loop.
         for (int i = 0; i < 20; ++i) QApplication::processEvents();
       },
       other},
  };
  for (const Replace& replace : replaces) {
    for (int answer : {kv::kIdCancel, kv::kIdNo}) {
      SCOPED_TRACE(std::string(replace.name) + " answered " + std::to_string(answer));
      kv::MessageBoxScript boxes;
      auto app = StartChanged();
      CMainFrame* frame = app->MainFrame();
      frame->SetFileChooser([&](bool) { return QString::fromStdString(other); });
      boxes.Answer(answer);
      replace.run(frame);
      ASSERT_TRUE(Until([&] { return !boxes.Shown().empty(); }));
      EXPECT_EQ(boxes.Shown()[0].text.toStdString(), "Save changes to " + data_ + "?");
      if (answer == kv::kIdCancel) {
        EXPECT_EQ(frame->Doc().GetPathName(), data_);
        EXPECT_TRUE(frame->Doc().IsModified());
        EXPECT_EQ(app->Manager().GetCount(), saved_ + 1);
        // Given up at the end, so that the next round starts clean.
        boxes.Answer(kv::kIdNo);
        frame->close();
      } else {
        EXPECT_TRUE(Until([&] { return frame->Doc().GetPathName() == replace.path; }));
        EXPECT_FALSE(frame->Doc().IsModified());
        EXPECT_EQ(Contents(data_), before_);
        EXPECT_TRUE(RecordedBackup().empty()) << "the changes given up are not offered later";
      }
      app->ExitInstance();
      EXPECT_EQ(boxes.Unexpected(), 0);
      EXPECT_EQ(boxes.Shown().size(), answer == kv::kIdCancel ? 2u : 1u);
    }
  }
}

// Where nobody can answer (a restart asked for from outside, the desktop
// session ending), the work waits in the crash backup and the next start
// offers it.
TEST_F(SaveChanges, UnansweredEndsKeepTheWorkForTheNextStart) {
  struct End {
    const char* name;
    std::function<void(CCorvaneApp&)> run;
  };
  const End ends[] = {
      {"restart",
       [](CCorvaneApp& app) {
         app.MainFrame()->setProperty("closing", true);
         app.MainFrame()->close();
       }},
      {"session end", [](CCorvaneApp& app) { app.OnSessionEnd(); }},
  };
  for (const End& end : ends) {
    SCOPED_TRACE(end.name);
    kv::MessageBoxScript boxes;
    {
      auto app = StartChanged();
      // A second change after the first backup: the backup holds both.
      app->MainFrame()->Action(monitor::kCmdNewGroup)->trigger();
      QApplication::processEvents();
      end.run(*app);
      app->ExitInstance();
    }
    EXPECT_TRUE(boxes.Shown().empty()) << "nobody was asked";
    EXPECT_EQ(Contents(data_), before_);
    ASSERT_FALSE(RecordedBackup().empty());

    // Offered in "File Preview" with a look at the backup; Restore.
    std::unique_ptr<CCorvaneApp> app;
    QString title;
    QStringList backup;
    ASSERT_TRUE(monitor_test::WithModalDialog([&] { app = Start({data_}); },
                                              [&](QDialog* dialog) {
                                                auto* preview = qobject_cast<monitor::CFilePreviewDialog*>(dialog);
                                                ASSERT_NE(preview, nullptr);
                                                title = preview->windowTitle();
                                                ASSERT_TRUE(Until([&] { return !preview->Preview().IsLoading(); }));
                                                backup = PreviewTexts(preview->Preview());
                                                preview->Form().buttonBox->button(QDialogButtonBox::Ok)->click();
                                              }));
    EXPECT_TRUE(boxes.Shown().empty());
    EXPECT_EQ(title, "Unsaved Document Recovery");
    EXPECT_EQ(backup.count("New group"), 2) << backup.join(", ").toStdString();
    EXPECT_EQ(app->Manager().GetCount(), saved_ + 2);
    EXPECT_TRUE(app->MainFrame()->Doc().IsModified());
    boxes.Answer(kv::kIdNo);
    app->MainFrame()->close();
    EXPECT_TRUE(RecordedBackup().empty());
    app->ExitInstance();
  }
}

// File Comment from the Edit menu: a look changes nothing; a kept edit goes
// the way of every change of an unmodified named document, straight into its
// file (the auto-save).
TEST_F(SaveChanges, AKeptFileCommentIsAChangeALookIsNot) {
  kv::MessageBoxScript boxes;
  auto app = Start({data_});
  CMainFrame* frame = app->MainFrame();
  QApplication::processEvents();
  const auto storedComment = [&] {
    GlobalManager reread;
    reread.SetPassiveMode(true);
    return reread.LoadDataFile(data_);
  };
  const std::string before = storedComment();
  const auto editComment = [&](const QString& typed) {
    return monitor_test::WithModalDialog([&] { frame->Action(monitor::kCmdEditComment)->trigger(); },
                                         [&](QDialog* dialog) {
                                           auto* edit = dialog->findChild<QPlainTextEdit*>("commentEdit");
                                           if (edit != nullptr && !typed.isEmpty()) {
                                             QTest::keyClicks(edit, typed);
                                             boxes.Answer(kv::kIdYes);  // keep the changed text
                                           }
                                           QTest::keyClick(dialog, Qt::Key_Escape);
                                         });
  };
  ASSERT_TRUE(editComment({}));
  EXPECT_TRUE(boxes.Shown().empty());
  EXPECT_FALSE(frame->Doc().IsModified());
  // (The running checks may have auto-saved meanwhile; the comment stands.)
  EXPECT_EQ(storedComment(), before);

  ASSERT_TRUE(editComment(QStringLiteral("Racks 3 and 4. ")));
  EXPECT_EQ(boxes.Shown().size(), 1u);
  EXPECT_EQ(frame->Doc().GetComment().rfind("Racks 3 and 4. ", 0), 0u);
  EXPECT_EQ(storedComment().rfind("Racks 3 and 4. ", 0), 0u);
  app->ExitInstance();
}

}  // namespace save_changes_test
