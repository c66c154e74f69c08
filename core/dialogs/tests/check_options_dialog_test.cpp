/*
 * Drives the dialog that holds a check's property pages, using small sample pages in place of the
 * real ones. The pages share one data object; they are added to the dialog's page array, then Init
 * builds the dialog and it is shown. Clicks, keys, drops and OK are then sent in, and the tests
 * compare the array, the page list and the visible page, which must agree. OK validates the pages
 * but leaves the data alone until WriteBack is called on the array. Message boxes are answered
 * from a script whose answers are queued beforehand.
 */
#include "core/dialogs/check_options/check_options_dialog.h"

#include <gtest/gtest.h>

#include <unistd.h>
#include <QApplication>
#include <QCheckBox>
#include <QLineEdit>
#include <QMimeData>
#include <QPlainTextEdit>
#include <QRadioButton>
#include <QSpinBox>
#include <QTest>
#include <QVBoxLayout>

#include <cstdlib>
#include <filesystem>
#include <fstream>

#include "core/model/item_data.h"
#include "platform/ui/message_box.h"
#include "system/error.h"

namespace check_options_dialog_test {

// A page over "Address" (4120) and "Description" (4121), with a multi-line
// note, a pair of priority radio buttons and the browse button; it can be
// told to refuse OK as a page does: its own message, then "Failed".
class SamplePage : public ExDialog {
 public:
  // The numbers tie each control to a data field or to its tooltip. The note gets 0, so it has no
  // number and is bound to nothing. A template number of 0 leaves the base class's own in place.
  explicit SamplePage(_data::BaseData* target, int templateId = 0) : ExDialog(target) {
    auto* layout = new QVBoxLayout(this);
    host = Add<QLineEdit>(layout, "hostEdit", 4120);
    description = Add<QLineEdit>(layout, "descriptionEdit", 4121);
    note = Add<QPlainTextEdit>(layout, "noteEdit", 0);
    normal = Add<QRadioButton>(layout, "normalRadio", 4100);
    low = Add<QRadioButton>(layout, "lowRadio", 1021);
    browse = Add<QCheckBox>(layout, "browseButton", 1063);
    if (templateId != 0) SetTemplateId(templateId);
  }

  void OnOk() override {
    // Counted before the refusal, so a page that refuses still counts as having been asked.
    ++validated;
    if (refuse) {
      kv::MessageBox(this, "Page refuses", kv::kMbOk | kv::kMbIconExclamation);
      // The exception is what stops OK. The user has already had the page's own message, and the
      // test expects no second box for the text "Failed".
      throw std_error::InternalError("Failed");
    }
    ExDialog::OnOk();
  }
  void WriteBack() override {
    ++written;
    ExDialog::WriteBack();
  }
  // With -1 the page has no help number of its own, and the template's number decides.
  int HelpContextId() const override { return ownHelp; }

  template <class W>
  W* Add(QVBoxLayout* layout, const char* name, int id) {
    // The page is the parent of each control and deletes it, so the plain pointers below must not
    // be deleted.
    auto* w = new W(this);
    w->setObjectName(name);
    if (id != 0) w->setProperty("ctrlId", id);
    layout->addWidget(w);
    return w;
  }

  QLineEdit* host;
  QLineEdit* description;
  QPlainTextEdit* note;
  QRadioButton* normal;
  QRadioButton* low;
  QCheckBox* browse;
  bool refuse = false;
  int validated = 0;
  int written = 0;
  int ownHelp = -1;
};

class CheckOptions : public ::testing::Test {
 protected:
  CheckOptions() {
    target.put_Address4120("www.example.org");
    target.put_Description4121("front page");
  }

  // count pages over the one target, in a dialog made and shown.
  void Build(int count) {
    // The vector keeps the pages in the order they were made. The dialog's array can be reordered,
    // so pages[0] stays "Page 0" wherever it moves to.
    for (int i = 0; i < count; ++i) {
      auto* page = new SamplePage(&target);
      pages.push_back(page);
      ASSERT_TRUE(dialog.Pages().Add(QStringLiteral("Page %1").arg(i), DialogArray::Page(page), i));
    }
    ASSERT_TRUE(dialog.Init());
    dialog.show();
    // Geometry, visibility and mouse tests need a window that is really on screen.
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&dialog));
  }

  std::vector<QString> Captions() {
    std::vector<QString> captions;
    for (int i = 0; i < dialog.PageListCtrl()->count(); ++i) captions.push_back(dialog.PageListCtrl()->item(i)->text());
    return captions;
  }

  kv::MessageBoxScript boxes;
  // Declared before the dialog and so destroyed after it, because the pages in the dialog point to
  // this object.
  _data::ProtoData target;
  CCheckOptionsDialog dialog;
  std::vector<SamplePage*> pages;
};

