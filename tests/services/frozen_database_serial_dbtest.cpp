// A database that stops answering in the middle of a query (frozen by
// SIGSTOP): the query ends after the connection's read time-out and the
// operation gives its empty answer, as for any failure. A target of its own
// that runs alone: the freeze stalls every other user of the throwaway server.
#include <gtest/gtest.h>

#include <chrono>
#include <future>
#include <thread>

#include "fake_service_host.h"
#include "services/service_frame.h"
#include "test_database.h"

namespace hvd {
namespace {

using namespace std::chrono_literals;

constexpr char kEmptyAnswer[] = "empty";

// One second of work on the server, then an answer.
std::string SlowOperation(TServiceHost& host) {
  return RunBoxOperation(
      host, "Slow", "126.97,37.55,127.01,37.58", kEmptyAnswer,
      [](const TBox&) { return TBoxQuery{"SELECT SLEEP(1) AS S, 'answer' AS A FROM DUAL", {}}; },
      TAnswerWriter([](TDBQuery& query) { return query.AsString("A"); }));
}

TEST(FrozenDatabase, QueryInFlightEndsAfterTheTimeOutWithTheEmptyAnswer) {
  test::TestDatabase database(false);
  for (const bool odbc : {false, true}) {
    SCOPED_TRACE(odbc ? "ODBC driver" : "MySQL client");
    test::TFakeServiceHost host;
    host.db = odbc ? database.TiberoInfo() : database.MariaDBInfo();
    host.db.QueryTimeout = 2;
    EXPECT_EQ(SlowOperation(host), "answer") << "a query shorter than the time-out is answered";

    auto call = std::async(std::launch::async, [&host] { return SlowOperation(host); });
    std::this_thread::sleep_for(300ms);  // the query is now in the server's hands
    {
      test::FrozenDatabaseServer frozen(30s);
      EXPECT_EQ(call.wait_for(20s), std::future_status::ready) << "still waiting for the frozen server";
    }
    EXPECT_EQ(call.get(), kEmptyAnswer);
  }
}

}  // namespace
}  // namespace hvd
