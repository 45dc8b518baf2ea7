/*
 * Gives each test a uniquely named database on the throwaway MariaDB server, and the settings
 * records to reach it. Connection values come from the env file the server script wrote, or from
 * the process environment. NativeSession is a client session over the Unix socket that accepts
 * multi-statement text; it creates and drops databases, runs SQL, and holds the table lock of
 * TableWriteLock. FrozenDatabaseServer stops the shared server process and leaves a forked
 * watchdog to resume it.
 */
#include "test_database.h"

#include <fcntl.h>
#include <mysql.h>
#include <poll.h>
#include <signal.h>
#include <stdlib.h>
#include <sys/wait.h>
#include <unistd.h>

#include <atomic>
#include <cstdlib>
#include <fstream>
#include <map>
#include <sstream>
#include <stdexcept>

#include "database/db_connect_string.h"
#include "test_paths.h"

namespace hvd::test {
namespace {

constexpr int kDefaultTimeoutMs = 3000;

// Reads the whole file in binary mode, so SQL and env text arrive byte for byte; throws if the
// file cannot be opened.
std::string ReadFile(const std::filesystem::path& file) {
  std::ifstream in(file, std::ios::binary);
  if (!in) throw std::runtime_error("cannot read " + file.string());
  std::ostringstream text;
  text << in.rdbuf();
  return text.str();
}

// One native client session (multi-statement), closed on scope exit.
class NativeSession {
 public:
  // With a null host and a socket given, the client goes through the Unix socket; an empty
  // database name opens a session on the server alone, as creating or dropping a database needs.
  NativeSession(const TestDbEnv& env, const std::string& database) : mysql_(mysql_init(nullptr)) {
    if (mysql_ == nullptr) throw std::runtime_error("mysql_init failed");
    unsigned timeout = 5;
    mysql_options(mysql_, MYSQL_OPT_CONNECT_TIMEOUT, &timeout);
    mysql_options(mysql_, MYSQL_SET_CHARSET_NAME, "utf8mb4");
    if (mysql_real_connect(mysql_, nullptr, env.user.c_str(), env.password.c_str(),
                           database.empty() ? nullptr : database.c_str(), 0, env.socket.c_str(),
                           CLIENT_MULTI_STATEMENTS) == nullptr) {
      // The message is copied before mysql_close frees the handle that owns the error text.
      const std::string message = mysql_error(mysql_);
      mysql_close(mysql_);
      throw std::runtime_error("test database server not reachable (scripts/testdb start?): " +
                               message);
    }
  }
  ~NativeSession() { mysql_close(mysql_); }
  NativeSession(const NativeSession&) = delete;
  NativeSession& operator=(const NativeSession&) = delete;

  // Every result of a multi-statement text must be taken before the session can run another query.
  // A null result with a non-zero field count means a result set was due but could not be read.
  // mysql_next_result gives -1 when no statement is left, a positive value when a later statement
  // failed, and 0 when another result waits.
  void Exec(const std::string& sql) {
    if (mysql_real_query(mysql_, sql.data(), sql.size()) != 0) Throw();
    for (;;) {
      if (MYSQL_RES* result = mysql_store_result(mysql_))
        mysql_free_result(result);
      else if (mysql_field_count(mysql_) != 0)
        Throw();
      const int more = mysql_next_result(mysql_);
      if (more < 0) return;
      if (more > 0) Throw();
    }
  }

