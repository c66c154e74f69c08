// The commands of the main window that take the state of the checks out of
// the monitor or lead out of it: the XML, HTML and WML exports, the period
// report, the mail to support, the maker's web pages and the help pages.
// Exports and reports run on a worker behind the wait window, so the
// windows keep painting however many checks there are; a report goes to a
// private temporary folder of its own and opens in the browser.
#pragma once

#include <QString>
#include <QUrl>
#include <cstdint>
#include <functional>
#include <string>

class GlobalManager;
class QWidget;

namespace monitor {

// Where the two web commands lead.
inline constexpr const char* kHomePageUrl = "https://www.halvex.example/";
inline constexpr const char* kMoreChecksUrl = "https://www.halvex.example/downloads/";
inline constexpr const char* kFeedbackSubject = "Corvane Monitor Feedback";
// The wait window's text while an export or a report is written.
inline constexpr const char* kExportWaitText = "exporting, please wait ...";

// The folder the HTML export starts at and keeps ("Program"/"Export To HTML
// Folder", read at start and written at exit by the application).
std::string& ExportFolder();

// What an export asks the user for: the file (XML) or the folder (HTML,
// WML); empty when cancelled. Tests set it; the default asks with the file
// dialogs.
using ExportTargetChooser = std::function<QString(int command)>;
void SetExportTargetChooser(ExportTargetChooser chooser);

// The exports (commands 247, 249, 251): the target, then (XML) the export
// settings dialog, then the export behind the wait window; failures are
// shown. The HTML export then opens index.htm in the browser.
void RunExport(QWidget* parent, GlobalManager& manager, int command);

// The period report (command 143): the report dialog (starting with the
// period and group chosen last since the start, else the top group), the
// report into
// a new private folder, then report.htm in the browser. The folder is
// returned (empty when cancelled or failed).
std::string RunReport(QWidget* parent, GlobalManager& manager);

// The text of the mail to support: the machine and the program.
std::string FeedbackBody();
// Whether the desktop's mail helper (xdg-email) is on the search path.
bool CanSendMail();
// Opens the user's mail program on a new mail to support. A helper that
// cannot start or reports a failure is told of over parent.
void SendFeedbackMail(QWidget* parent);

// Opens url with the desktop's services, else with xdg-open; false when
// neither starts.
bool OpenUrl(const QUrl& url);

// Opens url in the browser; false, after saying so, when none opened.
bool OpenWebPage(QWidget* parent, const QString& url);

// Help > Contents (57667), Index (57666) and Search (57668): the help
// pages' contents, index and search pages in the browser.
bool OpenHelpPage(QWidget* parent, int command);

}  // namespace monitor
