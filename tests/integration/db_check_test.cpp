// The database check and the SQL script alert through unixODBC: SQLite
// through its ODBC driver (a database file and a data source of the test's
// own) and PostgreSQL (a cluster the test makes with initdb and runs on
// 127.0.0.1), with a private odbcinst.ini and odbc.ini (ODBCSYSINI, ODBCINI).
#include <glob.h>
#include <locale.h>
#include <pwd.h>
#include <sys/stat.h>
#include <unistd.h>

#include <chrono>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include "core/engine/odbc.h"
#include "core/engine/tests/engine_test_support.h"
#include "core/model/alert_types.h"
#include "core/model/named_items.h"
#include "tests/support/error_text.h"
#include "tests/support/peers/process_peer.h"
#include "tests/support/wait_for.h"

namespace {

using engine_test::ActiveEngine;
using item_test::LogCollector;
using support_test::WaitFor;
using ::testing::HasSubstr;
using ::testing::StartsWith;

using support_test::kNoError;
constexpr const char* kSqliteDsn = "corvane_sqlite";

using support_test::ErrorText;

// The private driver and data-source files, made once for the program.
struct OdbcFiles {
  peers_test::TempDir dir;
  std::string sqliteFile;

  OdbcFiles() {
    sqliteFile = dir / "corvane.db";
    WriteDrivers(true);
    peers_test::WriteText(dir / "odbc.ini", std::string("[") + kSqliteDsn +
                                                "]\nDriver = SQLite3\nDatabase = " + sqliteFile + "\nTimeout = 2000\n");
    setenv("ODBCSYSINI", dir.Path().c_str(), 1);
    setenv("ODBCINI", (dir / "odbc.ini").c_str(), 1);
  }
  // The drivers, with FreeTDS or without it.
  void WriteDrivers(bool withFreeTds) {
    std::string text =
        "[SQLite3]\nDriver = libsqlite3odbc.so\n\n"
        "[PostgreSQL ANSI]\nDriver = psqlodbca.so\n\n";
    if (withFreeTds) text += "[FreeTDS]\nDriver = libtdsodbc.so\n\n";
    peers_test::WriteText(dir / "odbcinst.ini", text);
  }
};

OdbcFiles& Files() {
  static OdbcFiles files;
  return files;
}

// Runs statements on a source through the wrapper (for making and reading
// the test's data).
void Exec(const std::string& connect, const std::string& sql) {
  odbc::Connection connection;
  connection.Open(connect, 10);
  odbc::Statement statement(connection, 10);
  statement.Execute(sql);
  statement.DrainResults();
}

std::vector<std::string> FirstColumn(odbc::Connection& connection, const std::string& sql) {
  odbc::Statement statement(connection, 10);
  statement.Execute(sql);
  std::vector<std::string> values;
  if (!statement.SeekRowset()) return values;
  while (statement.Fetch()) values.push_back(statement.GetText(1).value_or("<null>"));
  return values;
}

std::vector<std::string> FirstColumn(const std::string& connect, const std::string& sql) {
  odbc::Connection connection;
  connection.Open(connect, 10);
  return FirstColumn(connection, sql);
}

class DbCheck : public ActiveEngine {
 protected:
  static void SetUpTestSuite() {
    OdbcFiles& files = Files();
    unlink(files.sqliteFile.c_str());
    const std::string connect = "DSN=" + std::string(kSqliteDsn);
    Exec(connect,
         "CREATE TABLE t (i INTEGER, r REAL, s TEXT, d DATE, ts TIMESTAMP, tm TIME, b BLOB, n INTEGER, "
         "big BIGINT, dec NUMERIC(10,2))");
    Exec(connect,
         "INSERT INTO t VALUES (5, 2.5, 'abc', '2024-03-01', '2024-03-01 13:14:15', '13:14:15', x'0102', NULL, "
         "5, 12.5)");
    Exec(connect, "CREATE TABLE empty (i INTEGER)");
    Exec(connect, "CREATE TABLE alerts (who TEXT, level INTEGER)");
  }

