// A small layer over the unixODBC driver manager for the database check and
// the SQL script alert: handles that free themselves, the driver's
// diagnostics as error texts, time-outs, and statements that a stop request
// of the check's worker cancels.
//
// Cancelling: a statement runs on a helper thread while the calling thread
// waits through the worker's network record (net_operation.h). A stop
// request ends that wait at once; the statement is then cancelled with
// SQLCancel from the calling thread, the helper is joined and
// std_error::TerminateEvent is thrown. How soon the helper returns is the
// driver's: PostgreSQL and SQLite give up their statement at once; a driver
// that ignores SQLCancel keeps the worker until its statement ends (the
// stopper gives up on it meanwhile). Connecting is not cancelled; the login
// time-out bounds it.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "system/error.h"

namespace odbc {

// One diagnostic record of a failed call.
struct Diagnostic {
  std::string state;  // SQLSTATE, five characters
  int32_t native = 0;
  std::string message;
};

// A failed ODBC call. The message is the records' texts in order, one blank
// between them, every carriage return and line feed turned into a blank;
// without records it is fallback.
class OdbcError : public std_error::Error {
 public:
  OdbcError(std::vector<Diagnostic> records, const std::string& fallback);
  const std::vector<Diagnostic>& Records() const { return records_; }
  // Whether one of the records carries state.
  bool HasState(const char* state) const;

 private:
  std::vector<Diagnostic> records_;
};

// "key=value;" for a connection string; a value that holds ";", "{" or "}",
// or begins or ends with a blank, is put in braces (a "}" in it doubled), so
// no value can add keys of its own.
std::string Attribute(const std::string& key, const std::string& value);

// The connection string of an ODBC source: "DSN=<name>;UID=..;PWD=..", or,
// when name holds "=", name itself as a connection string with UID and PWD
// added for a login name and password that are not empty.
std::string SourceConnectString(const std::string& name, const std::string& user, const std::string& password);

// The SQL Server client: the FreeTDS ODBC driver.
inline constexpr const char* kSqlServerDriver = "FreeTDS";
// The connection string for a database of a SQL Server through that driver:
// the server, the database, then the login and password, or a Kerberos
// login ("Trusted_Connection=Yes") with neither sent when windowsSecurity.
std::string SqlServerConnectString(const std::string& server, const std::string& database, const std::string& user,
                                   const std::string& password, bool windowsSecurity);
// Whether the driver manager knows a driver of that name (odbcinst.ini).
bool DriverInstalled(const std::string& driver);
// Throws a clear error when the SQL Server client is not installed.
void RequireSqlServerDriver();

// A data source the driver manager knows (user and system sources).
struct DataSource {
  std::string name;
  std::string description;  // the driver's name, as unixODBC gives it
};
// Every data source, in the driver manager's order. Throws OdbcError.
std::vector<DataSource> DataSources();

// One database of a SQL Server.
struct ServerDatabase {
  std::string name;
  std::string owner;
  std::string created;      // as the server formats its date
  std::string primaryFile;  // the path of its primary data file
};
// The databases of a SQL Server through the SQL Server client, by name.
// Throws std_error::Error when the client is missing, OdbcError when the
// server cannot be reached or refuses.
std::vector<ServerDatabase> SqlServerDatabases(const std::string& server, const std::string& user,
                                               const std::string& password, bool windowsSecurity, int timeoutSeconds);

// How a column's SQL type is compared.
enum class ValueKind { kInteger, kFloating, kText, kDate, kTime, kTimestamp, kBinary };
ValueKind KindOfSqlType(int16_t sqlType);

struct Column {
  std::string name;
  int16_t sqlType = 0;
};

class Connection {
 public:
  Connection();
  ~Connection();
  Connection(const Connection&) = delete;
  Connection& operator=(const Connection&) = delete;

  // Opens without any dialog, waiting at most loginTimeoutSeconds for the
  // login (0 or less: the driver's own limit). Throws OdbcError.
  void Open(const std::string& connect, int loginTimeoutSeconds);
  void Close();
  void* Handle() const { return dbc_; }

 private:
  void* dbc_ = nullptr;
  bool open_ = false;
};

class Statement {
 public:
  // queryTimeoutSeconds 0 or less: no limit.
  Statement(Connection& connection, int queryTimeoutSeconds);
  ~Statement();
  Statement(const Statement&) = delete;
  Statement& operator=(const Statement&) = delete;

  // Runs sql; cancelled by a stop request of the calling worker (above).
  // Throws OdbcError.
  void Execute(const std::string& sql);
  // Goes to the first result that has columns, the current one first; false
  // when no result has any.
  bool SeekRowset();
  // Reads and drops every result left, so that a failure in a later
  // statement of a batch is seen.
  void DrainResults();
  std::vector<Column> Columns();
  bool Fetch();
  // The value of a column (from 1, in order) as the driver's text; nothing
  // for NULL. Texts longer than kMaxValueBytes are cut there.
  std::optional<std::string> GetText(int column);

  static constexpr size_t kMaxValueBytes = 1 << 20;

 private:
  void* stmt_ = nullptr;
};

}  // namespace odbc
