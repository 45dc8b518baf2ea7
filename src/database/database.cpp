#include "database/database.h"

#include <poll.h>
#include <soci/mysql/soci-mysql.h>
#include <soci/odbc/soci-odbc.h>
#include <soci/soci.h>
#include <sql.h>
#include <sqlext.h>

#include <charconv>
#include <chrono>
#include <cmath>
#include <set>

#include "database/client_handles.h"
#include "database/db_connect_string.h"
#include "database/db_error_policy.h"
#include "database/db_metrics.h"
#include "database/db_row_reader.h"
#include "support/text_helpers.h"

namespace hvd {
namespace {

// The only named parameter the system's queries carry.
constexpr char kTextParameter[] = "TEXT";

}  // namespace

// ---------------------------------------------------------------- connection

struct TDBConnection::Impl {
  TDBConnectParams params;  // query time-out settled: kDefaultQueryTimeout when none given
  int queryTimeout() const { return params.queryTimeoutSeconds; }
  std::unique_ptr<soci::session> session;
  std::set<TDBQuery::Impl*> queries;  // open or not; closed before a disconnect
  bool failed = false;                // a client error since the last connect
  TDBMetrics* metrics = nullptr;
  std::size_t operation = 0;  // in `metrics`

  void Count(TDBMetrics::TStep step, bool failedNow) const noexcept {
    if (metrics) metrics->Done(operation, step, failedNow);
  }
};

// Runs the error policy on a client error and reports it as a failure.
[[noreturn]] static void Fail(TDBConnection& connection, int code, const std::string& message) {
  connection.impl().failed = true;
  TDBErrorPolicy::OnError(connection, code, message);
  throw TDatabaseError(code, message);
}

// Translates whatever the client threw; to be called inside a catch block.
[[noreturn]] static void FailFromClient(TDBConnection& connection) {
  try {
    throw;
  } catch (const soci::mysql_soci_error& e) {
    Fail(connection, static_cast<int>(e.err_num_), e.get_error_message());
  } catch (const soci::odbc_soci_error& e) {
    Fail(connection, static_cast<int>(e.native_error_code()), e.get_error_message());
  } catch (const soci::soci_error& e) {
    Fail(connection, 0, e.get_error_message());
  }
}

TDBConnection::TDBConnection(TDBConnectParams params) : impl_(std::make_unique<Impl>()) {
  if (params.queryTimeoutSeconds <= 0) params.queryTimeoutSeconds = kDefaultQueryTimeout;
  impl_->params = std::move(params);
}

TDBConnection::~TDBConnection() { Disconnect(); }

void TDBConnection::Connect() {
  if (Connected()) return;
  const TDBConnectParams& params = impl_->params;
  if (params.provider == TDBProvider::None) throw TDatabaseError(0, "No database configured");
  impl_->failed = false;
  try {
    if (params.provider == TDBProvider::MySQL) {
      impl_->session = std::make_unique<soci::session>(soci::mysql, MySQLBackendString(params));
    } else {
      impl_->session = std::make_unique<soci::session>(soci::odbc, ODBCBackendString(params));
      // The standard bound on every request of the connection, for the drivers
      // that keep it (some answer that they do not: the string's keys and the
      // statements' query time-out remain).
      ::SQLSetConnectAttr(ODBCConnectionHandle(*impl_->session), SQL_ATTR_CONNECTION_TIMEOUT,
                          reinterpret_cast<SQLPOINTER>(static_cast<SQLULEN>(impl_->queryTimeout())),
                          0);
    }
  } catch (const soci::soci_error&) {
    impl_->Count(TDBMetrics::TStep::Connect, true);
    FailFromClient(*this);
  }
  impl_->Count(TDBMetrics::TStep::Connect, false);
}

bool TDBConnection::Connected() const { return impl_->session != nullptr; }

bool TDBConnection::Alive() noexcept {
  if (!Connected()) return false;
  if (impl_->params.provider != TDBProvider::MySQL) return impl_->session->is_connected();
  // Between queries the server sends nothing: anything to read on the socket
  // is its goodbye (a restart, a KILL, wait_timeout), seen without a round trip.
  pollfd socket{static_cast<int>(mysql_get_socket(MySQLHandle(*impl_->session))), POLLIN, 0};
  return ::poll(&socket, 1, 0) == 0;
}

bool TDBConnection::Failed() const { return impl_->failed; }

void TDBConnection::SetMetrics(TDBMetrics* metrics, std::size_t operation) noexcept {
  impl_->metrics = metrics;
  impl_->operation = operation;
}

// ---------------------------------------------------------------- query

struct TDBQuery::Impl {
  explicit Impl(TDBConnection& owner) : connection(owner) {}

