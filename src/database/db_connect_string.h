// The program's connection string (TDBInfo.ConnectString), which is shown and
// logged, and what a connection is opened with: the settings' own fields,
// never that string read back (its values are pasted unquoted and the whole
// is cut to 255 bytes). The backend strings quote every value (MySQL) or
// brace it (ODBC), so that no value can add options of its own.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>

#include "database/db_info.h"

namespace hvd {

// The program's connection string for db.DBType, built from the stored fields
// (values pasted as they are), cut to the 255 bytes of TDBInfo.ConnectString.
std::string BuildConnectString(const TDBInfo& db, std::int64_t timeoutMs);

// None: no database configured; every connection fails.
enum class TDBProvider { None, MySQL, ODBC, Oracle };

struct TDBConnectParams {
  TDBProvider provider = TDBProvider::None;
  std::string server;        // MySQL "Data Source", ODBC data source name, Oracle "Server"
  std::string port;          // MySQL and Oracle
  std::string database;      // MySQL "Database", Oracle "SID" or "SERVICE NAME"
  bool oracleSid = false;    // `database` came as "SID" (else a service name)
  std::string oracleDriver;  // the ODBC driver's name, for Oracle
  std::string user;
  std::string password;
  int timeoutMs = 0;            // login time-out; 0: the client's default
  int queryTimeoutSeconds = 0;  // one read or write; 0 or less: TDBConnection's default

  // Idle connections are pooled by what they were opened with.
  auto operator<=>(const TDBConnectParams&) const = default;
};

// What a connection to the database that `db` describes is opened with, from
// its fields as stored. An unconfigured `db` (no connection string) gives
// TDBProvider::None.
TDBConnectParams ConnectParams(const TDBInfo& db);

// The SOCI MySQL backend string: every value single-quoted with "\" escapes,
// utf8mb4, connect_timeout in whole seconds rounded up, read_timeout and
// write_timeout from the query time-out.
std::string MySQLBackendString(const TDBConnectParams& params);

// The ODBC connection string: Tibero by data source, Oracle through the driver
// params.oracleDriver with DBQ set to a full connect descriptor,
// (DESCRIPTION=(ADDRESS=(PROTOCOL=TCP)(HOST=h)(PORT=p))(CONNECT_DATA=(SID=s)))
// or with SERVICE_NAME=s. A value holding ";", "=", a brace or a blank is
// braced, its "}" doubled; a driver name holding a brace is refused
// (TDatabaseError), and so is an Oracle server, port, SID or service name
// holding "(", ")", "=" or a quote. An IPv6 server may be written with or without its square
// brackets. The login time-out goes to the driver manager (unixODBC DMConnAttr); the query time-out
// as READ_TIMEOUT and WRITE_TIMEOUT, the keys of the MariaDB driver (other drivers ignore keys that
// they do not know).
std::string ODBCBackendString(const TDBConnectParams& params);

}  // namespace hvd
