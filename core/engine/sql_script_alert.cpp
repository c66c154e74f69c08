// The SQL script alert: runs the expanded "SQL Script" on an ODBC source (a
// data source name, or a connection string when the name holds "=") or on a
// database of the default SQL Server (this machine's) through the FreeTDS
// ODBC driver. Every result the script gives is read and dropped, so that a
// failing statement anywhere in it fails the run with the driver's text.
#include "core/engine/odbc.h"
#include "core/engine/safe_thread.h"
#include "core/engine/type_runs.h"
#include "system/text.h"

namespace {

// The default server is this machine's.
constexpr const char* kDefaultSqlServer = "localhost";

void RunScript(odbc::Connection& connection, const std::string& script) {
  odbc::Statement statement(connection, 0);
  statement.Execute(script);
  statement.DrainResults();
}

}  // namespace

void RunSqlScriptAlert(SqlScriptAlert& alert) {
  if (!SafeThread::ShouldContinue()) throw std_error::TerminateEvent();
  const int engine = alert.get_Engine4600();
  if (engine != 0 && engine != 1) return;

  const std::string script = alert.ProcessNamedItems(alert.get_SQLScript4605());
  const std::string database = alert.get_DatabaseName4601();
  odbc::Connection connection;
  if (engine == 0) {
    try {
      connection.Open(odbc::SourceConnectString(database, alert.get_DBLoginName4602(), alert.get_DBPassword4603()), 0);
    } catch (const odbc::OdbcError&) {
      throw std_error::Error("Can't connect to ODBC source : " + database, 0, std_error::SEVERITY_ERROR);
    }
    RunScript(connection, script);
    return;
  }

  odbc::RequireSqlServerDriver();
  try {
    connection.Open(odbc::SqlServerConnectString(kDefaultSqlServer, database, alert.get_DBLoginName4602(),
                                                 alert.get_DBPassword4603(), alert.get_UseWindowsSecurity4604()),
                    0);
    RunScript(connection, script);
  } catch (const odbc::OdbcError& error) {
    std::string source = odbc::kSqlServerDriver;
    if (!error.Records().empty()) source += " (SQLSTATE " + error.Records().front().state + ")";
    throw std_error::Error(bastrel::Format("Source : %s. Descripton : %s.", source.c_str(), error.Message()), 0,
                           std_error::SEVERITY_ERROR);
  }
}
