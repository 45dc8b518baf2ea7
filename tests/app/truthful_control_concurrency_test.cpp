// Control commands that tell the truth, through the whole server (also run
// under ThreadSanitizer, whose tree builds the server with it): a reload that
// fails changes nothing, a reconnect checks its settings before it stops
// anything, and a server that started before its database loads its
// controllers once the database is back.
#include <gtest/gtest.h>

#include <nlohmann/json.hpp>

#include <chrono>
#include <string>
#include <thread>

#include "exposition_check.h"
#include "http_client.h"
#include "running_server.h"
#include "sim_rc.h"
#include "test_database.h"
#include "test_db_server.h"

namespace hvd {
namespace {

using namespace std::chrono_literals;
using test::RunningServer;

std::string WithPort(std::string ini, int from, const std::string& to) {
  const std::string key = "RC_MNTR_PORT=" + std::to_string(from);
  return ini.replace(ini.find(key), key.size(), "RC_MNTR_PORT=" + to);
}

std::size_t Count(const std::string& text, const std::string& part) {
  std::size_t n = 0;
  for (auto at = text.find(part); at != std::string::npos; at = text.find(part, at + 1)) ++n;
  return n;
}

// A reload that fails half-way changes nothing that anyone sees: the answer
// says so, and the registry, the status layer and the metrics keep the old
// count until a reload succeeds.
TEST(TruthfulControl, AFailedReloadKeepsTheRegistryAndTheStatusLayer) {
  test::TestDatabase db;
  db.Exec(
      "INSERT INTO SCS_M_NODE (NODE_ID, NODE_LAT, NODE_LNG) VALUES ('N5', 37.55, 127.01);"
      "INSERT INTO SCS_M_INTLC (INT_LCNO, INT_REGFLAG, INT_LCTYPE, NODE_ID) VALUES"
      " (5, 1, 1, 'N5'), (6, 1, 1, 'N5')");
  RunningServer server(db);
  const std::string reload = "/datasnap/rest/TServerMethods/ReloadLCInfo";
  const auto shown = [&] {
    return nlohmann::json::parse(
               server.Get("/api/lc/status?bbox=127.0,37.5,127.1,37.6").body())["features"]
        .size();
  };
  const auto metric = [&](const std::string& series) {
    const auto page = test::CheckExposition(server.Get("/metrics").body());
    return page.values.count(series) ? page.values.at(series) : -1;
  };
  ASSERT_EQ(shown(), 2u);

  db.Exec(
      "INSERT INTO SCS_M_INTLC (INT_LCNO, INT_REGFLAG, INT_LCTYPE, NODE_ID) VALUES (7, 1, 1, "
      "'N5'); RENAME TABLE SCS_M_INTPHASE TO SCS_M_INTPHASE_AWAY");
  const auto failed = server.Get(reload);
  EXPECT_EQ(failed.result_int(), 500u);
  EXPECT_NE(failed.body().find("phase query"), std::string::npos) << failed.body();
  EXPECT_EQ(shown(), 2u);
  EXPECT_EQ(metric("hvd_lcs_registered"), 2);
  EXPECT_EQ(metric(R"(hvd_registry_reloads_total{outcome="failed"})"), 1);
  EXPECT_NE(server.Process().Stderr().find("the registry keeps its 2 LCs"), std::string::npos)
      << server.Process().Stderr();

  db.Exec("RENAME TABLE SCS_M_INTPHASE_AWAY TO SCS_M_INTPHASE");
  EXPECT_EQ(server.Get(reload).body(), R"({"result":["{\"LCTotal\": 3}"]})");
  EXPECT_EQ(shown(), 3u);
  EXPECT_EQ(metric("hvd_lcs_registered"), 3);
}

// Settings that do not load leave the running thread polling (and the answer
// says so); settings that do replace it, the old connection ending well before
// the new one opens.
TEST(TruthfulControl, ReconnectChecksTheSettingsBeforeItStopsAnything) {
  test::TestDatabase db;
  db.Exec("INSERT INTO SCS_M_INTLC (INT_LCNO, INT_REGFLAG, INT_LCTYPE) VALUES (3, 1, 2)");
  test::SimRC rc("3 2\n", {"--big-endian"});
  test::SimRC next("3 2\n", {"--big-endian"});
  RunningServer server(db, rc.Port());
  ASSERT_TRUE(rc.WaitForLines(2, 20s));
  const std::string reconnect = "/datasnap/rest/TServerMethods/Reconnect";

  server.App().WriteIni(WithPort(server.Ini(), rc.Port(), "70000"));
  EXPECT_EQ(server.Get(reconnect).result_int(), 500u);
  const auto before = rc.Lines();
  ASSERT_TRUE(rc.WaitForLines(before.size() + 2, 10s)) << "polling stopped";
  EXPECT_EQ(rc.Lines().back().connection, before.back().connection) << "the thread was replaced";
  EXPECT_EQ(server.Get("/ready").result_int(), 200u) << server.Get("/ready").body();
  const std::string log = server.Process().Stderr();
  EXPECT_EQ(Count(log, " ERROR "), 1u) << log;
  EXPECT_EQ(Count(log, "RC_MNTR_PORT: 70000 is not a port"), 1u) << log;

  server.App().WriteIni(WithPort(server.Ini(), rc.Port(), std::to_string(next.Port())));
  EXPECT_EQ(server.Get(reconnect).body(), R"({"result":["{\"Result\": \"Done\"}"]})");
  ASSERT_TRUE(next.WaitForLines(1, 10s));
  const auto last = rc.Lines().back();
  EXPECT_EQ(last.command, 1) << "the old connection sent no close notice";
  EXPECT_GE(next.Lines().front().ms - last.ms, 100) << "no pause between the connections";
}

// After a power cut the server may boot before its database: it says it is not
// ready, and loads its controllers once the database is back.
TEST(TruthfulControl, AServerStartedBeforeItsDatabaseLoadsTheControllersWhenItReturns) {
  test::TestDbServer dbServer;
  test::TestDatabase db(dbServer.Env(), true);
  db.Exec(
      "INSERT INTO SCS_M_NODE (NODE_ID, NODE_LAT, NODE_LNG) VALUES ('N5', 37.55, 127.01);"
      "INSERT INTO SCS_M_INTLC (INT_LCNO, INT_REGFLAG, INT_LCTYPE, NODE_ID) VALUES"
      " (5, 1, 1, 'N5'), (6, 1, 1, 'N5')");
  dbServer.Stop();
  RunningServer server(db);
  const auto ready = server.Get("/ready");
  EXPECT_EQ(ready.result_int(), 503u);
  EXPECT_NE(ready.body().find(R"("part":"registry")"), std::string::npos) << ready.body();

  dbServer.Start();
  const std::string layer = "/api/lc/status?bbox=127.0,37.5,127.1,37.6";
  nlohmann::json features;
  for (int i = 0; i < 600; ++i) {
    features = nlohmann::json::parse(server.Get(layer).body())["features"];
    if (features.size() == 2) break;
    std::this_thread::sleep_for(100ms);
  }
  EXPECT_EQ(features.size(), 2u) << server.Process().Stderr();
  const std::string afterLoad = server.Get("/ready").body();
  EXPECT_EQ(afterLoad.find(R"("part":"registry")"), std::string::npos) << afterLoad;
}

}  // namespace
}  // namespace hvd
