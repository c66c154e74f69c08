/*
 * Describes the commands of the main window, the tray menu and the panes as constant tables, and
 * turns their rows into QActions. FindCommand leads from a command number to its row, folding
 * number ranges into one row and covering the check types, which have a table of their own. The
 * three Make functions choose text and key for the place an action appears in and end in
 * Configure, which ties the action to the caller's run function. The CMainFrame method pointers in
 * the rows are only stored here; calling them is left to whoever reads the table.
 */
#include "monitor/shell/command_table.h"

#include <QAction>
#include <QWidget>
#include <algorithm>

#include "monitor/shell/addin_checks.h"
#include "monitor/shell/corvane_doc.h"
#include "monitor/shell/group_view.h"
#include "monitor/shell/host_view.h"
#include "monitor/shell/main_frame.h"
#include "platform/ui/icons.h"

namespace monitor {

namespace {

using F = CMainFrame;

// Marks a row that has no shortcut in the main window or in a pane.
constexpr CommandKey kNoKey{};
constexpr CommandKey Std(QKeySequence::StandardKey key) { return StandardKey(key); }

// Row helpers: a command of the main window, one of a pane only, a separator.
constexpr Command Frame(int id, const char* menu, const char* text, bool (F::*enabled)(int) const, bool (F::*run)(int),
                        CommandKey key = kNoKey, const char* icon = nullptr, int toolBar = 0, unsigned flags = 0) {
  // The values are positional, in the order of Command's fields: id, menu, text, pane text, tray
  // text, key, pane key, icon, tool bar, picture, flags, enabled, run. A field added to Command in
  // the middle shifts them in each helper and in the rows written out in full.
  return {id, menu, text, nullptr, nullptr, key, kNoKey, icon, toolBar, 0, flags, enabled, run};
}
// Offered in the main menu, disabled until its window is built.
constexpr Command Later(int id, const char* menu, const char* text, CommandKey key = kNoKey, const char* icon = nullptr,
                        int toolBar = 0) {
  return {id, menu, text, nullptr, nullptr, key, kNoKey, icon, toolBar, 0, kCommandLater, nullptr, &F::RunNothing};
}
// The id 0 marks the row as no command; FindCommand refuses that number, so a separator is not
// returned by a lookup.
constexpr Command Separator(const char* menu) {
  return {0, menu, nullptr, nullptr, nullptr, kNoKey, kNoKey, nullptr, 0, 0, 0, nullptr, nullptr};
}
// The groups tree runs it; the checks list has the same number too.
constexpr Command Groups(int id, const char* menu, const char* text, const char* paneText, CommandKey paneKey,
                         const char* icon = nullptr, int toolBar = 0, unsigned flags = 0) {
  // The shortcut goes into the pane key and the main key stays empty. Delete, for one, is also a
  // key of the checks list, so a shortcut for the whole window would compete with it.
  return {id,
          menu,
          text,
          paneText,
          nullptr,
          kNoKey,
          paneKey,
          icon,
          toolBar,
          0,
          flags,
          &F::IsGroupsCommandEnabled,
          &F::RunGroupsCommand};
}
// The document runs it (the wizards); picture: its item on the outlook bar.
constexpr Command Document(int id, const char* text, int picture) {
  // These rows differ only in id, text and picture; the menu and both handlers are the same for
  // the whole set.
  return {id,
          "&Tools",
          text,
          nullptr,
          nullptr,
          kNoKey,
          kNoKey,
          nullptr,
          0,
          picture,
          0,
          &F::IsDocCommandEnabled,
          &F::RunDocCommand};
}
// A command of a pane's own popup, not offered by the main window.
constexpr Command Pane(int id, const char* text, CommandKey paneKey = kNoKey, unsigned flags = 0) {
  // The menu, the main text and both handlers are null, so the pane has to pass its own run
  // function when it makes the action.
  return {id, nullptr, nullptr, text, nullptr, kNoKey, paneKey, nullptr, 0, 0, flags, nullptr, nullptr};
}

// FindCommand scans from the top and returns the first match, so if two rows share a number only
// the upper one is found by it. The recent files and the add-in checks have one row each, entered
// under the first number of their range.
constexpr Command kCommands[] = {
    Frame(kCmdFileNew, "&File", "&New", nullptr, &F::RunFileNew, Std(QKeySequence::New), "document-new", 1),
    Frame(kCmdFileOpen, "&File", "&Open...", nullptr, &F::RunFileOpen, Std(QKeySequence::Open), "document-open", 2),
    Frame(kCmdOpenPassive, "&File", "Open in &passive mode...", nullptr, &F::RunFileOpen),
    Frame(kCmdFileSave, "&File", "&Save", &F::IsSaveEnabled, &F::RunFileSave, Std(QKeySequence::Save), "document-save",
          3),
    Frame(kCmdFileSaveAs, "&File", "Save &As...", nullptr, &F::RunFileSaveAs, Std(QKeySequence::SaveAs),
          "document-save-as"),
    Frame(kCmdMerge, "&File", "&Merge with another file...", nullptr, &F::RunMerge),
    Separator("&File"),
    Frame(kCmdExportXml, "&File/&Export", "To &XML...", nullptr, &F::RunExport),
    Frame(kCmdExportHtml, "&File/&Export", "To &HTML...", nullptr, &F::RunExport),
    Frame(kCmdExportWml, "&File/&Export", "To &WML...", nullptr, &F::RunExport),
    Frame(kCmdAutoExportSettings, "&File", "A&utomatic Export Settings...", nullptr, &F::RunAutoExportSettings),
    Frame(kCmdReport, "&File", "&Report...", nullptr, &F::RunReport),
    Separator("&File"),
    {kCmdRecentFileFirst, "&File", "Recent File", nullptr, nullptr, kNoKey, kNoKey, nullptr, 0, 0, kCommandRecentFiles,
     &F::IsRecentFileEnabled, &F::RunRecentFile},
    Separator("&File"),
    {kCmdAppExit, "&File", "E&xit", nullptr, "&Exit Corvane", Std(QKeySequence::Quit), kNoKey, "application-exit", 0, 0,
     kCommandTrayBreak, nullptr, &F::RunAppExit},

    Groups(kCmdNewGroup, "&Edit", "New &Group", nullptr, KeyCombination(Qt::Key_Insert), "folder-new", 21),
    Groups(kCmdNewFilter, "&Edit", "New F&ilter", "New F&ilter...", kNoKey),
    {kCmdAddHost, "&Edit", "&Add Host", nullptr, nullptr, kNoKey, kNoKey, "list-add", 22, 0, kCommandCheckTypes,
     nullptr, nullptr},
    Separator("&Edit"),
    Groups(kCmdCut, "&Edit", "Cu&t", nullptr, Std(QKeySequence::Cut), "edit-cut", 11),
    Groups(kCmdCopy, "&Edit", "&Copy", nullptr, Std(QKeySequence::Copy), "edit-copy", 12),
    Groups(kCmdPaste, "&Edit", "&Paste", nullptr, Std(QKeySequence::Paste), "edit-paste", 13),
    Groups(kCmdDelete, "&Edit", "&Delete", nullptr, Std(QKeySequence::Delete), "edit-delete"),
    Separator("&Edit"),
    Groups(kCmdStartGroup, "&Edit", "&Start Group", "&Start", kNoKey, "media-playback-start", 23),
    Groups(kCmdStopGroup, "&Edit", "St&op Group", "St&op", kNoKey, "media-playback-stop", 24),
    Groups(kCmdLocateGroup, "&Edit", "&Locate Group", "Locate Group", kNoKey),
    Separator("&Edit"),
    Frame(kCmdFind, "&Edit", "&Find check...", nullptr, &F::RunFind, Std(QKeySequence::Find), "edit-find", 25),
    Frame(kCmdEditComment, "&Edit", "File Co&mment...", nullptr, &F::RunEditComment),

    Frame(kCmdViewToolbar, "&View", "&Toolbar", nullptr, &F::RunViewToolbar, kNoKey, nullptr, 0, kCommandCheckable),
    Frame(kCmdViewStatusbar, "&View", "&Status Bar", nullptr, &F::RunViewStatusbar, kNoKey, nullptr, 0,
          kCommandCheckable),
    Frame(kCmdViewBar, "&View", "Corvane &Bar", nullptr, &F::RunViewBar, kNoKey, nullptr, 0, kCommandCheckable),
    Frame(kCmdViewGroups, "&View", "&Groups", nullptr, &F::RunViewPane, kNoKey, nullptr, 0, kCommandCheckable),
    Frame(kCmdViewInfo, "&View", "&Information", nullptr, &F::RunViewPane, kNoKey, nullptr, 0, kCommandCheckable),
    Separator("&View"),
    Frame(kCmdNextPane, "&View", "&Next Pane", nullptr, &F::RunNextPane, KeyCombination(Qt::Key_F6)),
    Frame(kCmdPrevPane, "&View", "&Previous Pane", nullptr, &F::RunNextPane,
          KeyCombination(int(Qt::SHIFT) | int(Qt::Key_F6))),
    Separator("&View"),
    Frame(kCmdLogger, "&View", "&Log to File", &F::IsLoggerCommandEnabled, &F::RunLogger, kNoKey, nullptr, 0,
          kCommandCheckable),
    Frame(kCmdHideWindow, "&View", "&Hide Window", nullptr, &F::RunHideWindow),

    Document(kCmdAddNewChecks, "Add New &Checks...", 329),
    Document(kCmdChangeProperties, "Change &Properties...", 342),
    Document(kCmdAddNewAlerts, "Add New &Alerts...", 343),
    Document(kCmdDeleteAlerts, "&Remove Alerts...", 344),
    Separator("&Tools"),
    Frame(kCmdAlertRepository, "&Tools", "Alert R&epository...", nullptr, &F::RunAlertRepository),
    Frame(kCmdAddinManager, "&Tools", "Add-&ins...", nullptr, &F::RunAddinManager),
    Frame(kCmdOptionsDistribution, "&Tools", "Options &Distribution...", nullptr, &F::RunOptionsDistribution),
    Frame(kCmdServiceOptions, "&Tools", "&Service's Options...", nullptr, &F::RunServiceOptions),
    {kCmdOptions, "&Tools", "&Options...", nullptr, "O&ptions...", Std(QKeySequence::Preferences), kNoKey,
     "preferences-system", 0, 0, 0, nullptr, &F::RunOptions},
    // The tray icon's default command, in its menu only.
    {kCmdShowHide, nullptr, nullptr, nullptr, "&Show/Hide", kNoKey, kNoKey, nullptr, 0, 0, kCommandTrayBreak, nullptr,
     &F::RunShowHide},

    Frame(kCmdHelpContents, "&Help", "&Contents", nullptr, &F::RunHelp, Std(QKeySequence::HelpContents),
          "help-contents"),
    Frame(kCmdHelpIndex, "&Help", "&Index", nullptr, &F::RunHelp),
    Frame(kCmdHelpSearch, "&Help", "&Search", nullptr, &F::RunHelp),
    Frame(kCmdTipOfTheDay, "&Help", "&Tip of the Day...", nullptr, &F::RunTipOfTheDay),
    Separator("&Help"),
    Frame(kCmdHomePage, "&Help", "Corvane on the &Web", nullptr, &F::RunWebPage),
    Frame(kCmdMoreChecks, "&Help", "&More Checks on the Web", nullptr, &F::RunWebPage),
    Frame(kCmdSendMail, "&Help", "Send &E-mail to Support...", &F::IsSendMailEnabled, &F::RunSendMail),
    Separator("&Help"),
    {kCmdAbout, "&Help", "&About Corvane...", nullptr, "&About...", kNoKey, kNoKey, "help-about", 0, 0, 0, nullptr,
     &F::RunAbout},

    // The add-in checks, one row for their range (their texts are their names).
    {kCmdAddinCheckFirst, nullptr, nullptr, nullptr, nullptr, kNoKey, kNoKey, nullptr, 0, 0, 0,
     &F::IsNewCheckCommandEnabled, &F::RunNewCheck},

    // The groups tree's own.
    Pane(kCmdFilterProperties, "Properties..."),

    // The checks list's own.
    Pane(kHostCmdDelete, "&Delete", Std(QKeySequence::Delete)),
    Pane(kHostCmdProperties, "P&roperties ..."),
    Pane(kHostCmdProperties2, "P&roperties ..."),
    Pane(kHostCmdStart, "&Start"),
    Pane(kHostCmdCheckNow, "Check Now"),
    Pane(kHostCmdStop, "St&op"),
    Pane(kHostCmdStop2, "St&op"),
    Pane(kHostCmdHold, "&Hold"),
    Pane(kHostCmdSelectAll, "Select &All", Std(QKeySequence::SelectAll)),
    Pane(kHostCmdLocateCheck, "&Locate Check"),
    Pane(kHostCmdColumnHost, "&Host", kNoKey, kCommandCheckable),
    Pane(kHostCmdColumnCheckType, "Check Type", kNoKey, kCommandCheckable),
    Pane(kHostCmdColumnStatus, "&Status", kNoKey, kCommandCheckable),
    Pane(kHostCmdColumnInterval, "&Interval", kNoKey, kCommandCheckable),
    Pane(kHostCmdColumnAlerts, "Alerts", kNoKey, kCommandCheckable),
    Pane(kHostCmdColumnDescription, "&Description", kNoKey, kCommandCheckable),
    Pane(kHostCmdColumnPath, "Item Path", kNoKey, kCommandCheckable),
    Pane(kHostCmdShowGrid, "Show grid lines", kNoKey, kCommandCheckable),
};

// A type added here is picked up by FindCheckType, IsNewCheckCommand and, through
// CheckTypeCommands, by FindCommand, with no row needed in kCommands.
constexpr CheckType kCheckTypes[] = {
    {kHostCmdNewPing, otPing, "Ping", "Ping...", 330, false},
    {kHostCmdNewPort, otPort, "Port", "Port...", 331, false},
    {kHostCmdNewFtp, otFtp, "FTP", "FTP Path ...", 332, false},
    {kHostCmdNewHttp, otHttp, "HTTP", "HTTP Link ...", 333, false},
    {kHostCmdNewDiskSpace, otDiskSpace, "Disk Space", "Check Disk Space ...", 334, false},
    {kHostCmdNewExternal, otExternal, "External Command", "External Command ...", 335, false},
    {kHostCmdNewDatabase, otDatabase, "Database", "Database...", 336, false},
    {kHostCmdNewScript, otScript, "Script", "Script...", 337, false},
    {kHostCmdNewProcess, otProcess, "Process", "Process...", 338, false},
    {kHostCmdNewEventLog, otEventLog, "Event Log", "Event Log...", 339, false},
    {kHostCmdNewNtService, otNtService, "Service", "NT Service...", 340, false},
};

// The rows the check types stand for in FindCommand (made once).
const std::vector<Command>& CheckTypeCommands() {
  // Filled on the first call and not changed afterwards, so the pointers FindCommand hands out
  // into this vector stay valid; adding rows later could move them.
  static const std::vector<Command> rows = [] {
    std::vector<Command> made;
    for (const CheckType& type : kCheckTypes) {
      // The type's name becomes the main text and the handlers are those of the add-in row, so
      // built-in and add-in checks start the same way. A type marked later carries the flag that
      // IsLaterCommand looks for.
      made.push_back({type.command, nullptr, type.name, type.paneText, nullptr, kNoKey, kNoKey, nullptr, 0,
                      type.picture, type.later ? unsigned(kCommandLater) : 0u, &F::IsNewCheckCommandEnabled,
                      &F::RunNewCheck});
    }
    return made;
  }();
  return rows;
}

// The last step of each Make function. run must hold a callable, since calling an empty
// std::function throws, and whatever it refers to must live as long as the action.
QAction* Configure(QAction* action, int id, const char* prefix, const QKeySequence& key, QWidget* list, bool pane,
                   std::function<void(int)> run) {
  action->setData(id);
  // The name is the prefix followed by the number: 7 gives command7, or trayCommand7 in the tray
  // menu, so the two actions of one command can be told apart by name.
  action->setObjectName(QStringLiteral("%1%2").arg(QLatin1String(prefix)).arg(id));
  // A pane action gets its key only when the pane's widget is given, because the shortcut context
  // set below needs a widget whose focus it can follow. Without a list the action still works from
  // a popup, just without a key.
  if (!key.isEmpty() && (!pane || list != nullptr)) {
    action->setShortcut(key);
    if (pane) {
      // Live only where the pane has the focus: the same keys mean the
      // other pane's command there.
      action->setShortcutContext(Qt::WidgetWithChildrenShortcut);
      // Adding the action to the widget is what makes the key work while no popup is open. The
      // widget does not take ownership; the action still belongs to its parent.
      list->addAction(action);
    }
  }
  // The action is also the context object, so the connection ends with it. The id is copied into
  // the lambda, which lets one run function serve many actions.
  QObject::connect(action, &QAction::triggered, action, [run = std::move(run), id] { run(id); });
  return action;
}

// Main window and pane actions share a prefix, so one command can have the same object name in
// both places; a search by name should start from the right parent.
const char* PrefixOf(CommandPlace place) { return place == CommandPlace::kTray ? "trayCommand" : "command"; }

}  // namespace

QKeySequence CommandKey::Sequence() const {
  // A standard key wins over a combination. Qt resolves it for the running platform and may find
  // no binding there; the sequence is then empty and Configure sets no shortcut.
  if (standard != QKeySequence::UnknownKey) return QKeySequence(standard);
  return combination != 0 ? QKeySequence(combination) : QKeySequence();
}

// Turns a menu text into a plain label: "&Open..." becomes "Open". A row without a main text, such
// as a pane's own, gives an empty string.
QString Command::PlainText() const {
  QString plain = QString::fromLatin1(text).remove(QLatin1Char('&'));
  while (plain.endsWith(QLatin1Char('.'))) plain.chop(1);
  // The dots are cut before this, so a space that stood in front of them is now at the end and
  // goes too.
  return plain.trimmed();
}

// Separators are included, with id 0, while the check types are not; those come from CheckTypes.
std::span<const Command> Commands() { return kCommands; }

const Command* FindCommand(int id) {
  if (id == 0) return nullptr;
  // A number inside a range is answered with the row of the range's first number. The row's id can
  // therefore differ from the id asked for, and a caller that needs to know which recent file or
  // add-in was meant must keep its own number.
  if (id >= kCmdAddinCheckFirst && id <= kCmdAddinCheckLast) id = kCmdAddinCheckFirst;
  if (id >= kCmdRecentFileFirst && id <= kCmdRecentFileLast) id = kCmdRecentFileFirst;
  for (const Command& command : kCommands) {
    if (command.id == id) return &command;
  }
  for (const Command& command : CheckTypeCommands()) {
    if (command.id == id) return &command;
  }
  return nullptr;
}

std::span<const CheckType> CheckTypes() { return kCheckTypes; }

// The result points into the constant table and stays valid for the whole run; an add-in check's
// number has no entry there and gives null.
const CheckType* FindCheckType(int command) {
  const auto found = std::find_if(std::begin(kCheckTypes), std::end(kCheckTypes),
                                  [command](const CheckType& type) { return type.command == command; });
  return found == std::end(kCheckTypes) ? nullptr : found;
}

// A number without a row counts as not later, the same answer as for a finished command.
bool IsLaterCommand(int command) {
  const Command* row = FindCommand(command);
  return row != nullptr && (row->flags & kCommandLater) != 0;
}

// Add-in checks are known only by their number range, so they are tested apart from the table.
bool IsNewCheckCommand(int command) {
  return FindCheckType(command) != nullptr || (command >= kCmdAddinCheckFirst && command <= kCmdAddinCheckLast);
}

QAction* MakeCommandAction(const Command& command, CommandPlace place, QObject* parent, std::function<void(int)> run,
                           QWidget* list) {
  QString text = command.Text();
  if (place == CommandPlace::kPane) text = command.PaneText();
  // A row without a tray text of its own keeps the main text in the tray menu.
  if (place == CommandPlace::kTray && command.trayText != nullptr) text = QString::fromLatin1(command.trayText);
  auto* action = new QAction(text, parent);
  if (command.icon != nullptr) action->setIcon(kv::ThemeIcon(command.icon));
  // This only lets the action carry a check mark. It starts unchecked, and the caller has to set
  // the mark to match what is shown.
  action->setCheckable((command.flags & kCommandCheckable) != 0);
  // Only the flag decides here; the row's enabled method is not asked, so the caller must bring
  // the action up to date itself.
  action->setEnabled((command.flags & kCommandLater) == 0);
  const bool pane = place == CommandPlace::kPane;
  // The pane key is used in a pane even when it is empty; the main key does not stand in for it.
  const CommandKey& key = pane ? command.paneKey : command.key;
  return Configure(action, command.id, PrefixOf(place), key.Sequence(), list, pane, std::move(run));
}

QAction* MakeCheckTypeAction(const CheckType& type, CommandPlace place, QObject* parent, std::function<void(int)> run) {
  const char* text = place == CommandPlace::kPane ? type.paneText : type.name;
  // No key is passed, so Configure skips its shortcut step and a pane needs no list here.
  return Configure(new QAction(QString::fromLatin1(text), parent), type.command, PrefixOf(place), {}, nullptr,
                   place == CommandPlace::kPane, std::move(run));
}

QAction* MakeAction(int id, const QString& text, QObject* parent, std::function<void(int)> run, const QKeySequence& key,
                    QWidget* list) {
  // For texts known only at run time. The list also decides the kind of action: with one, the key
  // works only while that widget or a child has the focus; with null, it works across the window.
  return Configure(new QAction(text, parent), id, "command", key, list, list != nullptr, std::move(run));
}

}  // namespace monitor
