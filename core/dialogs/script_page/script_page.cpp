/*
 * Lets the user write a script, check its syntax and choose the function to run, for the alert
 * page and the check page alike. The controls hold the working state: TakeControls copies them
 * into a ScriptData, which Analyse gives to a ScriptHost. CheckSyntax does that directly, while
 * ListFunctions uses a worker thread and waits in a nested event loop, with listing_ set
 * meanwhile. OnOk needs a listing to confirm the chosen function and refuses by throwing. File,
 * find and font commands act on the same editor.
 */
#include "core/dialogs/script_page/script_page.h"

#include <Qsci/qsciscintilla.h>

#include <QApplication>
#include <QColor>
#include <QDir>
#include <QEventLoop>
#include <QFile>
#include <QFileInfo>
#include <QFontDialog>
#include <QStandardPaths>
#include <QTimer>
#include <algorithm>
#include <atomic>
#include <mutex>
#include <thread>

#include "core/dialogs/alert_pages/alert_pages.h"
#include "core/dialogs/check_options/settings_pages.h"
#include "core/dialogs/script_page/script_editor.h"
#include "core/dialogs/script_page/script_file_dialog.h"
#include "core/dialogs/wait_wnd/wait_wnd.h"
#include "core/engine/script_host.h"
#include "core/model/alert_manager.h"
#include "core/model/check_data.h"
#include "platform/scripting/script_engine.h"
#include "platform/ui/message_box.h"
#include "platform/ui/wait_cursor.h"
#include "system/atomic_file.h"
#include "system/error.h"
#include "system/system_error.h"
#include "ui_script_find_dialog.h"
#include "ui_script_page.h"

namespace {

// Initialising these two constants at program start is what registers the pages; their values are
// not needed afterwards.
const bool g_alertPage = tesselui::RegisterAlertPage(atRunScript, [](const tesselui::AlertPageContext& context) {
  return std::make_unique<CRunScriptAlertDialog>(context.target);
});
const bool g_checkPage = tesselui::RegisterSettingsPage(otScript, [](const tesselui::SettingsPageContext& context) {
  return std::make_unique<CScriptProtoDialog>(context.target);
});

// PrepareFileDialog picks a filter by its position here, so a change of order must be made there
// too.
constexpr const char* kFileFilter =
    "VBScript Script File (*.vbs)|*.vbs|JScript Script File (*.js)|*.js|Lua Script File (*.lua)|*.lua|"
    "All Files (*.*)|*.*||";
// Where the file dialog keeps whether its preview is on.
constexpr const char* kFileDialogSection = "Program";
// The marker of the line a syntax error was found on.
constexpr int kErrorMarker = 0;
// The wait window shows only when a listing takes longer than this.
constexpr int kWaitWindowDelayMs = 300;

// What a syntax check or a listing found: a syntax error's text and where
// it is in the edited source (the line of an include directive for an
// error inside an included file).
struct Analysis {
  // names is filled only by a listing. A line of -1 means no place is known; MarkError then takes
  // the first line.
  bool parses = false;
  std::vector<std::string> names;
  std::string errorText;
  int line = -1;
  int column = -1;
};

// Compiles the script (list: also runs its top level and lists what it
// defines). The host's failures (no such engine, unreadable includes) are
// thrown as std_error::Error.
Analysis Analyse(const _data::ScriptData& data, bool list, const std::atomic<bool>* stop) {
  ScriptHost host(data);
  host.SetStopFlag(stop);
  Analysis result;
  scripting::ScriptError error;
  // A null names pointer asks for the compile alone, so a plain syntax check does not run the
  // script's top level.
  result.parses = host.EnumFunctions(list ? &result.names : nullptr, &error);
  if (!result.parses) {
    result.errorText = host.FormatError(error);
    int fileLine = 0;
    std::string fileName;
    // The host's line number is turned into a line of the text in the editor. An empty fileName
    // means the error is in that text: column 12 stays 12, whereas for an included file it becomes
    // 0 on the directive's line.
    host.MapSourceLine(error.line, result.line, fileLine, fileName);
    // A column counts in the file it is in: at a directive, its start.
    result.column = fileName.empty() ? error.column : 0;
  }
  return result;
}

bool SameLanguage(const QString& a, const QString& b) { return a.compare(b, Qt::CaseInsensitive) == 0; }

QIcon ToolIcon(const char* name, QStyle::StandardPixmap fallback) {
  // The style's icon stands in where the desktop's icon theme lacks the name.
  return QIcon::fromTheme(QString::fromLatin1(name), QApplication::style()->standardIcon(fallback));
}

}  // namespace