TEST_F(CheckOptions, OpensOnTheFirstPageWithTheTitleAndTheCheckValues) {
  Build(3);
  dialog.SetTitles("Groups\\web", "HTTP [www.example.org]");
  EXPECT_EQ(dialog.windowTitle(), "Check options - [Groups\\web] \"HTTP [www.example.org]\"");
  EXPECT_EQ(dialog.Pages().GetSelected(), 0);
  EXPECT_EQ(dialog.PageListCtrl()->currentRow(), 0);
  EXPECT_TRUE(pages[0]->isVisible());
  EXPECT_FALSE(pages[1]->isVisible());
  EXPECT_EQ(pages[0]->host->text(), "www.example.org");
  // The page sits inside the frame, its margin kept.
  EXPECT_TRUE(dialog.PageFrame()->rect().contains(pages[0]->geometry()));
  // The page starts 5 pixels in from the frame's left and top edges.
  EXPECT_EQ(pages[0]->geometry().topLeft(), QPoint(5, 5));
  // A click on a row shows its page.
  const QRect row = dialog.PageListCtrl()->visualItemRect(dialog.PageListCtrl()->item(2));
  QTest::mouseClick(dialog.PageListCtrl()->viewport(), Qt::LeftButton, {}, row.center());
  EXPECT_EQ(dialog.Pages().GetSelected(), 2);
  EXPECT_TRUE(pages[2]->isVisible());
  EXPECT_FALSE(pages[0]->isVisible());
}

TEST_F(CheckOptions, CtrlPageKeysWalkThePagesAndStopAtBothEnds) {
  Build(3);
  // The keys below go to whichever widget has the focus, so one on the first page must have it to
  // begin with.
  pages[0]->description->setFocus();
  struct Step {
    Qt::Key key;
    int selected;
  };
  // Up on the first and down on the last do nothing.
  for (const Step& step : {Step{Qt::Key_PageUp, 0}, Step{Qt::Key_PageDown, 1}, Step{Qt::Key_PageDown, 2},
                           Step{Qt::Key_PageDown, 2}, Step{Qt::Key_PageUp, 1}}) {
    // The focus is asked for again at each step, because it moves to the newly shown page. From
    // page 0 the steps give 0, 1, 2, 2 and 1.
    QTest::keyClick(QApplication::focusWidget(), step.key, Qt::ControlModifier);
    EXPECT_EQ(dialog.Pages().GetSelected(), step.selected);
    EXPECT_EQ(dialog.PageListCtrl()->currentRow(), step.selected);
    EXPECT_TRUE(pages[static_cast<size_t>(step.selected)]->isAncestorOf(QApplication::focusWidget()))
        << "the shown page has the focus";
  }
}

TEST_F(CheckOptions, MovesOutOfRangeChangeNothingAndSelectNoneClearsTheList) {
  Build(3);
  const std::vector<QString> before = Captions();
  DialogArray& array = dialog.Pages();
  // With three pages the valid positions are 0 to 2. Each refused move returns false and leaves
  // both the order and the captions as they were.
  EXPECT_FALSE(array.MoveUp(0));
  EXPECT_FALSE(array.MoveDown(2));
  EXPECT_FALSE(array.Exchange(0, 3));
  EXPECT_FALSE(array.Exchange(-1, 1));
  EXPECT_EQ(Captions(), before);
  EXPECT_EQ(array[0].get(), pages[0]);

  // A move takes the selection and the row along.
  ASSERT_TRUE(array.MoveDownSelected());
  EXPECT_EQ(array.GetSelected(), 1);
  EXPECT_EQ(array[1].get(), pages[0]);
  EXPECT_EQ(Captions(), (std::vector<QString>{"Page 1", "Page 0", "Page 2"}));
  EXPECT_EQ(dialog.PageListCtrl()->SelectedRow(), 1);

  // -1 means no page: it is returned as the selection, the list loses its marked row and every
  // page is hidden.
  EXPECT_EQ(array.Select(-1), -1);
  EXPECT_EQ(array.GetSelected(), -1);
  EXPECT_EQ(dialog.PageListCtrl()->SelectedRow(), -1);
  for (SamplePage* page : pages) EXPECT_FALSE(page->isVisible());
}

