/*
 * Takes a document through its life on real files: opening, saving, auto-saving at once and on a
 * thread, recovery after a crash, messages to views and wizard commands. The document works on a
 * manager it is given, and the tests change that manager directly, then raise the modified flag
 * where the change is to count as the user's. The configuration records the current backup and the
 * document it belongs to; the tests follow that record to the backup file. Results are mostly read
 * back from disk through a second manager, so that memory cannot hide a bad write.
 */
#include <gtest/gtest.h>
#include <signal.h>
#include <spawn.h>
#include <stdlib.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <QApplication>
#include <QObject>
#include <QSignalSpy>
#include <QTimer>
#include <filesystem>
#include <fstream>
#include <functional>
#include <string>
#include <vector>

#include "core/model/configurator.h"
#include "core/model/global_manager.h"
#include "monitor/shell/corvane_doc.h"
#include "platform/ui/message_box.h"
#include "platform/ui/window_message.h"
#include "tests/support/temporary_hives.h"
#include "tests/support/wait_for.h"

// The process environment, handed to posix_spawn so that the child gets the variables set for it.
extern char** environ;

namespace corvane_doc_test {

namespace fs = std::filesystem;
using monitor::CCorvaneDoc;

// Reads one value of the auto-save record. A missing value and an empty one both give "", so a
// test that expects "" accepts either as no record.
std::string ReadRecord(const char* value) {
  std::string out;
  cfg::GetCfgr("Application").ReadStr(monitor::kAutoSaveSection, value, "", out);
  return out;
}

// The names of the groups right below the top group.
std::vector<std::string> Groups(const GlobalManager& manager) {
  std::vector<std::string> names;
  // Names come in the order of the child ids, and the tests compare them as lists, so the order in
  // which groups are added matters.
  for (uint32_t id : manager.TopItem()->as_group()->get_childs()) names.push_back(manager.GetGroup(id)->get_name());
  return names;
}

// Changes the manager without telling the document. A test that wants an unsaved change has to
// raise the modified flag itself; one that leaves it down stands for a change made by a check.
uint32_t AddGroup(GlobalManager& manager, const std::string& name) {
  const uint32_t id = manager.NewItem(kRootGroupId, otGroup);
  manager.GetGroup(id)->put_name(name);
  return id;
}

// Hives, a state folder and a data folder of the test's own; boxes answered
// by script.
class Document : public ::testing::Test {
 protected:
  // The state folder and the configuration root are set before a test can create a document. The
  // data file is written by a separate manager, so manager_ starts a test without the "Original"
  // group and can get it only by loading.
  void SetUp() override {
    dir_ = hives_.Dir() + "/files";
    fs::create_directories(dir_ + "/state");
    setenv("XDG_STATE_HOME", (dir_ + "/state").c_str(), 1);
    cfg::GetCfgr("Application").SetConfigRoot(HKEY_CURRENT_USER, "Software\\Halvex\\Corvane", nullptr);
    manager_.SetPassiveMode(true);
    file_ = dir_ + "/net.kvd";
    GlobalManager source;
    source.SetPassiveMode(true);
    AddGroup(source, "Original");
    source.SaveDataFile(file_, "a comment");
  }
  // The variable belongs to the whole process, so it is removed before other tests in the same run
  // can pick it up.
  void TearDown() override { unsetenv("XDG_STATE_HOME"); }

  std::string StateDir() const { return dir_ + "/state/corvane"; }

