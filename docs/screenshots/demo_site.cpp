// Writes the status site and a report of a small sample network into the
// folders given, for the screenshots beside this file (see README.md).
//
//   demo_site <site folder> <report folder>
//
// The checks do not run: their statuses, histories and log lines are made up
// here, with a clock that runs over the last two days.
#include <cstdio>
#include <ctime>
#include <string>

#include "core/model/alert_manager.h"
#include "core/model/global_manager.h"
#include "core/model/proto_item.h"
#include "core/model/xml_saver.h"
#include "platform/logger/logger.h"
#include "system/date_time_utils.h"

namespace {

// Set by main before the helpers run; it points to main's local manager.
GlobalManager* g_demo = nullptr;
// Read once, so the ages of all outages and checks count from the same moment.
time_t g_now = 0;

// Returns the id so that it can serve as the parent of checks or of a further group.
uint32_t Group(uint32_t parent, const char* name) {
  const uint32_t id = g_demo->NewItem(parent, otGroup);
  g_demo->GetGroup(id)->put_name(name);
  return id;
}

// A name that the check type does not have is ignored without a message, so a misspelt one simply
// leaves the property as it was.
void Set(IProtoItem* check, const char* name, const std::string& value) {
  uint32_t id = 0;
  if (check->FindPropertyID(name, id)) check->SetString(id, value);
}

void SetNumber(IProtoItem* check, const char* name, int32_t value) {
  uint32_t id = 0;
  if (check->FindPropertyID(name, id)) check->SetLong(id, value);
}

// A check with a history: fails (seconds ago, for how long) pairs.
IProtoItem* Check(uint32_t parent, ObjectType type, const char* address, const char* description, ObjectStatus status,
                  std::initializer_list<std::pair<int, int>> outages = {}) {
  const uint32_t id = g_demo->NewItem(parent, type);
  IProtoItem* check = g_demo->GetProto(id);
  check->put_Address4120(address);
  check->put_Description4121(description);
  // The history is played on statistics of its own, whose clock starts two
  // days ago, and then handed to the check.
  time_t clock = g_now - 2 * 86400;
  // The lambda holds clock by reference, so each assignment to clock below moves the time at which
  // the next event is recorded.
  IStatistics history([&clock] { return clock; });
  if (status != osNotChecked) {
    history.statStart();
    clock += 60;
    // The first good result comes 60 seconds after the start, so an outage must lie less than
    // 172740 seconds back or the clock would run backwards.
    history.statOnRestore();
    // Pairs must come oldest first. For {90000, 1800}, {5400, 0} the check fails 25 hours ago,
    // recovers half an hour later, and fails again 90 minutes ago.
    for (const auto& [ago, length] : outages) {
      clock = g_now - ago;
      history.statOnFailure();
      // A length of 0 leaves the outage open up to now, so it belongs in the last pair of a check
      // whose status is a failure.
      if (length > 0) {
        clock += length;
        history.statOnRestore();
      }
    }
  }
  check->CopyEvents(&history);
  if (status != osNotChecked) {
    check->SetState(stStarted);
    // Spreads the last checks over 0 to 49 seconds ago by id: id 9 gives 63 % 50, so 13 seconds.
    check->SetLastCheckTime(g_now - (id * 7) % 50);
  }
  // The status is not derived from the history; the caller has to pass a pair that agrees.
  check->SetStatus(status);
  return check;
}

void Log(IProtoItem* check, std_error::ERRORSEVERITY severity, const char* message) {
  // The check's own type and id go into the entry, which ties the line to that check.
  Logger::LogEvent('C', check->GetCheckTypeString(), severity, 0, message, 0, check->id());
}

}  // namespace

