/*
 * Asks the user for a target, writes an export or a report behind the wait window and hands the
 * resulting pages to the browser; it also starts the feedback mail and opens web and help pages.
 * Exports and reports share RunBehindWait, which turns an exception from the work into a message
 * box and a false result. Pages are opened through OpenUrl, with xdg-open as the second choice.
 * The target chooser, the HTML folder and the last report's choices live in function-local statics
 * without a lock, so they belong to the window's thread and the work lambdas stay away from them.
 * The mail helper is followed by an object that deletes itself when the helper ends.
 */
#include "monitor/shell/export_commands.h"

#include <QDesktopServices>
#include <QFileDialog>
#include <QFileInfo>
#include <QPointer>
#include <QSocketNotifier>
#include <QStandardPaths>
#include <QUrl>
#include <cerrno>
#include <cstdlib>
#include <exception>
#include <memory>
#include <optional>

#include "core/dialogs/wait_wnd/wait_wnd.h"
#include "core/model/global_manager.h"
#include "core/model/xml_saver.h"
#include "monitor/dialogs/about/about_dialog.h"
#include "monitor/dialogs/export/export_dialog.h"
#include "monitor/dialogs/report/generate_report_dialog.h"
#include "monitor/shell/main_frame.h"
#include "platform/ipc/runtime_folder.h"
#include "platform/ui/file_filter.h"
#include "platform/ui/message_box.h"
#include "system/atomic_file.h"
#include "system/error.h"
#include "system/file_system.h"
#include "system/info.h"
#include "system/process_launcher.h"
#include "system/system_error.h"
#include "system/text.h"
#include "system/version_resource.h"

