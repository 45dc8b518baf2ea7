// A database that stops answering in the middle of a query (frozen by
// SIGSTOP): the query ends after the connection's read time-out and the
// operation gives its empty answer, as for any failure. A target of its own
// that runs alone: the freeze stalls every other user of the throwaway server.
#include <gtest/gtest.h>

#include <chrono>
#include <future>
#include <thread>

#include "database/database.h"
#include "fake_service_host.h"
#include "services/service_frame.h"
#include "test_database.h"

namespace hvd {
namespace {

using namespace std::chrono_literals;

constexpr char kEmptyAnswer[] = "empty";

// Waits for the named lock `lock` (free: at once), then answers.
std::string LockingOperation(TServiceHost& host, const std::string& lock) {
  return RunBoxOperation(
      host, "Locking", "126.97,37.55,127.01,37.58", kEmptyAnswer,
      [&lock](const TBox&) {
        return TBoxQuery{"SELECT GET_LOCK('" + lock + "', 60) AS S, 'answer' AS A FROM DUAL", {}};
      },
      TAnswerWriter([](TDBQuery& query, std::size_t) { return query.AsString("A"); }));
}

// How many queries wait for `lock` on the server right now.
std::int64_t Waiting(const test::TestDatabase& database, const std::string& lock) {
  TDBConnection connection(database.MariaDBParams());
  connection.Connect();
  TDBQuery query(connection);
  query.SetSQL(
      "SELECT COUNT(*) AS N FROM information_schema.PROCESSLIST WHERE STATE = 'User lock' AND INFO "
      "LIKE '%" +
      lock + "%'");
  query.Open();
  return query.AsInteger("N");
}

TEST(FrozenDatabase, QueryInFlightEndsAfterTheTimeOutWithTheEmptyAnswer) {
  test::TestDatabase database(false);
  const std::string lock = "frozen-" + database.Name();
  for (const bool odbc : {false, true}) {
    SCOPED_TRACE(odbc ? "ODBC driver" : "MySQL client");
    test::TFakeServiceHost host;
    host.db = odbc ? database.TiberoInfo() : database.MariaDBInfo();
    host.db.QueryTimeout = 2;
    EXPECT_EQ(LockingOperation(host, lock), "answer")
        << "a query shorter than the time-out is answered";

    // The test holds the lock: the operation's query waits in the server's hands.
    TDBConnection holder(database.MariaDBParams());
    holder.Connect();
    TDBQuery take(holder);
    take.SetSQL("SELECT GET_LOCK('" + lock +
                "', 30) AS L");  // the last round's query may still let go of it
    take.Open();
    ASSERT_EQ(take.AsInteger("L"), 1);
    auto call =
        std::async(std::launch::async, [&host, &lock] { return LockingOperation(host, lock); });
    for (int i = 0; i < 3000 && Waiting(database, lock) == 0; ++i)
      std::this_thread::sleep_for(10ms);
    ASSERT_EQ(Waiting(database, lock), 1);
    {
      test::FrozenDatabaseServer frozen(30s);
      EXPECT_EQ(call.wait_for(20s), std::future_status::ready)
          << "still waiting for the frozen server";
    }
    EXPECT_EQ(call.get(), kEmptyAnswer);
  }
}

}  // namespace
}  // namespace hvd
