// The operators' log of the real server with its database gone (a port that
// nothing listens on) under a burst of requests: one line per kind of failure
// with a count, not one per request; the password nowhere; the same answers
// on the wire.
#include <gtest/gtest.h>

#include <chrono>
#include <sstream>
#include <thread>
#include <vector>

#include "exposition_check.h"
#include "free_port.h"
#include "halvard_process.h"
#include "http_client.h"
#include "support/password_cipher.h"

namespace hvd {
namespace {

using namespace std::chrono_literals;

constexpr char kPassword[] = "Pw-log-7f3e9c";

// Failures in the log with this text: how many lines, and how many failures
// they stand for (a line's own one plus its "repeated N more times").
std::pair<int, long long> FailuresIn(const std::string& log, const std::string& text) {
  std::istringstream lines(log);
  int count = 0;
  long long failures = 0;
  for (std::string line; std::getline(lines, line);) {
    if (line.find(" ERROR " + text) == std::string::npos) continue;
    ++count;
    const auto repeated = line.find("(repeated ");
    failures += repeated == std::string::npos ? 1 : std::stoll(line.substr(repeated + 10));
  }
  return {count, failures};
}

TEST(OperatorLogTest, FailuresUnderLoadAreCountedNotRepeatedAndThePasswordStaysOut) {
  const std::string cipherText = Encrypt(kPassword, test::TestCipherKey());
  constexpr int kClients = 4;
  constexpr int kEach = 40;  // per client, half NodeList and half Node
  const std::string box = "/126.97,37.55,127.01,37.58";

  for (const std::string setting : {"", "quiet"}) {
    SCOPED_TRACE("HALVARD_LOG=" + setting);
    test::HalvardApp app;
    const test::RefusingPort database;  // a database that is down
    app.WriteIni("[DBMS]\nDBMS_TYPE=MariaDB\n[MARIADB]\nSERVER=127.0.0.1\nPORT=" +
                 std::to_string(database.Port()) + "\nDBNAME=gone\nUSER_ID=operator\nUSER_PW=" +
                 cipherText + "\n[COM-ENV]\nDB_CONNECTION_TIMEOUT=2\nAPP_CTRL_PORT=0\n");
    const auto started = std::chrono::steady_clock::now();
    auto server = app.Start({{"HALVARD_LOG", setting}});
    const auto bound = app.WaitForPort(*server, 30s);
    ASSERT_TRUE(bound) << server->Stderr();
    const int port = *bound;

    std::vector<std::thread> clients;
    std::vector<std::string> wrong(kClients);
    for (int c = 0; c < kClients; ++c)
      clients.emplace_back([&, c] {
        for (int i = 0; i < kEach; ++i) {
          const bool list = i % 2 == 0;
          const auto res = test::Fetch(
              port, "GET",
              std::string("/datasnap/rest/TServerMethods/") + (list ? "NodeList" : "Node") + box);
          const int status = res.result_int();
          const std::string& body = res.body();
          const std::string expected =
              list ? R"({"result":["{\"list\":[]}"]})"
                   : R"({"result":[" {\"type\":\"FeatureCollection\",\"features\":[]}"]})";
          if (status != 200 || body != expected) wrong[c] = std::to_string(status) + " " + body;
        }
      });
    for (auto& client : clients) client.join();
    for (const std::string& answer : wrong)
      EXPECT_EQ(answer, "") << "the failure changed the answer";
    // Identical calls in flight share one database call (and its failure).
    const auto metrics = test::CheckExposition(test::Fetch(port, "GET", "/metrics").body());
    const auto joined = [&metrics](const std::string& operation) {
      const std::string series = R"(hvd_shared_answers_total{operation=")" + operation + "\"}";
      return metrics.values.count(series) ? static_cast<long long>(metrics.values.at(series)) : 0;
    };

    server->Signal(SIGTERM);
    ASSERT_EQ(server->Wait(30s), 0);
    const auto minutes = std::chrono::duration_cast<std::chrono::minutes>(
        std::chrono::steady_clock::now() - started);
    const std::string log = server->Stderr();
    for (const std::string operation : {"NodeList", "Node"}) {
      const auto [lines, failures] =
          FailuresIn(log, "database: " + operation + " failed at connect (MariaDB error ");
      EXPECT_EQ(failures + joined(operation), kClients * kEach / 2) << operation << "\n" << log;
      // Whatever the interleaving: the first at once, the count at the end,
      // and at most one count line for each minute that went by.
      EXPECT_GE(lines, 2) << log;
      EXPECT_LE(lines, 2 + minutes.count()) << log;
    }
    EXPECT_EQ(FailuresIn(log, "database: LC registry reload failed at connect").second, 1) << log;
    EXPECT_EQ(log.find(kPassword), std::string::npos) << log;
    EXPECT_EQ(log.find(cipherText), std::string::npos) << log;
    if (setting == "quiet") {
      EXPECT_EQ(log.find(" INFO "), std::string::npos) << log;
    } else {
      EXPECT_NE(log.find(" INFO started, version "), std::string::npos) << log;
      EXPECT_NE(log.find(" INFO command AppClose from signal SIGTERM"), std::string::npos) << log;
    }
  }
}

}  // namespace
}  // namespace hvd
