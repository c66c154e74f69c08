// The database check: connects through ODBC (a data source, or a connection
// string when "Database Name" holds "="), or to a SQL Server through the
// FreeTDS ODBC driver; optionally runs "SQL Script", keeps the fields of the
// first row for the alerts and compares the first field with "DB Result".
//
// The first field is compared by its SQL type: whole numbers (BIGINT
// included) as integers, REAL, FLOAT, DOUBLE, DECIMAL and NUMERIC as
// floating numbers, dates and times as their text, anything else as text;
// NULL and binary values cannot be compared. Numbers are read and written
// in the C locale, whatever the process's locale.
#include <locale.h>

#include <cinttypes>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <ctime>
#include <optional>

#include "core/engine/odbc.h"
#include "core/engine/safe_thread.h"
#include "core/engine/type_runs.h"
#include "system/text.h"

namespace {

[[noreturn]] void Fail(const std::string& text) { throw std_error::Error(text, 0, std_error::SEVERITY_ERROR); }

locale_t CLocale() {
  static const locale_t c = newlocale(LC_ALL_MASK, "C", static_cast<locale_t>(nullptr));
  return c;
}

// snprintf in the C locale.
template <class... Args>
std::string FormatC(const char* format, Args... args) {
  const locale_t previous = uselocale(CLocale());
  char text[128];
  snprintf(text, sizeof text, format, args...);
  uselocale(previous);
  return text;
}

// A date or time as the locale-free texts "%X" (a time alone), "%c" (a
// moment with a time of day) or "%x" (a day).
std::string DateText(const std::string& value, odbc::ValueKind kind) {
  int year = 0, month = 0, day = 0, hour = 0, minute = 0, second = 0;
  if (kind == odbc::ValueKind::kTime) {
    sscanf(value.c_str(), "%d:%d:%d", &hour, &minute, &second);
  } else {
    sscanf(value.c_str(), "%d-%d-%d %d:%d:%d", &year, &month, &day, &hour, &minute, &second);
  }
  tm moment{};
  moment.tm_year = year - 1900;
  moment.tm_mon = month - 1;
  moment.tm_mday = day;
  moment.tm_hour = hour;
  moment.tm_min = minute;
  moment.tm_sec = second;
  const char* format = "%x";
  if (year == 0 && month == 0 && day == 0) {
    format = "%X";
  } else {
    // The weekday for "%c".
    tm normalised = moment;
    timegm(&normalised);
    moment.tm_wday = normalised.tm_wday;
    moment.tm_yday = normalised.tm_yday;
    if (hour != 0 || minute != 0 || second != 0) format = "%c";
  }
  char text[128] = {};
  strftime_l(text, sizeof text, format, &moment, CLocale());
  return text;
}

int Sign(long double difference) { return difference < 0 ? -1 : difference > 0 ? 1 : 0; }

// Compares the first field (its text and its SQL type) with the expected
// text by the check type; throws the failure text.
void CompareFieldValue(const std::optional<std::string>& field, odbc::ValueKind kind, const std::string& expected,
                       int checkType) {
  if (!field || kind == odbc::ValueKind::kBinary) Fail("Returned field has unexpected type");

  std::string shown;
  int r = 0;
  switch (kind) {
    case odbc::ValueKind::kInteger: {
      const long long value = strtoll(field->c_str(), nullptr, 10);
      const long long wanted = strtoll(expected.c_str(), nullptr, 10);
      r = value < wanted ? -1 : value > wanted ? 1 : 0;
      shown = FormatC("%lld", value);
      break;
    }
    case odbc::ValueKind::kFloating: {
      const double value = strtod_l(field->c_str(), nullptr, CLocale());
      const double wanted = strtod_l(expected.c_str(), nullptr, CLocale());
      r = Sign(static_cast<long double>(value) - static_cast<long double>(wanted));
      shown = FormatC("%e", value);
      break;
    }
    case odbc::ValueKind::kDate:
    case odbc::ValueKind::kTime:
    case odbc::ValueKind::kTimestamp:
      shown = DateText(*field, kind);
      r = Sign(strcmp(shown.c_str(), expected.c_str()));
      break;
    default:
      shown = *field;
      r = Sign(strcmp(shown.c_str(), expected.c_str()));
      break;
  }

  const char* format = nullptr;
  switch (checkType) {
    case 0:
      if (r < 0) format = "Returned field data ('%s') is less then specified ('%s').";
      break;
    case 1:
      if (r > 0) format = "Returned field data ('%s') is more then specified ('%s').";
      break;
    case 2:
      if (r == 0) format = "Returned field data ('%s') is equal to specified ('%s').";
      break;
    case 3:
      if (r != 0) format = "Returned field data ('%s') is not equal to specified ('%s').";
      break;
    default:
      break;
  }
  if (format != nullptr) Fail(bastrel::Format(format, shown.c_str(), expected.c_str()));
}

// How the SQL Server path compares a type: whole numbers as integers,
// floating and decimal numbers as such, everything else (dates and binary
// values too) as the driver's text.
odbc::ValueKind SqlServerKind(int16_t sqlType) {
  const odbc::ValueKind kind = odbc::KindOfSqlType(sqlType);
  if (kind == odbc::ValueKind::kInteger && sqlType != -7 /* BIT */) return kind;
  if (kind == odbc::ValueKind::kFloating) return kind;
  return odbc::ValueKind::kText;
}

// The SQL Server path's failure text: "Source : %s.
// Descripton : %s." with the driver and the SQLSTATE as the source.
std::string SqlServerErrorText(const odbc::OdbcError& error) {
  std::string source = odbc::kSqlServerDriver;
  if (!error.Records().empty()) source += " (SQLSTATE " + error.Records().front().state + ")";
  return bastrel::Format("Source : %s. Descripton : %s.", source.c_str(), error.Message());
}

}  // namespace

