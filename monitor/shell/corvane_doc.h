// CCorvaneDoc: the monitor's one document, a data file (".kvd": the comment,
// then the whole GlobalManager) with its path, title and modified flag; the
// crash backup of unsaved changes and its recovery at the next start; and the
// commands that run the wizard library.
//
// A QObject that the frame owns (it announces modifiedChanged for the title
// mark and the Save command); the views register with it to hear the view
// messages (SendToViews). Everything runs on the GUI thread; the long
// steps (loading a file, emptying the manager) run on a worker behind the
// wait window, and the auto-save a check asks for writes the file on a
// thread of its own.
#pragma once

#include <QObject>
#include <QPointer>
#include <QString>
#include <QWidget>
#include <array>
#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "platform/ui/window_message.h"

class GlobalManager;

namespace monitor {

class CWizardLibrary;

// The document's command ids (menu and toolbar).
enum DocCommand : int {
  kCmdFileSave = 57603,
  kCmdEditComment = 32798,
  kCmdDocReserved1 = 32824,
  kCmdDocReserved2 = 32825,
  kCmdAddNewChecks = 244,
  kCmdChangeProperties = 306,
  kCmdAddNewAlerts = 326,
  kCmdDeleteAlerts = 327,
};

// To every view when the manager's contents were emptied, loaded or merged
// (wParam: a ContentsChange::Kind). Each view then shows the document anew
// from the manager, as when it was made: after kReplaced an id it held may
// name another item or none, so nothing it kept of an id may stay.
inline constexpr int kMsgContentsChanged = kv::kWmUser + 202;

// The backup records: section and values of the "Application" configurator.
inline constexpr const char* kAutoSaveSection = "AutoSave";
inline constexpr const char* kAutoSaveFileValue = "Auto Save File";
inline constexpr const char* kAutoSaveDocumentValue = "Document File";

// Where backups of documents without a (writable) folder go:
// $XDG_STATE_HOME/corvane, else ~/.local/state/corvane. Made on demand.
std::string BackupFolder();
// A name of the form the temporary files of the system have: the first three
// characters of prefix, the unique number in hex (low 16 bits), ".tmp".
std::string TempFileName(const std::string& prefix, unsigned unique);
// The backup file for a document at path (empty: a new document): the
// document's folder when it is writable, else BackupFolder(); then the file
// name (or a temporary name for a new document), "." and a second temporary
// name. Never the name of a file that exists.
std::string MakeBackupFileName(const std::string& path);

class CCorvaneDoc : public QObject {
  Q_OBJECT

 public:
  // What the recovery offer shows: the backup file and the question. True
  // restores. The default asks through the message box.
  using RecoveryAsker = std::function<bool(const std::string& backupFile, const QString& question)>;

  // manager is the process's one manager; window is the parent of the boxes
  // and wait windows (and is handed to the wizards).
  explicit CCorvaneDoc(GlobalManager& manager, QWidget* window = nullptr);
  ~CCorvaneDoc() override;
  CCorvaneDoc(const CCorvaneDoc&) = delete;
  CCorvaneDoc& operator=(const CCorvaneDoc&) = delete;

  GlobalManager& Manager() const { return manager_; }
  void SetWindow(QWidget* window) { window_ = window; }

  // ---- document state ----
  const std::string& GetPathName() const { return path_; }
  // The file name of the path, or "Untitled".
  QString GetTitle() const;
  const std::string& GetComment() const { return comment_; }
  bool IsModified() const { return modified_; }
  // Stores the flag; true (with the backup enabled) writes the backup.
  // modifiedChanged tells when the flag turns.
  void SetModifiedFlag(bool modified = true);
  bool IsBackupEnabled() const { return backupEnabled_; }

  // ---- the file commands ----
  // Empties the manager and offers a leftover backup of a new document.
  bool OnNewDocument();
  // Offers the backup of path when there is one, else loads path. On failure
  // the error is shown and the document and the manager are as they were.
  bool OnOpenDocument(const std::string& path);
  // Writes the document to path (replacing the file whole). On failure the
  // error is shown, the file and the document stay as they were.
  bool OnSaveDocument(const std::string& path);
  // Saves to the current path; false without one.
  bool DoFileSave();
  // Auto-save, forgets the backup and empties the manager.
  void OnCloseDocument();

  // A check's state changed (or the comment was edited): a named, writable
  // document without unsaved changes is saved at once; otherwise the document
  // becomes modified, which writes the backup. Unsaved changes are never
  // written to the document's file behind the user's back. Nothing happens
  // while the manager's contents change behind the wait window.
  void AutoSave();
  // The auto-save a check's state change asks for: as AutoSave, but the
  // document's file is written on a thread of its own, so that thousands of
  // checks starting do not hold the window still while it is written (the
  // items are read under the container lock, as any save reads them); an
  // unnamed or read-only document becomes modified at once and its backup
  // is written so. One runs at a time; a request meanwhile saves again once
  // it ended. Its outcome is taken on this thread: a failure to write the
  // file is shown and the changes go to the backup, as AutoSave does.
  void AutoSaveInBackground();
  // Waits for a background save and takes its outcome. Whatever writes the
  // file or changes the manager's contents calls it first.
  void FinishBackgroundSave();
  bool IsSavingInBackground() const { return saving_ != nullptr; }

