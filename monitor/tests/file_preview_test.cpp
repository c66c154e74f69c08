// The preview of a data file: in the open dialog's pane and in "File
// Preview". What it reads goes to a private passive manager; a file that is
// not a data file shows a message and never brings the program down.
#include <gtest/gtest.h>

#include <QHeaderView>
#include <QLabel>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QTest>
#include <QTreeView>
#include <filesystem>
#include <fstream>
#include <random>
#include <string>

#include "core/dialogs/hierarchy/hierarchy_tree_ctrl.h"
#include "core/model/check_runner.h"
#include "core/model/configurator.h"
#include "core/model/global_manager.h"
#include "monitor/dialogs/open/data_file_dialog.h"
#include "monitor/dialogs/preview/file_preview_dialog.h"
#include "monitor/dialogs/preview/preview_pane.h"
#include "monitor/dialogs/preview/ui_file_preview_dialog.h"
#include "monitor/dialogs/preview/ui_preview_pane.h"
#include "monitor/tests/monitor_test_support.h"

namespace file_preview_test {

using monitor::CPreviewPane;
using monitor_test::Until;

// Every text of the tree, depth first.
QStringList TreeTexts(CPreviewPane& pane) {
  // Goes through the view's model, not its painted rows, so nodes that are collapsed are read as
  // well. The walk starts at the invalid index, whose children are the top rows.
  QAbstractItemModel* model = pane.Form().previewTree->model();
  QStringList texts;
  // A std::function, because the walk has to call itself by name.
  std::function<void(const QModelIndex&)> walk = [&](const QModelIndex& parent) {
    for (int row = 0; row < model->rowCount(parent); ++row) {
      const QModelIndex index = model->index(row, 0, parent);
      texts << index.data().toString();
      walk(index);
    }
  };
  walk({});
  return texts;
}

// The fixture's manager only writes the files here. The pane reads them back from disk, so what it
// shows can't come from the items still in memory.
class Preview : public monitor_test::MonitorTest {
 protected:
  // A data file of the fixture's manager: group "Web" with one running check.
  std::string DataFile() {
    const std::uint32_t web = Group(kRootGroupId, "Web");
    // The check goes inside the group, so a tree that shows both texts has been read below its
    // first level.
    check_ = Check(web, otPing, "web.example", 5);
    const std::string path = hives.Dir() + "/watched.kvd";
    manager.SaveDataFile(path, "watched by the night shift");
    return path;
  }
  std::string Write(const std::string& name, const std::string& bytes) {
    const std::string path = hives.Dir() + "/" + name;
    // The stream is a temporary that is flushed and closed when the statement ends, so the file is
    // complete before its path is handed out. Binary mode and the string's own length keep zero
    // bytes and line ends as given.
    std::ofstream(path, std::ios::binary) << bytes;
    return path;
  }
  bool Shown(CPreviewPane& pane) {
    // ShowFile() may return before the file is read, so tests wait here before they look at the
    // pane. False means the wait ran out.
    return Until([&] { return !pane.IsLoading(); });
  }
  std::uint32_t check_ = 0;
};

TEST_F(Preview, TheFilesCommentAndTreeComeFromAPrivatePassiveManager) {
  const std::string path = DataFile();
  // Counted after the file is saved, so items read into the fixture's manager by mistake would
  // show as a larger number at the end.
  const unsigned count = manager.GetCount();
  CPreviewPane pane;
  pane.ShowFile(QString::fromStdString(path));
  ASSERT_TRUE(Shown(pane));
  EXPECT_EQ(pane.Form().commentEdit->toPlainText(), "watched by the night shift");
  const QStringList texts = TreeTexts(pane);
  EXPECT_TRUE(texts.contains("Web")) << texts.join(", ").toStdString();
  // filter() matches part of a text, so the check's row may say more than its address. Exactly one
  // match also means that the check is not listed twice.
  EXPECT_TRUE(texts.filter("web.example").size() == 1) << texts.join(", ").toStdString();
  EXPECT_TRUE(pane.Message().isEmpty());
  // Read into a manager of its own that runs nothing.
  ASSERT_NE(pane.PreviewManager(), nullptr);
  // The null check before this must end the test on failure, as the lines below use the pointer.
  EXPECT_NE(pane.PreviewManager(), &manager);
  EXPECT_TRUE(pane.PreviewManager()->GetPassiveMode());
  // The file holds a check, yet none is registered with the runner: looking at a file must not
  // start its checks.
  EXPECT_EQ(pane.PreviewManager()->GetRunner().GetRegisteredCount(), 0);
  EXPECT_EQ(manager.GetCount(), count);

  // Reset() has to drop the manager along with the texts, or the file's items would outlive what
  // is shown of them.
  pane.Reset();
  EXPECT_TRUE(TreeTexts(pane).isEmpty());
  EXPECT_TRUE(pane.Form().commentEdit->toPlainText().isEmpty());
  EXPECT_EQ(pane.PreviewManager(), nullptr);
}

TEST_F(Preview, AFileThatIsNoDataFileShowsAMessageAndAnEmptyTree) {
  const std::string good = DataFile();
  std::string bytes;
  {
    std::ifstream in(good, std::ios::binary);
    // The empty braces are the end-of-stream iterator, so this takes the whole file, byte for
    // byte.
    bytes.assign(std::istreambuf_iterator<char>(in), {});
  }
  // A fixed seed gives the same noise on each run, so a failure can be repeated.
  std::mt19937 random(1234);
  std::string noise(64 * 1024, '\0');
  for (char& c : noise) c = static_cast<char>(random());
  // A file of the right start that claims more records than it holds.
  std::string claims = bytes.substr(0, bytes.size() / 2);
  // The files are written while this array is set up, before the pane exists. Two entries write
  // nothing: one path doesn't exist and one is the folder itself. The tail case is the whole good
  // file plus one byte, so a reader that stops at the last record without looking further would
  // fail it.
  const struct {
    const char* name;
    std::string path;
  } cases[] = {
      {"random bytes", Write("noise.kvd", noise)},
      {"cut in half", Write("half.kvd", claims)},
      {"empty", Write("empty.kvd", "")},
      {"zero bytes only", Write("zeros.kvd", std::string(4096, '\0'))},
      {"text", Write("notes.kvd", "this is not a data file\n")},
      {"one byte past the end", Write("tail.kvd", bytes + "x")},
      {"missing", hives.Dir() + "/missing.kvd"},
      {"a folder", hives.Dir()},
  };
  // One pane serves all the cases in turn, so a message, tree or manager left over from the file
  // before would be noticed.
  CPreviewPane pane;
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    pane.ShowFile(QString::fromStdString(c.path));
    ASSERT_TRUE(Shown(pane));
    EXPECT_FALSE(pane.Message().isEmpty());
    // The pane is not shown in this test, so isVisible() would be false whatever the label's
    // state. isVisibleTo() asks whether the label would show if the pane did.
    EXPECT_TRUE(pane.Form().messageLabel->isVisibleTo(&pane));
    EXPECT_TRUE(TreeTexts(pane).isEmpty());
    EXPECT_EQ(pane.PreviewManager(), nullptr);
  }
  // And a good file after them shows as ever.
  pane.ShowFile(QString::fromStdString(good));
  ASSERT_TRUE(Shown(pane));
  EXPECT_TRUE(pane.Message().isEmpty());
  EXPECT_FALSE(TreeTexts(pane).isEmpty());
}