  DbProto* Sqlite(const std::string& sql, int checkType = 0, const std::string& result = "") {
    auto* check = New<DbProto>(otDatabase);
    check->put_DatabaseName4301(kSqliteDsn);
    check->put_RunSQLScript4305(!sql.empty());
    check->put_SQLScript4306(sql);
    check->put_CheckType4307(static_cast<uint8_t>(checkType));
    check->put_DBResult4308(result);
    check->put_Timeout4123(10);
    return check;
  }
};

// ---------------------------------------------------------------------------
// Connection strings.

TEST(DbConnectString, DataSourceOrConnectionStringAndSqlServer) {
  EXPECT_EQ(odbc::SourceConnectString("sales", "sa", "pw"), "DSN=sales;UID=sa;PWD=pw");
  EXPECT_EQ(odbc::SourceConnectString("sales", "", ""), "DSN=sales;UID=;PWD=");
  // Values that would add keys of their own are put in braces.
  EXPECT_EQ(odbc::SourceConnectString("sales", "sa", "a;DRIVER=x}"), "DSN=sales;UID=sa;PWD={a;DRIVER=x}}}");
  // A name with "=" is a connection string; an empty login adds nothing.
  EXPECT_EQ(odbc::SourceConnectString("Driver=SQLite3;Database=/tmp/a.db", "", ""),
            "Driver=SQLite3;Database=/tmp/a.db");
  EXPECT_EQ(odbc::SourceConnectString("Driver=PG;Port=5;", "u", "p"), "Driver=PG;Port=5;UID=u;PWD=p");

  EXPECT_EQ(odbc::SqlServerConnectString("db1", "sales", "sa", "pw", false),
            "DRIVER=FreeTDS;SERVER=db1;DATABASE=sales;UID=sa;PWD=pw");
  // Windows security sends neither login nor password.
  EXPECT_EQ(odbc::SqlServerConnectString("db1", "sales", "sa", "pw", true),
            "DRIVER=FreeTDS;SERVER=db1;DATABASE=sales;Trusted_Connection=Yes");
}

// ---------------------------------------------------------------------------
// SQLite.

struct CompareCase {
  const char* sql;
  int checkType;
  const char* result;
  const char* expected;
};

TEST_F(DbCheck, ComparesTheFirstFieldByItsTypeAndCheckType) {
  const CompareCase cases[] = {
      // Integers by number.
      {"SELECT i FROM t", 0, "10", "Returned field data ('5') is less then specified ('10')."},
      {"SELECT i FROM t", 0, "5", kNoError},
      {"SELECT i FROM t", 1, "4", "Returned field data ('5') is more then specified ('4')."},
      {"SELECT i FROM t", 1, "5", kNoError},
      {"SELECT i FROM t", 2, "5", "Returned field data ('5') is equal to specified ('5')."},
      {"SELECT i FROM t", 2, "6", kNoError},
      {"SELECT i FROM t", 3, "6", "Returned field data ('5') is not equal to specified ('6')."},
      {"SELECT i FROM t", 3, "5", kNoError},
      {"SELECT i FROM t", 7, "6", kNoError},
      // BIGINT is a number too, not the text "5" that sorts after "10".
      {"SELECT big FROM t", 0, "10", "Returned field data ('5') is less then specified ('10')."},
      // Floating numbers shown as %e; DECIMAL compares as a number.
      {"SELECT r FROM t", 0, "3", "Returned field data ('2.500000e+00') is less then specified ('3')."},
      {"SELECT r FROM t", 3, "2.5", kNoError},
      {"SELECT dec FROM t", 3, "12.50", kNoError},
      // Texts byte by byte, case counting.
      {"SELECT s FROM t", 1, "ABC", "Returned field data ('abc') is more then specified ('ABC')."},
      {"SELECT s FROM t", 3, "abc", kNoError},
      // Dates as locale-free texts: a day, a moment, a time.
      {"SELECT d FROM t", 3, "", "Returned field data ('03/01/24') is not equal to specified ('')."},
      {"SELECT ts FROM t", 3, "", "Returned field data ('Fri Mar  1 13:14:15 2024') is not equal to specified ('')."},
      {"SELECT tm FROM t", 3, "", "Returned field data ('13:14:15') is not equal to specified ('')."},
      // NULL and binary values cannot be compared.
      {"SELECT n FROM t", 3, "", "Returned field has unexpected type"},
      {"SELECT b FROM t", 3, "", "Returned field has unexpected type"},
  };
  for (const CompareCase& c : cases) {
    DbProto* check = Sqlite(c.sql, c.checkType, c.result);
    EXPECT_EQ(ErrorText([&] { check->RunCheck(); }), c.expected) << c.sql << " / " << c.checkType << " / " << c.result;
  }
}

// A locale with a decimal comma changes neither how numbers are read nor
// how they are shown.
TEST_F(DbCheck, NumbersKeepTheCLocale) {
  // This thread's locale only: the test runs on it.
  const locale_t german = newlocale(LC_ALL_MASK, "de_DE.UTF-8", static_cast<locale_t>(nullptr));
  if (german == static_cast<locale_t>(nullptr)) GTEST_SKIP() << "no de_DE.UTF-8 locale here";
  const locale_t previous = uselocale(german);
  DbProto* floating = Sqlite("SELECT r FROM t", 0, "3.5");
  const std::string text = ErrorText([&] { floating->RunCheck(); });
  DbProto* decimal = Sqlite("SELECT dec FROM t", 3, "12.5");
  const std::string same = ErrorText([&] { decimal->RunCheck(); });
  uselocale(previous);
  freelocale(german);
  EXPECT_EQ(text, "Returned field data ('2.500000e+00') is less then specified ('3.5').");
  EXPECT_EQ(same, kNoError);
}

TEST_F(DbCheck, NoRecordsFailsOnlyWhenAskedAndWithoutScriptOnlyConnects) {
  DbProto* check = Sqlite("SELECT i FROM empty");
  EXPECT_EQ(ErrorText([&] { check->RunCheck(); }), kNoError);
  check->put_FailIfNoRecordsInResult4309(true);
  EXPECT_EQ(ErrorText([&] { check->RunCheck(); }), "There no returned records");
  // A script without any result set is no record either.
  check->put_SQLScript4306("UPDATE empty SET i = 1");
  EXPECT_EQ(ErrorText([&] { check->RunCheck(); }), "There no returned records");

  // Only the connection counts when no script runs, even a failing one.
  check->put_RunSQLScript4305(false);
  check->put_SQLScript4306("SELECT nonsense FROM nowhere");
  EXPECT_EQ(ErrorText([&] { check->RunCheck(); }), kNoError);

  // A connection string in place of a data source name.
  check->put_DatabaseName4301("Driver=SQLite3;Database=" + Files().sqliteFile);
  check->put_RunSQLScript4305(true);
  check->put_SQLScript4306("SELECT i FROM t");
  EXPECT_EQ(ErrorText([&] { check->RunCheck(); }), kNoError);

  // Another engine does nothing at all.
  check->put_Engine4300(2);
  check->put_DatabaseName4301("nosuch");
  EXPECT_EQ(ErrorText([&] { check->RunCheck(); }), kNoError);
}

TEST_F(DbCheck, ConnectAndScriptFailuresSayWhat) {
  DbProto* check = Sqlite("SELECT i FROM t");
  check->put_DatabaseName4301("nosuch");
  EXPECT_EQ(ErrorText([&] { check->RunCheck(); }), "Can't connect to ODBC source : nosuch");

  // A failing script: the driver's own text on one line.
  check->put_DatabaseName4301(kSqliteDsn);
  check->put_SQLScript4306("SELECT nonsense FROM nowhere");
  const std::string text = ErrorText([&] { check->RunCheck(); });
  EXPECT_THAT(text, HasSubstr("no such table: nowhere"));
  EXPECT_EQ(text.find_first_of("\r\n"), std::string::npos) << text;
}

TEST_F(DbCheck, FieldsOfTheFirstRowBecomeNamedItemsAndSurviveAFailure) {
  DbProto* check = Sqlite("SELECT 5 AS level, 'disk' AS who, NULL AS gone UNION ALL SELECT 9, 'cpu', 1", 0, "10");
  const std::string text = "%Field_who% at %Field_level%, [%Field_gone%] %Address%";
  EXPECT_EQ(ProcessItemNamedItems(*check, text),
            "%Field_who% at %Field_level%, [%Field_gone%] " + check->get_Address4120());
  EXPECT_THAT(ErrorText([&] { check->RunCheck(); }), HasSubstr("is less then specified ('10')"));
  EXPECT_EQ(ProcessItemNamedItems(*check, text), "disk at 5, [] " + check->get_Address4120());

  // The next test starts with no fields.
  check->put_RunSQLScript4305(false);
  EXPECT_EQ(ErrorText([&] { check->RunCheck(); }), kNoError);
  EXPECT_EQ(ProcessItemNamedItems(*check, "%Field_who%"), "%Field_who%");
}

TEST_F(DbCheck, AFailureRunsTheSqlAlertWithTheFieldsOfTheRow) {
  const std::string connect = "DSN=" + std::string(kSqliteDsn);
  Exec(connect, "DELETE FROM alerts");
  DbProto* check = Sqlite("SELECT 5 AS level, 'disk' AS who", 0, "10");
  check->put_Interval4122(60);
  stdl::aptr<IAlertItem> alert = check->GetAlerts().Add(atSqlScript);
  auto* sql = dynamic_cast<SqlScriptAlert*>(alert.get());
  ASSERT_NE(sql, nullptr);
  sql->put_Engine4600(0);
  sql->put_DatabaseName4601(kSqliteDsn);
  sql->put_SQLScript4605("INSERT INTO alerts VALUES ('%Field_who%', %Field_level%)");
  sql->put_ActivateOnFailIDP_ALERT_ONFAIL(true);
  EXPECT_EQ(sql->GetInfo(), std::string("ODBC:") + kSqliteDsn);

  // One pass, alerts included: the worker is back waiting after it.
  check->Start();
  ASSERT_EQ(clock.AdvanceToNext(), kFirstPause);
  ASSERT_TRUE(clock.WaitForWaiters(1)) << "the check did not come back to wait";
  EXPECT_EQ(check->status(), osError);
  EXPECT_EQ(check->get_LastError4125(), "Returned field data ('5') is less then specified ('10').");
  check->Stop();
  EXPECT_EQ(FirstColumn(connect, "SELECT who || '/' || level FROM alerts"), std::vector<std::string>{"disk/5"});
}

TEST_F(DbCheck, SqlAlertOnItsOwn) {
  AlertManager list;
  stdl::aptr<IAlertItem> alert = list.Add(atSqlScript);
  auto* sql = dynamic_cast<SqlScriptAlert*>(alert.get());
  ASSERT_NE(sql, nullptr);
  sql->put_DatabaseName4601("nosuch");
  sql->put_SQLScript4605("INSERT INTO alerts VALUES ('x', 1)");
  EXPECT_EQ(ErrorText([&] { sql->Run(); }), "Can't connect to ODBC source : nosuch");

  // A failing statement anywhere in the script fails the run with the
  // driver's text.
  sql->put_DatabaseName4601(kSqliteDsn);
  sql->put_SQLScript4605("INSERT INTO nowhere VALUES (1)");
  EXPECT_THAT(ErrorText([&] { sql->Run(); }), HasSubstr("no such table: nowhere"));

  // ORACLE and unknown engines run nothing.
  sql->put_Engine4600(2);
  EXPECT_EQ(sql->GetInfo(), std::string("ORACLE:") + kSqliteDsn);
  EXPECT_EQ(ErrorText([&] { sql->Run(); }), kNoError);
  sql->put_Engine4600(7);
  EXPECT_EQ(sql->GetInfo(), std::string(":") + kSqliteDsn);
  EXPECT_EQ(ErrorText([&] { sql->Run(); }), kNoError);
  sql->put_Engine4600(1);
  EXPECT_EQ(sql->GetInfo(), std::string("MSSQL:") + kSqliteDsn);
}

// The SQL Server path goes through FreeTDS: with no server there a clear
// failure from the driver, and with no driver one that names it.
TEST_F(DbCheck, SqlServerThroughFreeTds) {
  DbProto* check = Sqlite("SELECT 1");
  check->put_Engine4300(1);
  check->put_Address4120("127.0.0.1");
  check->put_DatabaseName4301("master");
  check->put_DBLoginName4302("sa");
  check->put_Timeout4123(5);
  if (odbc::DriverInstalled(odbc::kSqlServerDriver) &&
      access("/usr/lib/x86_64-linux-gnu/odbc/libtdsodbc.so", R_OK) == 0) {
    EXPECT_THAT(ErrorText([&] { check->RunCheck(); }), StartsWith("Source : FreeTDS (SQLSTATE "));
  }
  Files().WriteDrivers(false);
  const std::string missing = ErrorText([&] { check->RunCheck(); });
  Files().WriteDrivers(true);
  EXPECT_EQ(missing, "No SQL Server client: the ODBC driver \"FreeTDS\" is not installed (Debian package tdsodbc).");
}

// ---------------------------------------------------------------------------
// PostgreSQL.

constexpr const char* kPgUser = "corvane";
// The ";" in it goes through the connection string in braces.
constexpr const char* kPgPassword = "s3cret;pw";

// A cluster made by initdb in a temporary folder and run on 127.0.0.1 (as
// the postgres account when the test runs as root).
class PgCluster {
 public:
  PgCluster() {
    glob_t found{};
    if (glob("/usr/lib/postgresql/*/bin/initdb", 0, nullptr, &found) != 0 || found.gl_pathc == 0) {
      reason_ = "PostgreSQL's initdb is not installed";
      globfree(&found);
      return;
    }
    const std::string bin = std::filesystem::path(found.gl_pathv[found.gl_pathc - 1]).parent_path();
    globfree(&found);

    std::vector<std::string> as;
    if (geteuid() == 0) {
      const passwd* account = getpwnam("postgres");
      if (account == nullptr) {
        reason_ = "running as root and there is no postgres account to run the cluster";
        return;
      }
      if (chown(dir_.Path().c_str(), account->pw_uid, account->pw_gid) != 0) {
        reason_ = "cannot hand the cluster's folder to the postgres account";
        return;
      }
      as = {"/usr/bin/setpriv", "--reuid=postgres", "--regid=postgres", "--clear-groups", "--"};
    }
    const std::string passwordFile = dir_ / "pw";
    peers_test::WriteText(passwordFile, std::string(kPgPassword) + "\n");
    chmod(passwordFile.c_str(), 0644);
    std::vector<std::string> initdb = as;
    for (const std::string& a :
         {bin + "/initdb", std::string("-D"), dir_ / "data", std::string("-U"), std::string(kPgUser),
          "--pwfile=" + passwordFile, std::string("--auth-host=scram-sha-256"), std::string("--auth-local=trust"),
          std::string("-E"), std::string("UTF8"), std::string("--locale=C")})
      initdb.push_back(a);
    if (!peers_test::RunToEnd(initdb, log_.Path() + "/initdb.log", 120)) {
      reason_ = "initdb cannot run here: " + peers_test::ReadText(log_.Path() + "/initdb.log");
      return;
    }
    port_ = peers_test::FreePort();
    std::vector<std::string> postgres = as;
    for (const std::string& a :
         {bin + "/postgres", std::string("-D"), dir_ / "data", std::string("-p"), std::to_string(port_),
          std::string("-k"), dir_.Path(), std::string("-c"), std::string("listen_addresses=127.0.0.1")})
      postgres.push_back(a);
    if (!server_.Start(postgres, log_.Path() + "/postgres.log", {port_})) {
      reason_ = "the PostgreSQL server did not start: " + peers_test::ReadText(log_.Path() + "/postgres.log");
      return;
    }
    // Listening comes before accepting logins.
    const bool ready = WaitFor([&] { return ErrorText([&] { Exec(Connect(), "SELECT 1"); }) == kNoError; });
    if (!ready)
      reason_ = "the PostgreSQL server took no logins: " + peers_test::ReadText(log_.Path() + "/postgres.log");
  }