// ---- Find window ---------------------------------------------------------

CScriptFindDialog::CScriptFindDialog(const QString& text, QWidget* parent)
    : QDialog(parent), ui_(std::make_unique<Ui::ScriptFindDialog>()) {
  ui_->setupUi(this);
  // Not modal, so the user can go on editing while the window is open.
  setModal(false);
  ui_->findEdit->setText(text);
  ui_->findNextButton->setEnabled(!text.isEmpty());
  connect(ui_->findEdit, &QLineEdit::textChanged, this,
          [this](const QString& now) { ui_->findNextButton->setEnabled(!now.isEmpty()); });
  // The window does no searching itself: it sends the text and the options, and the page's
  // FindNext does the work.
  connect(ui_->findNextButton, &QPushButton::clicked, this, [this] {
    emit findNext(ui_->findEdit->text(), ui_->downRadio->isChecked(), ui_->wholeWordCheck->isChecked(),
                  ui_->matchCaseCheck->isChecked());
  });
  connect(ui_->cancelButton, &QPushButton::clicked, this, &QDialog::reject);
}

CScriptFindDialog::~CScriptFindDialog() = default;

QString CScriptFindDialog::FindText() const { return ui_->findEdit->text(); }

void CScriptFindDialog::done(int result) {
  // Cancel, Escape and the window's close button all end up here. The text is sent while the field
  // still exists, and deletion is deferred because this runs inside the window's own event
  // handling.
  emit closing(FindText());
  QDialog::done(result);
  deleteLater();
}

// ---- The page ------------------------------------------------------------

CScriptPage::CScriptPage(int templateId, bool checkPage, _data::BaseData* target, QWidget* parent)
    : ExDialog(target, true, parent), ui_(std::make_unique<Ui::ScriptPage>()), checkPage_(checkPage) {
  ui_->setupUi(this);
  SetTemplateId(templateId);
  if (checkPage_) ui_->functionLabel->setText(QStringLiteral("Function:"));

  editor_ = new QsciScintilla(ui_->editorFrame);
  editor_->setObjectName(QStringLiteral("ScriptEditor"));
  // The editor exchanges "SourceCode" (see ExchangeData).
  editor_->setProperty("ctrlId", static_cast<int>(_data::IDP_SCRIPT_SOURCE_CODE));
  ui_->editorLayout->addWidget(editor_);
  tesselui::SetUpScriptEditor(editor_, tesselui::ScriptEditorFont());
  editor_->markerDefine(QsciScintilla::Background, kErrorMarker);
  editor_->setMarkerBackgroundColor(QColor(255, 210, 210), kErrorMarker);

  // Offers just the engines present here; another language can still stand in the edit field, as
  // ExchangeData puts it there.
  for (const std::string& language : scripting::InstalledLanguages()) {
    ui_->languageCombo->addItem(QString::fromStdString(language));
  }

  // One row per tool button. A null handler marks the buttons that are connected below straight to
  // the editor's own slots.
  struct Tool {
    kv::CKvFlatButton* button;
    const char* icon;
    QStyle::StandardPixmap fallback;
    void (CScriptPage::*handler)();
  };
  const Tool tools[] = {
      {ui_->openButton, "document-open", QStyle::SP_DialogOpenButton, &CScriptPage::OnOpen},
      {ui_->saveButton, "document-save", QStyle::SP_DialogSaveButton, &CScriptPage::OnSave},
      {ui_->cutButton, "edit-cut", QStyle::SP_TrashIcon, nullptr},
      {ui_->copyButton, "edit-copy", QStyle::SP_FileIcon, nullptr},
      {ui_->pasteButton, "edit-paste", QStyle::SP_FileDialogContentsView, nullptr},
      {ui_->undoButton, "edit-undo", QStyle::SP_ArrowBack, nullptr},
      {ui_->redoButton, "edit-redo", QStyle::SP_ArrowForward, nullptr},
      {ui_->findButton, "edit-find", QStyle::SP_FileDialogContentsView, &CScriptPage::OnFind},
      {ui_->fontButton, "preferences-desktop-font", QStyle::SP_FileDialogDetailedView, &CScriptPage::OnFont},
      {ui_->checkSyntaxButton, "tools-check-spelling", QStyle::SP_DialogApplyButton, &CScriptPage::OnCheckSyntax},
  };
  for (const Tool& tool : tools) {
    tool.button->SetIcon(ToolIcon(tool.icon, tool.fallback), QSize(16, 16));
    tool.button->setFixedSize(24, 24);
    if (tool.handler != nullptr) connect(tool.button, &QAbstractButton::clicked, this, tool.handler);
  }
  connect(ui_->cutButton, &QAbstractButton::clicked, editor_, &QsciScintilla::cut);
  connect(ui_->copyButton, &QAbstractButton::clicked, editor_, &QsciScintilla::copy);
  connect(ui_->pasteButton, &QAbstractButton::clicked, editor_, &QsciScintilla::paste);
  connect(ui_->undoButton, &QAbstractButton::clicked, editor_, &QsciScintilla::undo);
  connect(ui_->redoButton, &QAbstractButton::clicked, editor_, &QsciScintilla::redo);
  connect(editor_, &QsciScintilla::SCN_UPDATEUI, this, [this](int) { UpdateButtons(); });
  connect(editor_, &QsciScintilla::selectionChanged, this, &CScriptPage::UpdateButtons);
  connect(editor_, &QsciScintilla::textChanged, this, [this] {
    // An edit may have mended the error: its mark goes.
    editor_->markerDeleteAll(kErrorMarker);
    UpdateButtons();
  });
  connect(editor_, &QsciScintilla::modificationChanged, this, [this](bool) { UpdateButtons(); });
  // Also fires when code sets the edit text, so loading a page or a file updates the colours and
  // the notice the same way as typing.
  connect(ui_->languageCombo, &QComboBox::currentTextChanged, this, [this] {
    ApplyColouring();
    UpdateEngineNotice();
  });
  // The signal comes before the drop-down opens and ListFunctions returns only when it is through,
  // so the user sees the fresh names. The listing_ test keeps a second listing from starting
  // inside the event loop of the first.
  connect(ui_->functionCombo, &tesselui::CFunctionComboBox::aboutToShowPopup, this, [this] {
    // Refreshing never stops the user: no messages.
    if (!listing_) ListFunctions(false);
  });
}

