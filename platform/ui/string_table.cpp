/*
 * Looks up the program's fixed texts by number in a constant table and cuts the property texts
 * into their two halves. LoadString does the search and returns the whole text; TooltipText and
 * PropertyName both call it and then split at the bar, so an unknown number reaches them as an
 * empty string and leaves them as one. The table is fixed at compile time and nothing here changes
 * at run time, so the functions need no set-up, lock or order of calls. The search relies on the
 * table's order, which the build checks.
 */
#include "platform/ui/string_table.h"

#include <algorithm>
#include <iterator>

namespace kv {

namespace {

// One row of the table. Rows are found by number alone; the names inside the texts are not unique,
// as "Fail Condition" stands under both 4160 and 4167, so a name cannot stand in for the number.
struct Entry {
  int id;
  // UTF-8, as LoadString decodes it that way. In a property's text the first bar ends the
  // description, so a description cannot hold a bar itself: whatever followed it would be taken
  // for the name. Placeholders such as the %s of entry 1 are returned unfilled, for the caller to
  // replace.
  const char* text;
};

// Sorted by number.
constexpr Entry kStrings[] = {
    {1, "Check options - [%s] \"%s\""},
    {5, "TCP port number is invalid"},
    {21, "Selected dependencies"},
    {22, "Add new dependency"},
    {23, "Delete selected dependency"},
    {128, "Corvane"},
    {131, "Trouble reading the tips file"},
    {151, "Did you know..."},
    // The properties: description|name.
    {4100, "Priority of the check's worker thread|Thread Priority"},
    {4101, "Write this item's events to the log|Log Enabled"},
    {4120, "Host name or address of the machine to check|Address"},
    {4121, "Free text that describes the check|Description"},
    {4122, "Seconds between two checks|Interval"},
    {4123, "Seconds to wait for an answer before the check fails|Timeout"},
    {4124, "Attempts made before the check reports an error|Retry Count"},
    {4125, "Text of the last error the check met|Last Error"},
    {4126, "Run the alert when the check fails|ActivateOnFail"},
    {4127, "Run the alert on every failure, not only the first|ActivateOnEveryFail"},
    {4128, "Run the alert when the check is back to OK|ActivateOnBackup"},
    {4129, "Text of the message to send|Message"},
    {4130, "File to play or to write to|Filename"},
    {4131, "Kind of ping to send|Ping Type"},
    {4132, "Run the check under another user account|Thread Secured"},
    {4133, "Domain of the account the check runs under|Thread User Domain"},
    {4134, "User name of the account the check runs under|Thread User Name"},
    {4135, "Password of the account the check runs under|Thread User Password"},
    {4136, "Program to run|Command"},
    {4137, "Folder the program starts in|Directory"},
    {4138, "Wait until the program ends|Blocked"},
    {4139, "Priority the program runs at|Priority"},
    {4140, "Start the program in the given folder|UseStartupDir"},
    {4141, "TCP port to connect to|Port"},
    {4142, "Arguments passed to the program|Arguments"},
    {4143, "Log in with a user name and password|FTP Secured"},
    {4144, "User name for the FTP login|FTP User Name"},
    {4145, "Password for the FTP login|FTP Password"},
    {4146, "Path of the file or folder to look for on the server|FTP File Path"},
    {4147, "TCP port of the FTP server|FTP Port"},
    {4148, "Log in with a user name and password|Secured"},
    {4149, "User name for the web server|HTTP User Name"},
    {4150, "Password for the web server|HTTP Password"},
    {4151, "Address of the page to request|URL"},
    {4152, "TCP port of the web server|HTTP Port"},
    {4153, "Connect through a proxy server|Use Proxy"},
    {4154, "User name for the proxy server|Proxy User"},
    {4155, "Password for the proxy server|Proxy Pass"},
    {4156, "Address of the proxy server|Proxy Address"},
    {4157, "TCP port of the proxy server|Proxy Port"},
    {4158, "Count a redirection (code 302) as success|Accept Code 302"},
    {4159, "Name of the service to check|Service Name"},
    {4160, "State of the service that counts as a failure|Fail Condition"},
    {4161, "Name of the process to look for|Process Name"},
    {4162, "Identifier of the process to look for|Process ID"},
    {4163, "Look for the process by identifier, name or both|Check Using"},
    {4164, "Drive, folder or share whose free space is checked|Resource Name"},
    {4165, "Free-space threshold, in the chosen unit|Size Low"},
    {4167, "Whether less or more free space than the threshold is a failure|Fail Condition"},
    {4168, "Name of the service to restart|ServiceName"},
    {4169, "Machine the service runs on|ComputerName"},
    {4170, "Stop the service before starting it|StopFirst"},
    {4171, "Machine to restart|ComputerName"},
    {4172, "Seconds to wait before the restart|Timeout"},
    {4173, "Message shown before the restart|Message"},
    {4174, "Machine to send the message to|ComputerName"},
    {4175, "Address of the mail (SMTP) server|SmtpServer"},
    {4176, "TCP port of the mail server|SmtpPort"},
    {4177, "Addresses the mail is sent to|MailTo"},
    {4178, "Addresses that receive a copy|MailCc"},
    {4179, "Addresses that receive a hidden copy|MailBcc"},
    {4180, "Sender's address|MailFrom"},
    {4181, "Subject of the mail|MailSubject"},
    {4182, "Text of the mail|MailBody"},
    {4183, "Seconds to wait for the mail server|SmtpTimeout"},
    {4184, "Address of the syslog server|SLServer"},
    {4185, "UDP port of the syslog server|SLPort"},
    {4186, "Syslog facility of a failure message|DownFacility"},
    {4187, "Syslog level of a failure message|DownLevel"},
    {4188, "Syslog facility of a recovery message|UpFacility"},
    {4189, "Syslog level of a recovery message|UpLevel"},
    {4190, "Start the checks of the subgroups too|RecursiveStart"},
    {4191, "Stop the checks of the subgroups too|RecursiveStop"},
    {4192, "User name for the mail server|SmtpUser"},
    {4193, "Password for the mail server|SmtpPass"},
    {4194, "Show the group opened in the tree|Expanded"},
    {4204, "Priority the program runs at|Priority"},
    {4205, "Start the program in the given folder|Use Startup Dir"},
    {4206, "Program to run|Command"},
    {4207, "Folder the program starts in|Directory"},
    {4208, "End the program when the check stops|Terminate On Stoppage"},
    {4209, "Exit code compared with the program's result|Error Level"},
    {4210, "How the exit code is compared with the error level|Check Type"},
    {4211, "Run the program without a console window|Hide Console"},
    {4212, "How the program's window is shown|Window show state"},
    {4290, "Seconds between checks while the check fails|Interval On Error"},
    {4291, "Use the normal interval once the check is OK again|Interval On Error As Ok"},
    {4292, "Seconds between two attempts of one check|Interval Between Attempts"},
    {4300, "Kind of database server|Engine"},
    {4301, "Name of the database or data source|Database Name"},
    {4302, "User name for the database|DB Login Name"},
    {4303, "Password for the database|DB Password"},
    {4304, "Log in with the account the check runs under|Use Windows Security"},
    {4305, "Run the SQL script and compare its result|Run SQL Script"},
    {4306, "SQL statements to run|SQL Script"},
    {4307, "How the result is compared with the expected value|Check Type"},
    {4308, "Expected result of the script|DB Result"},
    {4309, "Fail when the script returns no rows|Fail If No Records In Result"},
    {4313, "Language the script is written in|ScriptLanguage"},
    {4314, "Text of the script|SourceCode"},
    {4315, "Function of the script to call|MainFunction"},
    {4316, "Unit of the free-space threshold|Size Type"},
    {4317, "Name of the check's type|Type Name"},
    {4318, "Number of the check's type|Type ID"},
    {4319, "Free text that describes the item|Description"},
    {4320, "When the statistics were started|StatStartTime"},
    {4321, "When the check last failed|LastFailTime"},
    {4322, "When the check last came back to OK|LastBackupTime"},
    {4323, "Longest time the check stayed failed|MaxFailTime"},
    {4324, "Shortest time the check stayed failed|MinFailTime"},
    {4325, "Total time the check was failed|CommonFailTime"},
    {4326, "Total time the check was OK|CommonBackupTime"},
    {4327, "Number of failures|FailCount"},
    {4328, "Number of recoveries|BackupCount"},
    {4329, "Status the alert reports|Status"},
    {4330, "Force the restart even if programs refuse to close|Forcible"},
    {4331, "Source name of the written event|EventSource"},
    {4332, "Type of the written event|EventType"},
    {4333, "Text of the written event|Message"},
    {4334, "Identifier of the written event|EventID"},
    {4335, "Event log to read|File Name"},
    {4336, "Match events by identifier|Use Event ID"},
    {4337, "Identifier of the events to match|Event ID"},
    {4338, "Match events by source|Use Event Source"},
    {4339, "Source of the events to match|Event Src"},
    {4340, "Match events by category|Use Event Category"},
    {4341, "Category of the events to match|Event Category"},
    {4342, "Match events by the words of their text|Use Event Description"},
    {4343, "Words or pattern the event text must hold|Event Description"},
    {4344, "How the words are matched against the event text|Description Search Type"},
    {4345, "Match error events|Type Error"},
    {4346, "Match information events|Type Info"},
    {4347, "Match warning events|Type Warning"},
    {4348, "Match failed audit events|Type Audit Fail"},
    {4349, "Match successful audit events|Type Audit Success"},
    {4350, "Time of the last event already examined|_LastCheckTime"},
    {4351, "Match success events|Type Sucess"},
    {61446, "Corvane Data Files (*.kvd)|*.kvd||"},
};
// A row put in the wrong place stops the build here instead of making lookups miss at run time.
// The comparison is strict, so two neighbouring rows with the same number still pass; LoadString
// would then return the first of them and the second would never be reached. A new row therefore
// needs a number of its own as well as its right place.
static_assert(std::is_sorted(std::begin(kStrings), std::end(kStrings),
                             [](const Entry& a, const Entry& b) { return a.id < b.id; }),
              "the lookup halves the table: keep it sorted by number");

}  // namespace

// Returns the whole text, bar and name included, so a property's text needs TooltipText or
// PropertyName before it is shown. No row holds an empty text, so an empty result means that the
// number is not in the table. The result is a new QString with its own decoded characters, which
// the caller may keep or change freely.
QString LoadString(int id) {
  const auto* end = std::end(kStrings);
  // Finds the first row whose number is not below id, halving the range at each step. lower_bound
  // hands its comparison the row first and the wanted value second, which is why the lambda takes
  // an Entry and an int in that order.
  const auto* found = std::lower_bound(std::begin(kStrings), end, id, [](const Entry& e, int v) { return e.id < v; });
  // The search gives the place where id would stand, not proof that it is there. For 4166 it stops
  // at the row of 4167, and the second test turns that away; for a number above 61446 it gives
  // end, which must be tested first because it cannot be read.
  if (found == end || found->id != id) return {};
  return QString::fromUtf8(found->text);
}

// The part before the first bar: 4122 gives "Seconds between two checks". A text without a bar
// comes back whole, so 5 gives "TCP port number is invalid"; this differs from PropertyName, which
// gives nothing for such a text.
QString TooltipText(int id) { return LoadString(id).section('|', 0, 0); }

// The part between the first bar and the next one, or the end of the text: 4122 gives "Interval".
// An empty result has two causes that the caller cannot tell apart here: the number is unknown, or
// its text has no bar, as with 128.
QString PropertyName(int id) {
  const QString text = LoadString(id);
  const qsizetype bar = text.indexOf('|');
  // For 4122 the bar is at index 26, so the name starts at 27. The final section call matters only
  // where a second bar follows: the file filter 61446 leaves "*.kvd||" after its first bar, and
  // the cut reduces that to "*.kvd". Without the test for a negative index, mid would start at 0
  // and return a text without a bar as if it were a name.
  return bar < 0 ? QString() : text.mid(bar + 1).section('|', 0, 0);
}

}  // namespace kv