  const std::string& Reason() const { return reason_; }
  // A connection string without login and password.
  std::string Source() const {
    return "Driver=PostgreSQL ANSI;Servername=127.0.0.1;Port=" + std::to_string(port_) + ";Database=postgres";
  }
  std::string Connect() const { return odbc::SourceConnectString(Source(), kPgUser, kPgPassword); }

 private:
  peers_test::TempDir dir_;
  peers_test::TempDir log_;
  uint16_t port_ = 0;
  std::string reason_;
  peers_test::ServerProcess server_;
};

class PgCheck : public DbCheck {
 protected:
  static void SetUpTestSuite() {
    Files();
    cluster_ = new PgCluster;
  }
  static void TearDownTestSuite() {
    delete cluster_;
    cluster_ = nullptr;
  }
  void SetUp() override {
    if (!cluster_->Reason().empty()) GTEST_SKIP() << cluster_->Reason();
  }

  DbProto* Pg(const std::string& sql, int checkType = 0, const std::string& result = "") {
    DbProto* check = Sqlite(sql, checkType, result);
    check->put_DatabaseName4301(cluster_->Source());
    check->put_DBLoginName4302(kPgUser);
    check->put_DBPassword4303(kPgPassword);
    return check;
  }

  static inline PgCluster* cluster_ = nullptr;
};

TEST_F(PgCheck, ComparesNumbersOfEveryWidthAndText) {
  const CompareCase cases[] = {
      {"SELECT 5", 0, "10", "Returned field data ('5') is less then specified ('10')."},
      {"SELECT count(*) FROM generate_series(1, 5)", 0, "10",
       "Returned field data ('5') is less then specified ('10')."},
      {"SELECT 12.50::numeric", 3, "12.5", kNoError},
      {"SELECT 0.25::float8", 1, "0.2", "Returned field data ('2.500000e-01') is more then specified ('0.2')."},
      {"SELECT 'up'::text", 3, "up", kNoError},
      {"SELECT 'up'::text", 2, "up", "Returned field data ('up') is equal to specified ('up')."},
      {"SELECT NULL::int", 3, "1", "Returned field has unexpected type"},
  };
  for (const CompareCase& c : cases) {
    DbProto* check = Pg(c.sql, c.checkType, c.result);
    EXPECT_EQ(ErrorText([&] { check->RunCheck(); }), c.expected) << c.sql;
  }
}

TEST_F(PgCheck, WrongPasswordAndFailingScript) {
  DbProto* check = Pg("SELECT 1");
  EXPECT_EQ(ErrorText([&] { check->RunCheck(); }), kNoError);
  check->put_DBPassword4303("wrong");
  EXPECT_EQ(ErrorText([&] { check->RunCheck(); }), "Can't connect to ODBC source : " + cluster_->Source());

  check->put_DBPassword4303(kPgPassword);
  check->put_SQLScript4306("SELECT * FROM missing_table");
  const std::string text = ErrorText([&] { check->RunCheck(); });
  EXPECT_THAT(text, HasSubstr("relation \"missing_table\" does not exist"));
  EXPECT_EQ(text.find_first_of("\r\n"), std::string::npos) << text;
}

TEST_F(PgCheck, SqlAlertRunsItsScript) {
  Exec(cluster_->Connect(), "CREATE TABLE IF NOT EXISTS runs (what text)");
  AlertManager list;
  stdl::aptr<IAlertItem> alert = list.Add(atSqlScript);
  auto* sql = dynamic_cast<SqlScriptAlert*>(alert.get());
  sql->put_DatabaseName4601(cluster_->Source());
  sql->put_DBLoginName4602(kPgUser);
  sql->put_DBPassword4603(kPgPassword);
  sql->put_SQLScript4605("INSERT INTO runs VALUES ('one'); INSERT INTO runs VALUES ('two')");
  EXPECT_EQ(ErrorText([&] { sql->Run(); }), kNoError);
  EXPECT_EQ(FirstColumn(cluster_->Connect(), "SELECT what FROM runs ORDER BY what"),
            (std::vector<std::string>{"one", "two"}));
  sql->put_DBPassword4603("wrong");
  EXPECT_EQ(ErrorText([&] { sql->Run(); }), "Can't connect to ODBC source : " + cluster_->Source());
}

TEST_F(PgCheck, QueryTimeOutEndsALongQuery) {
  DbProto* check = Pg("SELECT pg_sleep(30)");
  check->put_Timeout4123(1);
  EXPECT_THAT(ErrorText([&] { check->RunCheck(); }), HasSubstr("cancel"));
}

// A stop while the worker waits for a long query cancels it on the server,
// and the worker ends within the stopper's bound.
TEST_F(PgCheck, StopDuringALongQueryCancelsIt) {
  DbProto* check = Pg("SELECT pg_sleep(60) /* corvane-long */");
  check->put_Timeout4123(120);
  const std::string running =
      "SELECT count(*) FROM pg_stat_activity WHERE state = 'active' AND query LIKE '%corvane-long%' AND "
      "query NOT LIKE '%pg_stat_activity%'";
  // One connection watches the server: the PostgreSQL driver sets the
  // process's locale while it connects, so connects on two threads at once
  // race inside it.
  odbc::Connection watcher;
  watcher.Open(cluster_->Connect(), 10);
  check->Start();
  ASSERT_EQ(clock.AdvanceToNext(), kFirstPause);
  ASSERT_TRUE(WaitFor([&] { return FirstColumn(watcher, running) == std::vector<std::string>{"1"}; }))
      << "the query did not start";

  LogCollector log;
  check->Stop();
  for (const std::string& line : log.Messages()) EXPECT_EQ(line.find("did not end"), std::string::npos) << line;
  EXPECT_TRUE(SafeThread::WaitForWorkers(std::chrono::seconds(30)));
  EXPECT_EQ(check->state(), stStopped);
  EXPECT_EQ(check->get_LastError4125(), "");
  EXPECT_TRUE(WaitFor([&] { return FirstColumn(watcher, running) == std::vector<std::string>{"0"}; }))
      << "the query still runs on the server";
}

}  // namespace