// Asked for one file after another faster than they are read, the pane
// ends on the last one asked for.
TEST_F(Preview, TheLastFileAskedForIsTheOneShown) {
  const std::string good = DataFile();
  const std::string bad = Write("noise.kvd", std::string(1000, 'x'));
  CPreviewPane pane;
  // Nothing waits between the calls. Even turns ask for the good file and odd ones for the bad, so
  // the loop ends with the bad one at i = 19, right before the final request for the good one.
  for (int i = 0; i < 20; ++i) pane.ShowFile(QString::fromStdString(i % 2 == 0 ? good : bad));
  pane.ShowFile(QString::fromStdString(good));
  ASSERT_TRUE(Shown(pane));
  // Late results of the earlier files must not overwrite it.
  QCoreApplication::processEvents();
  // A late result of the bad file would bring its message and empty the tree, so both are looked
  // at.
  EXPECT_TRUE(pane.Message().isEmpty());
  EXPECT_TRUE(TreeTexts(pane).contains("Web"));
}

TEST_F(Preview, FilePreviewShowsTheNoteAndTheFileAndRestoreAccepts) {
  const std::string path = DataFile();
  monitor::CFilePreviewDialog dialog;
  dialog.SetFilePath(QString::fromStdString(path));
  dialog.setWindowTitle("Unsaved Document Recovery");
  // The note comes with a carriage return and line feed, while the label is expected to hold the
  // line feed alone.
  dialog.SetNote("The program found backup data of unsaved new document.\r\nWould you like to restore data ?");
  dialog.show();
  ASSERT_TRUE(Shown(dialog.Preview()));
  EXPECT_EQ(dialog.Form().noteLabel->text(),
            "The program found backup data of unsaved new document.\nWould you like to restore data ?");
  EXPECT_TRUE(TreeTexts(dialog.Preview()).contains("Web"));
  EXPECT_NE(dialog.Preview().PreviewManager(), &manager);
  // Found by its role, not its text: the dialog keeps the standard OK button, and with it the
  // accept, under another label.
  QPushButton* restore = dialog.Form().buttonBox->button(QDialogButtonBox::Ok);
  EXPECT_EQ(restore->text(), "&Restore");
  restore->click();
  EXPECT_EQ(dialog.result(), QDialog::Accepted);
}

