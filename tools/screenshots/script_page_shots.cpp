// The script pages: the Run Script alert's page with a syntax error told and
// marked, the script check's page with a Lua script, and the script file
// dialog with its preview.
#include <QDir>
#include <QFile>
#include <QHeaderView>
#include <QStandardPaths>
#include <QTreeView>

#include "core/dialogs/alert_pages/alert_pages.h"
#include "core/dialogs/check_options/settings_pages.h"
#include "core/dialogs/script_page/script_file_dialog.h"
#include "core/dialogs/script_page/script_page.h"
#include "core/model/alert_types.h"
#include "core/model/check_data.h"
#include "platform/ui/message_box.h"
#include "tools/screenshots/shots.h"

namespace {

// Draws the two script pages and the script file dialog around sample sources. For both pages one
// helper writes language, source and main function into the data object before the page is built
// over it, and the page window then keeps that object alive. The file dialog instead works on real
// files, written to the temporary folder first.
void Script(_data::BaseData& b, const char* language, const char* source, const char* function) {
  b.SetString(_data::IDP_SCRIPT_LANGUAGE, language);
  b.SetString(_data::IDP_SCRIPT_SOURCE_CODE, source);
  b.SetString(_data::IDP_SCRIPT_MAIN_FUNCTION, function);
}

}  // namespace

CORVANE_SHOT(script_page_alert) {
  std::shared_ptr<IAlertItem> alert(AlertClassOf(atRunScript)(nullptr));
  // The line that sets text ends in "+ ;" with an operand left out: this is the syntax error the
  // picture shows, and mending it would take the mark away.
  Script(*alert, "JScript",
         "// Tells the ticket system about the failure.\r\n"
         "function Notify()\r\n"
         "{\r\n"
         "  var host = \"%Address%\";\r\n"
         "  var text = \"Check of \" + host + \" failed: \" + ;\r\n"
         "  return true;\r\n"
         "}\r\n",
         "Notify");
  std::unique_ptr<ExDialog> made = tesselui::MakeAlertPage(atRunScript, {alert.get()});
  // Taken before made is moved away: the page object itself stays where it is, so the pointer is
  // still good once the window owns it. It is null for a page of another type, and the syntax
  // check is then skipped.
  auto* page = dynamic_cast<CScriptPage*>(made.get());
  std::unique_ptr<QWidget> window = shots::PageWindow(std::move(made), alert);
  // The error's box is answered at once; its mark stays in the editor.
  kv::MessageBoxScript boxes;
  // Queued before CheckSyntax, or the box would wait for a user.
  boxes.Answer(kv::kIdOk);
  if (page != nullptr) page->CheckSyntax(true);
  return window;
}

CORVANE_SHOT(script_page_check) {
  auto check = std::make_shared<_data::ScriptData>();
  Script(*check, "Lua",
         "-- Passes while the queue is short.\n"
         "local limit = 100\n"
         "\n"
         "function Run()\n"
         "  local f = io.popen(\"mailq | tail -n 1\")\n"
         "  local last = f:read(\"*l\") or \"\"\n"
         "  f:close()\n"
         "  local count = tonumber(last:match(\"(%d+) Request\")) or 0\n"
         "  return count < limit\n"
         "end\n",
         "Run");
  // The page is made from a bare pointer, so check is also passed as owned: PageHolder drops the
  // page first, then the data.
  return shots::PageWindow(tesselui::MakeSettingsPage(otScript, {check.get(), nullptr}), check);
}

CORVANE_SHOT(script_file_dialog) {
  // A fixed folder, left behind after the run; the next run truncates and rewrites the same files.
  const QString folder = QDir(QStandardPaths::writableLocation(QStandardPaths::TempLocation))
                             .filePath(QStringLiteral("corvane-script-shot"));
  QDir().mkpath(folder);
  QFile sample(QDir(folder).filePath(QStringLiteral("disk_report.js")));
  if (sample.open(QIODevice::WriteOnly | QIODevice::Truncate)) {
    sample.write(
        "// Reports the free space of the data disk.\n"
        "function Run()\n"
        "{\n"
        "  var free = 42;\n"
        "  return free > 10;\n"
        "}\n");
    // Closed here because sample stays in scope to the end, and text still in its buffer could be
    // missing when the preview reads the file by name.
    sample.close();
  }
  QFile other(QDir(folder).filePath(QStringLiteral("queue.lua")));
  if (other.open(QIODevice::WriteOnly | QIODevice::Truncate)) other.write("function Run() return true end\n");
  auto dialog =
      std::make_unique<CScriptFileDialog>(true, QStringLiteral("js"), QString(),
                                          QStringLiteral("JScript Script File (*.js)|*.js|"
                                                         "Lua Script File (*.lua)|*.lua|All Files (*.*)|*.*||"));
  dialog->setDirectory(folder);
  dialog->selectNameFilter(dialog->nameFilters().value(0));
  dialog->selectFile(sample.fileName());
  dialog->ShowPreview(sample.fileName());
  dialog->resize(1040, 440);
  // Column widths as a fresh dialog has them, not as a last run left them.
  if (auto* files = dialog->findChild<QTreeView*>(QStringLiteral("treeView"))) {
    // treeView is the name Qt gives the detail list inside its own file dialog; without such a
    // child the widths are left alone.
    files->header()->resizeSections(QHeaderView::ResizeToContents);
  }
  return dialog;
}