void RunDbCheck(DbProto& check) {
  check.ClearFields();
  const int engine = check.get_Engine4300();
  if (engine != 0 && engine != 1) return;
  if (!SafeThread::ShouldContinue()) throw std_error::TerminateEvent();

  const std::string database = check.get_DatabaseName4301();
  const int timeout = std::max<int32_t>(check.get_Timeout4123(), 0);

  // Keeps the fields of the first row and compares the first one.
  auto judge = [&](odbc::Statement& statement, odbc::ValueKind (*kindOf)(int16_t)) {
    std::vector<odbc::Column> columns;
    if (statement.SeekRowset()) columns = statement.Columns();
    if (columns.empty() || !statement.Fetch()) {
      if (check.get_FailIfNoRecordsInResult4309()) Fail("There no returned records");
      return;
    }
    std::optional<std::string> first;
    for (size_t i = 0; i < columns.size(); ++i) {
      std::optional<std::string> value = statement.GetText(static_cast<int>(i + 1));
      if (i == 0) first = value;
      check.SetField(columns[i].name, value.value_or(std::string()));
    }
    CompareFieldValue(first, kindOf(columns.front().sqlType), check.get_DBResult4308(), check.get_CheckType4307());
  };

  if (engine == 0) {
    odbc::Connection connection;
    try {
      connection.Open(odbc::SourceConnectString(database, check.get_DBLoginName4302(), check.get_DBPassword4303()),
                      timeout);
    } catch (const odbc::OdbcError&) {
      Fail("Can't connect to ODBC source : " + database);
    }
    if (!check.get_RunSQLScript4305()) return;
    odbc::Statement statement(connection, timeout);
    try {
      statement.Execute(check.get_SQLScript4306());
    } catch (const odbc::OdbcError& error) {
      if (error.Records().empty()) Fail("Can't run SQL script on ODBC source");
      throw;
    }
    judge(statement, &odbc::KindOfSqlType);
    return;
  }

  // A SQL Server through FreeTDS.
  odbc::RequireSqlServerDriver();
  try {
    odbc::Connection connection;
    const bool windows = check.get_UseWindowsSecurity4304();
    connection.Open(odbc::SqlServerConnectString(check.get_Address4120(), database, check.get_DBLoginName4302(),
                                                 check.get_DBPassword4303(), windows),
                    timeout);
    if (!check.get_RunSQLScript4305()) return;
    odbc::Statement statement(connection, timeout);
    statement.Execute(check.get_SQLScript4306());
    judge(statement, &SqlServerKind);
  } catch (const odbc::OdbcError& error) {
    // A driver registered but not loadable is as good as none.
    if (error.HasState("IM002") || error.HasState("IM003")) {
      Fail(bastrel::Format("No SQL Server client: the ODBC driver \"%s\" could not be loaded (%s)",
                           odbc::kSqlServerDriver, error.Message()));
    }
    Fail(SqlServerErrorText(error));
  }
}
