// The program's connection string (TDBInfo.ConnectString) taken apart, and the
// strings the two client backends are opened with. Values in the program's
// string are neither quoted nor escaped, so they can hold anything but ";";
// here they are quoted (MySQL) or checked and braced (ODBC) so that no value
// can add options of its own to the backend string.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>

#include "database/db_info.h"

namespace hvd {

// The program's connection string for db.DBType, built from the stored fields
// (values pasted as they are), cut to the 255 bytes of TDBInfo.ConnectString.
std::string BuildConnectString(const TDBInfo& db, std::int64_t timeoutMs);

enum class TDBProvider { MySQL, ODBC, Oracle };

struct TDBConnectParams {
  TDBProvider provider = TDBProvider::MySQL;
  std::string server;    // MySQL "Data Source", ODBC data source name, Oracle "Server"
  std::string port;      // MySQL and Oracle
  std::string database;  // MySQL "Database", Oracle "SID" or "SERVICE NAME"
  bool oracleSid = false;  // `database` came as "SID" (else a service name)
  std::string user;
  std::string password;
  int timeoutMs = 0;     // "Connection Timeout"; 0: the client's default
};

// Splits "key=value;..." (keys without regard to case or surrounding blanks,
// the value runs to the next ";", unknown keys ignored). Throws TDatabaseError
// (code 0) for an empty string or one without a known "Provider Name".
TDBConnectParams ParseConnectString(std::string_view text);

// The SOCI MySQL backend string: every value single-quoted with "\" escapes,
// utf8mb4, connect_timeout in whole seconds rounded up.
std::string MySQLBackendString(const TDBConnectParams& params);

// The ODBC connection string: Tibero by data source, Oracle through the driver
// named `oracleDriver` with DBQ set to a full connect descriptor,
// (DESCRIPTION=(ADDRESS=(PROTOCOL=TCP)(HOST=h)(PORT=p))(CONNECT_DATA=(SID=s)))
// or with SERVICE_NAME=s. A value holding "{" or "}" is refused
// (TDatabaseError), and so is an Oracle server, port, SID or service name
// holding "(", ")", "=" or a quote; a value holding ";", "=" or a blank is
// braced. An IPv6 server may be written with or without its square brackets.
// The login time-out goes to the driver manager (unixODBC DMConnAttr).
std::string ODBCBackendString(const TDBConnectParams& params, std::string_view oracleDriver);

}  // namespace hvd
