// The file check's page, made from its page library as the host makes it,
// and the "Archive Files" dialog it opens.
#include <gtest/gtest.h>

#include <QCheckBox>
#include <QComboBox>
#include <QDialogButtonBox>
#include <QHeaderView>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QRadioButton>
#include <QTest>
#include <QTreeWidget>
#include <cstdlib>
#include <fstream>
#include <vector>

#include "addins/common/tests/page_fixture.h"
#include "addins/marlock/marlock.h"
#include "tests/support/fifo_tripwire.h"
#include "tests/support/markup_walk.h"

namespace {

// Drives the file check's settings page by its widgets and the dialog behind it. A fixture test
// puts values on the check object through ICVMarlock, then calls Activate so that the page comes
// up with them, and then works the widgets, found by object name. settings_ and the page share one
// check object, so a value read from settings_ after Apply is what the page wrote. A handler for
// the archive dialog is set before the click that opens it, because its results are read as soon
// as the click returns.
class MarlockPage : public page_test::PageFixture {
 protected:
  // Open comes first because object_ is queried right after it. A fatal failure in SetUp keeps
  // gtest from running the test body, so the tests use settings_ without a null check.
  void SetUp() override {
    Open(CORVANE_MARLOCK, kMarlockProgId);
    ASSERT_EQ(object_.As(IID_ICVMarlock, settings_), S_OK);
  }
  // Takes the getter as a member pointer, so one helper serves the text properties. The result
  // code is not looked at; the caller's comparison of the text is the test.
  std::string Text(HRESULT (ICVMarlock::*get)(BSTR*)) {
    BStr value;
    (settings_.Get()->*get)(value.Put());
    return value.str();
  }
  // Starts from VARIANT_FALSE, so a getter that writes nothing reads as false. VARIANT_TRUE is -1,
  // so a plain 1 would read as false too.
  bool Flag(HRESULT (ICVMarlock::*get)(VARIANT_BOOL*)) {
    VARIANT_BOOL value = VARIANT_FALSE;
    (settings_.Get()->*get)(&value);
    return value == VARIANT_TRUE;
  }
  std::string Fixture(const char* name) { return hives_.Dir() + "/" + name; }

