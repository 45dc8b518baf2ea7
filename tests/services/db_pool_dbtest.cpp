// The database connection pool: what it keeps, what it drops, and that a
// database restart or a killed connection never reaches an operation.
#include <gtest/gtest.h>

#include <algorithm>
#include <vector>

#include "database/db_pool.h"
#include "fake_service_host.h"
#include "services/server_methods.h"
#include "services/service_frame.h"
#include "test_database.h"
#include "test_db_server.h"

namespace hvd::test {
namespace {

constexpr char kNodes[] =
    "INSERT INTO SCS_M_NODE (NODE_ID, NODE_LAT, NODE_LNG) VALUES ('N1', 37.55, 127.05)";
constexpr char kBox[] = "127.0,37.5,127.1,37.6";
constexpr char kAnswer[] = "{\"list\":[\"N1\"]}";

// The server's id of a leased connection (logging it in if it was not).
std::int64_t ConnectionId(TDBLease& lease) {
  TDBQuery query(lease.Connection());
  query.SetSQL("SELECT CONNECTION_ID()");
  query.Open();
  return query.AsInteger(0);
}

class DBPoolTest : public ::testing::Test {
 protected:
  DBPoolTest() {
    db.Exec(kNodes);
    host.db = db.MariaDBInfo();
  }
  TDBConnectParams Params() const { return ConnectParams(host.db); }