TEST_F(CheckOptions, ARefusalOnTheFourthPageKeepsTheDialogOpenThereAndWritesNothing) {
  Build(5);
  pages[3]->refuse = true;
  // Every page gets an edit, so a write from any of them would show in the target.
  for (SamplePage* page : pages) page->description->setText("changed");
  boxes.Answer(kv::kIdOk);
  dialog.accept();
  EXPECT_TRUE(dialog.isVisible());
  EXPECT_EQ(dialog.result(), 0);
  EXPECT_EQ(dialog.Pages().GetSelected(), 3);
  EXPECT_TRUE(pages[3]->isVisible());
  ASSERT_EQ(boxes.Shown().size(), 1u);
  EXPECT_EQ(boxes.Shown()[0].text, "Page refuses");
  // Pages are asked in order and the first refusal ends it: pages 0 to 3 are asked once and page 4
  // not at all.
  EXPECT_EQ((std::vector<int>{pages[0]->validated, pages[1]->validated, pages[2]->validated, pages[3]->validated,
                              pages[4]->validated}),
            (std::vector<int>{1, 1, 1, 1, 0}));
  for (SamplePage* page : pages) EXPECT_EQ(page->written, 0);
  EXPECT_EQ(target.get_Description4121(), "front page");

  // Once the page agrees, OK closes the dialog; still nothing is written
  // until the caller writes the pages back.
  pages[3]->refuse = false;
  dialog.accept();
  EXPECT_EQ(dialog.result(), QDialog::Accepted);
  EXPECT_EQ(target.get_Description4121(), "front page");
  // Writing back is a separate step for the caller, who can thus decide what to do with the values
  // after the dialog has closed.
  dialog.Pages().WriteBack();
  EXPECT_EQ(target.get_Description4121(), "changed");
}

// Escape pressed in the note must not throw away the whole dialog, while in a single-line field it
// cancels as usual.
TEST_F(CheckOptions, EscapeInAMultiLineFieldStaysEscapeElsewhereCloses) {
  Build(1);
  pages[0]->note->setFocus();
  QTest::keyClick(pages[0]->note, Qt::Key_Escape);
  EXPECT_TRUE(dialog.isVisible());
  pages[0]->description->setFocus();
  QTest::keyClick(pages[0]->description, Qt::Key_Escape);
  EXPECT_FALSE(dialog.isVisible());
  EXPECT_EQ(dialog.result(), QDialog::Rejected);
}

TEST_F(CheckOptions, TooltipsComeFromTheStringTableTheRadioGroupAndTheFixedTable) {
  Build(1);
  SamplePage& page = *pages[0];
  struct Case {
    QWidget* control;
    const char* tip;
  };
  for (const Case& c : {
           Case{page.host, "Host name or address of the machine to check"},
           Case{page.normal, "Priority of the check's worker thread"},
           // No text of its own: the nearest earlier radio button's.
           Case{page.low, "Priority of the check's worker thread"},
           Case{page.browse, "Browse file"},
           Case{page.note, ""},
       }) {
    EXPECT_EQ(c.control->toolTip(), c.tip) << c.control->objectName().toStdString();
  }
}

TEST_F(CheckOptions, DroppedTextReplacesARegisteredEnabledField) {
  Build(1);
  SamplePage& page = *pages[0];
  // Registered twice on purpose: a repeated registration must not disturb the drop.
  page.RegisterDropTarget(4121);
  page.RegisterDropTarget(4121);
  QMimeData text;
  text.setText("dropped");
  auto drop = [&](QWidget* field) {
    // The events are sent to the page, not to the field, so the point is converted to the page's
    // coordinates. The page has to find the field under it.
    const QPoint at = field->mapTo(&page, field->rect().center());
    QDragMoveEvent move(at, Qt::CopyAction, &text, Qt::LeftButton, Qt::NoModifier);
    // A drag enters before it moves: Qt sends the moves to where it entered.
    QDragEnterEvent enter(at, Qt::CopyAction, &text, Qt::LeftButton, Qt::NoModifier);
    QApplication::sendEvent(&page, &enter);
    QApplication::sendEvent(&page, &move);
    // A refused move ends the attempt, as it would for a user, and no drop is sent.
    if (!move.isAccepted()) {
      QDragLeaveEvent leave;  // Qt forgets the drag's target
      QApplication::sendEvent(&page, &leave);
      return false;
    }
    QDropEvent dropped(at, Qt::CopyAction, &text, Qt::LeftButton, Qt::NoModifier);
    QApplication::sendEvent(&page, &dropped);
    return dropped.isAccepted();
  };
  EXPECT_FALSE(drop(page.host)) << "not registered";
  // The field's state counts at the time of the drag: it is registered, but disabled it refuses,
  // and once enabled again it accepts.
  page.description->setEnabled(false);
  EXPECT_FALSE(drop(page.description)) << "disabled";
  page.description->setEnabled(true);
  ASSERT_TRUE(drop(page.description));
  EXPECT_EQ(page.description->text(), "dropped");
  EXPECT_EQ(page.host->text(), "www.example.org");
}

