#include <algorithm>
#include <map>
#include <string>
#include <vector>

#include "service_db_fixture.h"

namespace hvd::test {
namespace {

using nlohmann::json;
using nlohmann::ordered_json;

constexpr const char* kBox = "127.0,37.49,127.03,37.51";              // W,S,E,N
constexpr const char* kOldOnlyBox = "127.024,37.504,127.027,37.507";  // meets LOLD only
const std::string kRootWithoutFeatures =
    R"({"type":"FeatureCollection","crs":{"type":"name","properties":{"name":"urn:ogc:def:crs:OGC:1.3:CRS84"}},"features":[]})";

// LC 1 (thresholds 0.9 / 0.5) runs plan class 3 when planInfo is 2; LC 2 has
// no threshold row; LC 9 is unknown to the registry. GEOM and vertex rows are
// latitude first; traffic times follow the database clock.
class LinkDSDbTest : public ServiceDbTest {
 protected:
  LinkDSDbTest() {
    host.plans = {{1, 2}, {2, 0}};
    db.Exec(
        "INSERT INTO SCS_M_LINK (LINK_ID, NODE_FID, NODE_TID, ROAD_NAME, GEOM) VALUES "
        "('LA', 'N1', 'N2', '세종대로', ST_GeomFromText('LINESTRING(37.5 127.01, 37.5012 "
        "127.02)')),"
        "('LB', 'N3', NULL, 'Say \"hi\"', ST_GeomFromText('LINESTRING(37.5 127.011, 37.501 "
        "127.012)')),"
        "('LC', 'N5', 'N6', 'C:\\\\road', ST_GeomFromText('LINESTRING(37.5 127.013, 37.502 "
        "127.014)')),"
        "('LD', 'N7', 'N8', NULL, ST_GeomFromText('LINESTRING(37.5 127.015, 37.503 127.016)')),"
        "('LE', 'N9', 'N10', '  ', ST_GeomFromText('LINESTRING(37.5 127.017, 37.504 127.018)')),"
        "('LF', 'N11', 'N12', 'F', ST_GeomFromText('LINESTRING(37.5 127.019, 37.505 127.0195)')),"
        "('LOLD', 'N13', 'N14', 'O', ST_GeomFromText('LINESTRING(37.505 127.025, 37.506 "
        "127.026)'));"
        "INSERT INTO SCS_M_LINK_DETAIL (LINK_ID, NUM, GROUP_NUM, POINT_LAT, POINT_LNG) VALUES "
        "('LA', 1, 1, 37.5, 127.01), ('LA', 2, 2, 37.5012, 127.02), ('LA', 3, 1, 37.6, 127.02),"
        "('LB', 1, 1, 37.5, 127.011), ('LC', 1, 1, 37.5, 127.013), ('LD', 1, 1, 37.5, 127.015),"
        "('LE', 1, 1, 37.51, 127.03), ('LF', 1, 1, 37.5, 127.019), ('LOLD', 1, 1, 37.505, 127.025);"
        // (LC, plan class, phase, ring, movement, link)
        "INSERT INTO SCS_M_INTPHASE (INT_LCNO, INT_PLANCLSS, INT_PHASENO, INT_RING, "
        "INT_FLOWNUMBER, LINK_ID) VALUES "
        "(1, 3, 1, 1, 1, 'LA'), (1, 3, 2, 1, 15, 'LB'), (1, 3, 3, 1, 4, 'LC'), (1, 3, 4, 1, 7, "
        "'LOLD'),"
        "(1, 4, 1, 1, 1, 'LE'), (2, 1, 1, 1, 1, 'LD'), (9, 1, 1, 1, 1, 'LF'),"
        "(1, 3, 5, 1, 4, ' '), (1, 3, 6, 1, 4, NULL);"
        "INSERT INTO SCS_M_INTALGORITHM (INT_LCNO, INT_DSDEGREE1, INT_DSDEGREE2) VALUES (1, 0.9, "
        "0.5);"
        // (time, LC, INT_DIR1, INT_DIR2, DS): 2,2 is movement 1; 8,1 is 15; 1,1 is 4; 1,2 is 7.
        "INSERT INTO SCS_L_INTTRAFFIC (INT_CREDATE, INT_LCNO, INT_DIR1, INT_DIR2, INT_DS) VALUES "
        "(NOW() - INTERVAL 5 SECOND, 1, 2, 2, 0.7),"
        "(NOW() - INTERVAL 5 SECOND, 1, 8, 1, 0.9),"
        "(NOW() - INTERVAL 60 SECOND, 1, 1, 1, 0.95), (NOW() - INTERVAL 10 SECOND, 1, 1, 1, 0.5),"
        "(NOW() - INTERVAL 300 SECOND, 1, 1, 2, 0.1),"
        "(NOW() - INTERVAL 5 SECOND, 2, 2, 2, 0.7),"
        "(NOW() - INTERVAL 5 SECOND, 9, 2, 2, 0.7)");
  }

