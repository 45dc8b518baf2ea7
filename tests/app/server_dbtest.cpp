// The whole server against the throwaway MariaDB and the RC simulator: a REST
// call from the socket to the database and back, and the control commands.
#include <gtest/gtest.h>
#include <sys/stat.h>

#include <chrono>
#include <thread>

#include "exposition_check.h"
#include "http_client.h"
#include "running_server.h"
#include "sim_rc.h"
#include "test_database.h"

namespace hvd {
namespace {

using namespace std::chrono_literals;
using test::RunningServer;

TEST(ServerTest, NodeListFromTheSocketToTheDatabaseAndBack) {
  test::TestDatabase db;
  db.Exec(
      "INSERT INTO SCS_M_NODE (NODE_ID, NODE_NAME, NODE_LAT, NODE_LNG) VALUES"
      " ('1001', 'A', 37.56, 126.98), ('1002', 'B', 37.60, 126.98), ('1/3', 'C', 37.55, 127.01)");
  RunningServer server(db);
  const auto answer =
      server.Get("/datasnap/rest/TServerMethods/NodeList/126.97,37.55,127.01,37.58");
  EXPECT_EQ(answer.result_int(), 200u);
  const std::string& body = answer.body();
  // The "/" of 1/3 is escaped by the operation (\/) and once more by the envelope.
  EXPECT_TRUE(body == R"({"result":["{\"list\":[\"1001\",\"1\\\/3\"]}"]})" ||
              body == R"({"result":["{\"list\":[\"1\\\/3\",\"1001\"]}"]})")
      << body;
  EXPECT_EQ(
      server.Get("/datasnap/rest/TServerMethods/NodeList/1)%20OR%20(1=1,37.55,127.01,37.58").body(),
      R"({"result":["{\"list\":[]}"]})");

  // The database's steps by operation: the second call never reached it.
  const auto page = test::CheckExposition(server.Get("/metrics").body());
  EXPECT_TRUE(page.problems.empty()) << ::testing::PrintToString(page.problems);
  for (const std::string step : {"connect", "query"}) {
    const std::string series =
        R"(hvd_db_operations_total{operation="NodeList",step=")" + step + "\"}";
    EXPECT_EQ(page.values.count(series) ? page.values.at(series) : 0, 1) << series;
  }
}

TEST(ServerTest, RestControlOperationsAnswerWhenDone) {
  test::TestDatabase db;
  db.Exec(
      "INSERT INTO SCS_M_INTLC (INT_LCNO, INT_REGFLAG, INT_LCTYPE) VALUES (1, 1, 1), (2, 1, 2), "
      "(3, 1, 1)");
  RunningServer server(db);
  EXPECT_EQ(server.Get("/datasnap/rest/TServerMethods/ReloadLCInfo").body(),
            R"({"result":["{\"LCTotal\": 3}"]})");
  db.Exec("INSERT INTO SCS_M_INTLC (INT_LCNO, INT_REGFLAG, INT_LCTYPE) VALUES (4, 1, 1)");
  EXPECT_EQ(server.Get("/datasnap/rest/TServerMethods/ReloadLCInfo").body(),
            R"({"result":["{\"LCTotal\": 4}"]})");
  // No RC host is configured: Reconnect starts no thread and still answers.
  EXPECT_EQ(server.Get("/datasnap/rest/TServerMethods/Reconnect").body(),
            R"({"result":["{\"Result\": \"Done\"}"]})");

  struct stat st {};
  ASSERT_EQ(::stat((server.App().runtimeDir() / "Halvard.sock").c_str(), &st), 0);
  EXPECT_EQ(st.st_mode & 0777, 0600);
}