CScriptPage::~CScriptPage() {
  // The window is a child of the page, but is deleted here, while the page's members still exist,
  // and not later by the base class.
  if (findDialog_) delete findDialog_.data();
}

bool CScriptPage::Create(QWidget* parent) {
  if (!ExDialog::Create(parent)) return false;
  ApplyColouring();
  UpdateEngineNotice();
  // The text the page starts with becomes the base state: Undo cannot take it away, and on the
  // check page the Save button starts disabled because nothing counts as modified.
  editor_->SendScintilla(QsciScintillaBase::SCI_SETUNDOCOLLECTION, 1);
  editor_->SendScintilla(QsciScintillaBase::SCI_EMPTYUNDOBUFFER);
  editor_->setModified(false);
  editor_->setCursorPosition(0, 0);
  editor_->setFocus();
  UpdateButtons();
  return true;
}

bool CScriptPage::ExchangeData(bool save) {
  // The base goes first; when it refuses, neither the bag's source nor the editor is touched here.
  if (!ExDialog::ExchangeData(save)) return false;
  Bag().MarkUsed(_data::IDP_SCRIPT_SOURCE_CODE);
  if (save) {
    Bag().SetString(_data::IDP_SCRIPT_SOURCE_CODE, editor_->text().toStdString());
  } else {
    editor_->setText(QString::fromStdString(Bag().GetString(_data::IDP_SCRIPT_SOURCE_CODE)));
    // A language this computer has no engine for stays as stored.
    ui_->languageCombo->setEditText(QString::fromStdString(Bag().GetString(_data::IDP_SCRIPT_LANGUAGE)));
  }
  return true;
}

// Reads the controls and not the page's bag, so a check or listing sees edits that are not stored
// yet. Language and function name are trimmed, so "Lua " still finds its engine; the source is
// taken exactly as typed.
void CScriptPage::TakeControls(_data::BaseData& into) const {
  into.SetString(_data::IDP_SCRIPT_LANGUAGE, ui_->languageCombo->currentText().trimmed().toStdString());
  into.SetString(_data::IDP_SCRIPT_SOURCE_CODE, editor_->text().toStdString());
  into.SetString(_data::IDP_SCRIPT_MAIN_FUNCTION, ui_->functionCombo->currentText().trimmed().toStdString());
}

