// The client libraries' own handles behind SOCI's sessions and statements.
// SOCI opens every session, prepares and binds the ODBC statements and
// carries the errors; for what it does not offer we call the client's C
// interface on the handle it holds: reading rows as the server's text while
// they arrive (MySQL: mysql_use_result), the ODBC connection and statement
// time-outs, and a look at an idle MySQL socket. Only client_handles.cpp
// reaches into SOCI's backend structures for them.
#pragma once

#include <mysql.h>
#include <sql.h>

namespace soci {
class session;
class statement;
}  // namespace soci

namespace hvd {

// The MySQL connection of a session opened with SOCI's MySQL backend.
MYSQL* MySQLHandle(soci::session& session);
// The ODBC connection of a session opened with SOCI's ODBC backend.
SQLHDBC ODBCConnectionHandle(soci::session& session);
// The ODBC statement of a statement prepared on such a session.
SQLHSTMT ODBCStatementHandle(soci::statement& statement);

}  // namespace hvd
