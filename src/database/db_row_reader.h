// Reading a query's result as the database's own text, row by row as the
// server sends it. SOCI's dynamic rows convert DECIMAL to double and refuse
// some column types; reading through the client's native handles gives every
// column as the text the server sent (NULL as nothing), whatever its type.
#pragma once

#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace soci {
class session;
class statement;
}  // namespace soci

namespace hvd {

// The current row: one value per column, nullopt for NULL. The views stay
// valid until the next Next() or the reader's end.
using TDBRow = std::vector<std::optional<std::string_view>>;

class TDBRowReader {
 public:
  virtual ~TDBRowReader() = default;
  // The result's column names, in order (none for a statement without result).
  const std::vector<std::string>& Names() const { return names_; }
  // Reads the next row into `row`; false after the last one. Client failures
  // throw soci::soci_error (with the client's code where it has one).
  virtual bool Next(TDBRow& row) = 0;

 protected:
  std::vector<std::string> names_;
};

// Runs `sql` on a MySQL-backend session and reads its result unbuffered
// (mysql_use_result): each row is read from the socket when asked for, so the
// caller's work on one row overlaps the server's on the next, and a result of
// any size costs one row of memory. Until the reader ends, the session can run
// nothing else. `text`, when given, replaces every ":TEXT" in `sql` as a
// quoted literal escaped by the client library for the connection's
// character set (what SOCI's own binding does for this backend).
std::unique_ptr<TDBRowReader> MySQLRowReader(soci::session& session, std::string_view sql,
                                             const std::optional<std::string>& text);

// For a statement of an ODBC-backend session, executed without fetching:
// rows come through SQLFetch and every column through SQLGetData as SQL_C_CHAR.
std::unique_ptr<TDBRowReader> ODBCRowReader(soci::statement& statement);

}  // namespace hvd
