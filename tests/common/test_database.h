// The throwaway MariaDB of the tests (scripts/testdb) and a fresh database in
// it per test. Tests in several processes run at once, so every TestDatabase
// has its own uniquely named database, and its own ODBC data source for the
// Tibero-kind connection (MariaDB ODBC driver with sql_mode=ORACLE).
//
// Nothing here skips: without a running server the constructor throws, and the
// test fails.
#pragma once

#include <sys/types.h>

#include <chrono>
#include <filesystem>
#include <memory>
#include <string>

#include "database/db_connect_string.h"
#include "database/db_info.h"

namespace hvd::test {

// HVD_TESTDB_DIR/env as scripts/testdb wrote it.
struct TestDbEnv {
  std::filesystem::path dir;
  std::string host;  // 127.0.0.1
  std::string port;
  std::string socket;
  std::string user;
  std::string password;

  // Reads the env file (of the shared server, or of the one in `dir`); throws
  // std::runtime_error when it is missing or incomplete.
  static TestDbEnv Load();
  static TestDbEnv Load(const std::filesystem::path& dir);
  // The same names from this process's environment, as the benchmarks get
  // them (bench/run-layers.sh exports the env file). Not set: the host is
  // 127.0.0.1, the port 3306, the rest empty.
  static TestDbEnv FromEnvironment();
};

// Settings of the MariaDB kind for `database` on the server of `env`, as
// configuration would fill them.
TDBInfo MariaDBSettings(const TestDbEnv& env, const std::string& database, bool geometry = true);

// Settings of the MariaDB kind whose server does not answer: nothing listens
// on port 1, so every connection fails at once.
TDBInfo UnreachableMariaDB();

class TestDatabase {
 public:
  // Creates the database and, when `loadSchema`, loads db/mariadb/schema.sql.
  // Throws std::runtime_error when the server is not there.
  explicit TestDatabase(bool loadSchema = true);
  // The same on the server that `env` describes (a test's own, see TestDbServer).
  TestDatabase(TestDbEnv env, bool loadSchema);
  // Drops the database and removes the ODBC data source file.
  ~TestDatabase();
  TestDatabase(const TestDatabase&) = delete;
  TestDatabase& operator=(const TestDatabase&) = delete;

  const std::string& Name() const { return name_; }
  const TestDbEnv& Env() const { return env_; }

  // Runs SQL text (any number of ';'-separated statements) in this database
  // through the native client; throws std::runtime_error with the server's message.
  void Exec(const std::string& sql) const;
  void ExecFile(const std::filesystem::path& file) const;

  // What a connection to this database is opened with, by the MySQL client.
  TDBConnectParams MariaDBParams(int timeoutMs = 3000) const;
  // The same through ODBC and this database's own data source; also points
  // the ODBC driver manager of this process at it (ODBCINI/ODBCSYSINI).
  TDBConnectParams TiberoParams(int timeoutMs = 3000) const;

  // Ready settings records, as configuration would fill them.
  TDBInfo MariaDBInfo(bool geometry = true) const;
  TDBInfo TiberoInfo(bool geometry = true) const;

 private:
  TestDbEnv env_;
  std::string name_;
  std::filesystem::path odbcIni_;
};

// A table of `db` locked for writing (LOCK TABLES ... WRITE) on a session of
// its own while this object lives, or until Release: every query that reads
// it waits meanwhile, which keeps a call in flight for as long as a test needs.
class TableWriteLock {
 public:
  TableWriteLock(const TestDatabase& db, const std::string& table);
  ~TableWriteLock();
  TableWriteLock(const TableWriteLock&) = delete;
  TableWriteLock& operator=(const TableWriteLock&) = delete;
  void Release();

 private:
  struct Session;
  std::unique_ptr<Session> session_;
};

// The throwaway server frozen (SIGSTOP) while this object lives: a database
// that stops answering mid-query, as a hung host would. Thawed (SIGCONT) by
// the destructor on every path out of the test, and by a watchdog process once
// `limit` has passed or this process has died, so that the shared server is
// never left frozen. Every other test of the server stalls meanwhile: give
// such tests a target of their own that runs alone (see tests/CMakeLists.txt).
class FrozenDatabaseServer {
 public:
  explicit FrozenDatabaseServer(std::chrono::seconds limit);
  ~FrozenDatabaseServer();
  FrozenDatabaseServer(const FrozenDatabaseServer&) = delete;
  FrozenDatabaseServer& operator=(const FrozenDatabaseServer&) = delete;

 private:
  pid_t server_ = -1;
  pid_t watchdog_ = -1;
  int release_ = -1;  // write end of the watchdog's pipe: closing it thaws the server
};

}  // namespace hvd::test