int main(int argc, char** argv) {
  if (argc != 3) {
    fprintf(stderr, "usage: %s <site folder> <report folder>\n", argv[0]);
    return 2;
  }
  GlobalManager manager;
  g_demo = &manager;
  g_now = time(nullptr);
  manager.SetPassiveMode(true);

  const uint32_t office = Group(kRootGroupId, "Head office");
  // One closed outage of four minutes, 8 hours 20 minutes ago, which fits a status of osOk.
  IProtoItem* web = Check(office, otHttp, "www.halvex.example", "Public web site", osOk, {{30000, 240}});
  Set(web, "URL", "/index.html");
  web->GetAlerts().Add(atSendMail);
  web->GetAlerts().Add(atSyslog);
  Check(office, otPort, "mail.halvex.example", "Mail server (SMTP)", osOk);
  IProtoItem* disk =
      Check(office, otDiskSpace, "fileserver", "File server, drive D", osError, {{90000, 1800}, {5400, 0}});
  Set(disk, "Resource Name", "/srv/share");
  // The same text goes into the log below, so the check and its log line tell the same story.
  disk->put_LastError4125("Free space on /srv/share is 2% (below 5%)");
  disk->GetAlerts().Add(atSendMail);
  Log(disk, std_error::SEVERITY_ERROR, "Free space on /srv/share is 2% (below 5%)");
  Check(office, otHttp, "intranet.halvex.example", "Intranet", osOk);
  Check(office, otPing, "printer-2f", "", osNotChecked);

  const uint32_t centre = Group(kRootGroupId, "Data centre");
  IProtoItem* db = Check(centre, otDatabase, "db-primary", "Orders database", osOk, {{60000, 600}});
  Set(db, "Database Name", "orders");
  // Failing for just two minutes and still open.
  IProtoItem* replica = Check(centre, otDatabase, "db-replica", "Orders replica", osAlertingOnFail, {{120, 0}});
  replica->put_LastError4125("Replication lag 412 s");
  Check(centre, otExternal, "backup-01", "Nightly backup job", osOk);
  IProtoItem* ftp = Check(centre, otFtp, "ftp.halvex.example", "Partner uploads (FTP)", osError, {{3000, 0}});
  ftp->put_LastError4125("530 Login incorrect.");
  Log(ftp, std_error::SEVERITY_ERROR, "530 Login incorrect.");
  // Placed under the data centre and not the root, which gives the sample a second level of
  // groups.
  const uint32_t core = Group(centre, "Core network");
  Check(core, otPing, "gw-1.halvex.example", "Gateway 1", osOk);
  Check(core, otPing, "gw-2.halvex.example", "Gateway 2", osOk, {{40000, 95}});
  IProtoItem* dns = Check(core, otPort, "dns-1.halvex.example", "DNS", osOk);
  SetNumber(dns, "Port", 53);

  const uint32_t branches = Group(kRootGroupId, "Branch offices");
  Check(branches, otPing, "branch-lyon", "Lyon office", osOk);
  IProtoItem* oslo = Check(branches, otPing, "branch-oslo", "Oslo office", osError, {{700, 0}});
  oslo->put_LastError4125("Request timed out");
  Log(oslo, std_error::SEVERITY_ERROR, "Request timed out");
  Check(branches, otPort, "vpn.halvex.example", "VPN concentrator", osOk);
  IProtoItem* held = Check(branches, otNtService, "branch-madrid", "Madrid print spooler", osNotChecked);
  // Check leaves the state alone for osNotChecked, so the hold is set here by hand.
  held->SetState(stHold);

  Log(web, std_error::SEVERITY_SUCCESS, "Restored");
  // Logged with id 0 where Log passes a check's id, as this event concerns no single check.
  Logger::LogEvent('G', "EXPORT", std_error::SEVERITY_INFO, 0, "HTML export started", 0, 0);

  _data::XmlSaverData options;
  options.put_SaveGroupPropsPROP_XML_SAVE_GROUP_PROPS(false);
  // Both exports come after the whole model is filled in, since they show what it holds at that
  // moment.
  manager.AsHTML(argv[1], 0, options);
  // The same two days that Check plays its histories over, so the report covers them from their
  // start.
  const bastrel::CTime from(g_now - 2 * 86400);
  const bastrel::CTime to(g_now);
  manager.ReportHTML(&from, &to, argv[2], 0, options, kNoParent, true);
  // Comes after both exports, which still need the model, and before the manager is destroyed on
  // return.
  manager.Terminate();
  return 0;
}