  // Members go in reverse order, so manager_ is destroyed before the script and the hives.
  // Documents are locals of the test body and are gone before the manager they refer to.
  support_test::TemporaryHives hives_;
  kv::MessageBoxScript boxes_;
  std::string dir_;
  std::string file_;
  GlobalManager manager_;
};

TEST_F(Document, OpenSaveAndTitle) {
  CCorvaneDoc doc(manager_);
  EXPECT_EQ("Untitled", doc.GetTitle());
  ASSERT_TRUE(doc.OnOpenDocument(file_));
  EXPECT_EQ(std::vector<std::string>{"Original"}, Groups(manager_));
  EXPECT_EQ("a comment", doc.GetComment());
  EXPECT_EQ("net.kvd", doc.GetTitle());
  EXPECT_FALSE(doc.IsModified());
  EXPECT_FALSE(doc.IsCommandEnabled(monitor::kCmdFileSave));

  AddGroup(manager_, "Added");
  doc.SetModifiedFlag(true);
  EXPECT_TRUE(doc.IsCommandEnabled(monitor::kCmdFileSave));
  ASSERT_TRUE(doc.DoFileSave());
  EXPECT_FALSE(doc.IsModified());

  // A second manager reads the file, so the check rests on what was written and not on what
  // manager_ still holds.
  GlobalManager reread;
  reread.SetPassiveMode(true);
  EXPECT_EQ("a comment", reread.LoadDataFile(file_));
  EXPECT_EQ((std::vector<std::string>{"Original", "Added"}), Groups(reread));
  EXPECT_TRUE(boxes_.Shown().empty());
}

// The title mark and the Save command follow modifiedChanged: it tells each
// turn of the flag once, whichever step turns it.
TEST_F(Document, ModifiedChangedTellsEachTurnOfTheFlag) {
  CCorvaneDoc doc(manager_);
  // Connected before the file is opened, so that a flag raised and lowered again during loading
  // would be counted.
  QSignalSpy turns(&doc, &CCorvaneDoc::modifiedChanged);
  ASSERT_TRUE(doc.OnOpenDocument(file_));
  EXPECT_EQ(0, turns.count()) << "a freshly opened document is unchanged";
  doc.SetModifiedFlag(true);
  doc.SetModifiedFlag(true);
  ASSERT_EQ(1, turns.count());
  // takeFirst also removes the entry, so the next count starts from zero again.
  EXPECT_TRUE(turns.takeFirst().at(0).toBool());
  ASSERT_TRUE(doc.DoFileSave());
  ASSERT_EQ(1, turns.count());
  EXPECT_FALSE(turns.takeFirst().at(0).toBool());
  doc.SetModifiedFlag(true);
  ASSERT_TRUE(doc.OnNewDocument());
  // The two entries are the raise just before and the fall made by New, so index 1 is the fall.
  ASSERT_EQ(2, turns.count());
  EXPECT_FALSE(turns.at(1).at(0).toBool()) << "New leaves an unchanged document";
  doc.SetModifiedFlag(true);
  doc.OnCloseDocument();
  EXPECT_FALSE(doc.IsModified());
  EXPECT_FALSE(turns.last().at(0).toBool());
}

TEST_F(Document, ADamagedFileIsRefusedAndTheOpenDocumentStays) {
  CCorvaneDoc doc(manager_);
  ASSERT_TRUE(doc.OnOpenDocument(file_));
  const std::string bad = dir_ + "/bad.kvd";
  // The temporary stream is closed at the end of the statement, so the bytes are on disk before
  // the document tries to open them.
  std::ofstream(bad) << "not a data file at all";
  boxes_.Answer(kv::kIdOk);
  EXPECT_FALSE(doc.OnOpenDocument(bad));
  ASSERT_EQ(1u, boxes_.Shown().size());
  EXPECT_TRUE(boxes_.Shown()[0].text.contains("bad.kvd")) << boxes_.Shown()[0].text.toStdString();
  // Both the path and the content stay those of the first file, so a refused open must not have
  // emptied the manager on the way.
  EXPECT_EQ(file_, doc.GetPathName());
  EXPECT_EQ(std::vector<std::string>{"Original"}, Groups(manager_));
}

// What an auto-save does, by the document's state.
TEST_F(Document, AutoSaveWritesTheFileOnlyWhenItIsSafe) {
  {  // named, writable, no unsaved changes: saved at once
    CCorvaneDoc doc(manager_);
    ASSERT_TRUE(doc.OnOpenDocument(file_));
    // The flag stays down, so memory and file differ without an unsaved change of the user's. This
    // is the case in which the file itself may be written.
    AddGroup(manager_, "ByCheck");
    doc.AutoSave();
    EXPECT_FALSE(doc.IsModified());
    GlobalManager reread;
    reread.SetPassiveMode(true);
    reread.LoadDataFile(file_);
    EXPECT_EQ((std::vector<std::string>{"Original", "ByCheck"}), Groups(reread));
    EXPECT_EQ("", ReadRecord(monitor::kAutoSaveFileValue));
    doc.OnCloseDocument();
  }
  {  // unsaved changes: the file is left alone, the backup holds them
    CCorvaneDoc doc(manager_);
    ASSERT_TRUE(doc.OnOpenDocument(file_));
    AddGroup(manager_, "Unsaved");
    doc.SetModifiedFlag(true);
    const auto before = fs::last_write_time(file_);
    // The record is already there before AutoSave is called: raising the flag is enough to get a
    // backup.
    const std::string backup = ReadRecord(monitor::kAutoSaveFileValue);
    ASSERT_FALSE(backup.empty());
    EXPECT_EQ(dir_, fs::path(backup).parent_path().string()) << "beside the document";
    // A find result of 0 means that the backup's name starts with the document's full path and a
    // dot.
    EXPECT_EQ(0u, backup.find(dir_ + "/net.kvd.")) << backup;
    EXPECT_EQ(file_, ReadRecord(monitor::kAutoSaveDocumentValue));
    doc.AutoSave();
    EXPECT_EQ(before, fs::last_write_time(file_));
    doc.OnCloseDocument();
    EXPECT_FALSE(fs::exists(backup)) << "closing forgets the backup";
    EXPECT_EQ("", ReadRecord(monitor::kAutoSaveFileValue));
  }
  {  // read-only file: the document becomes modified and gets a backup
    chmod(file_.c_str(), 0444);
    CCorvaneDoc doc(manager_);
    ASSERT_TRUE(doc.OnOpenDocument(file_));
    doc.AutoSave();
    // Nobody raised the flag here. The auto-save does it, because its change cannot go to the file
    // and would otherwise look saved.
    EXPECT_TRUE(doc.IsModified());
    const std::string backup = ReadRecord(monitor::kAutoSaveFileValue);
    EXPECT_TRUE(fs::exists(backup)) << backup;
    doc.OnCloseDocument();
    chmod(file_.c_str(), 0644);
  }
  {  // a new document: the backup goes to the state folder
    CCorvaneDoc doc(manager_);
    ASSERT_TRUE(doc.OnNewDocument());
    doc.AutoSave();
    const std::string backup = ReadRecord(monitor::kAutoSaveFileValue);
    EXPECT_EQ(StateDir(), fs::path(backup).parent_path().string());
    EXPECT_TRUE(fs::exists(backup));
    // A document without a path leaves this value empty, which sets its backup apart from that of
    // a named file.
    EXPECT_EQ("", ReadRecord(monitor::kAutoSaveDocumentValue));
    doc.OnCloseDocument();
  }
  EXPECT_TRUE(boxes_.Shown().empty());
}

// The save a check's state change asks for is written on a thread of its
// own; what the user does meanwhile waits for it, and wins.
TEST_F(Document, ABackgroundAutoSaveYieldsToWhatTheUserDoesMeanwhile) {
  for (int i = 0; i < 2000; ++i) AddGroup(manager_, "Site " + std::to_string(i));
  // Puts the 2000 groups into the file, replacing "Original". A write this large gives the steps
  // below time to overlap with it.
  ASSERT_TRUE(CCorvaneDoc(manager_).OnSaveDocument(file_));
  auto reread = [&](const std::string& path) {
    GlobalManager copy;
    copy.SetPassiveMode(true);
    copy.LoadDataFile(path);
    return Groups(copy);
  };
  // Polls until no background save is left and turns the event loop on each try, because the test
  // occupies this thread and posted events would otherwise wait.
  auto settled = [&](CCorvaneDoc& doc) {
    return support_test::WaitFor([&] {
      QCoreApplication::processEvents();
      return !doc.IsSavingInBackground();
    });
  };
  {  // named, writable, unchanged: the file is written, no backup is made
    CCorvaneDoc doc(manager_);
    ASSERT_TRUE(doc.OnOpenDocument(file_));
    AddGroup(manager_, "ByCheck");
    doc.AutoSaveInBackground();
    doc.AutoSaveInBackground();  // asked again while it writes: once more after
    ASSERT_TRUE(settled(doc));
    EXPECT_FALSE(doc.IsModified());
    EXPECT_EQ("ByCheck", reread(file_).back());
    EXPECT_EQ("", ReadRecord(monitor::kAutoSaveFileValue));
    doc.OnCloseDocument();
  }
  {  // a change the user makes while it writes keeps its backup
    CCorvaneDoc doc(manager_);
    ASSERT_TRUE(doc.OnOpenDocument(file_));
    doc.AutoSaveInBackground();
    // Added after the auto-save was asked for, so this group and the raised flag arrive while the
    // file may still be being written.
    AddGroup(manager_, "Unsaved");
    doc.SetModifiedFlag(true);
    const std::string backup = ReadRecord(monitor::kAutoSaveFileValue);
    ASSERT_TRUE(settled(doc));
    // The end of the auto-save must not lower a flag that was raised after it began.
    EXPECT_TRUE(doc.IsModified());
    EXPECT_EQ(backup, ReadRecord(monitor::kAutoSaveFileValue));
    EXPECT_TRUE(fs::exists(backup));
    EXPECT_EQ("Unsaved", reread(backup).back());
    // The user's save waits for the one still writing: the file ends with
    // what the user saved, not with what the auto-save read before.
    doc.AutoSaveInBackground();
    // Comes too late for the auto-save just started. If the user's save did not wait, the older
    // content could land last and this group would be missing from the file.
    AddGroup(manager_, "Later");
    ASSERT_TRUE(doc.OnSaveDocument(file_));
    EXPECT_FALSE(doc.IsSavingInBackground());
    EXPECT_EQ("Later", reread(file_).back());
    // The user's save makes the backup needless, so it is removed although an auto-save was under
    // way.
    EXPECT_FALSE(fs::exists(backup));
    // Another file opened while one writes: the old file is whole.
    doc.AutoSaveInBackground();
    const std::string other = dir_ + "/other.kvd";
    GlobalManager small;
    small.SetPassiveMode(true);
    AddGroup(small, "Other");
    small.SaveDataFile(other, "");
    // Opening replaces what the manager holds, so it has to wait for the save that is still
    // writing the old document.
    ASSERT_TRUE(doc.OnOpenDocument(other));
    EXPECT_FALSE(doc.IsSavingInBackground());
    EXPECT_EQ(std::vector<std::string>{"Other"}, Groups(manager_));
    EXPECT_EQ("Later", reread(file_).back());
    // 2000 sites plus "ByCheck", "Unsaved" and "Later" make 2003; a smaller number would mean a
    // file cut off in the middle.
    EXPECT_EQ(2003u, reread(file_).size()) << "whole";
    doc.OnCloseDocument();
  }
  {  // read-only: modified at once, and the backup is written in the background
    chmod(file_.c_str(), 0444);
    CCorvaneDoc doc(manager_);
    ASSERT_TRUE(doc.OnOpenDocument(file_));
    // Taken before the auto-save and compared at the end, to show that the read-only file was not
    // replaced.
    const auto before = fs::last_write_time(file_);
    AddGroup(manager_, "Unwritable");
    doc.AutoSaveInBackground();
    // Checked before the event loop turns, so the flag has to be raised within the call and not
    // when the background write ends.
    EXPECT_TRUE(doc.IsModified());
    const std::string backup = ReadRecord(monitor::kAutoSaveFileValue);
    ASSERT_FALSE(backup.empty());
    ASSERT_TRUE(settled(doc));
    EXPECT_EQ("Unwritable", reread(backup).back());
    EXPECT_EQ(before, fs::last_write_time(file_));
    // The user's change while that backup is written: the backup ends
    // with it.
    doc.OnCloseDocument();
    // Opened afresh from the file, which never received "Unwritable", so the next backup starts
    // without it.
    ASSERT_TRUE(doc.OnOpenDocument(file_));
    doc.AutoSaveInBackground();
    AddGroup(manager_, "Newer");
    // The auto-save has already raised the flag, so this call is no turn of it. The backup must
    // still end with "Newer".
    doc.SetModifiedFlag(true);
    ASSERT_TRUE(settled(doc));
    const std::string second = ReadRecord(monitor::kAutoSaveFileValue);
    EXPECT_EQ("Newer", reread(second).back());
    doc.OnCloseDocument();
    EXPECT_FALSE(fs::exists(second)) << "closing forgets the backup";
    EXPECT_FALSE(fs::exists(backup)) << "closing forgets the backup";
    chmod(file_.c_str(), 0644);
  }
  EXPECT_TRUE(boxes_.Shown().empty());
}

TEST_F(Document, AFailedSaveShowsTheErrorAndLosesNothing) {
  CCorvaneDoc doc(manager_);
  ASSERT_TRUE(doc.OnOpenDocument(file_));
  AddGroup(manager_, "Unsaved");
  doc.SetModifiedFlag(true);
  const std::string backup = ReadRecord(monitor::kAutoSaveFileValue);

  // A path below a plain file cannot be written.
  boxes_.Answer(kv::kIdOk);
  EXPECT_FALSE(doc.OnSaveDocument(file_ + "/below.kvd"));
  ASSERT_EQ(1u, boxes_.Shown().size());
  // The mask keeps the icon bits of the style, so the check does not depend on which buttons the
  // box has.
  EXPECT_EQ(unsigned(kv::kMbIconStop), boxes_.Shown()[0].style & 0xF0);
  EXPECT_TRUE(doc.IsModified());
  // The failed target must not become the document's path, or the next plain save would go there.
  EXPECT_EQ(file_, doc.GetPathName());
  EXPECT_TRUE(fs::exists(backup));
  GlobalManager reread;
  reread.SetPassiveMode(true);
  reread.LoadDataFile(file_);
  EXPECT_EQ(std::vector<std::string>{"Original"}, Groups(reread)) << "the file is untouched";
}

TEST_F(Document, ABackupOfAnotherFileGoesAtTheNextModification) {
  const std::string other = dir_ + "/other.kvd";
  fs::copy_file(file_, other);
  std::string stale;
  {
    // The document goes out of scope without OnCloseDocument, so the backup and its record stay
    // behind for the next one to find.
    CCorvaneDoc doc(manager_);
    ASSERT_TRUE(doc.OnOpenDocument(other));
    doc.SetModifiedFlag(true);
    stale = ReadRecord(monitor::kAutoSaveFileValue);
    ASSERT_TRUE(fs::exists(stale));
  }  // left without closing, as a crash would
  CCorvaneDoc doc(manager_);
  ASSERT_TRUE(doc.OnOpenDocument(file_));
  EXPECT_TRUE(boxes_.Shown().empty()) << "not this file's backup";
  // Opening a different file neither offers the old backup nor deletes it.
  EXPECT_TRUE(fs::exists(stale));
  // The record has room for one backup, so the new one takes its place and the old file is removed
  // with it.
  doc.SetModifiedFlag(true);
  EXPECT_FALSE(fs::exists(stale));
  EXPECT_EQ(file_, ReadRecord(monitor::kAutoSaveDocumentValue));
  EXPECT_NE(stale, ReadRecord(monitor::kAutoSaveFileValue));
}

TEST_F(Document, ALeftoverBackupOfANewDocumentIsOfferedWithoutAPath) {
  {
    CCorvaneDoc doc(manager_);
    ASSERT_TRUE(doc.OnNewDocument());
    AddGroup(manager_, "Draft");
    doc.SetModifiedFlag(true);
  }  // no close: as if the program died
  // Empties the manager, so "Draft" can come back only from the backup.
  manager_.Reset();
  CCorvaneDoc doc(manager_);
  boxes_.Answer(kv::kIdOk);
  ASSERT_TRUE(doc.OnNewDocument());
  ASSERT_EQ(1u, boxes_.Shown().size());
  EXPECT_EQ(
      "The program found backup data of unsaved new document.\r\n"
      "Would you like to restore data ?",
      boxes_.Shown()[0].text.toStdString());
  EXPECT_EQ(std::vector<std::string>{"Draft"}, Groups(manager_));
  EXPECT_EQ("", doc.GetPathName());
  // The restored text has not been saved by the user, so the flag must be up even though the
  // document was only just created.
  EXPECT_TRUE(doc.IsModified());
}

TEST_F(Document, ASavedDocumentLeavesNoBackupToOffer) {
  {
    CCorvaneDoc doc(manager_);
    ASSERT_TRUE(doc.OnNewDocument());
    AddGroup(manager_, "Draft");
    doc.SetModifiedFlag(true);
    const std::string backup = ReadRecord(monitor::kAutoSaveFileValue);
    ASSERT_TRUE(fs::exists(backup));
    // The first save of a new document gives it a path, and the backup and its record go at the
    // same time.
    ASSERT_TRUE(doc.OnSaveDocument(dir_ + "/saved.kvd"));
    EXPECT_FALSE(fs::exists(backup));
    EXPECT_EQ("", ReadRecord(monitor::kAutoSaveFileValue));
  }
  manager_.Reset();
  CCorvaneDoc doc(manager_);
  // A new document is where a leftover backup without a path would be offered, so silence here
  // shows that none is left.
  ASSERT_TRUE(doc.OnNewDocument());
  EXPECT_TRUE(boxes_.Shown().empty()) << "nothing unsaved to restore";
}

// Closing, New and Open empty or load the manager on a worker while the wait
// window's loop runs, and a check may ask for an auto-save meanwhile: the
// manager then holds neither the document nor the next one, and must not be
// written over the document's file.
TEST_F(Document, AnAutoSaveWhileTheManagerIsEmptiedOrLoadedWritesNothing) {
  const std::string big = dir_ + "/big.kvd";
  std::vector<std::string> names;
  // Enough to keep the worker busy over several turns of the loop.
  for (int i = 0; i < 3000; ++i) names.push_back("group " + std::to_string(i));
  // Writes the big file anew for each step, so damage done in one round cannot show up in the
  // next.
  const auto write = [&] {
    GlobalManager source;
    source.SetPassiveMode(true);
    for (const std::string& name : names) AddGroup(source, name);
    source.SaveDataFile(big, "");
  };
  const auto stored = [&] {
    GlobalManager reread;
    reread.SetPassiveMode(true);
    reread.LoadDataFile(big);
    return Groups(reread);
  };
  const struct {
    const char* name;
    std::function<void(CCorvaneDoc&)> run;
  } steps[] = {
      {"close", [](CCorvaneDoc& doc) { doc.OnCloseDocument(); }},
      {"new", [](CCorvaneDoc& doc) { doc.OnNewDocument(); }},
      {"open another", [&](CCorvaneDoc& doc) { doc.OnOpenDocument(file_); }},
  };
  for (const auto& step : steps) {
    SCOPED_TRACE(step.name);
    write();
    CCorvaneDoc doc(manager_);
    ASSERT_TRUE(doc.OnOpenDocument(big));
    // What a check's request does at an idle turn of the wait window's loop.
    int asked = 0;
    // With an interval of 0 the timer fires whenever the event loop has nothing else to do, which
    // gives many requests while the worker is busy.
    QTimer checks;
    QObject::connect(&checks, &QTimer::timeout, [&] {
      // Requests count only while a modal window is up, that is, while the worker has the manager
      // in an in-between state.
      if (QApplication::activeModalWidget() == nullptr) return;
      ++asked;
      doc.AutoSave();
    });
    checks.start(0);
    step.run(doc);
    checks.stop();
    // Without at least one request during the wait, the checks below would pass without having
    // tested anything.
    ASSERT_GT(asked, 0) << "no auto-save was asked while the wait window was up";
    // Compared inside EXPECT_TRUE, so a failure prints the short message and not two lists of 3000
    // names.
    EXPECT_TRUE(stored() == names) << "the file was written over";
    EXPECT_FALSE(doc.IsModified());
    doc.OnCloseDocument();
  }
  EXPECT_TRUE(boxes_.Shown().empty());
}

// ---- a real crash: a child process loads the file, makes a change that
// only the backup holds, and is killed. ----

// The child's side, run by the parent through the test program itself.
TEST(DocumentCrashChild, LoadChangeAndWaitForTheKill) {
  // Both variables are set by the parent just for the spawn. In an ordinary run they are absent
  // and the test is skipped, since it would otherwise never return.
  const char* file = getenv("CORVANE_DOC_CHILD_FILE");
  const char* ready = getenv("CORVANE_DOC_CHILD_READY");
  if (file == nullptr || ready == nullptr) GTEST_SKIP() << "run by the crash test only";
  // The same root as the fixture's, so that the parent can read the record this process leaves.
  cfg::GetCfgr("Application").SetConfigRoot(HKEY_CURRENT_USER, "Software\\Halvex\\Corvane", nullptr);
  GlobalManager manager;
  manager.SetPassiveMode(true);
  CCorvaneDoc doc(manager);
  ASSERT_TRUE(doc.OnOpenDocument(file));
  AddGroup(manager, "Unsaved");
  doc.SetModifiedFlag(true);
  doc.AutoSave();  // modified: must leave the file alone
  // Written last: once this file exists, the backup and its record are complete and the parent may
  // kill the process.
  std::ofstream(ready) << "ready";
  // Never returns, so no destructor runs and the document is not closed. pause comes back after a
  // handled signal, hence the loop.
  for (;;) pause();
}

// Adds a real process death to the fixture. Destroying a document without closing it still runs
// its destructor, whereas a killed child leaves just what it had already written to disk.
class CrashRecovery : public Document {
 protected:
  // Runs the child and kills it once it has written its backup.
  void CrashAChild() {
    const std::string ready = dir_ + "/ready";
    setenv("CORVANE_DOC_CHILD_FILE", file_.c_str(), 1);
    setenv("CORVANE_DOC_CHILD_READY", ready.c_str(), 1);
    setenv("QT_QPA_PLATFORM", "offscreen", 1);
    // The link names the running test program, so the child is the same binary with a filter that
    // picks the child's test alone.
    const std::string self = fs::read_symlink("/proc/self/exe").string();
    std::string filter = "--gtest_filter=DocumentCrashChild.*";
    char* argv[] = {const_cast<char*>(self.c_str()), filter.data(), nullptr};
    pid_t pid = 0;
    // posix_spawn returns 0 on success and an error number otherwise. The child has its own copy
    // of the environment, so the two variables can be removed right after.
    ASSERT_EQ(0, posix_spawn(&pid, self.c_str(), nullptr, nullptr, argv, environ));
    unsetenv("CORVANE_DOC_CHILD_FILE");
    unsetenv("CORVANE_DOC_CHILD_READY");
    int status = 0;
    // Waits for whichever comes first, the ready file or the child's end. With WNOHANG, waitpid
    // gives 0 while the child runs and its pid once it has ended, so a child that fails early does
    // not use up the whole wait.
    const bool readied =
        support_test::WaitFor([&] { return fs::exists(ready) || waitpid(pid, &status, WNOHANG) == pid; });
    const bool alive = fs::exists(ready);
    if (alive) {
      // SIGKILL cannot be caught, so the child gets no chance to tidy up. The waitpid after it
      // collects the status and leaves no zombie.
      kill(pid, SIGKILL);
      waitpid(pid, &status, 0);
    }
    ASSERT_TRUE(readied && alive) << "the child ended before its backup was written";
    // True only if a signal ended the child; an exit of its own would not be the crash these tests
    // need.
    ASSERT_TRUE(WIFSIGNALED(status));
  }
};

TEST_F(CrashRecovery, TheNextStartOffersTheBackupAndRestoresItOnOk) {
  CrashAChild();
  const std::string backup = ReadRecord(monitor::kAutoSaveFileValue);
  // A failed ASSERT inside CrashAChild returns from that helper only, so the backup is checked
  // here before the test goes on.
  ASSERT_TRUE(fs::exists(backup));

  CCorvaneDoc doc(manager_);
  boxes_.Answer(kv::kIdOk);
  ASSERT_TRUE(doc.OnOpenDocument(file_));
  ASSERT_EQ(1u, boxes_.Shown().size());
  EXPECT_EQ("The program found backup data of unsaved document file " + file_ + ".\r\nWould you like to restore data ?",
            boxes_.Shown()[0].text.toStdString());
  EXPECT_EQ("Unsaved Document Recovery", boxes_.Shown()[0].caption.toStdString());
  // "Unsaved" was never in the file, so it can only have come from the killed child's backup.
  EXPECT_EQ((std::vector<std::string>{"Original", "Unsaved"}), Groups(manager_));
  EXPECT_EQ(file_, doc.GetPathName());
  EXPECT_TRUE(doc.IsModified()) << "the restored changes are still unsaved";
  const std::string fresh = ReadRecord(monitor::kAutoSaveFileValue);
  EXPECT_TRUE(fs::exists(fresh)) << "the restored changes have a backup again";
  EXPECT_EQ(file_, ReadRecord(monitor::kAutoSaveDocumentValue));
}

TEST_F(CrashRecovery, CancelDeletesTheBackupAndOpensTheFile) {
  CrashAChild();
  const std::string backup = ReadRecord(monitor::kAutoSaveFileValue);
  ASSERT_TRUE(fs::exists(backup));

  CCorvaneDoc doc(manager_);
  // Cancel means that the backup is not wanted: the file is opened as it is on disk, and backup
  // and record are both deleted.
  boxes_.Answer(kv::kIdCancel);
  ASSERT_TRUE(doc.OnOpenDocument(file_));
  EXPECT_EQ(1u, boxes_.Shown().size());
  EXPECT_EQ(std::vector<std::string>{"Original"}, Groups(manager_));
  EXPECT_FALSE(doc.IsModified());
  EXPECT_FALSE(fs::exists(backup));
  EXPECT_EQ("", ReadRecord(monitor::kAutoSaveFileValue));

  CCorvaneDoc again(manager_);
  ASSERT_TRUE(again.OnOpenDocument(file_));
  // The count is still the one from the first open, so the second open asked nothing.
  EXPECT_EQ(1u, boxes_.Shown().size()) << "asked once only";
}

// ---- views and wizards ----

class RecordingView : public QObject, public kv::MessageTarget {
 public:
  explicit RecordingView(CCorvaneDoc* doc = nullptr) : doc_(doc) {}
  // Notes the message before sending another one from inside the handler. The nested message has a
  // different number, so if it got through, it would appear as an extra entry in the list.
  std::int64_t OnMessage(int msg, std::uint64_t wParam, std::int64_t) override {
    got.emplace_back(msg, wParam);
    if (doc_ != nullptr) doc_->SendToViews(msg + 1, 0, 0);  // refused: nested
    return 0;
  }
  std::vector<std::pair<int, std::uint64_t>> got;

