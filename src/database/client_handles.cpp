#include "database/client_handles.h"

#include <soci/mysql/soci-mysql.h>
#include <soci/odbc/soci-odbc.h>
#include <soci/soci.h>

namespace hvd {

// SOCI 4 has no accessor for these: its backend structures hold them as
// public members, which is as far as its interface goes.
MYSQL* MySQLHandle(soci::session& session) {
  return static_cast<soci::mysql_session_backend*>(session.get_backend())->conn_;
}

SQLHDBC ODBCConnectionHandle(soci::session& session) {
  return static_cast<soci::odbc_session_backend*>(session.get_backend())->hdbc_;
}

SQLHSTMT ODBCStatementHandle(soci::statement& statement) {
  return static_cast<soci::odbc_statement_backend*>(statement.get_backend())->hstmt_;
}

}  // namespace hvd