void CScriptPage::ApplyColouring() {
  tesselui::ColourScript(editor_, ui_->languageCombo->currentText().trimmed(), editor_->font());
}

void CScriptPage::UpdateEngineNotice() {
  const QString language = ui_->languageCombo->currentText().trimmed();
  bool installed = false;
  for (const std::string& name : scripting::InstalledLanguages()) {
    // Letter case does not count: "lua" matches an installed "Lua".
    installed = installed || SameLanguage(language, QString::fromStdString(name));
  }
  // "JavaScript" is the JScript engine's other name.
  installed = installed || SameLanguage(language, QStringLiteral("JavaScript"));
  ui_->engineNotice->setVisible(!installed);
  ui_->engineNotice->setText(
      language.isEmpty()
          ? QStringLiteral("Choose the language the script is written in.")
          : QStringLiteral("The script engine \"%1\" is not installed here: the script can be neither checked nor "
                           "run. Choose another language and change the script to it.")
                .arg(language));
}

void CScriptPage::UpdateButtons() {
  const bool selection = editor_->hasSelectedText();
  ui_->cutButton->setEnabled(selection && !editor_->isReadOnly());
  ui_->copyButton->setEnabled(selection);
  // Asked of the editor, which takes its read-only state into account as well as the clipboard.
  ui_->pasteButton->setEnabled(editor_->SendScintilla(QsciScintillaBase::SCI_CANPASTE) != 0);
  ui_->undoButton->setEnabled(editor_->isUndoAvailable());
  ui_->redoButton->setEnabled(editor_->isRedoAvailable());
  // Just the check page ties Save to unsaved edits; on the alert page the button is left alone.
  if (checkPage_) ui_->saveButton->setEnabled(editor_->isModified());
}

void CScriptPage::MarkError(int line, int column) {
  if (line < 0) line = 0;
  line = std::min(line, std::max(editor_->lines() - 1, 0));
  // The line's text without its end.
  QString text = editor_->text(line);
  while (text.endsWith(QLatin1Char('\n')) || text.endsWith(QLatin1Char('\r'))) text.chop(1);
  // The character there, or the caret where the line ends.
  const int from = std::clamp(column, 0, static_cast<int>(text.size()));
  // For the line "foo(", column 2 selects the single character at 2, while column 9 is cut to 4
  // and just places the caret at the end.
  if (from < text.size()) {
    editor_->setSelection(line, from, line, from + 1);
  } else {
    editor_->setCursorPosition(line, from);
  }
  // At most one line carries the mark, so the old one goes before the new one is set.
  editor_->markerDeleteAll(kErrorMarker);
  editor_->markerAdd(line, kErrorMarker);
  editor_->ensureLineVisible(line);
  editor_->setFocus();
}

void CScriptPage::ShowSyntaxError(const std::string& text, int line, int column) {
  kv::MessageBox(this, QStringLiteral("Syntax is incorrect.\r\n") + QString::fromStdString(text),
                 kv::kMbOk | kv::kMbIconExclamation);
  // Done after the message box has closed, so the focus ends up in the editor at the error.
  MarkError(line, column);
}

bool CScriptPage::CheckSyntax(bool showMessages) {
  // Runs on the user interface thread with no stop flag, as the script is compiled and not run.
  // False covers a syntax error as well as a host failure; only showMessages tells the user which.
  _data::ScriptData script;
  TakeControls(script);
  Analysis found;
  try {
    // Lives inside the try block, so the normal cursor is back before any message box appears,
    // also when Analyse throws.
    kv::WaitCursor wait;
    found = Analyse(script, false, nullptr);
  } catch (const std_error::Error& error) {
    if (showMessages) {
      kv::MessageBox(this, QStringLiteral("Check syntax failed\n") + QString::fromUtf8(error.Message()),
                     kv::kMbOk | kv::kMbIconStop);
    }
    return false;
  } catch (const std::exception&) {
    if (showMessages)
      kv::MessageBox(this, QStringLiteral("Unexpected error occured"), kv::kMbOk | kv::kMbIconInformation);
    return false;
  }
  if (found.parses) return true;
  if (showMessages) ShowSyntaxError(found.errorText, found.line, found.column);
  return false;
}