namespace monitor {

namespace {

// Label and pattern alternate, each closed by a bar; QtFilterString converts this form for
// QFileDialog.
constexpr const char* kXmlFilter = "XML Documents (*.xml)|*.xml|All Files (*.*)|*.*|";
constexpr const char* kMailHelper = "xdg-email";

ExportTargetChooser& Chooser() {
  static ExportTargetChooser chooser;
  return chooser;
}

// A chooser that has been set answers for every command and no dialog appears. HTML and WML both
// start at ExportFolder, though only the HTML export stores its choice there. An empty result
// means cancelled.
QString AskTarget(QWidget* parent, int command) {
  if (Chooser()) return Chooser()(command);
  if (command == kCmdExportXml) {
    QFileDialog dialog(parent, QStringLiteral("Save As"), QString(), kv::QtFilterString(kXmlFilter));
    dialog.setAcceptMode(QFileDialog::AcceptSave);
    // A name typed without a suffix gets this one: "checks" is saved as "checks.xml".
    dialog.setDefaultSuffix(QStringLiteral("xml"));
    if (dialog.exec() != QDialog::Accepted || dialog.selectedFiles().isEmpty()) return {};
    return dialog.selectedFiles().first();
  }
  const QString title = command == kCmdExportHtml ? QStringLiteral("Select HTML save location")
                                                  : QStringLiteral("Select WML save location");
  return QFileDialog::getExistingDirectory(parent, title, QString::fromStdString(ExportFolder()));
}

// fromLocalFile keeps characters such as '#' or '?' in a folder name part of the path; parsed as a
// plain URL they would start a fragment or a query.
void OpenInBrowser(const std::string& file) { OpenUrl(QUrl::fromLocalFile(QString::fromStdString(file))); }

// Runs work behind the wait window; a failure is shown as lead (when given)
// over the error's own text, anything else as unknown.
bool RunBehindWait(QWidget* parent, const QString& lead, const QString& unknown, const std::function<void()>& work) {
  try {
    // Declared inside the try, so unwinding destroys the wait state before a handler shows its
    // message box.
    tesselui::CWaitState wait(QString::fromLatin1(kExportWaitText), {}, nullptr, parent);
    // The callers' lambdas capture locals by reference, so Run must not return before work has
    // ended. A failure is noticed only when it leaves Run as an exception.
    wait.Run(work);
    return true;
  } catch (const std_error::Error& error) {
    const QString text = QString::fromStdString(error.Message());
    kv::MessageBox(parent, lead.isEmpty() ? text : lead + '\n' + text, kv::kMbOk | kv::kMbIconStop);
  } catch (const std::exception& error) {
    kv::MessageBox(parent, QString::fromLocal8Bit(error.what()), kv::kMbOk | kv::kMbIconExclamation);
  } catch (...) {
    kv::MessageBox(parent, unknown, kv::kMbOk | kv::kMbIconStop);
  }
  return false;
}

// The period and group a report starts from: those chosen last since the
// program started.
struct LastReport {
  // False until a report dialog has been accepted; until then RunReport leaves the dialog's own
  // period alone and passes kNoGroup.
  bool chosen = false;
  int kind = kReportToday;
  bastrel::CTime start;
  bastrel::CTime end;
  std::uint32_t group = kv::kNoGroup;
  bool subgroups = true;
};

LastReport& Last() {
  static LastReport last;
  return last;
}

// A new folder under the user's runtime folder, which is checked to be ours
// alone and no link (and falls back as it does): in a shared temporary
// folder whose owner is somebody else, that user could put a link in the
// report's place between its making and its writing. mkdtemp makes it ours
// alone (0700) under a name of its own.
std::string MakeReportFolder() {
  const std::string reports = ipc::RuntimeFolder() + "/reports";
  // mkdtemp creates only the last part of the path, so the folder above must exist first.
  ipc::EnsurePrivateFolder(reports);
  std::string folder = reports + "/corvane-report-XXXXXX";
  // The six X are overwritten in place, which is why folder is a writable string and holds the
  // real name afterwards.
  if (mkdtemp(folder.data()) == nullptr) throw bastrel::SystemError::FromErrno(errno);
  return folder;
}

// Runs the mail helper and tells of a failure when it ends, without
// holding up the window.
class MailRun : public QObject {
 public:
  MailRun(QWidget* parent, std::shared_ptr<bastrel::ChildProcess> process)
      : QObject(parent), parent_(parent), process_(std::move(process)) {
    // Made without a parent on purpose of order: child objects are deleted in ~QObject, when
    // process_ has already been released.
    notifier_ = new QSocketNotifier(process_->EndDescriptor(), QSocketNotifier::Read);
    connect(notifier_, &QSocketNotifier::activated, this, &MailRun::Ended);
  }
  // The notifier goes before the descriptor it watches.
  ~MailRun() override { delete notifier_; }

 private:
  void Ended() {
    // Switched off first: if the message box runs the event loop while the descriptor is still
    // readable, Ended would be entered again.
    notifier_->setEnabled(false);
    process_->Wait(0);
    std::uint32_t code = 0;
    process_->GetExitCode(code);
    if (code != 0 && code != bastrel::STILL_ACTIVE) {
      kv::MessageBox(parent_, QStringLiteral("Can't send main\n") + MailHelperError(code), kv::kMbOk | kv::kMbIconStop);
    }
    // This runs inside the notifier's own signal and the destructor deletes the notifier, so the
    // deletion has to wait for the event loop.
    deleteLater();
  }

  // Ended filters out 0 and STILL_ACTIVE beforehand. A code without its own sentence is shown as a
  // number: 2 gives "The mail helper ended with code 2."
  static QString MailHelperError(std::uint32_t code) {
    switch (code) {
      case 1:
        return QStringLiteral("The mail helper did not understand its arguments.");
      case 3:
        return QStringLiteral("No mail program is set up on this desktop.");
      case 4:
        return QStringLiteral("The mail program could not be started.");
      case 5:
        return QStringLiteral("The mail program may not be started.");
      default:
        return QStringLiteral("The mail helper ended with code %1.").arg(code);
    }
  }