  // Every vertex of every feature, by LINK_ID, sorted (rows have no defined order).
  static std::map<std::string, std::vector<std::vector<double>>> VerticesByLink(
      const json& answer) {
    std::map<std::string, std::vector<std::vector<double>>> byLink;
    for (const auto& feature : answer.at("features")) {
      auto& vertices = byLink[feature.at("properties").at("LINK_ID").get<std::string>()];
      for (const auto& vertex : feature.at("geometry").at("coordinates"))
        vertices.push_back(vertex.get<std::vector<double>>());
      std::sort(vertices.begin(), vertices.end());
    }
    return byLink;
  }
};

TEST_F(LinkDSDbTest, SpatialShowsRunningPlansColouredByLatestRecord) {
  const std::string answer = methods.LinkDS(kBox);
  const ordered_json document = ordered_json::parse(answer);
  std::map<std::string, ordered_json> properties;
  for (const auto& feature : document.at("features"))
    properties[feature["properties"]["LINK_ID"].get<std::string>()] = feature["properties"];
  // LE: plan class 4 is not running; LF: LC 9 unknown; LOLD: record too old.
  ASSERT_EQ(properties.size(), 4u) << answer;
  EXPECT_EQ(properties["LA"].dump(),
            R"({"LINK_ID":"LA","F_NODE":"N1","T_NODE":"N2","DS":"#f1ba00"})");  // between
  EXPECT_EQ(properties["LB"].dump(),
            R"({"LINK_ID":"LB","F_NODE":"N3","DS":"#dc1219"})");  // = upper; no T_NODE
  EXPECT_EQ(
      properties["LC"].dump(),
      R"({"LINK_ID":"LC","F_NODE":"N5","T_NODE":"N6","DS":"#31c22f"})");  // later record = lower
  EXPECT_EQ(properties["LD"].dump(),
            R"({"LINK_ID":"LD","F_NODE":"N7","T_NODE":"N8","DS":"#696969"})");  // no thresholds
  // The line text's numbers are taken over as MariaDB writes them.
  EXPECT_NE(answer.find(R"("coordinates":[[127.01,37.5],[127.02,37.5012]])"), std::string::npos)
      << answer;
  EXPECT_EQ(answer.rfind("{\"type\":\"FeatureCollection\",\"crs\":", 0), 0u);
}

TEST_F(LinkDSDbTest, PlanMatchComparesWithPlanInfoPlusOne) {
  host.plans = {{1, 3}, {2, 5}};  // LC 1 now runs plan class 4: only LE passes
  auto links = VerticesByLink(json::parse(methods.LinkDS(kBox)));
  EXPECT_EQ(links.size(), 1u);
  EXPECT_TRUE(links.count("LE"));

  host.plans = {{1, 6}, {2, 5}};  // nothing passes: the root with crs, no features
  EXPECT_EQ(methods.LinkDS(kBox), kRootWithoutFeatures);
  host.plans = {};  // no LC known to the registry
  EXPECT_EQ(methods.LinkDS(kBox), kRootWithoutFeatures);
}

// Bad boxes: bad_box_dbtest.cpp.
TEST_F(LinkDSDbTest, NoRecentRecordOrNothingInTheBoxGivesTheEmptyAnswer) {
  for (bool geometry : {true, false}) {
    host.db = db.MariaDBInfo(geometry);
    for (const char* box : {kOldOnlyBox, "130,30,131,31"})
      EXPECT_EQ(methods.LinkDS(box), kEmptyFeatureAnswer) << box << " geometry=" << geometry;
  }
}

// Detail-point mode answers the vertices inside the box, with road names and
// without colour or plan match; MariaDB through its own phase filter and time
// window, the Tibero form (H1, T1) through ODBC in Oracle mode.
TEST_F(LinkDSDbTest, DetailPointVerticesInsideTheBox) {
  for (const TDBInfo& settings : {db.MariaDBInfo(false), db.TiberoInfo(false)}) {
    host.db = settings;
    const std::string answer = methods.LinkDS(kBox);
    const json document = json::parse(answer);  // throws on invalid JSON
    const auto links = VerticesByLink(document);
    using V = std::vector<std::vector<double>>;
    const std::map<std::string, V> expected = {
        {"LA", V{{127.01, 37.5}, {127.02, 37.5012}}},  // its vertex at 37.6 lies outside
        {"LB", V{{127.011, 37.5}}},
        {"LC", V{{127.013, 37.5}}},
        {"LD", V{{127.015, 37.5}}},
        {"LE", V{{127.03, 37.51}}},  // on the N and E edges
        {"LF", V{{127.019, 37.5}}},
    };
    EXPECT_EQ(links, expected) << answer;

    std::map<std::string, json> properties;
    for (const auto& feature : document["features"])
      properties[feature["properties"]["LINK_ID"]] = feature["properties"];
    EXPECT_EQ(
        properties["LA"],
        json::parse(R"({"LINK_ID":"LA","NODE_FID":"N1","NODE_TID":"N2","ROAD_NAME":"세종대로"})"));
    EXPECT_EQ(properties["LB"],
              json::parse(R"({"LINK_ID":"LB","NODE_FID":"N3","ROAD_NAME":"Say \"hi\""})"));
    EXPECT_EQ(properties["LC"]["ROAD_NAME"], "C:\\road");
    EXPECT_EQ(properties["LD"]["ROAD_NAME"], "-");                            // NULL
    EXPECT_EQ(properties["LE"]["ROAD_NAME"], "-");                            // blanks only
    EXPECT_NE(answer.find("\"ROAD_NAME\":\"세종대로\""), std::string::npos);  // not \u-escaped
    EXPECT_NE(answer.find(R"("ROAD_NAME":"Say \"hi\"")"), std::string::npos);
  }
}

}  // namespace
}  // namespace hvd::test