// Runs the script's top level on a worker thread while this thread waits in a local event loop, so
// the window keeps painting and Cancel works. The two sides share one Run: the worker writes its
// result there under the lock and wakes the loop, and this side copies the result out. names is
// filled only for kListed. On a cancel the method returns at once and leaves the worker to stop by
// itself.
CScriptPage::Listing CScriptPage::ListFunctions(bool showMessages, std::vector<std::string>* names) {
  // Shared with the worker, which may outlive a cancelled wait.
  struct Run {
    _data::ScriptData data;
    std::atomic<bool> stop{false};
    std::mutex lock;
    QEventLoop* loop = nullptr;  // told when the listing ends; null once nobody waits
    bool done = false;
    Analysis found;
    std::string failure;
    bool unexpected = false;
    bool stopped = false;
  };
  // Both sides hold a share, so the Run lives until the later of the two is done with it.
  auto run = std::make_shared<Run>();
  // The controls are read here because widgets may be touched only from the user interface thread;
  // the worker sees just this copy.
  TakeControls(run->data);

  // Stays set as long as the nested loop can deliver events, the opening of the function list
  // among them.
  listing_ = true;
  QEventLoop loop;
  {
    std::lock_guard guard(run->lock);
    run->loop = &loop;
  }
  // The thread is detached, since after a cancel nobody waits for it. It collects its result in
  // locals, so the lock is not held while the script runs.
  std::thread([run] {
    Analysis found;
    std::string failure;
    bool unexpected = false;
    bool stopped = false;
    try {
      found = Analyse(run->data, true, &run->stop);
    } catch (const std_error::TerminateEvent&) {
      stopped = true;
    } catch (const std_error::Error& error) {
      failure = error.Message();
    } catch (...) {
      // Nothing may escape: an exception leaving a thread's function ends the whole program.
      unexpected = true;
    }
    std::lock_guard guard(run->lock);
    run->found = std::move(found);
    run->failure = std::move(failure);
    run->unexpected = unexpected;
    run->stopped = stopped;
    run->done = true;
    // Posted with the lock held, so the waiting side cannot clear the pointer and destroy its loop
    // between the test and the call. The queued call lets quit run on the loop's own thread.
    if (run->loop != nullptr) QMetaObject::invokeMethod(run->loop, &QEventLoop::quit, Qt::QueuedConnection);
  }).detach();

  // The top level may take its time: then the wait window lets the user stop
  // it.
  tesselui::CWaitWnd wait(this);
  wait.SetText(QStringLiteral("Listing the functions of the script, please wait..."));
  wait.SetButton(true, QStringLiteral("Cancel"));
  wait.setWindowModality(Qt::WindowModal);
  bool cancelled = false;
  // Closing the wait window by any way of rejecting it counts as a cancel.
  connect(&wait, &QDialog::rejected, &loop, [&] {
    cancelled = true;
    loop.quit();
  });
  // With the window as context, the timer's call is dropped once the window is gone, so the lambda
  // never uses a dead reference.
  QTimer::singleShot(kWaitWindowDelayMs, &wait, [&wait] {
    wait.Create();
    wait.show();
  });
  bool finished = false;
  {
    // A short script may be through already, and then no loop is needed. A quit still queued for
    // it is discarded when the loop is destroyed.
    std::lock_guard guard(run->lock);
    finished = run->done;
  }
  if (!finished) loop.exec();
  wait.hide();
  listing_ = false;

  Analysis found;
  std::string failure;
  bool unexpected = false;
  {
    std::lock_guard guard(run->lock);
    // From here on a late worker finds no loop to wake, which matters because the loop dies with
    // this call.
    run->loop = nullptr;
    // A loop that ended without a result, for instance because the application is quitting, is
    // treated like a cancel. A cancel also wins over a result that arrived at the same moment. The
    // flag tells the worker to give up.
    if (!run->done || cancelled) {
      run->stop.store(true);
      return Listing::kCancelled;
    }
    if (run->stopped) return Listing::kCancelled;
    // Copied out under the lock, so the message boxes below can stay open without holding it.
    found = run->found;
    failure = run->failure;
    unexpected = run->unexpected;
  }
  if (unexpected || !failure.empty()) {
    if (showMessages && unexpected) {
      kv::MessageBox(this, QStringLiteral("Unexpected error occured"), kv::kMbOk | kv::kMbIconInformation);
    } else if (showMessages) {
      kv::MessageBox(this, QStringLiteral("Check syntax failed\n") + QString::fromUtf8(failure.c_str()),
                     kv::kMbOk | kv::kMbIconStop);
    }
    return Listing::kFailed;
  }
  if (!found.parses) {
    if (showMessages) ShowSyntaxError(found.errorText, found.line, found.column);
    return Listing::kSyntaxError;
  }
  // Reached only after a successful listing; in every other case the combo keeps the names it had.
  FillFunctions(found.names);
  if (names != nullptr) *names = found.names;
  return Listing::kListed;
}