  ComPtr<ICVMarlock> settings_;
};

TEST(MarlockPageLibrary, ThePageClassIsServedBesideTheCheckLibraryWhichNeedsNoQt) {
  // An ELF library keeps the names of the libraries it needs as plain text, so a search of the raw
  // bytes answers without loading anything.
  const auto needsQt = [](const char* path) {
    std::ifstream in(path, std::ios::binary);
    const std::string bytes((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    return bytes.find("libQt6Widgets.so") != std::string::npos;
  };
  EXPECT_FALSE(needsQt(CORVANE_MARLOCK));
  EXPECT_TRUE(needsQt(CORVANE_MARLOCK_PAGE));
  support_test::TemporaryHives hives;
  // Only the check library is registered, yet the page class must then be found in the page
  // library: one registration covers both.
  ASSERT_EQ(CallRegistrationEntry(CORVANE_MARLOCK, true), S_OK);
  std::string server;
  ASSERT_EQ(InprocServerPath(CLSID_CVMarlockProperties, &server), S_OK);
  // Both paths are made canonical, so links or relative parts in either one cannot make them
  // differ.
  EXPECT_EQ(std::filesystem::canonical(server), std::filesystem::canonical(CORVANE_MARLOCK_PAGE));
}

TEST_F(MarlockPage, ShowsTheSettingsAndWritesEveryFieldDisabledOnesIncluded) {
  settings_->put_Path("/var/log/app.log");
  // With this off the page starts with the change tests disabled, while the values put below are
  // still set. The test later asks for these same values back after Apply.
  settings_->put_FailIfNotExist(VARIANT_FALSE);
  settings_->put_CheckChecksum(VARIANT_TRUE);
  settings_->put_CheckContent(VARIANT_TRUE);
  settings_->put_ContantTerm(termFailIfNotContainAny);
  settings_->put_ContantStrings("ERROR\nFATAL");
  Activate();
  EXPECT_EQ(title_, "File Changed Check Properties");
  EXPECT_EQ(Find<QLineEdit>("pathEdit")->text(), "/var/log/app.log");
  EXPECT_TRUE(Find<QRadioButton>("failIfExistsRadio")->isChecked());
  EXPECT_EQ(Find<QComboBox>("termCombo")->currentText(), "does not contain any of the");
  EXPECT_EQ(Find<QPlainTextEdit>("stringsEdit")->toPlainText(), "ERROR\nFATAL");
  // "Fail if the file exists": the change tests do not apply.
  for (const char* name : {"checksumCheck", "writeTimeCheck", "contentCheck"})
    EXPECT_FALSE(Find<QWidget>(name)->isEnabled()) << name;
  EXPECT_FALSE(Find<QWidget>("termCombo")->isEnabled());

  // Goes to the other choice and back, so the boxes are seen to follow the radio at once and Apply
  // still runs with them disabled.
  Find<QRadioButton>("failIfMissingRadio")->click();
  EXPECT_TRUE(Find<QWidget>("checksumCheck")->isEnabled());
  EXPECT_TRUE(Find<QWidget>("stringsEdit")->isEnabled());
  Find<QRadioButton>("failIfExistsRadio")->click();
  Retype(Find<QLineEdit>("pathEdit"), "/srv/data.zip");
  EXPECT_EQ(page_->IsPageDirty(), S_OK);
  ASSERT_EQ(page_->Apply(), S_OK);
  EXPECT_EQ(page_->IsPageDirty(), S_FALSE);
  EXPECT_EQ(Text(&ICVMarlock::get_Path), "/srv/data.zip");
  EXPECT_FALSE(Flag(&ICVMarlock::get_FailIfNotExist));
  EXPECT_TRUE(Flag(&ICVMarlock::get_CheckChecksum)) << "a disabled box is still written";
  int32_t term = -1;
  settings_->get_ContantTerm(&term);
  EXPECT_EQ(term, termFailIfNotContainAny);
  EXPECT_EQ(Text(&ICVMarlock::get_ContantStrings), "ERROR\nFATAL");
}

// Browsing needs two things, the archive box and a path: the button stays off after the first and
// comes on with the second.
TEST_F(MarlockPage, TheArchiveControlsFollowTheArchiveBoxAndThePath) {
  Activate();
  auto* archive = Find<QCheckBox>("archiveCheck");
  auto* browse = Find<QPushButton>("archiveBrowseButton");
  EXPECT_FALSE(Find<QWidget>("archivePathEdit")->isEnabled());
  archive->click();
  EXPECT_TRUE(Find<QWidget>("archivePathEdit")->isEnabled());
  EXPECT_TRUE(Find<QWidget>("passwordEdit")->isEnabled());
  EXPECT_FALSE(browse->isEnabled()) << "no archive named yet";
  Retype(Find<QLineEdit>("pathEdit"), "/tmp/a.zip");
  EXPECT_TRUE(browse->isEnabled());
}

TEST_F(MarlockPage, BrowsingAFileThatIsNoArchiveSaysWhyAndKeepsTheMember) {
  std::ofstream(Fixture("plain.txt")) << "not an archive\n";
  settings_->put_Path(Fixture("plain.txt").c_str());
  settings_->put_CheckFileInArchive(VARIANT_TRUE);
  settings_->put_ArchivePath("kept.txt");
  Activate();
  // The reply is queued before the click because the message box comes up during it.
  boxes_.Answer(kv::kIdOk);
  Find<QPushButton>("archiveBrowseButton")->click();
  // Fatal, since the next line reads the first entry.
  ASSERT_EQ(boxes_.Shown().size(), 1u);
  EXPECT_EQ(boxes_.Shown()[0].text, "Can't browse archive file.\nCannot open archive file\n");
  EXPECT_EQ(Find<QLineEdit>("archivePathEdit")->text(), "kept.txt");
}

TEST_F(MarlockPage, TheArchiveFilesDialogListsTheMembersAndPutsTheChosenOneIntoTheField) {
  const std::string zip = Fixture("logs.zip");
  // Members are stored as b, A, c with 2048, 1500000 and 10 bytes, so neither the name order nor
  // the size order equals the order in the archive.
  const std::string make = "/usr/bin/python3 -c \"import zipfile; z = zipfile.ZipFile('" + zip +
                           "', 'w', zipfile.ZIP_DEFLATED); z.writestr('b.log', 'x' * 2048); "
                           "z.writestr('A.log', 'y' * 1500000); z.writestr('c.log', 'z' * 10); z.close()\"";
  ASSERT_EQ(std::system(make.c_str()), 0);
  settings_->put_Path(zip.c_str());
  settings_->put_CheckFileInArchive(VARIANT_TRUE);
  Activate();
  QStringList names, sizeOrder, unpacked;
  // The handler runs inside the click below and fills these locals by reference; they are compared
  // once the dialog has closed.
  page_test::WhenShown("ArchiveFilesDialog", [&](QDialog& dialog) {
    auto* list = dialog.findChild<QTreeWidget*>("fileList");
    auto* ok = dialog.findChild<QDialogButtonBox*>("buttons")->button(QDialogButtonBox::Ok);
    EXPECT_FALSE(ok->isEnabled());
    for (int i = 0; i < list->topLevelItemCount(); ++i) {
      names << list->topLevelItem(i)->text(0);
      unpacked << list->topLevelItem(i)->text(3);
    }
    // Sizes sort ascending on every click; names alternate.
    for (int click = 0; click < 2; ++click) {
      // Emits the header's signal directly, which stands for a click on the size column without
      // needing its position on screen.
      list->header()->sectionClicked(3);
      QStringList order;
      for (int i = 0; i < list->topLevelItemCount(); ++i) order << list->topLevelItem(i)->text(0);
      sizeOrder << order.join(',');
    }
    // The list starts with names ascending, so this click turns them round and c.log comes first;
    // that is the fourth entry in names.
    list->header()->sectionClicked(0);
    names << list->topLevelItem(0)->text(0);
    list->setCurrentItem(list->findItems("b.log", Qt::MatchExactly).front());
    EXPECT_TRUE(ok->isEnabled());
    ok->click();
  });
  Find<QPushButton>("archiveBrowseButton")->click();
  EXPECT_EQ(names, QStringList({"A.log", "b.log", "c.log", "c.log"}));
  // 1500000 / 1048576 is about 1.43, shown as 1.4MB, and 2048 / 1024 gives 2.0 KB.
  EXPECT_EQ(unpacked, QStringList({"1.4MB", "2.0 KB", "10 Bytes"}));
  // Sorted as text, "1.4MB" would come before "10 Bytes"; the expected order shows that the byte
  // counts are compared.
  EXPECT_EQ(sizeOrder, QStringList({"c.log,b.log,A.log", "c.log,b.log,A.log"}));
  EXPECT_EQ(Find<QLineEdit>("archivePathEdit")->text(), "b.log");
}

// Member names come from the archive: shown as they stand, nothing rendered
// and nothing opened of what they name.
TEST_F(MarlockPage, MemberNamesShowAsTheyStand) {
  support_test::FifoTripwire fifo;
  const std::string zip = Fixture("markup.zip");
  const std::string member = "<b>m</b>" + fifo.Markup();
  // The name goes to Python through a file, since its markup would otherwise have to survive both
  // shell and Python quoting.
  std::ofstream(Fixture("member.txt")) << member;
  const std::string make = "/usr/bin/python3 -c \"import zipfile; z = zipfile.ZipFile('" + zip +
                           "', 'w'); z.writestr(open('" + Fixture("member.txt") + "').read(), 'x'); z.close()\"";
  ASSERT_EQ(std::system(make.c_str()), 0);
  settings_->put_Path(zip.c_str());
  settings_->put_CheckFileInArchive(VARIANT_TRUE);
  settings_->put_ArchivePath(member.c_str());
  Activate();
  std::vector<support_test::RichRendering> found;
  QStringList names;
  page_test::WhenShown("ArchiveFilesDialog", [&](QDialog& dialog) {
    auto* list = dialog.findChild<QTreeWidget*>("fileList");
    for (int i = 0; i < list->topLevelItemCount(); ++i) names << list->topLevelItem(i)->text(0);
    found = support_test::RichRenderings(dialog, QString::fromStdString(fifo.Path()));
    // Painting the dialog gives an image named in a member the chance to load before the dialog
    // closes, so the count read at the end means something.
    dialog.grab();
    dialog.reject();
  });
  Find<QPushButton>("archiveBrowseButton")->click();
  EXPECT_EQ(names, QStringList({QString::fromStdString(member)}));
  for (const auto& rendering : found) ADD_FAILURE() << rendering.where << " renders " << rendering.text;
  EXPECT_EQ(0, fifo.Opened()) << "an image named by a member was loaded";
}

}  // namespace
