// Reading through the database access against the throwaway MariaDB: directly
// (MySQL backend) and through the ODBC data source that stands in for Tibero.
#include <gtest/gtest.h>

#include <chrono>
#include <cstdlib>

#include "database/database.h"
#include "database/db_error_policy.h"
#include "free_port.h"
#include "test_database.h"

namespace hvd {
namespace {

constexpr char kTypesFixture[] = R"SQL(
CREATE TABLE T_TYPES (D DECIMAL(10,7), F DOUBLE, I INT, B BIGINT, DT DATETIME, V VARCHAR(50), G LINESTRING NULL);
INSERT INTO T_TYPES VALUES
  (37.5, 1e-1 + 2e-1, 2147483647, 9007199254740993, '2024-05-01 12:34:56', '세종대로 "A"/\\',
   LineStringFromText('LINESTRING(37.5 127.015, 37.5012 127.02)')),
  (NULL, NULL, NULL, NULL, NULL, NULL, NULL);
)SQL";
constexpr char kTypesQuery[] =
    "SELECT D, F, I, B, DT, V, ST_AsText(G) AS G FROM T_TYPES ORDER BY I IS NULL, I";

enum class Kind { MariaDB, Tibero };

class DatabaseRead : public ::testing::TestWithParam<Kind> {
 protected:
  void SetUp() override { db_.Exec(kTypesFixture); }
  TDBConnectParams Params(int timeoutMs = 3000) const {
    return GetParam() == Kind::MariaDB ? db_.MariaDBParams(timeoutMs) : db_.TiberoParams(timeoutMs);
  }
  test::TestDatabase db_{false};
};

TEST_P(DatabaseRead, EveryColumnTypeReadsAsTheDatabasePrintsIt) {
  TDBConnection connection(Params());
  TDBQuery query(connection);
  query.SetSQL(kTypesQuery);
  query.Open();
  ASSERT_FALSE(query.Eof());
  ASSERT_EQ(query.TEST_FieldCount(), 7);
  EXPECT_EQ(query.TEST_FieldName(6), "G");

  EXPECT_EQ(query.AsString("d"), "37.5000000");  // names match without regard to case
  EXPECT_EQ(query.AsFloat("D"), 37.5);
  EXPECT_EQ(query.AsInteger("D"), 37);
  EXPECT_EQ(query.AsFloat("F"), 0.1 + 0.2);  // the text reads back as the very same double
  EXPECT_EQ(std::strtod(query.AsString("F").c_str(), nullptr), 0.1 + 0.2);
  EXPECT_EQ(query.AsInteger("I"), 2147483647);
  EXPECT_EQ(query.AsInteger("B"), 9007199254740993);  // not through a double
  EXPECT_EQ(query.AsString("B"), "9007199254740993");
  EXPECT_EQ(query.AsString("DT"), "2024-05-01 12:34:56");
  EXPECT_EQ(query.AsString("V"), "세종대로 \"A\"/\\");
  EXPECT_EQ(query.AsString("G"), "LINESTRING(37.5 127.015,37.5012 127.02)");
  EXPECT_EQ(query.AsString(2), "2147483647");
  EXPECT_FALSE(query.IsNull("V"));

  EXPECT_THROW(query.AsInteger("V"), TDatabaseError);  // not a number
  EXPECT_THROW(query.AsString("MISSING"), TDatabaseError);
  EXPECT_THROW(query.AsString(7), TDatabaseError);

  query.Next();
  ASSERT_FALSE(query.Eof());
  for (const char* column : {"D", "F", "I", "B", "DT", "V", "G"}) {
    EXPECT_TRUE(query.IsNull(column)) << column;
    EXPECT_EQ(query.AsString(column), "") << column;
    EXPECT_EQ(query.AsInteger(column), 0) << column;
    EXPECT_EQ(query.AsFloat(column), 0.0) << column;
  }
  query.Next();
  EXPECT_TRUE(query.Eof());
  EXPECT_THROW(query.AsString("D"), TDatabaseError);
}

TEST_P(DatabaseRead, TextParameterIsBoundNeverPasted) {
  TDBConnection connection(Params());
  TDBQuery query(connection);
  struct Case {
    const char* sql;
    std::string text;
    const char* count;
  };
  const Case cases[] = {
      {"SELECT COUNT(*) AS N FROM T_TYPES WHERE V = :TEXT", "세종대로 \"A\"/\\", "1"},
      {"SELECT COUNT(*) AS N FROM T_TYPES WHERE V = :TEXT", "x' OR '1'='1", "0"},
      {"SELECT COUNT(*) AS N FROM T_TYPES WHERE V = :TEXT", "x\\' OR 1=1 -- ", "0"},
      {"SELECT COUNT(*) AS N FROM T_TYPES WHERE MBRIntersects(G, GeomFromText(:TEXT))",
       "Polygon((37.4 127.0,37.6 127.0,37.6 127.1,37.4 127.1,37.4 127.0))", "1"},
      {"SELECT COUNT(*) AS N FROM T_TYPES WHERE MBRIntersects(G, GeomFromText(:TEXT))",
       "Polygon((37.4 126.0,37.6 126.0,37.6 126.1,37.4 126.1,37.4 126.0))", "0"},
  };
  for (const Case& c : cases) {
    query.SetSQL(c.sql);
    query.SetTextParam(c.text);
    query.Open();
    ASSERT_FALSE(query.Eof()) << c.text;
    EXPECT_EQ(query.AsString("N"), c.count) << c.text;
    query.Close();
  }
}

TEST_P(DatabaseRead, QueryErrorFailsAndTheConnectionStaysUsable) {
  TDBConnection connection(Params());
  TDBQuery query(connection);
  query.SetSQL("SELECT NO_SUCH_COLUMN FROM T_TYPES");
  try {
    query.Open();
    FAIL() << "a rejected query must fail";
  } catch (const TDatabaseError& e) {
    EXPECT_NE(e.code(), 0);
    EXPECT_NE(std::string(e.what()), "");
  }
  EXPECT_TRUE(query.Eof());
  query.SetSQL("SELECT COUNT(*) AS N FROM T_TYPES");
  query.Open();
  EXPECT_EQ(query.AsInteger("N"), 2);
}

// Rows are read as the server sends them: a connection lost half-way through
// a result must fail the read, never pass for the end of the rows (a map
// layer would answer a part of itself as if whole).
TEST_P(DatabaseRead, ResultCutOffHalfWayFailsRatherThanEndingEarly) {
  if (GetParam() == Kind::Tibero)
    GTEST_SKIP() << "the ODBC driver reads the whole result before the first row";
  constexpr int kRows = 500 * 500;  // 50 MB: far more than the sockets' buffers hold
  TDBConnection connection(Params());
  TDBQuery query(connection);
  query.SetSQL("SELECT CONNECTION_ID()");
  query.Open();
  const std::int64_t id = query.AsInteger(0);
  query.SetSQL(
      "WITH RECURSIVE S(N) AS (SELECT 1 UNION ALL SELECT N + 1 FROM S WHERE N < 500) "
      "SELECT A.N, B.N, REPEAT('x', 200) AS PAD FROM S A, S B");
  query.Open();
  ASSERT_FALSE(query.Eof());
  db_.Exec("KILL CONNECTION " + std::to_string(id));
  int rows = 1;
  EXPECT_THROW(for (; !query.Eof(); query.Next())++ rows, TDatabaseError) << rows << " rows read";
  EXPECT_LT(rows, kRows) << "rows read";
}

TEST_P(DatabaseRead, WrongPasswordFails) {
  TDBConnectParams params = Params();
  params.password = "wrong";
  TDBConnection connection(params);
  TDBQuery query(connection);
  query.SetSQL("SELECT 1");
  EXPECT_THROW(query.Open(), TDatabaseError);
  EXPECT_FALSE(connection.Connected());
}

// Every character that a connection string quotes or ends a value with, in
// a password: configuration keeps it whole, and both clients log in with it.
TEST_P(DatabaseRead, APasswordThatConnectionStringsQuoteLogsIn) {
  const std::string user = db_.Name();
  const std::string password = "a;b=c'd\"e{f}g}";
  for (const std::string host : {"%", "localhost"})
    db_.Exec("CREATE USER '" + user + "'@'" + host +
             "' IDENTIFIED BY 'a;b=c''d\"e{f}g}'; GRANT SELECT ON " + db_.Name() + ".* TO '" +
             user + "'@'" + host + "'");
  TDBConnectParams params = Params();
  params.user = user;
  params.password = password;
  TDBConnection connection(params);
  TDBQuery query(connection);
  query.SetSQL("SELECT CURRENT_USER() AS U");
  EXPECT_NO_THROW(query.Open());
  EXPECT_TRUE(!query.Eof() && query.AsString("U").starts_with(user + "@"));
  query.Close();
  connection.Disconnect();
  db_.Exec("DROP USER '" + user + "'@'%', '" + user + "'@'localhost'");
}

INSTANTIATE_TEST_SUITE_P(Kinds, DatabaseRead, ::testing::Values(Kind::MariaDB, Kind::Tibero),
                         [](const auto& info) {
                           return info.param == Kind::MariaDB ? "MariaDB" : "Tibero";
                         });

TEST(DatabaseOdbc, TiberoDataSourceSpeaksTheOracleDialect) {
  test::TestDatabase db(false);
  TDBConnection connection(db.TiberoParams());
  TDBQuery query(connection);
  query.SetSQL("SELECT @@SESSION.sql_mode AS M, DATABASE() AS D");
  query.Open();  // fails when the ODBC driver or data source is missing
  EXPECT_NE(query.AsString("M").find("ORACLE"), std::string::npos);
  EXPECT_EQ(query.AsString("D"), db.Name());
}

TEST(DatabaseConnect, UnreachableServerFailsWithinTheTimeout) {
  test::RefusingPort silent;  // accepts TCP connections and never says a word
  silent.Listen();
  const test::RefusingPort refusing;
  for (const int port : {silent.Port(), refusing.Port()}) {
    TDBConnectParams params;
    params.provider = TDBProvider::MySQL;
    params.server = "127.0.0.1";
    params.port = std::to_string(port);
    params.database = "x";
    params.user = "scs";
    params.password = "x";
    params.timeoutMs = 1000;
    TDBConnection connection(params);
    const auto start = std::chrono::steady_clock::now();
    EXPECT_THROW(connection.Connect(), TDatabaseError) << port;
    // One second asked for; without it the client would wait for ever.
    EXPECT_LT(std::chrono::steady_clock::now() - start, std::chrono::seconds(60)) << port;
  }
}

// The error policy: only the client's exact text for a broken link drops the
// connection; the next open logs in again.
TEST(DatabaseConnect, OnlyTheGenericIOErrorDisconnectsAndTheNextOpenLogsInAgain) {
  test::TestDatabase db(false);
  struct Case {
    int code;
    const char* message;
    bool disconnects;
  };
  const Case cases[] = {
      {-1, " Generic I/O error.   ", true},
      {-1, "Generic I/O error.", false},     // blanks are part of the text
      {-1, " Generic I/O error.  ", false},  // two trailing blanks, not three
      {2013, "Lost connection", false},
      {2003, "Can't connect", false},
      {1045, "Access denied", false},
      {0, "", false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(std::to_string(c.code) + " '" + c.message + "'");
    TDBConnection connection(db.MariaDBParams());
    TDBQuery query(connection);
    query.SetSQL("SELECT CONNECTION_ID() AS C");
    query.Open();
    const std::string first = query.AsString("C");
    TDBErrorPolicy::OnError(connection, c.code, c.message);
    EXPECT_EQ(connection.Connected(), !c.disconnects);
    EXPECT_EQ(query.Eof(), c.disconnects);  // an open query is closed with its connection
    if (!c.disconnects) continue;
    query.Open();
    EXPECT_NE(query.AsString("C"), first);
  }
}

}  // namespace
}  // namespace hvd
