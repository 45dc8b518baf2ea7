// GET /api/links/saturation: every movement's latest record over the whole
// city, the worst link first, read as the saturation layer reads its
// records; made on a worker; a database that fails is a 503, never a list.
#include <gtest/gtest.h>

#include <nlohmann/json.hpp>

#include "fake_service_host.h"
#include "http/http_server.h"
#include "http/link_saturation_route.h"
#include "http_client.h"
#include "test_database.h"

namespace hvd::test {
namespace {

using nlohmann::json;

// LC 1 "East gate" (thresholds 90 / 60) runs plan class 3 when planInfo is 2.
// LA (road named) is fed by movements 1 and 15 of LC 1; LB (no road name)
// by movement 4, whose later record counts; LOLD's record is too old; LE
// belongs to plan class 4 only; LF's LC 9 is unknown to the registry.
class LinkSaturationDbTest : public ::testing::Test {
 protected:
  LinkSaturationDbTest() {
    host.db = db.MariaDBInfo();
    host.plans = {{1, 2}};
    db.Exec(
        "INSERT INTO SCS_M_NODE (NODE_ID, NODE_NAME, NODE_TYPE, NODE_LAT, NODE_LNG) VALUES "
        "('N1', 'a', 1, 37.5, 127.01), ('N2', 'b', 1, 37.51, 127.02);"
        "INSERT INTO SCS_M_INTLC (INT_LCNO, INT_NAME, NODE_ID) VALUES (1, 'East gate', 'N2');"
        "INSERT INTO SCS_M_LINK (LINK_ID, NODE_FID, NODE_TID, ROAD_NAME, GEOM) VALUES "
        "('LA', 'N1', 'N2', 'Main Street', ST_GeomFromText('LINESTRING(37.5 127.01, 37.51 "
        "127.02)')),"
        "('LB', 'N2', 'N9', '-', ST_GeomFromText('LINESTRING(37.5 127.03, 37.51 127.04)')),"
        "('LE', 'N1', 'N2', 'E', ST_GeomFromText('LINESTRING(37.5 127.05, 37.51 127.06)')),"
        "('LF', 'N1', 'N2', 'F', ST_GeomFromText('LINESTRING(37.5 127.07, 37.51 127.08)')),"
        "('LOLD', 'N1', 'N2', 'O', ST_GeomFromText('LINESTRING(37.5 127.09, 37.51 127.1)'));"
        // (LC, plan class, phase, ring, movement, link)
        "INSERT INTO SCS_M_INTPHASE (INT_LCNO, INT_PLANCLSS, INT_PHASENO, INT_RING, "
        "INT_FLOWNUMBER, LINK_ID) VALUES "
        "(1, 3, 1, 1, 1, 'LA'), (1, 3, 2, 2, 15, 'LA'), (1, 3, 3, 1, 4, 'LB'), "
        "(1, 4, 3, 1, 4, 'LB'), (1, 4, 1, 1, 1, 'LE'), (1, 3, 4, 1, 7, 'LOLD'), "
        "(9, 1, 1, 1, 1, 'LF');"
        "INSERT INTO SCS_M_INTALGORITHM (INT_LCNO, INT_DSDEGREE1, INT_DSDEGREE2) VALUES "
        "(1, 90, 60);"
        // (time, LC, INT_DIR1, INT_DIR2, DS): 2,2 is movement 1; 8,1 is 15; 1,1 is 4; 1,2 is 7.
        "INSERT INTO SCS_L_INTTRAFFIC (INT_CREDATE, INT_LCNO, INT_DIR1, INT_DIR2, INT_DS) VALUES "
        "('2026-01-02 03:04:05', 1, 2, 2, 70), (NOW() - INTERVAL 5 SECOND, 1, 2, 2, 70.5),"
        "(NOW() - INTERVAL 5 SECOND, 1, 8, 1, 95.25),"
        "(NOW() - INTERVAL 60 SECOND, 1, 1, 1, 130), (NOW() - INTERVAL 10 SECOND, 1, 1, 1, 40),"
        "(NOW() - INTERVAL 300 SECOND, 1, 1, 2, 99),"
        "(NOW() - INTERVAL 5 SECOND, 9, 2, 2, 99)");
  }

  static THttpRequest Request(boost::beast::http::verb verb) {
    return THttpRequest{verb, ToBeast(kLinkSaturationPath), 11};
  }

