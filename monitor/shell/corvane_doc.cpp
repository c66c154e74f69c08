#include "monitor/shell/corvane_doc.h"

#include <sys/stat.h>
#include <unistd.h>

#include <QCoreApplication>
#include <QFileInfo>
#include <QGuiApplication>
#include <QWidget>
#include <cstdio>
#include <ctime>
#include <exception>
#include <filesystem>
#include <fstream>
#include <thread>

#include "core/dialogs/wait_wnd/wait_wnd.h"
#include "core/model/configurator.h"
#include "core/model/filter_item.h"
#include "core/model/global_manager.h"
#include "monitor/shell/wizard_library.h"
#include "platform/logger/logger.h"
#include "platform/ui/message_box.h"
#include "platform/ui/window_message.h"
#include "system/error.h"

namespace monitor {

namespace {

namespace fs = std::filesystem;

cfg::Configurator& AppCfg() { return cfg::GetCfgr("Application"); }

void LogFile(const std::string& message) { Logger::LogEvent('G', "FILE", std_error::SEVERITY_INFO, 0, message, 0, 0); }

bool Exists(const std::string& path) {
  struct stat st {};
  return lstat(path.c_str(), &st) == 0;
}

// Writable as the read-only attribute means it: some write bit set (root
// passes access() even for a file nobody may write).
bool IsWritableFile(const std::string& path) {
  struct stat st {};
  if (stat(path.c_str(), &st) != 0 || !S_ISREG(st.st_mode)) return false;
  return (st.st_mode & 0222) != 0 && access(path.c_str(), W_OK) == 0;
}

bool IsWritableFolder(const std::string& folder) {
  struct stat st {};
  return stat(folder.c_str(), &st) == 0 && S_ISDIR(st.st_mode) && access(folder.c_str(), W_OK | X_OK) == 0;
}

// Restores the cursor however the scope ends.
class WaitCursor {
 public:
  WaitCursor() {
    if (qobject_cast<QGuiApplication*>(QCoreApplication::instance()) != nullptr) {
      QGuiApplication::setOverrideCursor(Qt::WaitCursor);
      set_ = true;
    }
  }
  ~WaitCursor() {
    if (set_) QGuiApplication::restoreOverrideCursor();
  }
  WaitCursor(const WaitCursor&) = delete;
  WaitCursor& operator=(const WaitCursor&) = delete;

