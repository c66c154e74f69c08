// The dial-up check's page, made from its page library, over a temporary
// peers folder.
#include <gtest/gtest.h>

#include <QCheckBox>
#include <QComboBox>
#include <QLabel>
#include <QPlainTextEdit>
#include <QPushButton>
#include <filesystem>
#include <fstream>

#include "addins/common/tests/page_fixture.h"
#include "addins/dunmere/dunmere.h"
#include "tests/support/markup_walk.h"

namespace {

// Opens the module's page over a peers folder of its own, with the check's settings object at hand
// to compare with what the page shows and writes.
class DunmerePage : public page_test::PageFixture {
 protected:
  void SetUp() override {
    peers_ = hives_.Dir() + "/peers";
    std::filesystem::create_directory(peers_);
    // The hidden file and the backup ending in "~" are decoys, as is the chat folder below: the
    // list must leave them out.
    for (const char* entry : {"office", "branch", ".hidden", "office~"}) std::ofstream(peers_ + "/" + entry) << "\n";
    std::ofstream(peers_ + "/branch") << "/dev/ttyS0 115200\nconnect \"chat -f /etc/chatscripts/branch\"\n";
    std::filesystem::create_directory(peers_ + "/chat");
    // Points the peers folder at the temporary one. The page looks it up no earlier than Activate,
    // so a test may still change it before then.
    setenv("CORVANE_PPP_PEERS", peers_.c_str(), 1);
    Open(CORVANE_DUNMERE, kDunmereProgId);
    ASSERT_EQ(object_.As(IID_ICVDunmere, settings_), S_OK);
  }
  void TearDown() override {
    // The base teardown runs while the variable still names the temporary folder; it is cleared
    // afterwards so that later tests in the process do not inherit it.
    PageFixture::TearDown();
    unsetenv("CORVANE_PPP_PEERS");
  }
  QStringList Entries() {
    QStringList entries;
    auto* combo = Find<QComboBox>("entryCombo");
    for (int i = 0; i < combo->count(); ++i) entries << combo->itemText(i);
    return entries;
  }
  // Asks the settings object, not the combo, so it tells what Apply really stored.
  std::string Entry() {
    BStr value;
    settings_->get_EntryName(value.Put());
    return value.str();
  }

  std::string peers_;
  ComPtr<ICVDunmere> settings_;
};

TEST_F(DunmerePage, OffersThePeersEntriesAndWritesTheChosenOne) {
  // Set before Activate, which is when the page reads the settings.
  settings_->put_Timeout(90);
  settings_->put_HangUpOnEvent(rasevAuthenticated);
  settings_->put_Phonebook("kept");
  Activate();
  // "office" was created first, so this also checks that the list is sorted.
  EXPECT_EQ(Entries(), QStringList({"branch", "office"}));
  EXPECT_FALSE(Find<QLabel>("entriesNote")->isVisible());
  EXPECT_EQ(Find<QLineEdit>("timeoutEdit")->text(), "90");
  EXPECT_EQ(Find<QComboBox>("hangUpCombo")->currentText(), "The client has successfully completed authentication");
  Find<QComboBox>("entryCombo")->setCurrentIndex(1);
  Retype(Find<QLineEdit>("timeoutEdit"), "");
  ASSERT_EQ(page_->Apply(), S_OK);
  EXPECT_EQ(Entry(), "office");
  // Starts at -1 so that a getter that wrote nothing would not pass for the expected 0.
  int32_t timeout = -1;
  settings_->get_Timeout(&timeout);
  EXPECT_EQ(timeout, 0) << "an empty time-out is 0";
  BStr phonebook;
  settings_->get_Phonebook(phonebook.Put());
  EXPECT_EQ(phonebook.str(), "kept") << "the hidden field writes back what it read";
}

TEST_F(DunmerePage, AStoredEntryTheFolderLacksIsKeptNotReplacedByTheFirst) {
  // "off" begins "office", and "home" is no entry of the folder at all.
  for (const char* stored : {"off", "home"}) {
    SCOPED_TRACE(stored);
    settings_->put_EntryName(stored);
    Activate();
    EXPECT_EQ(Find<QComboBox>("entryCombo")->currentText(), stored);
    // Nothing was edited by hand, so applying must give back the stored name and not the first of
    // the list.
    ASSERT_EQ(page_->Apply(), S_OK);
    EXPECT_EQ(Entry(), stored);
    // Closes this round, so that the next Activate reads the next stored name.
    page_->Deactivate();
  }
}

TEST_F(DunmerePage, AFolderThatCannotBeReadIsSaid) {
  // Listing a file as a folder fails for root too, where a folder stripped of its permissions
  // would still be readable.
  setenv("CORVANE_PPP_PEERS", (peers_ + "/office").c_str(), 1);  // a file, not a folder
  Activate();
  EXPECT_TRUE(Entries().isEmpty());
  auto* note = Find<QLabel>("entriesNote");
  EXPECT_TRUE(note->isVisible());
  // Compares only the start, which both of the page's texts share, and leaves the system's reason
  // open.
  EXPECT_TRUE(note->text().startsWith("The entries in " + QString::fromStdString(peers_) + "/office cannot be read"))
      << note->text().toStdString();
  ASSERT_EQ(page_->Apply(), S_OK);
  // An empty combo has an empty current text, and that is what gets stored.
  EXPECT_EQ(Entry(), "");
}

TEST_F(DunmerePage, PropertiesShowTheChosenEntryAsPppdReadsIt) {
  settings_->put_EntryName("branch");
  Activate();
  QString title, text, path;
  // Must be set up before the click: the button runs the dialog modally, and click() returns only
  // once the callback has rejected it.
  page_test::WhenShown("EntryDialog", [&](QDialog& dialog) {
    title = dialog.windowTitle();
    text = dialog.findChild<QPlainTextEdit*>("entryText")->toPlainText();
    path = dialog.findChild<QLabel*>("pathLabel")->text();
    dialog.reject();
  });
  Find<QPushButton>("propertiesButton")->click();
  EXPECT_EQ(title, "branch Properties");
  EXPECT_EQ(path, QString::fromStdString(peers_ + "/branch"));
  EXPECT_EQ(text, "/dev/ttyS0 115200\nconnect \"chat -f /etc/chatscripts/branch\"\n");
}

// Entry names are file names of the peers folder: shown as they stand, in
// the page's list and in the entry's dialog, never as markup.
TEST_F(DunmerePage, EntryNamesShowAsTheyStand) {
  // Qt's automatic text format could take such a name for rich text and drop the tag from view.
  const std::string entry = "<em>lab";  // a file name: no slash
  std::ofstream(peers_ + "/" + entry) << "/dev/ttyS1\n";
  settings_->put_EntryName(entry.c_str());
  Activate();
  EXPECT_TRUE(Entries().contains(QString::fromStdString(entry)));
  std::vector<support_test::RichRendering> found;
  QString path;
  page_test::WhenShown("EntryDialog", [&](QDialog& dialog) {
    path = dialog.findChild<QLabel*>("pathLabel")->text();
    // Collected while the dialog is open, as it is destroyed when the click returns; an empty
    // result is a pass.
    found = support_test::RichRenderings(dialog, QStringLiteral("<em>"));
    dialog.reject();
  });
  Find<QPushButton>("propertiesButton")->click();
  EXPECT_EQ(path, QString::fromStdString(peers_ + "/" + entry));
  for (const auto& rendering : found) ADD_FAILURE() << rendering.where << " renders " << rendering.text;
}

}  // namespace