  // The answer the route makes, on this thread.
  THttpResponse Answer() {
    auto routed = route.Dispatch(Request(boost::beast::http::verb::get));
    EXPECT_TRUE(routed && std::holds_alternative<TWaitingAnswer>(*routed))
        << "waits on the database";
    return std::get<THttpResponse>(std::get<TWaitingAnswer>(*routed).make());
  }

  TestDatabase db;
  TFakeServiceHost host;
  TLinkSaturationRoute route{host};
};

TEST_F(LinkSaturationDbTest, WorstLinkFirstWithEachMovementsValueNameAndTime) {
  const THttpResponse res = Answer();
  ASSERT_EQ(res.result_int(), 200u) << res.body();
  EXPECT_EQ(res[boost::beast::http::field::content_type], "application/json");
  const json answer = json::parse(res.body());
  ASSERT_EQ(answer["links"].size(), 2u) << res.body();  // LE, LF, LOLD left out
  const json& worst = answer["links"][0];
  EXPECT_EQ(worst["linkId"], "LA");
  EXPECT_EQ(worst["road"], "Main Street");
  EXPECT_EQ(worst["ds"], 95.25);
  EXPECT_EQ(worst["ends"], json::parse("[[127.01,37.5],[127.02,37.51]]"));
  ASSERT_EQ(worst["movements"].size(), 2u);
  const json& first = worst["movements"][0];
  EXPECT_EQ(first["lcNo"], 1);
  EXPECT_EQ(first["lcName"], "East gate");
  EXPECT_EQ(first["movement"], 15);
  EXPECT_EQ(first["phase"], 2);
  EXPECT_EQ(first["ring"], 2);
  EXPECT_EQ(first["plan"], 3);
  EXPECT_EQ(first["colour"], "#dc1219");
  EXPECT_EQ(worst["movements"][1]["ds"], 70.5);  // the latest record, not the older one
  EXPECT_EQ(worst["movements"][1]["colour"], "#f1ba00");
  EXPECT_NE(first["recordedAt"].get<std::string>().find(':'), std::string::npos) << first;

  const json& second = answer["links"][1];
  EXPECT_EQ(second["linkId"], "LB");
  EXPECT_EQ(second["road"], nullptr) << "\"-\" is no road name";
  EXPECT_EQ(second["ends"], nullptr) << "N9 has no position";
  EXPECT_EQ(second["ds"], 40) << "the later record counts, though the earlier was higher";
  EXPECT_EQ(second["movements"][0]["colour"], "#31c22f");
}

TEST_F(LinkSaturationDbTest, WithoutThePlanMatchEachMovementComesOnce) {
  host.db = db.MariaDBInfo(false);  // detail-point mode: every plan, as the layer draws it
  const json answer = json::parse(Answer().body());
  std::map<std::string, std::size_t> movements;
  for (const json& link : answer["links"]) movements[link["linkId"]] = link["movements"].size();
  // LB's movement 4 stands in plans 3 and 4; LF's LC 9 needs no registry here.
  EXPECT_EQ(movements,
            (std::map<std::string, std::size_t>{{"LA", 2}, {"LB", 1}, {"LE", 1}, {"LF", 1}}));
}

TEST_F(LinkSaturationDbTest, FailuresAreSaidNotListed) {
  // Another verb is refused at once, without waiting on the database.
  auto post = route.Dispatch(Request(boost::beast::http::verb::post));
  ASSERT_TRUE(post && std::holds_alternative<THttpAnswer>(*post));
  EXPECT_EQ(std::get<THttpResponse>(std::get<THttpAnswer>(*post)).result_int(), 405u);

  host.db = UnreachableMariaDB();
  const THttpResponse res = Answer();
  EXPECT_EQ(res.result_int(), 503u);
  EXPECT_EQ(json::parse(res.body())["error"],
            "the database did not answer: no saturation records can be read now");
}

// Over the wire: the answer is made on a worker and reaches the client whole.
TEST_F(LinkSaturationDbTest, ServedByTheServer) {
  THttpServer server(host, 0);
  server.Activate();
  const auto res = Fetch(server.BoundPort(), "GET", std::string(kLinkSaturationPath));
  EXPECT_EQ(res.result_int(), 200u);
  EXPECT_EQ(json::parse(res.body())["links"][0]["linkId"], "LA");
  server.Deactivate();
}

}  // namespace
}  // namespace hvd::test