  QPointer<QWidget> parent_;
  // Keeps the process object, and with it the watched descriptor, alive after SendFeedbackMail has
  // returned.
  std::shared_ptr<bastrel::ChildProcess> process_;
  QSocketNotifier* notifier_ = nullptr;
};

}  // namespace

// True means that an opener was started, not that the page was shown: the exit code of xdg-open is
// not looked at.
bool OpenUrl(const QUrl& url) {
  if (QDesktopServices::openUrl(url)) return true;
  // A platform without the desktop's services (a bare X server, offscreen):
  // the desktop's own opener.
  try {
    bastrel::ProcessInformation started;
    bastrel::CreateProcess({"xdg-open", url.toString(QUrl::FullyEncoded).toStdString()}, bastrel::NORMAL_PRIORITY_CLASS,
                           nullptr, nullptr, {}, started);
    return true;
  } catch (const std_error::Error&) {
    return false;
  }
}

std::string& ExportFolder() {
  static std::string folder;
  return folder;
}

// Setting an empty function brings the file dialogs back.
void SetExportTargetChooser(ExportTargetChooser chooser) { Chooser() = std::move(chooser); }

// XML and HTML are recognised by their commands; any other command ends in the WML export, which
// opens no browser.
void RunExport(QWidget* parent, GlobalManager& manager, int command) {
  const QString target = AskTarget(parent, command);
  if (target.isEmpty()) return;
  const std::string path = target.toStdString();
  _data::XmlSaverData options;
  if (command == kCmdExportXml) {
    // The dialog gets the same options object that AsXML receives below. Cancelling here returns
    // before the target file is touched.
    if (CExportDialog(options, parent).exec() != QDialog::Accepted) return;
    // The file is replaced whole: a failed export leaves the old one.
    RunBehindWait(parent, {}, QStringLiteral("Unknown exception while generate XML export."),
                  [&] { bastrel::AtomicFile::Replace(path, manager.AsXML(options)); });
    return;
  }
  if (command == kCmdExportHtml) {
    // Stored before the export runs, so the folder is remembered even when the export fails.
    ExportFolder() = path;
    options.put_SaveGroupPropsPROP_XML_SAVE_GROUP_PROPS(false);
    RunBehindWait(parent, QStringLiteral("Failed to export as HTML."),
                  QStringLiteral("Unknown exception while generate HTML export."),
                  [&] { manager.AsHTML(path, 0, options); });
    // Pages of an earlier export may be there even when this one failed.
    OpenInBrowser(path + "/index.htm");
    return;
  }
  options.put_SaveGroupPropsPROP_XML_SAVE_GROUP_PROPS(false);
  RunBehindWait(parent, QStringLiteral("Failed to export as WML."),
                QStringLiteral("Unknown exception while generate WML export."), [&] { manager.AsWML(path, options); });
}

std::string RunReport(QWidget* parent, GlobalManager& manager) {
  // A reference, so the assignment after the dialog is what the next call starts from.
  LastReport& last = Last();
  CGenerateReportDialog dialog(manager, parent, last.chosen ? last.group : kv::kNoGroup);
  if (last.chosen) dialog.SetPeriod(last.kind, last.start, last.end, last.subgroups);
  if (dialog.exec() != QDialog::Accepted) return {};
  // The values follow the field order of LastReport; reordering its fields means reordering these.
  // They are kept before the report is made, so a failed report does not lose them.
  last = {true, dialog.PeriodKind(), dialog.Start(), dialog.End(), dialog.GroupId(), dialog.IncludeSubgroups()};

  const bool all = dialog.PeriodKind() == kReportAll;
  const bastrel::CTime from = dialog.Start();
  const bastrel::CTime to = dialog.End();
  const std::uint32_t group = dialog.GroupId();
  const bool subgroups = dialog.IncludeSubgroups();
  std::string folder;
  const bool ok = RunBehindWait(parent, QStringLiteral("Failed to export as HTML."),
                                QStringLiteral("Unknown exception while generate HTML export."), [&] {
                                  folder = MakeReportFolder();
                                  // For kReportAll both bounds are null and the dialog's dates are
                                  // not passed; any other kind passes the addresses of both local
                                  // copies.
                                  manager.ReportHTML(all ? nullptr : &from, all ? nullptr : &to, folder, 0,
                                                     _data::XmlSaverData(), group, subgroups);
                                });
  // The folder is made inside the work so that its failure is shown in the same message box; it is
  // then still empty here and there is nothing to open.
  if (folder.empty()) return {};
  OpenInBrowser(folder + "/report.htm");
  // Nothing here removes the folder, since the browser reads it after this function has returned.
  return ok ? folder : std::string();
}

std::string FeedbackBody() {
  const bastrel::Info info;
  std::string body = "\n\n\nPlease, don't remove following lines, without case of need.\n\n";
  body += "SYSTEM INFO\n-----------\n";
  body += "Computer: " + info.GetProcessorDescription() + "\n";
  body += "System: " + info.GetSystemDescription() + "\n";
  // The cast makes the argument match %llu whatever integer type the getter returns.
  body += bastrel::Format("Physical memory: %llu KB RAM\n",
                          static_cast<unsigned long long>(info.GetPhysicalMemoryAvailable()));
  body += "\nTHE PRODUCT INFO\n----------------\n";
  try {
    const bastrel::VersionResource record(nullptr);
    if (const char* legal = record.GetLegalCopyright(0)) body += std::string(legal) + "\n";
    if (const char* product = record.GetProductName(0)) body += std::string(product) + "\n";
    // Zero-filled, so a build text that is not filled in reads as empty and its line is left out.
    char version[51] = {};
    char build[51] = {};
    if (record.GetProductVersion(0, version, sizeof version, build, sizeof build)) {
      body += std::string("Product version: ") + version + "\n";
      if (build[0] != '\0') body += std::string("Build: ") + build + "\n";
    }
  } catch (const bastrel::SystemError&) {
    // A program without a version record tells of the machine only.
  }
  return body;
}

bool CanSendMail() { return !QStandardPaths::findExecutable(QString::fromLatin1(kMailHelper)).isEmpty(); }

// Returns silently without the helper; a caller that wants to tell the user must ask CanSendMail
// itself.
void SendFeedbackMail(QWidget* parent) {
  if (!CanSendMail()) return;
  try {
    bastrel::ProcessInformation started;
    // Each argument is its own list element, so the body stays one argument despite its spaces and
    // line breaks.
    bastrel::CreateProcess(
        {kMailHelper, "--utf8", "--subject", kFeedbackSubject, "--body", FeedbackBody(), kSupportMail},
        bastrel::NORMAL_PRIORITY_CLASS, nullptr, nullptr, {}, started);
    // Not leaked: it deletes itself once the helper ends, or goes earlier with parent.
    new MailRun(parent, started.process);
  } catch (const std_error::Error& error) {
    kv::MessageBox(parent, QStringLiteral("Can't send main\n") + QString::fromStdString(error.Message()),
                   kv::kMbOk | kv::kMbIconStop);
  }
}

bool OpenWebPage(QWidget* parent, const QString& url) {
  if (OpenUrl(QUrl(url))) return true;
  kv::MessageBox(parent, QStringLiteral("No web browser could be started for %1.").arg(url),
                 kv::kMbOk | kv::kMbIconExclamation);
  return false;
}

// Any command other than index and search opens the contents page.
bool OpenHelpPage(QWidget* parent, int command) {
  const char* page = command == kCmdHelpIndex    ? "index.html"
                     : command == kCmdHelpSearch ? "search.html"
                                                 : "contents.html";
  const QString file = QString::fromStdString(_data::ProgramDataFolder()) + QStringLiteral("/help/") + page;
  // The file is checked first because OpenUrl may report success as soon as an opener starts, even
  // for a page that does not exist.
  if (QFileInfo::exists(file) && OpenUrl(QUrl::fromLocalFile(file))) return true;
  kv::MessageBox(parent, QStringLiteral("Failed to launch help."), kv::kMbOk | kv::kMbIconExclamation);
  return false;
}

}  // namespace monitor