  TDBConnection& connection;
  std::string sql;
  std::optional<std::string> text;             // the :TEXT value; bound by reference while open
  std::unique_ptr<soci::statement> statement;  // ODBC only: MySQL results are read under SOCI
  std::unique_ptr<TDBRowReader> reader;        // declared after `statement`: ends first
  TDBRow row;
  bool onRow = false;

  void Release() noexcept {
    onRow = false;
    row.clear();
    reader.reset();  // MySQL: reads any rows left, so the session can run its next query
    try {
      statement.reset();
    } catch (...) {
    }
  }

  int ColumnIndex(std::string_view name) const {
    if (reader) {
      const auto& names = reader->Names();
      for (std::size_t i = 0; i < names.size(); ++i)
        if (EqualsIgnoringCase(names[i], name)) return static_cast<int>(i);
    }
    throw TDatabaseError(0, "Field '" + std::string(name) + "' not found");
  }

  // The current row's value, checked; nullopt for NULL.
  std::optional<std::string_view> Value(int index) const {
    if (!onRow) throw TDatabaseError(0, "No current row");
    if (index < 0 || index >= static_cast<int>(row.size()))
      throw TDatabaseError(0, "Field index " + std::to_string(index) + " out of range");
    return row[index];
  }

  [[noreturn]] void NotANumber(int index, std::string_view text) const {
    throw TDatabaseError(
        0, "Field '" + reader->Names()[index] + "' is not a number: '" + std::string(text) + "'");
  }

  std::int64_t Integer(int index) const {
    const std::optional<std::string_view> text = Value(index);
    if (!text) return 0;
    const char* first = text->data();
    const char* last = first + text->size();
    std::int64_t whole = 0;
    if (auto [p, ec] = std::from_chars(first, last, whole); ec == std::errc() && p == last)
      return whole;
    // A decimal (an Oracle NUMBER, a DECIMAL column) is cut towards zero.
    double number = 0;
    if (auto [p, ec] = std::from_chars(first, last, number);
        ec == std::errc() && p == last && std::isfinite(number) && std::fabs(number) < 9.2e18)
      return static_cast<std::int64_t>(number);
    NotANumber(index, *text);
  }