TEST(ServerTest, LinkDSFollowsThePlanTheRCReports) {
  test::TestDatabase db;
  // LC 5 runs plan class 3 (the RC reports planInfo 2) and LC 6 plan class 4
  // (planInfo 3); both have a plan-3 movement 1 fed by a link with a fresh record.
  db.Exec(
      "INSERT INTO SCS_M_INTLC (INT_LCNO, INT_REGFLAG, INT_LCTYPE) VALUES (5, 1, 2), (6, 1, 2);"
      "INSERT INTO SCS_M_INTPHASE (INT_LCNO, INT_PLANCLSS, INT_PHASENO, INT_RING, INT_FLOWNUMBER, "
      "LINK_ID)"
      " VALUES (5, 3, 1, 1, 1, 'L5'), (6, 3, 1, 1, 1, 'L6');"
      "INSERT INTO SCS_L_INTTRAFFIC (INT_CREDATE, INT_LCNO, INT_DIR1, INT_DIR2, INT_DS)"
      " VALUES (NOW(), 5, 2, 2, 70), (NOW(), 6, 2, 2, 70);"
      "INSERT INTO SCS_M_INTALGORITHM VALUES (5, 90, 60), (6, 90, 60);"
      "INSERT INTO SCS_M_LINK (LINK_ID, NODE_FID, NODE_TID, GEOM) VALUES"
      " ('L5', 'N1', 'N2', ST_GeomFromText('LINESTRING(37.5 127.015, 37.5012 127.02)')),"
      " ('L6', 'N3', 'N4', ST_GeomFromText('LINESTRING(37.51 127.015, 37.5112 127.02)'))");
  test::SimRC rc("5 2 1 2\n6 2 1 3\n", {"--big-endian"});
  RunningServer server(db, rc.Port());

  const std::string target = "/datasnap/rest/TServerMethods/LinkDS/127.0,37.4,127.1,37.6";
  const std::string l5 =
      R"({\"type\":\"Feature\",\"properties\":{\"LINK_ID\":\"L5\",\"F_NODE\":\"N1\",\"T_NODE\":\"N2\",)"
      R"(\"DS\":\"#f1ba00\"},\"geometry\":{\"type\":\"LineString\",\"coordinates\":[[127.015,37.5],[127.02,37.5012]]}})";
  std::string body;
  for (int i = 0; i < 100; ++i) {
    body = server.Get(target).body();
    if (body.find("L5") != std::string::npos) break;
    std::this_thread::sleep_for(100ms);
  }
  EXPECT_NE(body.find(l5), std::string::npos) << body;
  EXPECT_EQ(body.find("L6"), std::string::npos) << "LC 6 runs another plan: " << body;
}

TEST(ServerTest, ReconnectTwiceLeavesOneRCThreadAndCloseSendsTheCloseNotice) {
  test::TestDatabase db;
  db.Exec("INSERT INTO SCS_M_INTLC (INT_LCNO, INT_REGFLAG, INT_LCTYPE) VALUES (3, 1, 2)");
  test::SimRC rc("3 2\n", {"--big-endian"});
  RunningServer server(db, rc.Port());
  ASSERT_TRUE(rc.WaitForLines(1, 20s));

  for (const char* command : {"reconnect", "reconnect"}) {
    const auto [status, reply] = server.Ctl({command});
    EXPECT_EQ(status, 0);
    EXPECT_NE(reply.find(R"("Command":"Reconnect","Result":"ok")"), std::string::npos) << reply;
  }
  // Commands run in turn: once a reload queued after them has run, so have
  // both. A second LC makes its line differ from the first load's, which the
  // log would fold.
  db.Exec("INSERT INTO SCS_M_INTLC (INT_LCNO, INT_REGFLAG, INT_LCTYPE) VALUES (4, 1, 2)");
  const auto reloaded = [&] {
    return server.Process().Stderr().find("LC registry: 2 LCs loaded") != std::string::npos;
  };
  EXPECT_EQ(server.Ctl({"reload"}).first, 0);
  for (int i = 0; i < 1500 && !reloaded(); ++i) std::this_thread::sleep_for(20ms);
  ASSERT_TRUE(reloaded()) << server.Process().Stderr();

  // Then a single connection asks, a period apart: six requests in a row on
  // the newest connection (two threads would alternate).
  const auto settled = [&](std::size_t count) {
    const auto lines = rc.Lines();
    if (lines.size() < count) return false;
    for (std::size_t i = lines.size() - count; i < lines.size(); ++i)
      if (lines[i].connection != lines.back().connection || lines[i].command != 2) return false;
    return true;
  };
  for (int i = 0; i < 1500 && !settled(6); ++i) std::this_thread::sleep_for(20ms);
  ASSERT_TRUE(settled(6));
  const auto lines = rc.Lines();
  for (std::size_t i = lines.size() - 5; i < lines.size(); ++i)
    EXPECT_GE(lines[i].ms - lines[i - 1].ms, 950) << "polled sooner than once a second";

  const auto [status, reply] = server.Ctl({"close"});
  EXPECT_EQ(status, 0);
  EXPECT_NE(reply.find(R"("Command":"AppClose","Result":"ok")"), std::string::npos) << reply;
  EXPECT_EQ(server.Process().Wait(30s), 0) << server.Process().Stderr();
  ASSERT_FALSE(rc.Lines().empty());
  EXPECT_EQ(rc.Lines().back().command, 1) << "the RC saw no close notice at the end";
  EXPECT_FALSE(std::filesystem::exists(server.App().runtimeDir() / "Halvard.sock"));
  // The channel went with the server.
  EXPECT_NE(server.Ctl({"reload"}).first, 0);
}

}  // namespace
}  // namespace hvd
