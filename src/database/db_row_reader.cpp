#include "database/db_row_reader.h"

#include <soci/mysql/soci-mysql.h>
#include <soci/odbc/soci-odbc.h>
#include <soci/soci.h>

#include <charconv>

namespace hvd {
namespace {

class TMySQLRowReader final : public TDBRowReader {
 public:
  explicit TMySQLRowReader(MYSQL_RES* result) : result_(result) {
    if (result_ == nullptr) return;  // not a query with a result
    // The backend has walked the rows once already to index them.
    mysql_data_seek(result_, 0);
    const unsigned count = mysql_num_fields(result_);
    const MYSQL_FIELD* fields = mysql_fetch_fields(result_);
    for (unsigned i = 0; i < count; ++i) names_.emplace_back(fields[i].name, fields[i].name_length);
  }

  bool Next(TDBRow& row) override {
    if (result_ == nullptr) return false;
    MYSQL_ROW values = mysql_fetch_row(result_);
    if (values == nullptr) return false;
    const unsigned long* lengths = mysql_fetch_lengths(result_);
    row.assign(names_.size(), std::nullopt);
    for (std::size_t i = 0; i < names_.size(); ++i)
      if (values[i] != nullptr) row[i].emplace(values[i], lengths[i]);
    return true;
  }

 private:
  MYSQL_RES* result_;  // owned by the SOCI statement
};

class TODBCRowReader final : public TDBRowReader {
 public:
  explicit TODBCRowReader(SQLHSTMT statement) : statement_(statement) {
    SQLSMALLINT count = 0;
    Check(SQLNumResultCols(statement_, &count), "reading the result's columns");
    for (SQLSMALLINT i = 1; i <= count; ++i) {
      SQLCHAR name[256];
      SQLSMALLINT nameLength = 0, type = 0, digits = 0, nullable = 0;
      SQLULEN size = 0;
      Check(SQLDescribeCol(statement_, i, name, sizeof name, &nameLength, &type, &size, &digits, &nullable),
            "describing a column");
      names_.emplace_back(reinterpret_cast<const char*>(name));
      doubles_.push_back(type == SQL_DOUBLE || type == SQL_FLOAT);
    }
  }

  bool Next(TDBRow& row) override {
    if (names_.empty()) return false;
    const SQLRETURN rc = SQLFetch(statement_);
    if (rc == SQL_NO_DATA) return false;
    Check(rc, "fetching a row");
    row.assign(names_.size(), std::nullopt);
    for (std::size_t i = 0; i < names_.size(); ++i) row[i] = Column(static_cast<SQLUSMALLINT>(i + 1));
    return true;
  }

 private:
  void Check(SQLRETURN rc, const char* doing) const {
    if (!SQL_SUCCEEDED(rc)) throw soci::odbc_soci_error(SQL_HANDLE_STMT, statement_, doing);
  }

  std::optional<std::string> Column(SQLUSMALLINT column) const {
    return doubles_[column - 1] ? DoubleColumn(column) : TextColumn(column);
  }

  // Drivers print doubles with too few digits to read back the same value;
  // the shortest text that does is written here instead.
  std::optional<std::string> DoubleColumn(SQLUSMALLINT column) const {
    double value = 0;
    SQLLEN indicator = 0;
    Check(SQLGetData(statement_, column, SQL_C_DOUBLE, &value, sizeof value, &indicator), "reading a column");
    if (indicator == SQL_NULL_DATA) return std::nullopt;
    char text[32];
    const auto [end, ec] = std::to_chars(text, text + sizeof text, value);
    return std::string(text, end);
  }

  // A long value arrives in pieces, each ending in a terminating zero.
  std::optional<std::string> TextColumn(SQLUSMALLINT column) const {
    std::string value;
    char buffer[1024];
    for (;;) {
      SQLLEN indicator = 0;
      const SQLRETURN rc = SQLGetData(statement_, column, SQL_C_CHAR, buffer, sizeof buffer, &indicator);
      if (rc == SQL_NO_DATA) return value;
      Check(rc, "reading a column");
      if (indicator == SQL_NULL_DATA) return std::nullopt;
      const bool more = indicator == SQL_NO_TOTAL || indicator >= static_cast<SQLLEN>(sizeof buffer);
      if (!more) return value.append(buffer, static_cast<std::size_t>(indicator));
      value.append(buffer, sizeof buffer - 1);
    }
  }

  SQLHSTMT statement_;         // owned by the SOCI statement
  std::vector<bool> doubles_;  // per column: read as a double
};

}  // namespace

std::unique_ptr<TDBRowReader> MySQLRowReader(soci::statement& statement) {
  return std::make_unique<TMySQLRowReader>(static_cast<soci::mysql_statement_backend*>(statement.get_backend())->result_);
}

std::unique_ptr<TDBRowReader> ODBCRowReader(soci::statement& statement) {
  return std::make_unique<TODBCRowReader>(static_cast<soci::odbc_statement_backend*>(statement.get_backend())->hstmt_);
}

}  // namespace hvd
