// The service list dialog over the systemd double of the tests, so that the
// picture shows the same services wherever it is drawn.
#include "core/dialogs/services_list/list_service_dialog.h"
#include "shots.h"
#include "tests/support/peers/dbus_fixture.h"

CORVANE_SHOT(service_list) {
  // The bus lives as long as the program: the dialog reads it when shown.
  static peers_test::DbusPeer peer;
  if (!peer.Start().empty()) return nullptr;
  const std::pair<const char*, const char*> units[] = {
      {"apache2.service", R"({"Description": "The Apache HTTP Server", "ActiveState": "active"})"},
      {"cron.service", R"({"Description": "Regular background program processing daemon", "ActiveState": "active"})"},
      {"cups.service", R"({"Description": "CUPS Scheduler", "ActiveState": "inactive"})"},
      {"corvane.service", R"({"Description": "Corvane monitoring service", "ActiveState": "active"})"},
      {"postgresql.service", R"({"Description": "PostgreSQL RDBMS", "ActiveState": "activating"})"},
      {"rsync.service", R"({"Description": "fast remote file copy program daemon", "ActiveState": "inactive"})"},
      {"ssh.service", R"({"Description": "OpenBSD Secure Shell server", "ActiveState": "active"})"},
      {"backup.service", R"({"Description": "Nightly backup", "ActiveState": "active", "FreezerState": "frozen"})"},
  };
  for (const auto& [unit, json] : units)
    if (!peer.AddUnit(unit, json).empty()) return nullptr;
  return std::make_unique<CListServiceDialog>(nullptr);
}
