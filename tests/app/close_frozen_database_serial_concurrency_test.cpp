// A close while the database is frozen (it stops answering, as a hung host
// would, for longer than a service manager waits for a stop): the program
// ends at once, without waiting for the reload or the REST calls stuck on it.
// Run alone: the freeze stalls every other user of the throwaway server.
#include <gtest/gtest.h>

#include <chrono>
#include <csignal>
#include <filesystem>
#include <memory>
#include <string>
#include <thread>
#include <vector>

#include "halvard_process.h"
#include "http_client.h"
#include "support/password_cipher.h"
#include "test_database.h"

namespace hvd {
namespace {

using namespace std::chrono_literals;
using Clock = std::chrono::steady_clock;

// As many as the server runs at once: every worker waits on the database.
constexpr int kCallsWaiting = 32;
constexpr char kDatabaseCall[] =
    "GET /datasnap/rest/TServerMethods/NodeList/126.97,37.55,127.01,37.58 HTTP/1.1\r\nHost: "
    "127.0.0.1\r\n\r\n";

TEST(CloseWithFrozenDatabase, EndsTheProgramWithoutWaitingForTheReloadAndTheCalls) {
  test::TestDatabase database;
  test::HalvardApp app;
  // Time-outs far beyond the bound: a close that waits for the database fails here.
  app.WriteIni(
      "[DBMS]\nDBMS_TYPE=MariaDB\n[MARIADB]\nSERVER=127.0.0.1\nPORT=" + database.Env().port +
      "\nDBNAME=" + database.Name() + "\nUSER_ID=" + database.Env().user +
      "\nUSER_PW=" + Encrypt(database.Env().password, test::TestCipherKey()) +
      "\n[COM-ENV]\nAPP_CTRL_PORT=0\nDB_CONNECTION_TIMEOUT=60\nDB_QUERY_TIMEOUT=60\n");
  auto server = app.Start();
  const auto port = app.WaitForPort(*server, 30s);
  ASSERT_TRUE(port) << server->Stderr();
  for (int i = 0; i < 600 && !std::filesystem::exists(app.runtimeDir() / "Halvard.sock"); ++i)
    std::this_thread::sleep_for(50ms);  // the control channel starts last: start-up is done
  std::vector<std::unique_ptr<test::TTestClient>> clients;
  for (int i = 0; i < kCallsWaiting; ++i)
    clients.push_back(std::make_unique<test::TTestClient>(static_cast<std::uint16_t>(*port)));

  test::FrozenDatabaseServer frozen(90s);
  server->Signal(SIGHUP);  // a reload, now waiting on the database
  for (auto& client : clients) client->SendRaw(kDatabaseCall);
  // Every worker busy: one more call is refused at once. (A probe sent before
  // the others are in would take a worker and wait, hence the pause.)
  std::this_thread::sleep_for(1s);
  const auto refused = [&] {
    const auto answer =
        test::Fetch(static_cast<std::uint16_t>(*port), "GET",
                    "/datasnap/rest/TServerMethods/NodeList/126.97,37.55,127.01,37.58");
    return answer.result_int() == 500 &&
           answer.body().starts_with("Maximum number of concurrent connections");
  };
  bool full = false;
  for (int i = 0; i < 100 && !(full = refused()); ++i) std::this_thread::sleep_for(100ms);
  ASSERT_TRUE(full) << "the calls never filled the workers";

  const auto closed = Clock::now();
  server->Signal(SIGTERM);
  const auto status = server->Wait(20s);
  const auto took = Clock::now() - closed;
  EXPECT_EQ(status, 0) << server->Stderr();
  EXPECT_LT(took, 2s) << server->Stderr();
  // The calls' answers were abandoned: their connections end without one.
  for (auto& client : clients) EXPECT_TRUE(client->ClosedByServer(1s));
}

}  // namespace
}  // namespace hvd