 private:
  bool set_ = false;
};

std::string DefaultWizardLibrary() {
  const std::string dir = QCoreApplication::applicationDirPath().toStdString();
  // Beside the program, in the build tree, or where it is installed.
  for (const char* place : {"/libfennick.so", "/../wizards/libfennick.so"}) {
    if (Exists(dir + place)) return dir + place;
  }
  return dir + "/../lib/corvane/libfennick.so";
}

}  // namespace

std::string BackupFolder() {
  std::string base;
  const char* state = getenv("XDG_STATE_HOME");
  if (state != nullptr && state[0] == '/') {
    base = state;
  } else {
    const char* home = getenv("HOME");
    base = std::string(home != nullptr ? home : "") + "/.local/state";
  }
  const std::string folder = base + "/corvane";
  std::error_code ignored;
  fs::create_directories(folder, ignored);
  chmod(folder.c_str(), 0700);
  return folder;
}

std::string TempFileName(const std::string& prefix, unsigned unique) {
  char hex[8];
  std::snprintf(hex, sizeof hex, "%X", unique & 0xFFFFu);
  return prefix.substr(0, 3) + hex + ".tmp";
}

std::string MakeBackupFileName(const std::string& path) {
  std::string folder;
  std::string base;
  if (!path.empty()) {
    const fs::path doc(path);
    folder = doc.parent_path().string();
    base = doc.filename().string();
  }
  if (folder.empty() || !IsWritableFolder(folder)) folder = BackupFolder();
  auto unique = static_cast<unsigned>(std::time(nullptr));
  for (int tries = 0; tries < 0x10000; ++tries, unique += 2) {
    const std::string first = base.empty() ? TempFileName("Corvane", unique) : base;
    const std::string name = folder + "/" + first + "." + TempFileName("Corvane", unique + 1);
    if (!Exists(name)) return name;
  }
  return {};
}

CCorvaneDoc::CCorvaneDoc(GlobalManager& manager, QWidget* window)
    : manager_(manager), window_(window), wizardFile_(DefaultWizardLibrary()) {}

struct CCorvaneDoc::BackgroundSave {
  std::uint64_t number = 0;
  // The document's file, or its backup.
  std::string path;
  bool backup = false;
  std::thread thread;
  // Written by the thread, read once it was joined.
  bool failed = false;
  QString error;
};

CCorvaneDoc::~CCorvaneDoc() {
  // The thread reads the manager, which outlives the document.
  if (saving_) saving_->thread.join();
}

QString CCorvaneDoc::GetTitle() const {
  if (path_.empty()) return QStringLiteral("Untitled");
  return QFileInfo(QString::fromStdString(path_)).fileName();
}

// ---- the modified flag and the backup ----

CCorvaneDoc::ContentsChange::ContentsChange(CCorvaneDoc& doc, Kind kind) : doc_(doc) {
  // The file is written from what the manager holds now, not half emptied.
  doc_.saveAgain_ = false;
  doc_.FinishBackgroundSave();
  ++doc_.changingContents_;
  if (kind == kReplaced && !doc_.replacing_) {
    doc_.replacing_ = true;
    Q_EMIT doc_.contentsReplacing();
  }
}

CCorvaneDoc::ContentsChange::~ContentsChange() {
  if (--doc_.changingContents_ != 0) return;
  const Kind kind = doc_.replacing_ ? kReplaced : kAdded;
  doc_.replacing_ = false;
  Q_EMIT doc_.contentsReplaced(kind);
  // The one place every view learns that the items changed under it; even
  // from inside another broadcast, or a view would keep what is gone.
  doc_.Broadcast(kMsgContentsChanged, static_cast<std::uint64_t>(kind), 0);
}

void CCorvaneDoc::StoreModified(bool modified) {
  if (modified_ == modified) return;
  modified_ = modified;
  Q_EMIT modifiedChanged(modified);
}

void CCorvaneDoc::SetModifiedFlag(bool modified) {
  StoreModified(modified);
  if (modified && backupEnabled_) WriteBackup();
}

std::string CCorvaneDoc::RecordBackup() {
  cfg::Configurator& config = AppCfg();
  std::string file;
  std::string owner;
  config.ReadStr(kAutoSaveSection, kAutoSaveFileValue, "", file);
  config.ReadStr(kAutoSaveSection, kAutoSaveDocumentValue, "", owner);
  if (!file.empty() && owner != path_) {
    // A backup of another document: its unsaved changes were given up when
    // this one was opened.
    std::remove(file.c_str());
    config.DeleteSection(kAutoSaveSection);
    file.clear();
  }
  if (file.empty()) {
    file = MakeBackupFileName(path_);
    if (file.empty()) return {};
    config.WriteStr(kAutoSaveSection, kAutoSaveFileValue, file.c_str());
    config.WriteStr(kAutoSaveSection, kAutoSaveDocumentValue, path_.c_str());
  }
  return file;
}

void CCorvaneDoc::WriteBackup() {
  // One written in the background would otherwise replace this one later.
  FinishBackgroundSave();
  try {
    const std::string file = RecordBackup();
    if (!file.empty()) manager_.SaveDataFile(file, comment_);
  } catch (...) {
    // A backup that cannot be written must not get in the user's way.
  }
}

void CCorvaneDoc::DeleteBackupRecords() {
  cfg::Configurator& config = AppCfg();
  std::string file;
  config.ReadStr(kAutoSaveSection, kAutoSaveFileValue, "", file);
  config.DeleteSection(kAutoSaveSection);
  if (!file.empty()) std::remove(file.c_str());
}

std::string CCorvaneDoc::FindBackup(const std::string& path) {
  // A backup still being written is not yet there to be found.
  FinishBackgroundSave();
  cfg::Configurator& config = AppCfg();
  std::string file;
  std::string owner;
  config.ReadStr(kAutoSaveSection, kAutoSaveFileValue, "", file);
  config.ReadStr(kAutoSaveSection, kAutoSaveDocumentValue, "", owner);
  if (file.empty()) return {};
  if (!std::ifstream(file, std::ios::binary).is_open()) {
    DeleteBackupRecords();
    return {};
  }
  return owner == path ? file : std::string();
}

bool CCorvaneDoc::OfferRecovery(const std::string& backupFile, const std::string& path) {
  const QString question = path.empty() ? QStringLiteral(
                                              "The program found backup data of unsaved new document.\r\n"
                                              "Would you like to restore data ?")
                                        : QStringLiteral(
                                              "The program found backup data of unsaved document file %1.\r\n"
                                              "Would you like to restore data ?")
                                              .arg(QString::fromStdString(path));
  const bool restore = asker_ ? asker_(backupFile, question)
                              : kv::MessageBox(window_, question, QStringLiteral("Unsaved Document Recovery"),
                                               kv::kMbOkCancel | kv::kMbIconQuestion) == kv::kIdOk;
  if (!restore) {
    DeleteBackupRecords();
    return false;
  }
  backupEnabled_ = false;
  const bool opened = OpenFile(backupFile);
  backupEnabled_ = true;
  DeleteBackupRecords();
  if (!opened) return false;
  LogFile("Data was restored successfully");
  path_ = path;
  // The restored changes are still unsaved: they get a backup of their own.
  SetModifiedFlag(true);
  return true;
}

// ---- the file commands ----

std::string CCorvaneDoc::LoadFile(const std::string& path) {
  const ContentsChange change(*this);
  std::string comment;
  tesselui::CWaitState wait(QStringLiteral("loading file, please wait ..."), {}, nullptr, window_);
  wait.Run([&] { comment = manager_.LoadDataFile(path); });
  return comment;
}

QString CCorvaneDoc::ErrorText(const std::exception& error) const { return QString::fromUtf8(error.what()); }

void CCorvaneDoc::ShowComment() {
  if (commentViewer_) commentViewer_(comment_);
}

bool CCorvaneDoc::OpenFile(const std::string& path) {
  std::string comment;
  try {
    comment = LoadFile(path);
  } catch (const std_error::Error& error) {
    kv::MessageBox(window_, QString::fromUtf8(error.Message()), kv::kMbOk | kv::kMbIconExclamation);
    return false;
  } catch (const std::exception& error) {
    kv::MessageBox(window_, ErrorText(error), kv::kMbOk | kv::kMbIconExclamation);
    return false;
  }
  path_ = path;
  comment_ = comment;
  StoreModified(false);
  // Not while a backup is read back: the comment would pop up in the middle
  // of the recovery.
  if (backupEnabled_ && appStarted_ && AppCfg().IsShowComment()) ShowComment();
  LogFile("Loaded " + path + ".");
  return true;
}

bool CCorvaneDoc::OnOpenDocument(const std::string& path) {
  const std::string backup = FindBackup(path);
  const bool restored = !backup.empty() && OfferRecovery(backup, path);
  if (!restored && !OpenFile(path)) return false;
  backupEnabled_ = true;
  return true;
}

bool CCorvaneDoc::OnNewDocument() {
  ResetManager(true);
  path_.clear();
  comment_.clear();
  StoreModified(false);
  const std::string backup = FindBackup({});
  if (!backup.empty()) OfferRecovery(backup, {});
  backupEnabled_ = true;
  return true;
}

bool CCorvaneDoc::OnSaveDocument(const std::string& path) {
  // An auto-save still writing would replace the file after this save; one
  // asked for meanwhile is this save.
  FinishBackgroundSave();
  saveAgain_ = false;
  try {
    manager_.SaveDataFile(path, comment_);
  } catch (const std_error::Error& error) {
    kv::MessageBox(window_, QString::fromUtf8(error.Message()), kv::kMbOk | kv::kMbIconStop);
    return false;
  } catch (const std::exception& error) {
    kv::MessageBox(window_, ErrorText(error), kv::kMbOk | kv::kMbIconStop);
    return false;
  }
  path_ = path;
  StoreModified(false);
  // The changes the backup kept are in the file now; a backup left behind
  // would later be offered as unsaved work and could undo what was saved.
  DeleteBackupRecords();
  return true;
}

bool CCorvaneDoc::DoFileSave() { return !path_.empty() && OnSaveDocument(path_); }

void CCorvaneDoc::AutoSave() {
  FinishBackgroundSave();
  // Half emptied or half loaded, the manager would overwrite the file.
  if (modified_ || changingContents_ > 0) return;
  if (!path_.empty() && IsWritableFile(path_) && OnSaveDocument(path_)) return;
  // Unnamed, read-only, or the save failed: keep the changes in the backup.
  SetModifiedFlag(true);
}

void CCorvaneDoc::AutoSaveInBackground() {
  if (saving_) {
    saveAgain_ = true;
    return;
  }
  if (modified_ || changingContents_ > 0) return;
  auto save = std::make_unique<BackgroundSave>();
  if (path_.empty() || !IsWritableFile(path_)) {
    // Unnamed or read-only: the document becomes modified and its backup,
    // as SetModifiedFlag writes it, is written here in the background.
    StoreModified(true);
    if (!backupEnabled_) return;
    try {
      save->path = RecordBackup();
    } catch (...) {
    }
    if (save->path.empty()) return;
    save->backup = true;
  } else {
    save->path = path_;
  }
  save->number = ++savesStarted_;
  BackgroundSave* run = save.get();
  try {
    run->thread = std::thread([this, run, comment = comment_] {
    try {
      manager_.SaveDataFile(run->path, comment);
    } catch (const std_error::Error& error) {
      run->failed = true;
      run->error = QString::fromUtf8(error.Message());
    } catch (const std::exception& error) {
      run->failed = true;
      run->error = QString::fromUtf8(error.what());
    } catch (...) {
      run->failed = true;
      run->error = QStringLiteral("The file could not be saved.");
    }
    // Dropped with the document when it goes first; its destructor joins.
    QMetaObject::invokeMethod(this, [this, number = run->number] { BackgroundSaveEnded(number); },
                              Qt::QueuedConnection);
    });
  } catch (const std::system_error&) {
    // No thread to be had (thousands of checks hold theirs): saved here.
    if (save->backup) {
      WriteBackup();
    } else {
      AutoSave();
    }
    return;
  }
  saving_ = std::move(save);
}

void CCorvaneDoc::BackgroundSaveEnded(std::uint64_t number) {
  if (!saving_ || saving_->number != number) return;
  FinishBackgroundSave();
  if (!saveAgain_) return;
  saveAgain_ = false;
  AutoSaveInBackground();
}

void CCorvaneDoc::FinishBackgroundSave() {
  if (!saving_) return;
  const std::unique_ptr<BackgroundSave> save = std::move(saving_);
  save->thread.join();
  // A backup that cannot be written must not get in the user's way.
  if (save->backup) return;
  // Changed meanwhile, the document has its backup; a new name came with a
  // save of its own.
  if (modified_ || path_ != save->path) return;
  if (!save->failed) {
    DeleteBackupRecords();
    return;
  }
  // The file stays as it was; the changes are kept in the backup. Marked
  // first: the box's loop may take another request, which must not try the
  // same file again behind it.
  SetModifiedFlag(true);
  kv::MessageBox(window_, save->error, kv::kMbOk | kv::kMbIconStop);
}

void CCorvaneDoc::SetComment(const std::string& comment) {
  comment_ = comment;
  AutoSave();
}

void CCorvaneDoc::ResetManager(bool waitWindow) {
  const ContentsChange change(*this);
  try {
    if (waitWindow && manager_.GetCount() > 2) {
      tesselui::CWaitState wait(QStringLiteral("closing opened file, please wait ..."),
                                &tesselui::CWaitWnd::ShoutdownRoutine, nullptr, window_);
      wait.Run([this] { manager_.Reset(); });
    } else {
      manager_.Reset();
    }
  } catch (...) {
    // The manager is emptied as far as it goes; closing goes on.
  }
}

void CCorvaneDoc::OnCloseDocument() {
  AutoSave();
  comment_.clear();
  if (backupEnabled_) {
    DeleteBackupRecords();
    backupEnabled_ = false;
  }
  ResetManager(true);
  path_.clear();
  StoreModified(false);
}

// ---- views ----

void CCorvaneDoc::AddView(QObject* view) {
  if (view != nullptr) views_.emplace_back(view);
}

void CCorvaneDoc::RemoveView(QObject* view) {
  std::erase_if(views_, [view](const QPointer<QObject>& held) { return held.isNull() || held == view; });
}

void CCorvaneDoc::SendToViews(int msg, std::uint64_t wParam, std::int64_t lParam) {
  if (sending_) return;
  sending_ = true;
  struct Clear {
    bool& flag;
    ~Clear() { flag = false; }
  } clear{sending_};
  Broadcast(msg, wParam, lParam);
}

void CCorvaneDoc::Broadcast(int msg, std::uint64_t wParam, std::int64_t lParam) {
  const std::vector<QPointer<QObject>> views = views_;
  for (const QPointer<QObject>& view : views) {
    if (!view.isNull()) kv::Send(view, msg, wParam, lParam);
  }
}

// ---- commands ----

namespace {

int WizardEntryOf(int command) {
  switch (command) {
    case kCmdAddNewChecks:
      return CWizardLibrary::kCheckWizard;
    case kCmdChangeProperties:
      return CWizardLibrary::kPropWizard;
    case kCmdAddNewAlerts:
      return CWizardLibrary::kAddAlertWizard;
    case kCmdDeleteAlerts:
      return CWizardLibrary::kRemoveAlertWizard;
    default:
      return -1;
  }
}

}  // namespace

bool CCorvaneDoc::IsCommandEnabled(int command) const {
  switch (command) {
    case kCmdFileSave:
      return modified_;
    case kCmdDocReserved1:
    case kCmdDocReserved2:
      return true;
    default: {
      // The wizard commands wait for their library, and for the wizard in it.
      const int entry = WizardEntryOf(command);
      if (entry < 0) return false;
      if (!wizardsOffered_) wizardsOffered_ = CWizardLibrary::Offered(wizardFile_);
      return (*wizardsOffered_)[static_cast<size_t>(entry)];
    }
  }
}

bool CCorvaneDoc::OnCommand(int command) {
  switch (command) {
    case kCmdFileSave:
      DoFileSave();
      return true;
    case kCmdDocReserved1:
    case kCmdDocReserved2:
      return true;
    default:
      if (WizardEntryOf(command) < 0) return false;
      RunWizard(command);
      return true;
  }
}

void CCorvaneDoc::SetWizardLibrary(const std::string& file) {
  wizardFile_ = file;
  wizardsOffered_.reset();
}

bool CCorvaneDoc::RunWizard(int command) {
  const int entry = WizardEntryOf(command);
  if (entry < 0) return false;
  bool changed = false;
  try {
    CWizardLibrary library(wizardFile_);
    {
      WaitCursor cursor;
      library.Load();
    }
    changed = library.Get(static_cast<CWizardLibrary::Entry>(entry))(window_, &manager_);
    if (changed) {
      SetModifiedFlag(true);
      uint32_t id = kv::kNoGroup;
      if (command == kCmdAddNewChecks) {
        const ItemPtr top = manager_.TopFilterItem();
        if (top) id = top->id();
      }
      RefreshAfterWizard(id);
    }
    if ((command == kCmdAddNewChecks || command == kCmdChangeProperties) && window_ != nullptr) {
      window_->raise();
      window_->activateWindow();
    }
  } catch (const std_error::Error& error) {
    kv::MessageBox(window_, QString::fromUtf8(error.Message()), kv::kMbOk | kv::kMbIconStop);
  } catch (...) {
    // Whatever else a wizard throws leaves the document as it is.
  }
  return changed;
}

void CCorvaneDoc::RefreshAfterWizard(std::uint32_t id) {
  const ItemPtr top = manager_.TopFilterItem();
  if (top && top->as_group() != nullptr) {
    top->as_group()->WalkBelow([](const ItemPtr& item, size_t) {
      if (IFilterItem* filter = item->as_filter()) filter->refresh();
      return item->is_filter();
    });
  }
  SendToViews(kv::kMsgRefreshGroup, id, 0);
}

}  // namespace monitor
