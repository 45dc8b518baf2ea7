// The database settings record, filled once by LoadConfiguration.
#pragma once

#include "support/ansi_text.h"

namespace hvd {

enum class TDBType { dtOracle = 0, dtTibero = 1, dtMariaDB = 2 };

// Database settings. Written once by LoadConfiguration on the main thread
// before any other thread exists; read-only for everyone afterwards.
struct TDBInfo {
  TAnsiField<20> UserID;
  TAnsiField<32> UserPW;         // plain text, after Decrypt
  TAnsiField<255> Server;        // Oracle or MariaDB host; empty for Tibero
  TAnsiField<10> Port;           // Oracle or MariaDB port, as text
  TAnsiField<255> ConnectString; // every database connection is opened with it
  bool GeoMetry = false;         // the database offers spatial functions
  bool IsServiceName = false;    // Oracle: SID holds a service name
  TDBType DBType = TDBType::dtOracle;
  TAnsiField<50> SID;            // Oracle SID / Tibero DataSource / MariaDB DBName
  TAnsiField<50>& DataSource() { return SID; }
  TAnsiField<50>& DBName() { return SID; }
};
using PDBInfo = TDBInfo*;

}  // namespace hvd
