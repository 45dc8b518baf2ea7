// The pool under many operations at once, with Clear (a Reconnect) cutting in:
// every answer right, never more idle connections than the capacity. Run under
// ThreadSanitizer as well.
#include <gtest/gtest.h>

#include <atomic>
#include <thread>
#include <vector>

#include "fake_service_host.h"
#include "services/server_methods.h"
#include "test_database.h"

namespace hvd::test {
namespace {

TEST(DBPoolConcurrencyTest, OperationsAndClearsAtOnce) {
  TestDatabase db;
  db.Exec("INSERT INTO SCS_M_NODE (NODE_ID, NODE_LAT, NODE_LNG) VALUES ('N1', 37.55, 127.05)");
  TFakeServiceHost host;
  host.db = db.MariaDBInfo();
  host.pool.SetCapacity(3);
  TServerMethods methods{host};

  constexpr int kThreads = 6;
  constexpr int kCalls = 40;
  std::atomic<int> wrong{0};
  std::atomic<int> running{kThreads};
  std::vector<std::thread> threads;
  for (int t = 0; t < kThreads; ++t) {
    threads.emplace_back([&] {
      for (int i = 0; i < kCalls; ++i)
        if (methods.NodeList("127.0,37.5,127.1,37.6") != "{\"list\":[\"N1\"]}") ++wrong;
      --running;
    });
  }
  while (running > 0) {
    host.pool.Clear();
    EXPECT_LE(host.pool.IdleCount(), 3u);
    std::this_thread::sleep_for(std::chrono::milliseconds(5));
  }
  for (std::thread& thread : threads) thread.join();
  EXPECT_EQ(wrong, 0);
  EXPECT_LE(host.pool.IdleCount(), 3u);
}

}  // namespace
}  // namespace hvd::test