 private:
  // Not owned; null makes a view that listens without sending.
  CCorvaneDoc* doc_;
};

TEST_F(Document, ViewsHearEachMessageOnceAndNestedSendsAreRefused) {
  CCorvaneDoc doc(manager_);
  RecordingView first(&doc), second;
  doc.AddView(&first);
  doc.AddView(&second);
  {
    RecordingView gone;
    // The view is destroyed while still on the document's list and without being taken off it. The
    // send below must pass over it.
    doc.AddView(&gone);
  }
  doc.SendToViews(kv::kMsgRefreshGroup, 7, 0);
  using Got = std::vector<std::pair<int, std::uint64_t>>;
  // One entry each: the message came once, and nothing of the nested msg + 1 reached either view.
  EXPECT_EQ((Got{{kv::kMsgRefreshGroup, 7}}), first.got);
  EXPECT_EQ((Got{{kv::kMsgRefreshGroup, 7}}), second.got);
}

#ifdef CORVANE_WIZARD_STUB
TEST_F(Document, WizardCommandsFollowTheLibrary) {
  CCorvaneDoc doc(manager_);
  ASSERT_TRUE(doc.OnNewDocument());
  RecordingView view;
  doc.AddView(&view);

  // Names a file that the test never creates, so there is no library to load.
  doc.SetWizardLibrary(dir_ + "/libnone.so");
  EXPECT_FALSE(doc.IsCommandEnabled(monitor::kCmdAddNewChecks)) << "no library: disabled";

  doc.SetWizardLibrary(CORVANE_WIZARD_STUB_PARTIAL);
  EXPECT_TRUE(doc.IsCommandEnabled(monitor::kCmdChangeProperties));
  EXPECT_FALSE(doc.IsCommandEnabled(monitor::kCmdAddNewAlerts)) << "the library says it has not that one";
  EXPECT_FALSE(doc.IsCommandEnabled(monitor::kCmdDeleteAlerts)) << "its entry point is missing";
  boxes_.Answer(kv::kIdOk);
  // The command is enabled, yet running it fails on an entry point the library lacks. The box
  // names that entry point, and the document stays unmodified.
  EXPECT_FALSE(doc.RunWizard(monitor::kCmdChangeProperties));
  ASSERT_EQ(1u, boxes_.Shown().size());
  EXPECT_TRUE(boxes_.Shown()[0].text.contains("ShowRemoveAlertWizard")) << boxes_.Shown()[0].text.toStdString();
  EXPECT_EQ(unsigned(kv::kMbIconStop), boxes_.Shown()[0].style & 0xF0);
  EXPECT_FALSE(doc.IsModified());

  doc.SetWizardLibrary(CORVANE_WIZARD_STUB_PATH);
  EXPECT_TRUE(doc.IsCommandEnabled(monitor::kCmdAddNewAlerts)) << "a library that does not say offers all four";
  EXPECT_TRUE(doc.RunWizard(monitor::kCmdAddNewAlerts));
  EXPECT_TRUE(doc.IsModified());
  using Got = std::vector<std::pair<int, std::uint64_t>>;
  // Exactly one message, so the failed run above sent none. A finished wizard both marks the
  // document modified and tells the views to refresh.
  EXPECT_EQ((Got{{kv::kMsgRefreshGroup, kv::kNoGroup}}), view.got);
  EXPECT_TRUE(doc.RunWizard(monitor::kCmdAddNewChecks));
  EXPECT_EQ(kRootFilterId, view.got.back().second) << "new checks refresh the filters' top item";
  // Still the one box from the partial library: the two runs that worked showed none.
  EXPECT_EQ(1u, boxes_.Shown().size());
}
#endif

}  // namespace corvane_doc_test
