#include "database/db_row_reader.h"

#include "database/client_handles.h"

#include <soci/mysql/soci-mysql.h>
#include <soci/odbc/soci-odbc.h>
#include <soci/soci.h>

#include <charconv>

namespace hvd {
namespace {

constexpr std::string_view kTextMark = ":TEXT";

bool IsNameChar(char c) {
  return (c >= '0' && c <= '9') || (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || c == '_';
}

// `sql` with each ":TEXT" (a whole name, not the start of a longer one)
// replaced by `text` as an escaped, quoted literal.
std::string WithTextLiteral(MYSQL* connection, std::string_view sql, const std::string& text) {
  std::string literal(2 * text.size() + 3, '\0');
  literal[0] = '\'';
  const unsigned long length =
      mysql_real_escape_string(connection, literal.data() + 1, text.data(), text.size());
  literal.resize(length + 1);
  literal += '\'';
  std::string out;
  out.reserve(sql.size() + literal.size());
  for (std::size_t pos = 0;;) {
    std::size_t mark = sql.find(kTextMark, pos);
    while (mark != std::string_view::npos && mark + kTextMark.size() < sql.size() &&
           IsNameChar(sql[mark + kTextMark.size()]))
      mark = sql.find(kTextMark, mark + 1);
    out.append(sql.substr(pos, mark - pos));
    if (mark == std::string_view::npos) return out;
    out += literal;
    pos = mark + kTextMark.size();
  }
}

class TMySQLRowReader final : public TDBRowReader {
 public:
  TMySQLRowReader(MYSQL* connection, std::string_view sql) : connection_(connection) {
    if (mysql_real_query(connection_, sql.data(), sql.size()) != 0) Fail();
    result_ = mysql_use_result(connection_);
    if (result_ == nullptr) {
      if (mysql_field_count(connection_) != 0) Fail();  // a result was due and did not come
      return;                                           // not a query with a result
    }
    const unsigned count = mysql_num_fields(result_);
    const MYSQL_FIELD* fields = mysql_fetch_fields(result_);
    for (unsigned i = 0; i < count; ++i) names_.emplace_back(fields[i].name, fields[i].name_length);
  }

  // Reads what the server still sends of the result, so that the session can
  // run its next query (or, after a failure, returns at once).
  ~TMySQLRowReader() override {
    if (result_ != nullptr) mysql_free_result(result_);
  }

  bool Next(TDBRow& row) override {
    if (result_ == nullptr) return false;
    MYSQL_ROW values = mysql_fetch_row(result_);
    if (values == nullptr) {
      // The end of the rows, or the connection failed on the way to it.
      if (mysql_errno(connection_) != 0) Fail();
      return false;
    }
    const unsigned long* lengths = mysql_fetch_lengths(result_);
    row.assign(names_.size(), std::nullopt);
    for (std::size_t i = 0; i < names_.size(); ++i)
      if (values[i] != nullptr) row[i].emplace(values[i], lengths[i]);
    return true;
  }

 private:
  [[noreturn]] void Fail() const {
    throw soci::mysql_soci_error(mysql_error(connection_),
                                 static_cast<int>(mysql_errno(connection_)));
  }

  MYSQL* connection_;  // owned by the SOCI session
  MYSQL_RES* result_ = nullptr;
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
      Check(SQLDescribeCol(statement_, i, name, sizeof name, &nameLength, &type, &size, &digits,
                           &nullable),
            "describing a column");
      names_.emplace_back(reinterpret_cast<const char*>(name));
      doubles_.push_back(type == SQL_DOUBLE || type == SQL_FLOAT);
    }
    values_.resize(names_.size());
  }

  bool Next(TDBRow& row) override {
    if (names_.empty()) return false;
    const SQLRETURN rc = SQLFetch(statement_);
    if (rc == SQL_NO_DATA) return false;
    Check(rc, "fetching a row");
    row.assign(names_.size(), std::nullopt);
    for (std::size_t i = 0; i < names_.size(); ++i)
      if (Column(static_cast<SQLUSMALLINT>(i + 1), values_[i])) row[i] = values_[i];
    return true;
  }

 private:
  void Check(SQLRETURN rc, const char* doing) const {
    if (!SQL_SUCCEEDED(rc)) throw soci::odbc_soci_error(SQL_HANDLE_STMT, statement_, doing);
  }

  // Reads the column into `value`; false for NULL.
  bool Column(SQLUSMALLINT column, std::string& value) const {
    return doubles_[column - 1] ? DoubleColumn(column, value) : TextColumn(column, value);
  }

  // Drivers print doubles with too few digits to read back the same value;
  // the shortest text that does is written here instead.
  bool DoubleColumn(SQLUSMALLINT column, std::string& value) const {
    double number = 0;
    SQLLEN indicator = 0;
    Check(SQLGetData(statement_, column, SQL_C_DOUBLE, &number, sizeof number, &indicator),
          "reading a column");
    if (indicator == SQL_NULL_DATA) return false;
    char text[32];
    const auto [end, ec] = std::to_chars(text, text + sizeof text, number);
    value.assign(text, end);
    return true;
  }

  // A long value arrives in pieces, each ending in a terminating zero.
  bool TextColumn(SQLUSMALLINT column, std::string& value) const {
    value.clear();
    char buffer[1024];
    for (;;) {
      SQLLEN indicator = 0;
      const SQLRETURN rc =
          SQLGetData(statement_, column, SQL_C_CHAR, buffer, sizeof buffer, &indicator);
      if (rc == SQL_NO_DATA) return true;
      Check(rc, "reading a column");
      if (indicator == SQL_NULL_DATA) return false;
      const bool more =
          indicator == SQL_NO_TOTAL || indicator >= static_cast<SQLLEN>(sizeof buffer);
      if (!more) {
        value.append(buffer, static_cast<std::size_t>(indicator));
        return true;
      }
      value.append(buffer, sizeof buffer - 1);
    }
  }

  SQLHSTMT statement_;         // owned by the SOCI statement
  std::vector<bool> doubles_;  // per column: read as a double
  std::vector<std::string>
      values_;  // per column: the current row's text, its room kept from row to row
};

}  // namespace

std::unique_ptr<TDBRowReader> MySQLRowReader(soci::session& session, std::string_view sql,
                                             const std::optional<std::string>& text) {
  MYSQL* connection = MySQLHandle(session);
  if (!text) return std::make_unique<TMySQLRowReader>(connection, sql);
  return std::make_unique<TMySQLRowReader>(connection, WithTextLiteral(connection, sql, *text));
}

std::unique_ptr<TDBRowReader> ODBCRowReader(soci::statement& statement) {
  return std::make_unique<TODBCRowReader>(ODBCStatementHandle(statement));
}

}  // namespace hvd