  double Float(int index) const {
    const std::optional<std::string_view> text = Value(index);
    if (!text) return 0.0;
    const char* last = text->data() + text->size();
    double number = 0;
    if (auto [p, ec] = std::from_chars(text->data(), last, number); ec == std::errc() && p == last)
      return number;
    NotANumber(index, *text);
  }
};

TDBQuery::TDBQuery(TDBConnection& connection) : impl_(std::make_unique<Impl>(connection)) {
  connection.impl().queries.insert(impl_.get());
}

TDBQuery::~TDBQuery() {
  Close();
  impl_->connection.impl().queries.erase(impl_.get());
}

void TDBQuery::SetSQL(std::string sql) {
  Close();
  impl_->sql = std::move(sql);
}

void TDBQuery::SetTextParam(std::string value) { impl_->text = std::move(value); }

void TDBQuery::Open() {
  Close();
  TDBConnection& connection = impl_->connection;
  connection.Connect();
  const auto started = std::chrono::steady_clock::now();
  soci::session& session = *connection.impl().session;
  try {
    if (connection.impl().params.provider == TDBProvider::MySQL) {
      impl_->reader = MySQLRowReader(session, impl_->sql, impl_->text);
    } else {
      if (impl_->text)
        impl_->statement = std::make_unique<soci::statement>(
            (session.prepare << impl_->sql, soci::use(*impl_->text, kTextParameter)));
      else
        impl_->statement = std::make_unique<soci::statement>((session.prepare << impl_->sql));
      ::SQLSetStmtAttr(
          ODBCStatementHandle(*impl_->statement), SQL_ATTR_QUERY_TIMEOUT,
          reinterpret_cast<SQLPOINTER>(static_cast<SQLULEN>(connection.impl().queryTimeout())), 0);
      impl_->statement->execute(false);
      impl_->reader = ODBCRowReader(*impl_->statement);
    }
  } catch (const soci::soci_error&) {
    // The policy may disconnect: nothing of this statement may outlive the session.
    impl_->Release();
    connection.impl().Count(TDBMetrics::TStep::Query, true);
    FailFromClient(connection);
  }
  connection.impl().Count(TDBMetrics::TStep::Query, false);
  Next();  // the first row: a failure here is the fetch step's
  if (TDBMetrics* metrics = connection.impl().metrics)
    metrics->QueryTook(std::chrono::steady_clock::now() - started);
}

bool TDBQuery::Eof() const { return !impl_->onRow; }

void TDBQuery::Next() {
  if (!impl_->reader) {
    impl_->onRow = false;
    return;
  }
  try {
    impl_->onRow = impl_->reader->Next(impl_->row);
  } catch (const soci::soci_error&) {
    impl_->Release();
    impl_->connection.impl().Count(TDBMetrics::TStep::Fetch, true);
    FailFromClient(impl_->connection);
  }
  if (impl_->onRow) impl_->connection.impl().Count(TDBMetrics::TStep::Fetch, false);
}

void TDBQuery::Close() noexcept { impl_->Release(); }

std::string TDBQuery::AsString(std::string_view column) const {
  return AsString(impl_->ColumnIndex(column));
}
std::int64_t TDBQuery::AsInteger(std::string_view column) const {
  return AsInteger(impl_->ColumnIndex(column));
}
double TDBQuery::AsFloat(std::string_view column) const {
  return AsFloat(impl_->ColumnIndex(column));
}
bool TDBQuery::IsNull(std::string_view column) const { return IsNull(impl_->ColumnIndex(column)); }

std::string TDBQuery::AsString(int index) const { return std::string(AsText(index)); }
std::string_view TDBQuery::AsText(int index) const {
  return impl_->Value(index).value_or(std::string_view());
}
int TDBQuery::FieldIndex(std::string_view column) const { return impl_->ColumnIndex(column); }
std::int64_t TDBQuery::AsInteger(int index) const { return impl_->Integer(index); }
double TDBQuery::AsFloat(int index) const { return impl_->Float(index); }
bool TDBQuery::IsNull(int index) const { return !impl_->Value(index); }

int TDBQuery::TEST_FieldCount() const {
  return impl_->reader ? static_cast<int>(impl_->reader->Names().size()) : 0;
}

const std::string& TDBQuery::TEST_FieldName(int index) const {
  if (index < 0 || index >= TEST_FieldCount())
    throw TDatabaseError(0, "Field index " + std::to_string(index) + " out of range");
  return impl_->reader->Names()[index];
}

// ---------------------------------------------------------------- disconnect

void TDBConnection::Disconnect() noexcept {
  for (TDBQuery::Impl* query : impl_->queries) query->Release();
  try {
    impl_->session.reset();
  } catch (...) {
  }
}

}  // namespace hvd