 private:
  [[noreturn]] void Throw() {
    throw std::runtime_error(std::string("SQL failed: ") + mysql_error(mysql_));
  }
  MYSQL* mysql_;
};

// The process id keeps parallel test processes apart, and the counter keeps one process's
// databases apart: the third in process 4711 is hvdt_4711_2.
std::string UniqueName() {
  static std::atomic<int> counter{0};
  return "hvdt_" + std::to_string(::getpid()) + "_" + std::to_string(counter++);
}

}  // namespace

TestDbEnv TestDbEnv::Load() { return Load(TestDbDir()); }

TestDbEnv TestDbEnv::Load(const std::filesystem::path& dir) {
  TestDbEnv env;
  env.dir = dir;
  std::map<std::string, std::string> values;
  std::istringstream lines(ReadFile(env.dir / "env"));
  // Each line is split at its first '=', so a value may hold '=' itself. Lines without '=' are
  // skipped, and a repeated key keeps its last value.
  for (std::string line; std::getline(lines, line);) {
    const auto eq = line.find('=');
    if (eq != std::string::npos) values[line.substr(0, eq)] = line.substr(eq + 1);
  }
  const auto need = [&values](const char* key) {
    const auto it = values.find(key);
    if (it == values.end() || it->second.empty())
      throw std::runtime_error(std::string("testdb env lacks ") + key);
    return it->second;
  };
  env.host = need("HVD_DB_HOST");
  env.port = need("HVD_DB_PORT");
  env.socket = need("HVD_DB_SOCKET");
  env.user = need("HVD_DB_USER");
  env.password = need("HVD_DB_PASSWORD");
  return env;
}

TestDbEnv TestDbEnv::FromEnvironment() {
  // An empty variable counts as unset and takes the fallback.
  const auto get = [](const char* name, const char* fallback = "") {
    const char* value = std::getenv(name);
    return std::string(value != nullptr && *value != '\0' ? value : fallback);
  };
  TestDbEnv env;
  env.host = get("HVD_DB_HOST", "127.0.0.1");
  env.port = get("HVD_DB_PORT", "3306");
  env.socket = get("HVD_DB_SOCKET");
  env.user = get("HVD_DB_USER");
  env.password = get("HVD_DB_PASSWORD");
  return env;
}

TDBInfo UnreachableMariaDB() {
  TestDbEnv nowhere;
  nowhere.host = "127.0.0.1";
  nowhere.port = "1";
  nowhere.user = "scs";
  nowhere.password = "x";
  TDBInfo info = MariaDBSettings(nowhere, "hvd");
  // MariaDBSettings built the string with the default time-out, so it is built again for the
  // shorter one.
  info.ConnectTimeoutMs = 1000;
  info.ConnectString = BuildConnectString(info, info.ConnectTimeoutMs);
  return info;
}

TDBInfo MariaDBSettings(const TestDbEnv& env, const std::string& database, bool geometry) {
  TDBInfo info;
  info.DBType = TDBType::dtMariaDB;
  info.Server = env.host;
  info.Port = env.port;
  info.DBName() = database;
  info.UserID = env.user;
  info.UserPW = env.password;
  info.Geometry = geometry;
  info.ConnectTimeoutMs = kDefaultTimeoutMs;
  info.ConnectString = BuildConnectString(info, kDefaultTimeoutMs);
  return info;
}

TestDatabase::TestDatabase(bool loadSchema) : TestDatabase(TestDbEnv::Load(), loadSchema) {}

TestDatabase::TestDatabase(TestDbEnv env, bool loadSchema)
    : env_(std::move(env)), name_(UniqueName()) {
  {
    // This server-level session has its own scope, so it closes before the schema is loaded
    // through another. Dropping first clears a leftover of the same name from a run whose process
    // id repeated.
    NativeSession server(env_, "");
    server.Exec("DROP DATABASE IF EXISTS " + name_ + "; CREATE DATABASE " + name_ +
                " CHARACTER SET utf8mb4");
  }
  if (loadSchema) ExecFile(SourceDir() / "db/mariadb/schema.sql");
  // The section is named after the database, and TiberoInfo uses that name as the data source.
  // INITSTMT sets the Oracle sql_mode on each ODBC session.
  odbcIni_ = env_.dir / ("odbc-" + name_ + ".ini");
  std::ofstream(odbcIni_) << "[" << name_ << "]\nDriver=MariaDB\nSERVER=" << env_.host
                          << "\nPORT=" << env_.port << "\nDATABASE=" << name_
                          << "\nCHARSET=utf8mb4\nINITSTMT=SET SESSION sql_mode='ORACLE'\n";
}

struct TableWriteLock::Session {
  Session(const TestDbEnv& env, const std::string& database) : native(env, database) {}
  NativeSession native;
};

TableWriteLock::TableWriteLock(const TestDatabase& db, const std::string& table)
    : session_(std::make_unique<Session>(db.Env(), db.Name())) {
  session_->native.Exec("LOCK TABLES " + table + " WRITE");
}

TableWriteLock::~TableWriteLock() { Release(); }

// Resetting an empty pointer does nothing, so Release may run before the destructor.
void TableWriteLock::Release() { session_.reset(); }  // closing the session unlocks

TestDatabase::~TestDatabase() {
  std::error_code ignored;
  std::filesystem::remove(odbcIni_, ignored);
  try {
    NativeSession(env_, "").Exec("DROP DATABASE IF EXISTS " + name_);
  } catch (const std::exception&) {
    // The server went away under the test; the next start begins afresh anyway.
  }
}

// Each call opens its own session, so session variables or temporary tables do not reach the next
// call.
void TestDatabase::Exec(const std::string& sql) const { NativeSession(env_, name_).Exec(sql); }

void TestDatabase::ExecFile(const std::filesystem::path& file) const { Exec(ReadFile(file)); }

TDBConnectParams TestDatabase::MariaDBParams(int timeoutMs) const {
  TDBInfo info = MariaDBInfo(true);
  info.ConnectTimeoutMs = timeoutMs;
  return ConnectParams(info);
}

TDBConnectParams TestDatabase::TiberoParams(int timeoutMs) const {
  TDBInfo info = TiberoInfo(true);
  info.ConnectTimeoutMs = timeoutMs;
  return ConnectParams(info);
}

TDBInfo TestDatabase::MariaDBInfo(bool geometry) const {
  return MariaDBSettings(env_, name_, geometry);
}

TDBInfo TestDatabase::TiberoInfo(bool geometry) const {
  TDBInfo info;
  info.DBType = TDBType::dtTibero;
  // The data source is the section the constructor wrote. The ODBC variables set next are
  // process-wide and overwritten on each call, so the last call decides which file the driver
  // manager reads.
  info.DataSource() = name_;
  info.UserID = env_.user;
  info.UserPW = env_.password;
  info.Geometry = geometry;
  // The data source is defined in the test database's own odbc.ini.
  ::setenv("ODBCSYSINI", env_.dir.c_str(), 1);
  ::setenv("ODBCINI", odbcIni_.c_str(), 1);
  info.ConnectTimeoutMs = kDefaultTimeoutMs;
  info.ConnectString = BuildConnectString(info, kDefaultTimeoutMs);
  return info;
}

FrozenDatabaseServer::FrozenDatabaseServer(std::chrono::seconds limit) {
  server_ = std::stoi(ReadFile(TestDbDir() / "mariadbd.pid"));
  int fds[2];
  // O_CLOEXEC keeps the write end out of programs the test starts later; a copy held there would
  // keep the pipe open, and the watchdog would not see it closed.
  if (server_ <= 0 || ::pipe2(fds, O_CLOEXEC) != 0)
    throw std::runtime_error("cannot freeze the test database server");
  watchdog_ = ::fork();
  if (watchdog_ < 0) throw std::runtime_error("fork failed");
  if (watchdog_ == 0) {
    // Only async-signal-safe calls here: the test process may have threads.
    ::close(fds[1]);
    // poll returns when every write end is closed, by the destructor or by this process dying, or
    // when limit runs out. Either way the server is resumed, and _exit skips the parent's copied
    // cleanup.
    pollfd released{fds[0], POLLIN, 0};
    ::poll(&released, 1, static_cast<int>(std::chrono::milliseconds(limit).count()));
    ::kill(server_, SIGCONT);
    ::_exit(0);
  }
  ::close(fds[0]);
  // The server is stopped only once the watchdog runs, so a stop always has a resume pending.
  release_ = fds[1];
  ::kill(server_, SIGSTOP);
}

// The server is resumed first. Closing the pipe then wakes the watchdog, which resumes it again,
// and waitpid reaps the watchdog.
FrozenDatabaseServer::~FrozenDatabaseServer() {
  ::kill(server_, SIGCONT);
  ::close(release_);
  ::waitpid(watchdog_, nullptr, 0);
}

}  // namespace hvd::test
