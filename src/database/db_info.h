// The database settings record, filled once by LoadConfiguration.
#pragma once

#include <cstdint>
#include <string>

#include "support/ansi_text.h"

namespace hvd {

enum class TDBType { dtOracle = 0, dtTibero = 1, dtMariaDB = 2 };

// Database settings. Written once by LoadConfiguration on the main thread,
// before any thread that reads them starts; read-only for everyone afterwards.
struct TDBInfo {
  TAnsiField<20> UserID;
  TAnsiField<32> UserPW;          // plain text, after Decrypt
  TAnsiField<255> Server;         // Oracle or MariaDB host; empty for Tibero
  TAnsiField<10> Port;            // Oracle or MariaDB port, as text
  TAnsiField<255> ConnectString;  // shown and logged; connections are opened from the fields
  bool Geometry = false;          // the database offers spatial functions
  // MariaDB in spatial mode: the link layers read GEOM as stored and write
  // its text themselves, sparing the server that work; false: the server
  // writes it (ST_AsText). Configuration sets it from [MARIADB]
  // GEOMETRY_BINARY, by default on.
  bool GeometryBinary = false;
  bool IsServiceName = false;  // Oracle: SID holds a service name
  TDBType DBType = TDBType::dtOracle;
  TAnsiField<50> SID;  // Oracle SID / Tibero DataSource / MariaDB DBName
  // Seconds to wait for the database on one read or write of a connection
  // (DB_QUERY_TIMEOUT); 0 or less: TDBConnection::kDefaultQueryTimeout.
  std::int32_t QueryTimeout = 0;
  // Milliseconds that a login may wait (DB_CONNECTION_TIMEOUT); 0: the client's default.
  std::int32_t ConnectTimeoutMs = 0;
  // The ODBC driver that reaches Oracle: the name it is registered under in
  // odbcinst.ini (HALVARD_ORACLE_ODBC_DRIVER in the environment).
  std::string OracleDriver = "Oracle 21 ODBC driver";
  TAnsiField<50>& DataSource() { return SID; }
  TAnsiField<50>& DBName() { return SID; }
};

}  // namespace hvd