void CScriptPage::FillFunctions(const std::vector<std::string>& names) {
  // Clearing the list would also drop what the user typed. A name such as "OnCheck" therefore
  // stays in the field even if the script does not define it.
  const QString text = ui_->functionCombo->currentText();
  ui_->functionCombo->clear();
  for (const std::string& name : names) ui_->functionCombo->addItem(QString::fromStdString(name));
  ui_->functionCombo->setEditText(text);
}

void CScriptPage::OnOk() {
  // The page refuses OK by throwing. The base class has its say first; then the script must parse,
  // and its functions are listed to look up the chosen one.
  ExDialog::OnOk();
  std::vector<std::string> names;
  const Listing listing = ListFunctions(true, &names);
  // The user has already been told the reason by ListFunctions, so the exception only keeps the
  // page from being accepted.
  if (listing == Listing::kSyntaxError || listing == Listing::kFailed) throw std_error::InternalError("Failed");
  // A listing the user stopped knows no functions: the question below
  // decides.
  const std::string function = ui_->functionCombo->currentText().trimmed().toStdString();
  // Engines tell names apart by their letter case, as the run does.
  if (std::find(names.begin(), names.end(), function) == names.end()) {
    // Asked as well when the field is empty or the listing was cancelled, since names is empty
    // then. A script with "Main" does not satisfy "main".
    const QString question =
        QStringLiteral("Can't find function '%1' in script\r\nContinue anyway ?").arg(QString::fromStdString(function));
    // Any answer but Yes refuses, closing the box included.
    if (kv::MessageBox(this, question, QStringLiteral("Warning"), kv::kMbYesNo | kv::kMbIconQuestion) != kv::kIdYes) {
      throw std_error::InternalError("Failed");
    }
  }
}

void CScriptPage::OnCheckSyntax() {
  // CheckSyntax has shown its own message on failure, so only success is reported here.
  if (CheckSyntax(true)) {
    kv::MessageBox(this, QStringLiteral("Syntax is correct"), kv::kMbOk | kv::kMbIconInformation);
  }
}

// Both names of the JScript engine share one extension, so a script saved as "JavaScript" comes
// back from its .js file as "JScript". An unknown language gives an empty text, and the dialog
// then adds no suffix.
QString CScriptPage::ExtensionOf(const QString& language) {
  if (SameLanguage(language, QStringLiteral("VBScript"))) return QStringLiteral("vbs");
  if (SameLanguage(language, QStringLiteral("JScript")) || SameLanguage(language, QStringLiteral("JavaScript"))) {
    return QStringLiteral("js");
  }
  if (SameLanguage(language, QStringLiteral("Lua"))) return QStringLiteral("lua");
  return QString();
}

QString CScriptPage::ScriptFolderOf(const QString& language) {
  // The program's own folder is not the user's to write: the scripts live
  // with the user's data.
  const QString data = QStandardPaths::writableLocation(QStandardPaths::GenericDataLocation);
  if (data.isEmpty()) return QString();
  // Only builds the path, with one folder per language as in "Scripts/Lua"; it creates nothing and
  // does not check that the folder exists.
  return QDir(data).filePath(QStringLiteral("corvane/Scripts/") + language);
}

QString CScriptPage::LanguageOfFile(const QString& path) { return tesselui::LanguageOfExtension(path); }

