// Taking the program's connection string apart and building the backend
// strings from it, including values that try to smuggle in options.
#include <gtest/gtest.h>

#include "database/database.h"
#include "database/db_connect_string.h"

namespace hvd {
namespace {

TEST(ConnectString, ParsesTheThreeKinds) {
  const TDBConnectParams maria = ParseConnectString(
      "Provider Name=MySQL;Login Prompt=False;Data Source=10.0.0.2;Port=3306;Database=scsdb;User "
      "ID=scs;"
      "Password=p=w;Connection Timeout=3000");
  EXPECT_EQ(maria.provider, TDBProvider::MySQL);
  EXPECT_EQ(maria.server, "10.0.0.2");
  EXPECT_EQ(maria.port, "3306");
  EXPECT_EQ(maria.database, "scsdb");
  EXPECT_EQ(maria.user, "scs");
  EXPECT_EQ(maria.password, "p=w");  // only the first "=" separates
  EXPECT_EQ(maria.timeoutMs, 3000);

  const TDBConnectParams tibero = ParseConnectString(
      "Provider Name=ODBC;Login Prompt=False;Server=UCT;User ID=SCS;Password=x;Connection "
      "Timeout=10000");
  EXPECT_EQ(tibero.provider, TDBProvider::ODBC);
  EXPECT_EQ(tibero.server, "UCT");
  EXPECT_EQ(tibero.timeoutMs, 10000);

  for (const char* key : {"SID", "SERVICE NAME"}) {
    const TDBConnectParams oracle =
        ParseConnectString(std::string("Provider Name=Oracle;Login Prompt=False;Direct=True;"
                                       "Server=127.0.0.1;Port=1521;") +
                           key + "=ITS;User ID=SCS;Password=x;Connection Timeout=3000");
    EXPECT_EQ(oracle.provider, TDBProvider::Oracle) << key;
    EXPECT_EQ(oracle.database, "ITS") << key;
    EXPECT_EQ(oracle.port, "1521") << key;
  }
}

TEST(ConnectString, RefusesEmptyAndUnknownStrings) {
  for (const char* text :
       {"", ";;;", "Provider Name=Postgres;Server=x", "Server=x;Port=1", "garbage"}) {
    EXPECT_THROW(ParseConnectString(text), TDatabaseError) << text;
    TDBConnection connection(text);
    EXPECT_THROW(connection.Connect(), TDatabaseError) << text;
    EXPECT_FALSE(connection.Connected());
  }
}

TEST(ConnectString, TimeoutRoundsUpToWholeSeconds) {
  struct Case {
    const char* timeout;
    const char* expectedTail;
  };
  for (const Case& c : {Case{"3000", " connect_timeout=3"}, Case{"1", " connect_timeout=1"},
                        Case{"2500", " connect_timeout=3"}, Case{"0", "password='x'"},
                        Case{"ten", "password='x'"}}) {
    const std::string s = MySQLBackendString(ParseConnectString(
        std::string("Provider Name=MySQL;Data Source=h;User ID=u;Password=x;Connection Timeout=") +
        c.timeout));
    EXPECT_TRUE(s.ends_with(c.expectedTail)) << c.timeout << " -> " << s;
  }
}

TEST(ConnectString, MySQLValuesCannotAddOptions) {
  const std::string s = MySQLBackendString(
      ParseConnectString("Provider Name=MySQL;Data Source=h' unix_socket='/x;Port=1;Database=d "
                         "b;User ID=u\\;Password=a' host='evil"));
  EXPECT_EQ(s,
            "charset=utf8mb4 host='h\\' unix_socket=\\'/x' port='1' dbname='d b' user='u\\\\' "
            "password='a\\' host=\\'evil'");
}

TEST(ConnectString, ODBCValuesAreBracedOrRefused) {
  const auto odbc = [](const std::string& text) {
    return ODBCBackendString(ParseConnectString(text), "Oracle 21 ODBC driver");
  };
  EXPECT_EQ(odbc("Provider Name=ODBC;Server=UCT;User ID=SCS;Password=pw;Connection Timeout=3000"),
            "DSN=UCT;UID=SCS;PWD=pw;DMConnAttr=[SQL_ATTR_LOGIN_TIMEOUT]=3;");
  EXPECT_EQ(odbc("Provider Name=ODBC;Server=my dsn;User ID=SCS;Password=a=b"),
            "DSN={my dsn};UID=SCS;PWD={a=b};");
  EXPECT_EQ(
      odbc("Provider Name=Oracle;Direct=True;Server=db1;Port=1521;SERVICE NAME=ITS;User "
           "ID=SCS;Password=x;"
           "Connection Timeout=2000"),
      "DRIVER={Oracle 21 ODBC "
      "driver};DBQ={(DESCRIPTION=(ADDRESS=(PROTOCOL=TCP)(HOST=db1)(PORT=1521))"
      "(CONNECT_DATA=(SERVICE_NAME=ITS)))};UID=SCS;PWD=x;DMConnAttr=[SQL_ATTR_LOGIN_TIMEOUT]=2;");
  for (const char* text : {"Provider Name=ODBC;Server=UCT;User ID=SCS;Password=x};DRIVER={evil",
                           "Provider Name=ODBC;Server={UCT};User ID=SCS;Password=x"})
    EXPECT_THROW(odbc(text), TDatabaseError) << text;
  EXPECT_THROW(ODBCBackendString(ParseConnectString("Provider Name=Oracle;Server=h"), "bad}driver"),
               TDatabaseError);
}

// An installation reached by SID must get SID= in the descriptor: EZConnect
// would name a service of that name and fail to connect.
TEST(ConnectString, OracleDescriptorBySidOrServiceNameForEveryKindOfServer) {
  const auto dbq = [](const std::string& server, const std::string& name, bool sid) {
    const std::string s = ODBCBackendString(
        ParseConnectString("Provider Name=Oracle;Direct=True;Server=" + server + ";Port=1521;" +
                           (sid ? "SID=" : "SERVICE NAME=") + name + ";User ID=SCS;Password=x;"),
        "Oracle 21 ODBC driver");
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
  for (const auto& [server, name] : refused) {
    for (const bool sid : {true, false}) {
      EXPECT_THROW(dbq(server, name, sid), TDatabaseError) << server << " / " << name;
    }
  }
  EXPECT_THROW(ODBCBackendString(
                   ParseConnectString("Provider Name=Oracle;Server=db1;Port=15(21;SID=A"), "d"),
               TDatabaseError);
}

}  // namespace
}  // namespace hvd