TEST_F(CheckOptions, HelpOpensThePagesContextElseTheDialogs) {
  struct Case {
    int ownHelp;
    int templateId;
    int context;
  };
  // The page's own number wins, so 5000 is used despite the template. Without one, template 1131
  // gives 131072 + 1131 = 132203. With neither, the dialog's own 132201 is used.
  for (const Case& c : {Case{5000, 1131, 5000}, Case{-1, 1131, 0x20000 + 1131}, Case{-1, 0, 132201}}) {
    SamplePage page(&target, c.templateId);
    page.ownHelp = c.ownHelp;
    EXPECT_EQ(CCheckOptionsDialog::HelpContextOf(&page), c.context) << c.ownHelp << " " << c.templateId;
  }
  EXPECT_EQ(CCheckOptionsDialog::HelpContextOf(nullptr), 132201);

  // A page without a help file falls back to the dialog's; with neither the
  // user is told.
  const std::filesystem::path data = std::filesystem::temp_directory_path() / ("cvhelp" + std::to_string(getpid()));
  std::filesystem::create_directories(data / "help");
  setenv("CORVANE_DATA_DIR", data.c_str(), 1);
  std::vector<QUrl> opened;
  CCheckOptionsDialog::SetHelpOpener([&](const QUrl& url) {
    opened.push_back(url);
    return true;
  });
  auto* page = new SamplePage(&target, 1131);
  ASSERT_TRUE(dialog.Pages().Add("General", DialogArray::Page(page), 0));
  ASSERT_TRUE(dialog.Init());
  boxes.Answer(kv::kIdOk);
  // Neither file exists yet, so the user gets one box and nothing is opened.
  EXPECT_FALSE(dialog.OpenHelp());
  EXPECT_EQ(boxes.Shown().size(), 1u);
  // The stream is closed at the end of the statement, so the file is there for the next call. The
  // page's own 132203.html is still missing, so the dialog's page opens; once that file is written
  // too, it takes over.
  std::ofstream(data / "help/132201.html") << "<p>dialog</p>";
  EXPECT_TRUE(dialog.OpenHelp());
  std::ofstream(data / "help/132203.html") << "<p>general</p>";
  EXPECT_TRUE(dialog.OpenHelp());
  ASSERT_EQ(opened.size(), 2u);
  EXPECT_TRUE(opened[0].toLocalFile().endsWith("/help/132201.html"));
  EXPECT_TRUE(opened[1].toLocalFile().endsWith("/help/132203.html"));
  // The function refers to the local vector and must not stay installed after the test.
  CCheckOptionsDialog::SetHelpOpener(nullptr);
  unsetenv("CORVANE_DATA_DIR");
  std::filesystem::remove_all(data);
}

TEST(CheckOptionsHelpFiles, EveryPageOfTheDialogHasOne) {
  // The dialog, General, the Settings pages of the types that have one in
  // the dialog, Dependencies, Scheduler and Security.
  for (int form : {1129, 1131, 1135, 1136, 1138, 1139, 103, 104, 137, 138, 1201, 192, 165, 1202}) {
    // The file name is 131072 plus the form's number, so form 103 needs 131175.html.
    const std::filesystem::path file =
        std::filesystem::path(CORVANE_SOURCE_DIR) / "share/help" / (std::to_string(0x20000 + form) + ".html");
    EXPECT_TRUE(std::filesystem::exists(file)) << file;
  }
}

// The name localhost must resolve, and names ending in .invalid are reserved so that they never
// do. Each call shows one box, hence the two answers queued first.
TEST_F(CheckOptions, HostNameTestSaysWhatTheNameResolvedTo) {
  Build(1);
  boxes.Answer(kv::kIdOk);
  boxes.Answer(kv::kIdOk);
  pages[0]->TestHostName("localhost");
  pages[0]->TestHostName("no-such-host.invalid");
  ASSERT_EQ(boxes.Shown().size(), 2u);
  EXPECT_EQ(boxes.Shown()[0].text, "Hostname 'localhost' resolved as '127.0.0.1'.");
  EXPECT_EQ(boxes.Shown()[0].style & 0xF0, unsigned(kv::kMbIconInformation));
  EXPECT_TRUE(boxes.Shown()[1].text.startsWith("Hostname 'no-such-host.invalid' unresolved.\nReason: "))
      << boxes.Shown()[1].text.toStdString();
  // The text must be longer than its fixed beginning, so that a reason really follows. Its wording
  // is left open, since it depends on the system.
  EXPECT_GT(boxes.Shown()[1].text.size(), QString("Hostname 'no-such-host.invalid' unresolved.\nReason: ").size());
  EXPECT_EQ(boxes.Shown()[1].style & 0xF0, unsigned(kv::kMbIconExclamation));
}

}  // namespace check_options_dialog_test