bool CScriptPage::LoadFile(const QString& path) {
  QFile file(path);
  const QFileInfo info(path);
  QString error;
  // Tested before opening, because opening a FIFO could block the window. A missing file passes
  // this test on purpose: the failing open then supplies the system's reason.
  if (info.exists() && !info.isFile()) {
    error = QStringLiteral("Not a regular file.");
  } else if (info.size() > static_cast<qint64>(ScriptHost::kMaxSourceSize)) {
    error = QStringLiteral("The file is too large for a script.");
  } else if (!file.open(QIODevice::ReadOnly)) {
    // errno is read directly after the failed open, before another call can change it.
    error = QString::fromUtf8(bastrel::SystemError::FromErrno(errno).Message());
  }
  if (!error.isEmpty()) {
    kv::MessageBox(this, QStringLiteral("'%1': %2").arg(path, error), kv::kMbOk | kv::kMbIconExclamation);
    return false;
  }
  // The limit is applied again here, as the file may have grown since its size was read. A file of
  // exactly the limit is accepted.
  editor_->setText(QString::fromUtf8(file.read(static_cast<qint64>(ScriptHost::kMaxSourceSize))));
  fileName_ = path;
  const QString language = LanguageOfFile(path);
  // An extension that names no language, such as .txt, leaves the user's choice as it is.
  if (!language.isEmpty()) ui_->languageCombo->setEditText(language);
  ApplyColouring();
  UpdateEngineNotice();
  UpdateButtons();
  return true;
}

bool CScriptPage::SaveFile(const QString& path) {
  const QByteArray text = editor_->text().toUtf8();
  try {
    // Replaced whole: a full disk or a crash keeps the script that was there,
    // and a link at the path is replaced, never written through.
    bastrel::AtomicFile::Replace(QFile::encodeName(path).toStdString(), text.constData(),
                                 static_cast<size_t>(text.size()));
  } catch (const bastrel::SystemError& error) {
    // After a failed write the editor still counts as modified and the remembered file name is
    // unchanged, so the user can try again.
    kv::MessageBox(this, QStringLiteral("'%1': %2").arg(path, QString::fromUtf8(error.Message())),
                   kv::kMbOk | kv::kMbIconExclamation);
    return false;
  }
  // Remembered only once the file is written; the next Save suggests it. Clearing the modified
  // state disables Save on the check page until the next edit.
  fileName_ = path;
  editor_->setModified(false);
  UpdateButtons();
  return true;
}

namespace {

// The open and save dialogs of a page: the language's extension and folder.
void PrepareFileDialog(CScriptFileDialog& dialog, const QString& language) {
  dialog.LoadState(kFileDialogSection);
  const QString folder = CScriptPage::ScriptFolderOf(language);
  // A folder that does not exist is skipped, and the dialog stays where it would have opened
  // anyway.
  if (!folder.isEmpty() && QFileInfo(folder).isDir()) dialog.setDirectory(folder);
  const QString extension = CScriptPage::ExtensionOf(language);
  const QStringList filters = dialog.nameFilters();
  // Positions in kFileFilter: 1 is JScript, 2 is Lua, and 0, VBScript, also serves every other
  // language.
  const int index = extension == QLatin1String("js") ? 1 : extension == QLatin1String("lua") ? 2 : 0;
  if (index < filters.size()) dialog.selectNameFilter(filters[index]);
}

}  // namespace

void CScriptPage::OnOpen() {
  const QString language = ui_->languageCombo->currentText().trimmed();
  CScriptFileDialog dialog(true, ExtensionOf(language), QString(), QString::fromLatin1(kFileFilter), this);
  PrepareFileDialog(dialog, language);
  if (dialog.exec() != QDialog::Accepted || dialog.selectedFiles().isEmpty()) return;
  LoadFile(dialog.selectedFiles().first());
}

void CScriptPage::OnSave() {
  const QString language = ui_->languageCombo->currentText().trimmed();
  CScriptFileDialog dialog(false, ExtensionOf(language), fileName_, QString::fromLatin1(kFileFilter), this);
  PrepareFileDialog(dialog, language);
  // PrepareFileDialog may have moved the dialog to the script folder, so the file is selected
  // again to lead it back to its own place.
  if (!fileName_.isEmpty()) dialog.selectFile(fileName_);
  if (dialog.exec() != QDialog::Accepted || dialog.selectedFiles().isEmpty()) return;
  SaveFile(dialog.selectedFiles().first());
}

