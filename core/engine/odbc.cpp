/*
 * Opens ODBC connections, runs SQL on them and reads the results as text, turning failed driver
 * calls into OdbcError with the driver's own diagnostics. One process-wide environment feeds each
 * Connection, and a Connection feeds its Statements. A caller opens a Connection, builds a
 * Statement on it, calls Execute, then SeekRowset, and only then Fetch and GetText. Disconnecting
 * frees the statement handles of a connection, so a Statement has to be destroyed before its
 * Connection is closed. The two list walks share a position inside the environment and therefore
 * take one lock.
 */
#include "core/engine/odbc.h"

#include <dlfcn.h>
#include <poll.h>
#include <sql.h>
#include <sqlext.h>
#include <sys/eventfd.h>
#include <unistd.h>

#include <atomic>
#include <climits>
#include <mutex>
#include <thread>

#include "core/engine/safe_thread.h"
#include "core/net/net_operation.h"
#include "system/text.h"

namespace odbc {

namespace {

// One environment for the process, made on first use and never freed:
// workers may still hold connections while the process ends.
SQLHENV Environment() {
  // The initializer of a local static runs once, even when several workers arrive together. A
  // failed allocation is remembered as the null handle, so later calls throw as well instead of
  // trying again.
  static SQLHENV env = [] {
    // The driver manager loads its installer library for every connection
    // and unloads it after, losing what that library allocated each time;
    // kept loaded, it keeps (and reuses) what it has.
    dlopen("libodbcinst.so.2", RTLD_NOW | RTLD_NODELETE);
    SQLHENV handle = SQL_NULL_HENV;
    if (!SQL_SUCCEEDED(SQLAllocHandle(SQL_HANDLE_ENV, SQL_NULL_HANDLE, &handle))) return SQLHENV(SQL_NULL_HENV);
    // The version has to be declared before the first connection handle is allocated; the driver
    // manager refuses that allocation otherwise.
    SQLSetEnvAttr(handle, SQL_ATTR_ODBC_VERSION, reinterpret_cast<SQLPOINTER>(SQL_OV_ODBC3), 0);
    return handle;
  }();
  if (env == SQL_NULL_HENV) throw OdbcError({}, "The ODBC driver manager could not make its environment.");
  return env;
}

// Records are numbered from 1 and read until the driver manager has no more. The next ODBC call on
// the same handle discards them, so this must run right after the call that failed.
std::vector<Diagnostic> Diagnostics(SQLSMALLINT type, SQLHANDLE handle) {
  std::vector<Diagnostic> records;
  if (handle == SQL_NULL_HANDLE) return records;
  for (SQLSMALLINT i = 1;; ++i) {
    SQLCHAR state[6] = {};
    SQLINTEGER native = 0;
    SQLSMALLINT length = 0;
    std::vector<SQLCHAR> text(1024);
    SQLRETURN rc =
        SQLGetDiagRec(type, handle, i, state, &native, text.data(), static_cast<SQLSMALLINT>(text.size()), &length);
    // The length leaves out the terminating zero, so 1023 characters fit and 1024 do not. A text
    // of 1500 characters is cut at first, the buffer grows to 1501, and the same record is read
    // again in full.
    if (rc == SQL_SUCCESS_WITH_INFO && length >= static_cast<SQLSMALLINT>(text.size())) {
      text.resize(static_cast<size_t>(length) + 1);
      rc = SQLGetDiagRec(type, handle, i, state, &native, text.data(), static_cast<SQLSMALLINT>(text.size()), &length);
    }
    if (!SQL_SUCCEEDED(rc)) break;
    records.push_back({reinterpret_cast<const char*>(state), static_cast<int32_t>(native),
                       reinterpret_cast<const char*>(text.data())});
  }
  return records;
}

// SQL_NO_DATA passes as success because an UPDATE or DELETE that touches no row returns it.
// Callers for which it means the end of something test for it before they come here.
void Check(SQLRETURN rc, SQLSMALLINT type, SQLHANDLE handle, const char* fallback) {
  if (SQL_SUCCEEDED(rc) || rc == SQL_NO_DATA) return;
  throw OdbcError(Diagnostics(type, handle), fallback);
}

std::string Joined(const std::vector<Diagnostic>& records) {
  std::string text;
  for (const Diagnostic& record : records) {
    if (record.message.empty()) continue;
    if (!text.empty()) text += ' ';
    text += record.message;
  }
  for (char& c : text)
    if (c == '\r' || c == '\n') c = ' ';
  return text;
}

// The empty test comes first because front and back need at least one character.
bool NeedsBraces(const std::string& value) {
  if (value.empty()) return false;
  if (value.find_first_of(";{}") != std::string::npos) return true;
  return value.front() == ' ' || value.back() == ' ';
}

// Takes off one semicolon, the separator that Attribute leaves at the end. One inside a braced
// value is followed by the closing brace and stays.
std::string WithoutLastSemicolon(std::string text) {
  if (!text.empty() && text.back() == ';') text.pop_back();
  return text;
}

}  // namespace

// ---- errors and connection strings -----------------------------------------------------------

OdbcError::OdbcError(std::vector<Diagnostic> records, const std::string& fallback)
    : std_error::Error(records.empty() || Joined(records).empty() ? fallback : Joined(records), 0,
                       std_error::SEVERITY_ERROR),
      records_(std::move(records)) {}

bool OdbcError::HasState(const char* state) const {
  for (const Diagnostic& record : records_)
    if (record.state == state) return true;
  return false;
}

// With the key PWD, the value "a}b;" becomes "PWD={a}}b;};", while "abc" becomes "PWD=abc;".
std::string Attribute(const std::string& key, const std::string& value) {
  if (!NeedsBraces(value)) return key + "=" + value + ";";
  return key + "={" + bastrel::ReplaceAll(value, "}", "}}") + "};";
}

// A plain name such as "sales" with no login gives "DSN=sales;UID=;PWD=": both keys are written
// even when empty. A name with "=" gets only the keys that have a value, so "DSN=sales" with user
// "bob" gives "DSN=sales;UID=bob".
std::string SourceConnectString(const std::string& name, const std::string& user, const std::string& password) {
  std::string connect;
  if (name.find('=') == std::string::npos) {
    connect = Attribute("DSN", name) + Attribute("UID", user) + Attribute("PWD", password);
  } else {
    connect = name;
    // Without this separator the added UID would run into the last value of the given string.
    if (!connect.empty() && connect.back() != ';') connect += ';';
    if (!user.empty()) connect += Attribute("UID", user);
    if (!password.empty()) connect += Attribute("PWD", password);
  }
  return WithoutLastSemicolon(connect);
}

std::string SqlServerConnectString(const std::string& server, const std::string& database, const std::string& user,
                                   const std::string& password, bool windowsSecurity) {
  std::string connect = Attribute("DRIVER", kSqlServerDriver) + Attribute("SERVER", server);
  if (!database.empty()) connect += Attribute("DATABASE", database);
  if (windowsSecurity) return connect + "Trusted_Connection=Yes";
  return WithoutLastSemicolon(connect + Attribute("UID", user) + Attribute("PWD", password));
}

namespace {
// SQLDrivers and SQLDataSources walk lists kept in the one environment.
std::mutex g_listLock;
}  // namespace

// The lock is held for the whole walk, since a second walk in between would move the position that
// SQL_FETCH_NEXT continues from. Names are compared without regard to case.
bool DriverInstalled(const std::string& driver) {
  std::lock_guard<std::mutex> guard(g_listLock);
  SQLHENV env = Environment();
  SQLUSMALLINT direction = SQL_FETCH_FIRST;
  for (;;) {
    SQLCHAR name[256] = {};
    SQLCHAR attributes[1024] = {};
    SQLSMALLINT nameLength = 0;
    SQLSMALLINT attributesLength = 0;
    const SQLRETURN rc =
        SQLDrivers(env, direction, name, sizeof name, &nameLength, attributes, sizeof attributes, &attributesLength);
    // The end of the list and a failed call both count as not installed.
    if (!SQL_SUCCEEDED(rc)) return false;
    if (bastrel::EqualsNoCase(reinterpret_cast<const char*>(name), driver.c_str())) return true;
    direction = SQL_FETCH_NEXT;
  }
}

std::vector<DataSource> DataSources() {
  std::lock_guard<std::mutex> guard(g_listLock);
  SQLHENV env = Environment();
  std::vector<DataSource> sources;
  SQLUSMALLINT direction = SQL_FETCH_FIRST;
  for (;;) {
    // Larger than the classic 32 and 500: a longer name must not be cut.
    SQLCHAR name[256] = {};
    SQLCHAR description[1024] = {};
    SQLSMALLINT nameLength = 0;
    SQLSMALLINT descriptionLength = 0;
    const SQLRETURN rc = SQLDataSources(env, direction, name, sizeof name, &nameLength, description, sizeof description,
                                        &descriptionLength);
    // Only the end of the list returns the sources; a failure halfway throws, so a partial list is
    // never taken for a whole one.
    if (rc == SQL_NO_DATA) return sources;
    if (!SQL_SUCCEEDED(rc)) throw OdbcError(Diagnostics(SQL_HANDLE_ENV, env), "Unknown error");
    sources.push_back({reinterpret_cast<const char*>(name), reinterpret_cast<const char*>(description)});
    direction = SQL_FETCH_NEXT;
  }
}

std::vector<ServerDatabase> SqlServerDatabases(const std::string& server, const std::string& user,
                                               const std::string& password, bool windowsSecurity, int timeoutSeconds) {
  // Asked first, so that a missing driver is reported by name and not as a failed connection.
  RequireSqlServerDriver();
  // Declared before the statement, so it is destroyed after it.
  Connection connection;
  connection.Open(SqlServerConnectString(server, "master", user, password, windowsSecurity), timeoutSeconds);
  Statement statement(connection, timeoutSeconds);
  // The left join keeps a database whose file row is absent; its path is then NULL and becomes an
  // empty text below. Style 120 gives dates like "2001-02-03 04:05:06", which are 19 characters.
  statement.Execute(
      "SELECT d.name, SUSER_SNAME(d.owner_sid), CONVERT(varchar(19), d.create_date, 120), f.physical_name "
      "FROM sys.databases d LEFT JOIN sys.master_files f ON f.database_id = d.database_id AND f.file_id = 1 "
      "ORDER BY d.name");
  std::vector<ServerDatabase> databases;
  if (!statement.SeekRowset()) return databases;
  while (statement.Fetch()) {
    databases.push_back({statement.GetText(1).value_or(""), statement.GetText(2).value_or(""),
                         statement.GetText(3).value_or(""), statement.GetText(4).value_or("")});
  }
  return databases;
}

void RequireSqlServerDriver() {
  if (DriverInstalled(kSqlServerDriver)) return;
  throw std_error::Error(bastrel::Format("No SQL Server client: the ODBC driver \"%s\" is not installed "
                                         "(Debian package tdsodbc).",
                                         kSqlServerDriver),
                         0, std_error::SEVERITY_ERROR);
}

// Dates and times have two codes each because ODBC 2 and ODBC 3 number them differently. DECIMAL
// and NUMERIC count as floating, and a type without a case here, such as a GUID, is treated as
// text.
ValueKind KindOfSqlType(int16_t sqlType) {
  switch (sqlType) {
    case SQL_BIT:
    case SQL_TINYINT:
    case SQL_SMALLINT:
    case SQL_INTEGER:
    case SQL_BIGINT:
      return ValueKind::kInteger;
    case SQL_REAL:
    case SQL_FLOAT:
    case SQL_DOUBLE:
    case SQL_DECIMAL:
    case SQL_NUMERIC:
      return ValueKind::kFloating;
    case SQL_TYPE_DATE:
    case SQL_DATE:
      return ValueKind::kDate;
    case SQL_TYPE_TIME:
    case SQL_TIME:
      return ValueKind::kTime;
    case SQL_TYPE_TIMESTAMP:
    case SQL_TIMESTAMP:
      return ValueKind::kTimestamp;
    case SQL_BINARY:
    case SQL_VARBINARY:
    case SQL_LONGVARBINARY:
      return ValueKind::kBinary;
    default:
      return ValueKind::kText;
  }
}

// ---- connection -------------------------------------------------------------------------------

Connection::Connection() {
  SQLHENV env = Environment();
  SQLHDBC dbc = SQL_NULL_HDBC;
  Check(SQLAllocHandle(SQL_HANDLE_DBC, env, &dbc), SQL_HANDLE_ENV, env, "Can't allocate an ODBC connection.");
  dbc_ = dbc;
}

// The order matters: a handle that is still connected cannot be freed.
Connection::~Connection() {
  Close();
  if (dbc_ != nullptr) SQLFreeHandle(SQL_HANDLE_DBC, dbc_);
}

void Connection::Open(const std::string& connect, int loginTimeoutSeconds) {
  // Lets one object be opened again. The login time-out below must be set before connecting to
  // have an effect.
  Close();
  if (loginTimeoutSeconds > 0)
    SQLSetConnectAttr(dbc_, SQL_ATTR_LOGIN_TIMEOUT,
                      reinterpret_cast<SQLPOINTER>(static_cast<SQLULEN>(loginTimeoutSeconds)), 0);
  SQLCHAR out[1024] = {};
  SQLSMALLINT outLength = 0;
  const SQLRETURN rc = SQLDriverConnect(dbc_, nullptr, reinterpret_cast<SQLCHAR*>(const_cast<char*>(connect.c_str())),
                                        SQL_NTS, out, sizeof out, &outLength, SQL_DRIVER_NOPROMPT);
  // A failed login throws before open_ is set, so Close will not disconnect a connection that was
  // never made.
  Check(rc, SQL_HANDLE_DBC, dbc_, "Can't connect to the ODBC source.");
  open_ = true;
}

void Connection::Close() {
  if (!open_) return;
  open_ = false;
  SQLDisconnect(dbc_);
}

// ---- statement --------------------------------------------------------------------------------

Statement::Statement(Connection& connection, int queryTimeoutSeconds) {
  SQLHSTMT stmt = SQL_NULL_HSTMT;
  Check(SQLAllocHandle(SQL_HANDLE_STMT, connection.Handle(), &stmt), SQL_HANDLE_DBC, connection.Handle(),
        "Can't allocate an ODBC statement.");
  stmt_ = stmt;
  if (queryTimeoutSeconds > 0)
    SQLSetStmtAttr(stmt_, SQL_ATTR_QUERY_TIMEOUT,
                   reinterpret_cast<SQLPOINTER>(static_cast<SQLULEN>(queryTimeoutSeconds)), 0);
}

Statement::~Statement() {
  if (stmt_ != nullptr) SQLFreeHandle(SQL_HANDLE_STMT, stmt_);
}

// The helper thread runs the blocking call and signals an eventfd when it returns, which gives
// this thread a descriptor it can wait on together with a stop request. The helper uses sql, rc
// and done by reference, so both ways out join it before these go out of scope.
void Statement::Execute(const std::string& sql) {
  if (!SafeThread::ShouldContinue()) throw std_error::TerminateEvent();

  const int done = eventfd(0, EFD_CLOEXEC | EFD_NONBLOCK);
  if (done < 0) throw OdbcError({}, "Can't wait for the SQL statement.");
  std::atomic<SQLRETURN> rc{SQL_ERROR};
  std::thread runner([&] {
    rc.store(SQLExecDirect(stmt_, reinterpret_cast<SQLCHAR*>(const_cast<char*>(sql.c_str())), SQL_NTS));
    const uint64_t one = 1;
    const ssize_t written = write(done, &one, sizeof one);
    (void)written;  // the counter cannot be full
  });
  try {
    // The slice only bounds each poll; the statement's own limit is the
    // query time-out.
    while ((WaitForDescriptor(done, POLLIN, 60 * 1000) & POLLIN) == 0) {
    }
  } catch (...) {
    // A stop request (or a failing wait): the statement is given up.
    SQLCancel(stmt_);
    // The cancel comes before the join, which would otherwise wait for the statement's full run.
    // The descriptor is closed after the join because the helper still writes to it.
    runner.join();
    close(done);
    throw;
  }
  runner.join();
  close(done);
  // The diagnostics are read only now, when the helper no longer uses the statement handle.
  Check(rc.load(), SQL_HANDLE_STMT, stmt_, "Can't run the SQL statement.");
}

// For a batch of an INSERT followed by a SELECT, the first result has no columns and is skipped,
// and the second one stops the loop. The rows of the result found are still unread.
bool Statement::SeekRowset() {
  for (;;) {
    SQLSMALLINT count = 0;
    Check(SQLNumResultCols(stmt_, &count), SQL_HANDLE_STMT, stmt_, "Can't read the SQL result.");
    if (count > 0) return true;
    const SQLRETURN rc = SQLMoreResults(stmt_);
    if (rc == SQL_NO_DATA) return false;
    Check(rc, SQL_HANDLE_STMT, stmt_, "Can't read the SQL result.");
  }
}

// Moving on discards the rows of the current result, so call this only after they have been read.
void Statement::DrainResults() {
  for (;;) {
    const SQLRETURN rc = SQLMoreResults(stmt_);
    if (rc == SQL_NO_DATA) return;
    Check(rc, SQL_HANDLE_STMT, stmt_, "Can't read the SQL result.");
  }
}

std::vector<Column> Statement::Columns() {
  SQLSMALLINT count = 0;
  Check(SQLNumResultCols(stmt_, &count), SQL_HANDLE_STMT, stmt_, "Can't read the SQL result.");
  std::vector<Column> columns;
  for (SQLUSMALLINT i = 1; i <= static_cast<SQLUSMALLINT>(count); ++i) {
    std::vector<SQLCHAR> name(256);
    SQLSMALLINT nameLength = 0;
    SQLSMALLINT type = 0;
    SQLULEN size = 0;
    SQLSMALLINT digits = 0;
    SQLSMALLINT nullable = 0;
    SQLRETURN rc = SQLDescribeCol(stmt_, i, name.data(), static_cast<SQLSMALLINT>(name.size()), &nameLength, &type,
                                  &size, &digits, &nullable);
    // As with diagnostics, the length leaves out the terminating zero: a name of 256 characters is
    // read again into 257.
    if (SQL_SUCCEEDED(rc) && nameLength >= static_cast<SQLSMALLINT>(name.size())) {
      name.resize(static_cast<size_t>(nameLength) + 1);
      rc = SQLDescribeCol(stmt_, i, name.data(), static_cast<SQLSMALLINT>(name.size()), &nameLength, &type, &size,
                          &digits, &nullable);
    }
    Check(rc, SQL_HANDLE_STMT, stmt_, "Can't read the SQL result.");
    columns.push_back({reinterpret_cast<const char*>(name.data()), type});
  }
  return columns;
}

bool Statement::Fetch() {
  const SQLRETURN rc = SQLFetch(stmt_);
  // Tested before Check, which would let the end of the rows pass as a fetched row.
  if (rc == SQL_NO_DATA) return false;
  Check(rc, SQL_HANDLE_STMT, stmt_, "Can't read the SQL result.");
  return true;
}

// Repeated SQLGetData calls on one column continue where the last one stopped, and the indicator
// tells how much was left before the call. A value of 10000 bytes reports 10000, 5905 and 1810,
// and arrives as pieces of 4095, 4095 and 1810.
std::optional<std::string> Statement::GetText(int column) {
  std::string value;
  char chunk[4096];
  for (;;) {
    SQLLEN indicator = 0;
    const SQLRETURN rc =
        SQLGetData(stmt_, static_cast<SQLUSMALLINT>(column), SQL_C_CHAR, chunk, sizeof chunk, &indicator);
    if (rc == SQL_NO_DATA) break;
    Check(rc, SQL_HANDLE_STMT, stmt_, "Can't read the SQL result.");
    if (indicator == SQL_NULL_DATA) return std::nullopt;
    // A chunk that did not hold all is full but for its terminating zero.
    const bool partial = indicator == SQL_NO_TOTAL || indicator >= static_cast<SQLLEN>(sizeof chunk);
    const size_t size = partial ? sizeof chunk - 1 : static_cast<size_t>(indicator);
    value.append(chunk, size);
    // The 257th full piece is the one that crosses the limit; what is left of the value stays
    // unread.
    if (value.size() >= kMaxValueBytes) {
      value.resize(kMaxValueBytes);
      break;
    }
    if (rc == SQL_SUCCESS) break;
  }
  return value;
}

}  // namespace odbc
