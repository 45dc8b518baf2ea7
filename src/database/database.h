// Database access for every part that reads the signal system's database: one
// connection opened from the settings (ConnectParams; MariaDB through SOCI's MySQL
// backend, Tibero and Oracle through its ODBC backend), one query at a time,
// rows stepped through in order. Every failure is a TDatabaseError carrying the
// client's code and message, after the error policy (TDBErrorPolicy) has seen it.
//
// Not thread-safe: a connection and its queries belong to one call on one thread.
#pragma once

#include <cstddef>
#include <cstdint>
#include <memory>
#include <optional>
#include <stdexcept>
#include <string>
#include <string_view>

#include "database/db_connect_string.h"

namespace hvd {

class TDBMetrics;

class TDatabaseError : public std::runtime_error {
 public:
  TDatabaseError(int code, const std::string& message) : std::runtime_error(message), code_(code) {}
  int code() const { return code_; }

 private:
  int code_;
};

class TDBQuery;

class TDBConnection {
 public:
  // Seconds that one read or write on the connection may wait for the server
  // when the caller gives none: a server that stops answering in the middle
  // of a query fails that query (TDatabaseError) instead of holding its thread.
  static constexpr int kDefaultQueryTimeout = 30;

  // Keeps the settings; nothing is connected until the first query opens.
  // Their query time-out 0 or less: kDefaultQueryTimeout.
  explicit TDBConnection(TDBConnectParams params);
  ~TDBConnection();
  TDBConnection(const TDBConnection&) = delete;
  TDBConnection& operator=(const TDBConnection&) = delete;

  // Connects if not connected: one login, no pool. Honours the login
  // time-out (ms; MySQL: whole seconds rounded up; ODBC: the driver
  // manager's login time-out) and the query time-out (MySQL: the client's
  // read and write time-outs; ODBC: see ODBCBackendString, and the
  // connection and query time-out attributes). Throws TDatabaseError on
  // failure, also when no database is configured.
  void Connect();
  // Closes every query of this connection, then logs out. Never fails.
  void Disconnect() noexcept;
  bool Connected() const;
  // Connected, and the server has not closed the connection (MySQL: nothing
  // arrived on the idle socket; ODBC: the driver's own check). Never fails.
  bool Alive() noexcept;
  // A client error was reported on this connection since it connected: a
  // pool must not hand it out again.
  bool Failed() const;
  // Counts this connection's logins, queries and rows from now on in
  // `metrics` (null: none), which must outlive the connection, under the
  // operation of that index (see TDBMetrics::OperationIndex).
  void SetMetrics(TDBMetrics* metrics, std::size_t operation) noexcept;

  struct Impl;
  Impl& impl() { return *impl_; }

 private:
  std::unique_ptr<Impl> impl_;
};

class TDBQuery {
 public:
  // The query belongs to `connection`, which must outlive it.
  explicit TDBQuery(TDBConnection& connection);
  ~TDBQuery();
  TDBQuery(const TDBQuery&) = delete;
  TDBQuery& operator=(const TDBQuery&) = delete;

  // The query text. ":TEXT" in it, if any, is the named text parameter.
  void SetSQL(std::string sql);
  // Binds the named parameter :TEXT as a string: ODBC binds it; MySQL has it
  // escaped by the client library into a quoted literal. Never pasted raw.
  void SetTextParam(std::string value);

  // Runs the query (connecting first if needed) and stands on the first row.
  // Rows are read as they are stepped through: MySQL reads each from the
  // socket (nothing else runs on the connection until Close), ODBC through
  // the driver. A failure on the way (a lost connection, a read time-out)
  // throws from Next.
  void Open();
  bool Eof() const;
  void Next();
  void Close() noexcept;

  // Column of the current row, by name (case-insensitive) or 0-based index.
  // NULL reads as "", 0 and 0.0. A missing column, reading with no current
  // row, or a non-NULL text that is not a number (AsInteger: a decimal
  // fraction is cut towards zero) throws TDatabaseError.
  std::string AsString(std::string_view column) const;
  std::int64_t AsInteger(std::string_view column) const;
  double AsFloat(std::string_view column) const;
  bool IsNull(std::string_view column) const;
  std::string AsString(int index) const;
  // The same text without a copy: valid until the next Next or Close.
  std::string_view AsText(int index) const;
  // Index of the column named `column` (case-insensitive), to read a column
  // of every row without looking its name up each time; throws as AsString.
  int FieldIndex(std::string_view column) const;
  std::int64_t AsInteger(int index) const;
  double AsFloat(int index) const;
  bool IsNull(int index) const;

  // Columns of the open result, in order (0 when nothing is open).
  int TEST_FieldCount() const;
  const std::string& TEST_FieldName(int index) const;

  struct Impl;

 private:
  std::unique_ptr<Impl> impl_;
};

}  // namespace hvd