void CScriptPage::OnFind() {
  // One find window per page: a second request brings the open one to the front with its text as
  // it stands.
  if (findDialog_) {
    findDialog_->raise();
    findDialog_->activateWindow();
    return;
  }
  findDialog_ = new CScriptFindDialog(lastFind_, this);
  connect(findDialog_, &CScriptFindDialog::closing, this, [this](const QString& text) { lastFind_ = text; });
  connect(findDialog_, &CScriptFindDialog::findNext, this,
          [this](const QString& text, bool down, bool wholeWord, bool matchCase) {
            // Kept at each search as well as on closing, so the next window starts with the latest
            // text.
            lastFind_ = text;
            FindNext(text, down, wholeWord, matchCase);
          });
  findDialog_->show();
}

bool CScriptPage::FindNext(const QString& text, bool down, bool wholeWord, bool matchCase) {
  int line = 0;
  int index = 0;
  // Up: from the start of the selection; down: from its end (the caret).
  if (!down && editor_->hasSelectedText()) {
    // With a match selected at columns 4 to 7, searching up must start at 4. From the caret at 7
    // it would find the same match again.
    int toLine = 0;
    int toIndex = 0;
    editor_->getSelection(&line, &index, &toLine, &toIndex);
  } else {
    editor_->getCursorPosition(&line, &index);
  }
  // The text is taken literally, not as a regular expression, and the search does not wrap: it
  // ends at the start or end of the script with the message below.
  if (text.isEmpty() || !editor_->findFirst(text, false, matchCase, wholeWord, false, down, line, index)) {
    kv::MessageBox(this, QStringLiteral("Finished searching the text"), kv::kMbOk | kv::kMbIconInformation);
    return false;
  }
  editor_->setFocus();
  // Keep the match in sight: the find window moves off it.
  if (findDialog_ && findDialog_->isVisible()) {
    int fromLine = 0;
    int fromIndex = 0;
    int toLine = 0;
    int toIndex = 0;
    editor_->getSelection(&fromLine, &fromIndex, &toLine, &toIndex);
    const long position = editor_->positionFromLineIndex(fromLine, fromIndex);
    const QPoint inEditor(
        static_cast<int>(editor_->SendScintilla(QsciScintillaBase::SCI_POINTXFROMPOSITION, 0, position)),
        static_cast<int>(editor_->SendScintilla(QsciScintillaBase::SCI_POINTYFROMPOSITION, 0, position)));
    // The editor gives the position relative to its viewport, while the window's frame is in
    // screen coordinates, so the two can be compared only after this mapping.
    const QPoint match = editor_->viewport()->mapToGlobal(inEditor);
    const QRect frame = findDialog_->frameGeometry();
    // The second point, 10 pixels down, catches a window that covers the body of the line but not
    // its upper edge.
    if (frame.contains(match) || frame.contains(match + QPoint(0, 10))) {
      const bool upperHalf = inEditor.y() < editor_->viewport()->height() / 2;
      const int lineHeight = static_cast<int>(editor_->SendScintilla(QsciScintillaBase::SCI_TEXTHEIGHT, fromLine));
      // A match in the upper half sends the window below it: at y 100 with a line height of 16 it
      // goes to 136. In the lower half it goes above: at y 600 a window 150 high moves to 430 and
      // ends 20 pixels over the match.
      const int top = upperHalf ? match.y() + lineHeight + 20 : match.y() - 20 - frame.height();
      findDialog_->move(frame.x(), top);
    }
  }
  return true;
}

void CScriptPage::OnFont() {
  bool ok = false;
  const QFont font = QFontDialog::getFont(&ok, editor_->font(), this);
  // Cancelling the font dialog changes neither the editor nor the stored font.
  if (!ok) return;
  editor_->setFont(font);
  // Stored at once, independent of how the page itself is closed, and shared by all script editors
  // that read it when they are set up.
  tesselui::SaveScriptEditorFont(font);
  ApplyColouring();
}

// The two pages differ only in template id and in the flag passed on: false here leaves the Save
// button always enabled and the function label as the form has it.
CRunScriptAlertDialog::CRunScriptAlertDialog(_data::BaseData* target, QWidget* parent)
    : CScriptPage(kTemplateId, false, target, parent) {}

// The true flag gives this page the "Function:" label and ties Save to unsaved edits.
CScriptProtoDialog::CScriptProtoDialog(_data::BaseData* target, QWidget* parent)
    : CScriptPage(kTemplateId, true, target, parent) {}