  TestDatabase db;
  TFakeServiceHost host;
  TServerMethods methods{host};
};

TEST_F(DBPoolTest, KeepsUpToItsCapacityAndReusesTheLogin) {
  host.pool.SetCapacity(2);
  std::vector<std::int64_t> ids;
  {
    std::vector<TDBLease> leases;
    for (int i = 0; i < 3; ++i) leases.push_back(host.pool.Acquire(Params()));
    for (TDBLease& lease : leases) ids.push_back(ConnectionId(lease));
  }
  EXPECT_EQ(host.pool.IdleCount(), 2u);  // one of the three logged out
  EXPECT_EQ(methods.NodeList(kBox), kAnswer);
  EXPECT_EQ(host.pool.IdleCount(), 2u);
  TDBLease again = host.pool.Acquire(Params());
  EXPECT_EQ(std::count(ids.begin(), ids.end(), ConnectionId(again)), 1);
}

TEST_F(DBPoolTest, CapacityZeroKeepsNothing) {
  EXPECT_EQ(methods.NodeList(kBox), kAnswer);
  EXPECT_EQ(host.pool.IdleCount(), 0u);
}

// Each case leaves one connection that must not come back.
TEST_F(DBPoolTest, AConnectionThatFailedOrWasClearedIsDropped) {
  host.pool.SetCapacity(4);
  const std::pair<const char*, void (*)(TDBPool&, TDBLease&)> cases[] = {
      {"client error on the connection",
       [](TDBPool&, TDBLease& lease) {
         TDBQuery query(lease.Connection());
         query.SetSQL("SELECT * FROM NO_SUCH_TABLE");
         EXPECT_THROW(query.Open(), TDatabaseError);
       }},
      {"the operation discarded it",
       [](TDBPool&, TDBLease& lease) {
         ConnectionId(lease);
         lease.Discard();
       }},
      {"never logged in", [](TDBPool&, TDBLease&) {}},
      {"pool cleared while it was out",
       [](TDBPool& pool, TDBLease& lease) {
         ConnectionId(lease);
         pool.Clear();
       }},
  };
  for (const auto& [name, use] : cases) {
    SCOPED_TRACE(name);
    {
      TDBLease lease = host.pool.Acquire(Params());
      use(host.pool, lease);
    }
    EXPECT_EQ(host.pool.IdleCount(), 0u);
  }
  // A failed operation drops its connection too.
  EXPECT_EQ(methods.NodeList(kBox), kAnswer);
  ASSERT_EQ(host.pool.IdleCount(), 1u);
  db.Exec("DROP TABLE SCS_M_NODE");
  EXPECT_EQ(methods.NodeList(kBox), kEmptyListAnswer);
  EXPECT_EQ(host.pool.IdleCount(), 0u);
}

// Steps count under the operation that leased the connection, also on a login
// that another operation made.
TEST_F(DBPoolTest, StepsCountUnderTheOperationThatLeasedTheConnection) {
  host.pool.SetCapacity(1);
  EXPECT_EQ(methods.NodeList(kBox), kAnswer);
  EXPECT_EQ(methods.LinkList(kBox), kEmptyListAnswer);
  db.Exec("DROP TABLE SCS_M_NODE");
  EXPECT_EQ(methods.NodeList(kBox), kEmptyListAnswer);

  using TStep = TDBMetrics::TStep;
  const TDBMetrics& metrics = host.pool.Metrics();
  const struct {
    std::string_view operation;
    TStep step;
    std::uint64_t done, failed;
  } rows[] = {
      {"NodeList", TStep::Connect, 1, 0}, {"NodeList", TStep::Query, 2, 1},
      {"NodeList", TStep::Fetch, 1, 0},   {"LinkList", TStep::Connect, 0, 0},
      {"LinkList", TStep::Query, 1, 0},   {TDBMetrics::kNoOperation, TStep::Query, 0, 0},
  };
  for (const auto& row : rows) {
    const std::size_t op = metrics.OperationIndex(row.operation);
    EXPECT_EQ(metrics.OperationLabel(op), row.operation);
    EXPECT_EQ(metrics.Operations(op, row.step), row.done) << row.operation << " " << int(row.step);
    EXPECT_EQ(metrics.Failures(op, row.step), row.failed) << row.operation << " " << int(row.step);
  }
}

TEST_F(DBPoolTest, KilledConnectionsAreNeverHandedOut) {
  host.pool.SetCapacity(3);
  std::vector<std::int64_t> ids;
  {
    std::vector<TDBLease> leases;
    for (int i = 0; i < 3; ++i) leases.push_back(host.pool.Acquire(Params()));
    for (TDBLease& lease : leases) ids.push_back(ConnectionId(lease));
  }
  ASSERT_EQ(host.pool.IdleCount(), 3u);
  for (std::int64_t id : ids) db.Exec("KILL CONNECTION " + std::to_string(id));
  // Every pooled connection is dead: each call still answers, on a new login.
  for (int i = 0; i < 3; ++i) EXPECT_EQ(methods.NodeList(kBox), kAnswer) << i;
  EXPECT_EQ(host.pool.IdleCount(), 1u);
  TDBLease lease = host.pool.Acquire(Params());
  const std::int64_t id = ConnectionId(lease);
  EXPECT_EQ(std::count(ids.begin(), ids.end(), id), 0);
}

// The database stops and starts again under the running pool (a server of the
// test's own, same port): no operation after the start sees the old logins.
TEST(DBPoolRestartTest, SurvivesADatabaseRestart) {
  TestDbServer server;
  TestDatabase db(server.Env(), true);
  db.Exec(kNodes);
  TFakeServiceHost host;
  host.db = db.MariaDBInfo();
  host.pool.SetCapacity(4);
  TServerMethods methods{host};

  EXPECT_EQ(methods.NodeList(kBox), kAnswer);
  ASSERT_EQ(host.pool.IdleCount(), 1u);
  server.Stop();
  server.Start();
  EXPECT_EQ(methods.NodeList(kBox), kAnswer);  // the closed login was seen and dropped
  EXPECT_EQ(host.pool.IdleCount(), 1u);

  // While it is down, calls fail quietly and keep nothing; then it serves again.
  server.Stop();
  EXPECT_EQ(methods.NodeList(kBox), kEmptyListAnswer);
  EXPECT_EQ(host.pool.IdleCount(), 0u);
  server.Start();
  EXPECT_EQ(methods.NodeList(kBox), kAnswer);
  EXPECT_EQ(host.pool.IdleCount(), 1u);
}

}  // namespace
}  // namespace hvd::test
