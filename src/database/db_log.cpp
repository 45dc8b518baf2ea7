/*
 * Turns the database settings and the exception being handled into log text: which database is in
 * use, and one failure line with operation, step, kind and client code. DatabaseFailureText
 * rethrows the current exception to read it, so both it and LogDatabaseFailure must run inside a
 * catch block.
 */
#include "database/db_log.h"

#include <exception>

#include "database/database.h"
#include "support/log.h"

namespace hvd {
namespace {

std::string_view KindName(TDBType type) {
  switch (type) {
    case TDBType::dtOracle:
      return "Oracle";
    case TDBType::dtTibero:
      return "Tibero";
    case TDBType::dtMariaDB:
      return "MariaDB";
  }
  // A value outside the three named kinds falls through the switch and reads as "database".
  return "database";
}

}  // namespace

std::string DescribeDatabase(const TDBInfo& db) {
  std::string text(KindName(db.DBType));
  text.append(" ").append(db.UserID.str()).append("@");
  // Tibero has no host or port here: its data source name in SID stands alone.
  if (db.DBType == TDBType::dtTibero) return text.append(db.SID.str());
  return text.append(db.Server.str())
      .append(":")
      .append(db.Port.str())
      .append("/")
      .append(db.SID.str());
}

std::string DatabaseFailureText(const TDBInfo& db, std::string_view operation,
                                std::string_view step) {
  std::string cause;
  std::string text;
  try {
    throw;
  } catch (const TDatabaseError& e) {
    // Code 0 is left out, so a refused connection string (TDatabaseError(0, ...)) gives "(Oracle):
    // ..." with no error number.
    if (e.code() != 0) cause = " error " + std::to_string(e.code());
    text = e.what();
  } catch (const std::exception& e) {
    text = e.what();
  } catch (...) {
    text = "unknown failure";
  }
  std::string line = "database: ";
  line.append(operation)
      .append(" failed at ")
      .append(step)
      .append(" (")
      .append(KindName(db.DBType));
  line.append(cause).append("): ").append(text);
  return line;
}

void LogDatabaseFailure(const TDBInfo& db, std::string_view operation,
                        std::string_view step) noexcept {
  // Swallows any exception from building or writing the line, so the noexcept promise holds.
  try {
    Log().Folded(TLogLevel::Error, DatabaseFailureText(db, operation, step));
  } catch (...) {
  }
}

}  // namespace hvd
