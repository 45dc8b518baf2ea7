// Reading an executed SOCI statement's result as the database's own text.
// SOCI's dynamic rows convert DECIMAL to double and refuse some column types;
// reading through the backend's native handle gives every column as the text
// the server sent (NULL as nothing), whatever its type.
#pragma once

#include <memory>
#include <optional>
#include <string>
#include <vector>

namespace soci {
class statement;
}

namespace hvd {

using TDBRow = std::vector<std::optional<std::string>>;  // nullopt: NULL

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

// For a statement of a MySQL-backend session, executed without fetching: the
// backend holds the whole result (mysql_store_result), read here row by row.
std::unique_ptr<TDBRowReader> MySQLRowReader(soci::statement& statement);

// For a statement of an ODBC-backend session, executed without fetching:
// rows come through SQLFetch and every column through SQLGetData as SQL_C_CHAR.
std::unique_ptr<TDBRowReader> ODBCRowReader(soci::statement& statement);

}  // namespace hvd