TEST_F(Preview, TheOpenDialogsPaneFollowsTheSelectionAndItsStateIsKept) {
  const std::string path = DataFile();
  cfg::Configurator& config = cfg::GetCfgr("Application");
  {
    // The three dialogs in this test share one stored setting. This one must find none, turns the
    // preview off and so stores 0 for the next.
    monitor::CDataFileDialog dialog;
    dialog.LoadState("Program");
    EXPECT_TRUE(dialog.IsPreviewShown()) << "shown unless turned off";
    // The pane and its button live inside Qt's own dialog; a native one has no widgets to put them
    // in.
    EXPECT_TRUE(dialog.testOption(QFileDialog::DontUseNativeDialog));
    dialog.setDirectory(QString::fromStdString(hives.Dir()));
    dialog.show();
    dialog.selectFile(QString::fromStdString(path));
    // Waits for the text and not for IsLoading(), which may still be false because the selection
    // has not yet started a load.
    ASSERT_TRUE(Until([&] { return TreeTexts(dialog.Preview()).contains("Web"); }));
    EXPECT_EQ(dialog.Preview().Form().commentEdit->toPlainText(), "watched by the night shift");
    EXPECT_EQ(dialog.PreviewButton().text(), "Preview <<");

    QTest::mouseClick(&dialog.PreviewButton(), Qt::LeftButton);
    EXPECT_FALSE(dialog.Preview().isVisible());
    EXPECT_EQ(dialog.PreviewButton().text(), "Preview >>");
    EXPECT_TRUE(TreeTexts(dialog.Preview()).isEmpty()) << "nothing is read while the preview is off";
    // The default passed is 1, so a 0 can only come from the stored value.
    EXPECT_EQ(config.ReadInt("Program", "ODFDlg Preview", 1), 0);
  }
  {
    monitor::CDataFileDialog dialog;
    dialog.LoadState("Program");
    EXPECT_FALSE(dialog.IsPreviewShown());
    EXPECT_EQ(dialog.PreviewButton().text(), "Preview >>");
  }
  {
    // Without a state name nothing is read or written.
    monitor::CDataFileDialog dialog;
    dialog.LoadState("");
    EXPECT_TRUE(dialog.IsPreviewShown());
    dialog.TogglePreview();
    EXPECT_EQ(config.ReadInt("Program", "ODFDlg Preview", 1), 0);
    // The first toggle would store the 0 that is there already. Only this one, turning the preview
    // on, would change it to 1, so the check after it is the one that tells.
    dialog.TogglePreview();
    EXPECT_EQ(config.ReadInt("Program", "ODFDlg Preview", 1), 0);
  }
}

TEST_F(Preview, TheOpenDialogsColumnsShowWholeAndThePaneGivesItsRoomBack) {
  const std::string path = DataFile();
  monitor::CDataFileDialog dialog;
  dialog.LoadState("");
  dialog.setDirectory(QString::fromStdString(hives.Dir()));
  dialog.show();
  // The name Qt gives the detail list inside its own file dialog.
  auto* tree = dialog.findChild<QTreeView*>(QStringLiteral("treeView"));
  ASSERT_NE(tree, nullptr);
  // QTreeView makes its sizeHintForColumn() protected, while the base class has it public, hence
  // the base pointer.
  QAbstractItemView* list = tree;  // what a column needs is the view's to tell
  QHeaderView* header = tree->header();
  // Size, type and date as wide as what they show, beside the names, with
  // nothing beyond the list's right edge.
  ASSERT_TRUE(Until([&] {
    // The rows come in from the file system a little later, and an empty list would pass the width
    // check without proving anything.
    if (list->model()->rowCount(list->rootIndex()) == 0) return false;
    // Column 0, the name, is checked by itself further down.
    for (int i = 1; i < header->count(); ++i) {
      if (!header->isSectionHidden(i) && header->sectionSize(i) < list->sizeHintForColumn(i)) return false;
    }
    return true;
  })) << "a column is cut";
  int total = 0;
  for (int i = 0; i < header->count(); ++i) total += header->isSectionHidden(i) ? 0 : header->sectionSize(i);
  EXPECT_LE(total, list->viewport()->width());
  EXPECT_GE(header->sectionSize(0), list->sizeHintForColumn(0)) << "the name shows whole";

  // Taken only after the columns have settled, as these are the widths the two toggles are
  // measured against.
  const int width = dialog.width();
  const int listWidth = list->width();
  dialog.TogglePreview();
  ASSERT_TRUE(Until([&] { return dialog.width() < width; })) << "without the pane the window is narrower";
  // The window gives up the pane's room and the list must not grow into it, or showing the pane
  // again would not lead back to the same sizes.
  EXPECT_EQ(list->width(), listWidth) << "the list keeps its width";
  dialog.TogglePreview();
  ASSERT_TRUE(Until([&] { return dialog.width() == width; })) << "with the pane again, as wide as before";
  EXPECT_EQ(list->width(), listWidth);
}

}  // namespace file_preview_test
