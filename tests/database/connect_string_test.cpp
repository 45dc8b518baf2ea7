// The settings a connection is opened with, and the backend strings built
// from them, including values that try to smuggle in options.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "database/database.h"
#include "database/db_connect_string.h"

namespace hvd {
namespace {

// Settings as configuration stores them, with the string it shows.
TDBInfo Settings(TDBType kind, const std::string& server, const std::string& name,
                 const std::string& password) {
  // Fills the fields that configuration stores, with port, user and time-out fixed and the name in
  // SID, and builds the shown connect string from them.
  TDBInfo db;
  db.DBType = kind;
  db.Server = server;
  db.Port = "3306";
  db.SID = name;
  db.UserID = "scs";
  db.UserPW = password;
  db.ConnectTimeoutMs = 3000;
  db.ConnectString = BuildConnectString(db, db.ConnectTimeoutMs);
  return db;
}

// What the backend strings are built from, given field by field.
TDBConnectParams Params(TDBProvider provider, const std::string& server,
                        const std::string& port = "", const std::string& database = "",
                        const std::string& user = "", const std::string& password = "",
                        int timeoutMs = 0) {
  // Unused fields stay empty or 0, and the backend builders leave them out: with port, database
  // and time-out empty, a MySQL string ends at password='x'.
  TDBConnectParams params;
  params.provider = provider;
  params.server = server;
  params.port = port;
  params.database = database;
  params.user = user;
  params.password = password;
  params.timeoutMs = timeoutMs;
  return params;
}

// The ODBC string of `params` reaching Oracle through `driver`.
std::string OdbcString(TDBConnectParams params, const std::string& driver) {
  // params is taken by value, so setting the driver leaves the caller's copy alone.
  params.oracleDriver = driver;
  return ODBCBackendString(params);
}

TEST(ConnectString, ConnectionsAreOpenedFromTheStoredFieldsNotFromTheShownString) {
  const TDBConnectParams maria =
      ConnectParams(Settings(TDBType::dtMariaDB, "10.0.0.2", "scsdb", "p=w"));
  EXPECT_EQ(maria.provider, TDBProvider::MySQL);
  EXPECT_EQ(maria.server, "10.0.0.2");
  EXPECT_EQ(maria.port, "3306");
  EXPECT_EQ(maria.database, "scsdb");
  EXPECT_EQ(maria.user, "scs");
  EXPECT_EQ(maria.password, "p=w");
  EXPECT_EQ(maria.timeoutMs, 3000);

  // For Tibero, the name stored in SID arrives as the server, which the ODBC builder sends as DSN.
  TDBInfo tiberoSettings = Settings(TDBType::dtTibero, "", "UCT", "x");
  const TDBConnectParams tibero = ConnectParams(tiberoSettings);
  EXPECT_EQ(tibero.provider, TDBProvider::ODBC);
  EXPECT_EQ(tibero.server, "UCT");  // the data source

  for (const bool serviceName : {false, true}) {
    TDBInfo db = Settings(TDBType::dtOracle, "127.0.0.1", "ITS", "x");
    db.IsServiceName = serviceName;
    const TDBConnectParams oracle = ConnectParams(db);
    EXPECT_EQ(oracle.provider, TDBProvider::Oracle);
    EXPECT_EQ(oracle.database, "ITS");
    // The SID flag is the inverse of IsServiceName.
    EXPECT_EQ(oracle.oracleSid, !serviceName);
  }

  // What the shown string cannot carry back: read back, a ";" would end the
  // password there, and a long server name pushes it past the 255 bytes.
  EXPECT_EQ(Settings(TDBType::dtMariaDB, std::string(255, 's'), "scsdb", "secret")
                .ConnectString.str()
                .find("secret"),
            std::string::npos);
  struct TCase {
    const char* fault;
    std::string server, password;
  };
  // Each case pairs a value the shown string would lose with a label for the failure message; the
  // params must still carry the whole password and the time-out.
  const std::vector<TCase> cases = {
      {"password cut at its semicolon", "db1", "a;b=c'\"{}"},
      {"password pushed out of the string", std::string(255, 's'), "secret"},
  };
  for (const auto& c : cases) {
    const TDBInfo db = Settings(TDBType::dtMariaDB, c.server, "scsdb", c.password);
    const TDBConnectParams params = ConnectParams(db);
    EXPECT_EQ(params.password, c.password) << c.fault;
    EXPECT_EQ(params.timeoutMs, 3000) << c.fault;
  }
}

TEST(ConnectString, AnUnconfiguredDatabaseRefusesToConnect) {
  // An all-default record maps to no provider, and connecting it throws.
  const TDBConnectParams params = ConnectParams(TDBInfo{});
  EXPECT_EQ(params.provider, TDBProvider::None);
  TDBConnection connection(params);
  EXPECT_THROW(connection.Connect(), TDatabaseError);
  EXPECT_FALSE(connection.Connected());
}

TEST(ConnectString, TimeoutRoundsUpToWholeSeconds) {
  struct Case {
    int timeout;
    const char* expectedTail;
  };
  // The time-out rounds up to whole seconds: 2500 ms gives 3, and 1 ms gives 1. A time-out of 0
  // adds no connect_timeout, so the string ends with the password.
  for (const Case& c : {Case{3000, " connect_timeout=3"}, Case{1, " connect_timeout=1"},
                        Case{2500, " connect_timeout=3"}, Case{0, "password='x'"}}) {
    const std::string s =
        MySQLBackendString(Params(TDBProvider::MySQL, "h", "", "", "u", "x", c.timeout));
    EXPECT_TRUE(s.ends_with(c.expectedTail)) << c.timeout << " -> " << s;
  }
}

TEST(ConnectString, MySQLValuesCannotAddOptions) {
  // Each value is single-quoted, and its quotes and backslashes get a backslash in front. The
  // unix_socket and host text thus stay inside the host and password values, and the user's
  // trailing backslash is doubled.
  const std::string s = MySQLBackendString(
      Params(TDBProvider::MySQL, "h' unix_socket='/x", "1", "d b", "u\\", "a' host='evil"));
  EXPECT_EQ(s,
            "charset=utf8mb4 host='h\\' unix_socket=\\'/x' port='1' dbname='d b' user='u\\\\' "
            "password='a\\' host=\\'evil'");
}

TEST(ConnectString, ODBCValuesAreBracedWithTheirClosingBracesDoubled) {
  const auto odbc = [](const std::string& server, const std::string& password, int timeoutMs = 0) {
    return OdbcString(Params(TDBProvider::ODBC, server, "", "", "SCS", password, timeoutMs),
                      "Oracle 21 ODBC driver");
  };
  // Plain values go bare, and values such as these with a blank, '=' or braces are braced, each
  // '}' inside doubled: {UCT} becomes {{UCT}}}. 3000 ms is sent as a 3-second login time-out.
  EXPECT_EQ(odbc("UCT", "pw", 3000),
            "DSN=UCT;UID=SCS;PWD=pw;DMConnAttr=[SQL_ATTR_LOGIN_TIMEOUT]=3;");
  EXPECT_EQ(odbc("my dsn", "a=b"), "DSN={my dsn};UID=SCS;PWD={a=b};");
  // Doubling the '}' keeps the DRIVER text inside the password value.
  EXPECT_EQ(odbc("UCT", "x};DRIVER={evil"), "DSN=UCT;UID=SCS;PWD={x}};DRIVER={evil};");
  EXPECT_EQ(odbc("{UCT}", "x"), "DSN={{UCT}}};UID=SCS;PWD=x;");
  // The Oracle provider builds a DRIVER and a full descriptor instead of a DSN. oracleSid is left
  // false here, so the name goes in as SERVICE_NAME.
  EXPECT_EQ(
      OdbcString(Params(TDBProvider::Oracle, "db1", "1521", "ITS", "SCS", "x", 2000),
                 "Oracle 21 ODBC driver"),
      "DRIVER={Oracle 21 ODBC "
      "driver};DBQ={(DESCRIPTION=(ADDRESS=(PROTOCOL=TCP)(HOST=db1)(PORT=1521))"
      "(CONNECT_DATA=(SERVICE_NAME=ITS)))};UID=SCS;PWD=x;DMConnAttr=[SQL_ATTR_LOGIN_TIMEOUT]=2;");
  // A driver name holding '}' is refused rather than escaped.
  EXPECT_THROW(OdbcString(Params(TDBProvider::Oracle, "h"), "bad}driver"), TDatabaseError);
}

// A server that stops answering mid-query must not hold the caller: the query
// time-out reaches both clients.
TEST(ConnectString, QueryTimeOutBecomesReadAndWriteTimeOuts) {
  TDBConnectParams mysql = Params(TDBProvider::MySQL, "h");
  mysql.queryTimeoutSeconds = 7;
  // Empty port, database, user and password are left out, and the query time-out becomes both the
  // read and the write time-out.
  EXPECT_EQ(MySQLBackendString(mysql), "charset=utf8mb4 host='h' read_timeout=7 write_timeout=7");
  TDBConnectParams odbc = Params(TDBProvider::ODBC, "UCT", "", "", "SCS", "pw");
  odbc.queryTimeoutSeconds = 7;
  EXPECT_EQ(OdbcString(odbc, ""), "DSN=UCT;UID=SCS;PWD=pw;READ_TIMEOUT=7;WRITE_TIMEOUT=7;");
}

// An installation reached by SID must get SID= in the descriptor: EZConnect
// would name a service of that name and fail to connect.
TEST(ConnectString, OracleDescriptorBySidOrServiceNameForEveryKindOfServer) {
  // Returns only the descriptor: the text between DBQ={ and the };UID that follows it.
  const auto dbq = [](const std::string& server, const std::string& name, bool sid) {
    TDBConnectParams params = Params(TDBProvider::Oracle, server, "1521", name, "SCS", "x");
    params.oracleSid = sid;
    const std::string s = OdbcString(params, "Oracle 21 ODBC driver");
    const auto from = s.find("DBQ={") + 5;
    return s.substr(from, s.find("};UID") - from);
  };
  const auto descriptor = [](const std::string& host, const std::string& connect) {
    return "(DESCRIPTION=(ADDRESS=(PROTOCOL=TCP)(HOST=" + host + ")(PORT=1521))(CONNECT_DATA=(" +
           connect + ")))";
  };
  struct TCase {
    const char* fault;
    std::string server, name;
    bool sid;
    std::string expected;
  };
  // Each label names the wrong result a case guards against; an IPv6 address in brackets loses the
  // brackets inside HOST.
  const std::vector<TCase> cases = {
      {"SID sent as a service name", "db1.its.local", "ORCL", true,
       descriptor("db1.its.local", "SID=ORCL")},
      {"service name sent as a SID", "db1.its.local", "ITS", false,
       descriptor("db1.its.local", "SERVICE_NAME=ITS")},
      {"IPv4 address", "10.1.2.3", "ORCL", true, descriptor("10.1.2.3", "SID=ORCL")},
      {"IPv6 address", "fd00::12", "ITS", false, descriptor("fd00::12", "SERVICE_NAME=ITS")},
      {"IPv6 address in brackets", "[::1]", "ORCL", true, descriptor("::1", "SID=ORCL")},
      {"dotted service name", "db1", "its.example.com", false,
       descriptor("db1", "SERVICE_NAME=its.example.com")},
  };
  for (const auto& c : cases) EXPECT_EQ(dbq(c.server, c.name, c.sid), c.expected) << c.fault;

  // Values that would add or change parts of the descriptor.
  const std::vector<std::pair<std::string, std::string>> refused = {
      {"db1)(HOST=evil", "ORCL"},
      {"db1", "ORCL)(SERVER=DEDICATED"},
      {"db1", "A=B"},
      {"db1", "'ORCL'"},
      {"db1", "\"ORCL\""},
      {"(db1", "ORCL"},
  };
  // Parentheses, '=' or quotes in the server or the name are refused, for SID and service-name
  // descriptors alike.
  for (const auto& [server, name] : refused) {
    for (const bool sid : {true, false}) {
      EXPECT_THROW(dbq(server, name, sid), TDatabaseError) << server << " / " << name;
    }
  }
  // A port holding a parenthesis is refused too.
  EXPECT_THROW(OdbcString(Params(TDBProvider::Oracle, "db1", "15(21", "A"), "d"), TDatabaseError);
}

}  // namespace
}  // namespace hvd