  // While one lives, the manager is being emptied, loaded or merged behind
  // the wait window, whose loop runs meanwhile: what it holds is not what
  // the document's file should hold, so no auto-save writes it. When the
  // last one ends, contentsReplaced tells that an auto-save asked for the
  // old contents is moot, and every view hears kMsgContentsChanged.
  class ContentsChange {
   public:
    enum Kind : int {
      // Emptied or loaded (or tried to be): ids name other items now.
      kReplaced = 0,
      // Items were added (a merge): every id still names what it named.
      kAdded = 1,
    };
    explicit ContentsChange(CCorvaneDoc& doc, Kind kind = kReplaced);
    ~ContentsChange();
    ContentsChange(const ContentsChange&) = delete;
    ContentsChange& operator=(const ContentsChange&) = delete;

   private:
    CCorvaneDoc& doc_;
  };

  // The comment as edited; runs the auto-save.
  void SetComment(const std::string& comment);
  // Shows the comment of a loaded file (the File Comment dialog); when unset
  // nothing is shown.
  void SetCommentViewer(std::function<void(const std::string&)> viewer) { commentViewer_ = std::move(viewer); }
  // Shows the open document's comment ("Show Comment" at the delayed start).
  void ShowComment();
  // Set once the application has started: a file loaded before then (the
  // start-up file) shows its comment with the delayed start instead.
  void SetAppStarted(bool started) { appStarted_ = started; }

  // ---- backup and recovery ----
  // The recorded backup file that belongs to path (empty path: a new
  // document); empty when there is none. Records whose file cannot be read
  // are deleted.
  std::string FindBackup(const std::string& path);
  // Offers the backup; true when it was restored.
  bool OfferRecovery(const std::string& backupFile, const std::string& path);
  void SetRecoveryAsker(RecoveryAsker asker) { asker_ = std::move(asker); }
  // Deletes the "AutoSave" section and the file it named.
  static void DeleteBackupRecords();

  // ---- views ----
  // Views hear SendToViews through the message layer; they are not owned and
  // drop out when destroyed.
  void AddView(QObject* view);
  void RemoveView(QObject* view);
  // Sends the message to every view in turn. A call made while one runs
  // returns at once (a view that reacts by sending again would loop).
  void SendToViews(int msg, std::uint64_t wParam, std::int64_t lParam);

  // ---- commands ----
  // Whether the command is enabled now.
  bool IsCommandEnabled(int command) const;
  // Runs a document command; false when it is not one of the document's.
  bool OnCommand(int command);
  // The wizard library (file name or path); the wizard commands are enabled
  // only while that file exists.
  void SetWizardLibrary(const std::string& file);
  const std::string& WizardLibrary() const { return wizardFile_; }
  // Runs one wizard command; true when the wizard changed something.
  bool RunWizard(int command);
  // A walk over the filters' members, then 2041 (id; 0xFFFFFFFF all).
  void RefreshAfterWizard(std::uint32_t id);

 Q_SIGNALS:
  // The modified flag turned (new, open, save, close, or a first change).
  void modifiedChanged(bool modified);
  // The manager's contents are about to be emptied or loaded: the items of
  // now go, and the events still on their way name them.
  void contentsReplacing();
  // The manager's contents were emptied, loaded or merged (a ContentsChange
  // of kind, a ContentsChange::Kind, ended); the views hear it next.
  void contentsReplaced(int kind);

 private:
  // Stores the flag and announces a turn; writes no backup.
  void StoreModified(bool modified);
  // Loads path into the manager on a worker; returns the comment. Throws.
  std::string LoadFile(const std::string& path);
  // Open without looking for a backup; shows errors.
  bool OpenFile(const std::string& path);
  // Resets the manager behind the wait window (with the shutdown routine
  // when more than two items are held).
  void ResetManager(bool waitWindow);
  void WriteBackup();
  // Makes the backup records point at this document's backup file and
  // returns its name; empty when no name can be made. Throws.
  std::string RecordBackup();
  // SendToViews without the guard against nesting.
  void Broadcast(int msg, std::uint64_t wParam, std::int64_t lParam);
  QString ErrorText(const std::exception& error) const;
  // The background save that ended (its queued notice); a later one that
  // still runs is not waited for.
  void BackgroundSaveEnded(std::uint64_t number);

  struct BackgroundSave;

  GlobalManager& manager_;
  QPointer<QWidget> window_;
  std::string path_;
  std::string comment_;
  bool modified_ = false;
  bool backupEnabled_ = false;
  // The ContentsChange objects alive, and whether one of them replaced.
  int changingContents_ = 0;
  bool replacing_ = false;
  RecoveryAsker asker_;
  std::function<void(const std::string&)> commentViewer_;
  bool appStarted_ = false;
  std::vector<QPointer<QObject>> views_;
  bool sending_ = false;
  std::string wizardFile_;
  // Which wizards wizardFile_ offers, asked once.
  mutable std::optional<std::array<bool, 4>> wizardsOffered_;
  std::unique_ptr<BackgroundSave> saving_;
  std::uint64_t savesStarted_ = 0;
  // Asked for while one ran.
  bool saveAgain_ = false;
};

}  // namespace monitor
