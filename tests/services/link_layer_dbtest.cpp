/*
 * Tests the link layer calls LinkList and Link against a seeded test database in two modes. One
 * mode reads the GEOM line column spatially. The other reads vertex rows of SCS_M_LINK_DETAIL once
 * UseDetailPoints switches the host's settings. The fixture seeds both kinds of rows before every
 * test. GEOM stores latitude first while answers give [longitude, latitude]. Tests change host.db
 * between calls, so the mode is taken from the settings at each call, through MariaDB and through
 * Tibero over ODBC.
 */
#include "service_db_fixture.h"

namespace hvd::test {
namespace {

using Items = std::vector<std::string>;
using nlohmann::json;

// Box 127.0,37.49,127.03,37.51 (W,S,E,N). GEOM and the vertex rows store the
// latitude first.
constexpr const char* kBox = "127.0,37.49,127.03,37.51";

class LinkDbTest : public ServiceDbTest {
 protected:
  // Seeds four GEOM links. L1 lies inside kBox and CROSS runs through it, while FAR lies far
  // outside and NOGEOM has no geometry. Then four links with no GEOM are seeded whose vertices sit
  // only in the detail table.
  LinkDbTest() {
    db.Exec(
        "INSERT INTO SCS_M_LINK (LINK_ID, NODE_FID, NODE_TID, GEOM) VALUES "
        "('L1', 'N1', 'N2', ST_GeomFromText('LINESTRING(37.5 127.015, 37.5012 127.02)')),"
        "('CROSS', 'N3', 'N4', ST_GeomFromText('LINESTRING(37.45 127.01, 37.55 127.01)')),"
        "('FAR', 'N5', 'N6', ST_GeomFromText('LINESTRING(38.5 128.0, 38.6 128.1)')),"
        "('NOGEOM', 'N7', 'N8', NULL)");
    // Vertex rows: (LINK_ID, NUM, GROUP_NUM, LAT, LNG), inserted out of NUM order.
    db.Exec(
        "INSERT INTO SCS_M_LINK (LINK_ID, NODE_FID, NODE_TID) VALUES "
        "('D5', 'A', 'B'), ('G2', 'C', 'D'), ('MIX', 'E', 'F'), ('EDGE', 'G', 'H');"
        "INSERT INTO SCS_M_LINK_DETAIL (LINK_ID, NUM, GROUP_NUM, POINT_LAT, POINT_LNG) VALUES "
        "('D5', 3, 1, 37.503, 127.003), ('D5', 1, 1, 37.48, 127.001), ('D5', 5, 1, 37.52, 127.005),"
        "('D5', 2, 1, 37.47, 127.002), ('D5', 4, 1, 37.53, 127.004),"
        "('G2', 1, 2, 37.5, 127.01), ('G2', 2, 1, 37.6, 127.01),"
        "('MIX', 2, 2, 37.6, 127.02), ('MIX', 1, 1, 37.5, 127.02), ('MIX', 3, 2, 37.7, 127.02),"
        "('EDGE', 1, 1, 37.51, 127.03), ('EDGE', 2, 1, 37.8, 127.03)");
  }

  // The false flag selects the vertex-row mode; the fixture's default MariaDBInfo() reads GEOM, as
  // the first test's answers show.
  void UseDetailPoints() { host.db = db.MariaDBInfo(false); }
};

// In the default GEOM mode, the narrow box 127.014..127.016 by 37.499..37.5 catches only L1. Its
// exact text shows ROAD_NAME as "-" for a row that sets none and the ordinates swapped to
// [lng,lat].
TEST_F(LinkDbTest, SpatialMariaDBListAndLines) {
  EXPECT_EQ(SortedList(methods.LinkList(kBox)), (Items{"CROSS", "L1"}));
  EXPECT_EQ(methods.Link("127.014,37.499,127.016,37.5"),
            "{\"type\":\"FeatureCollection\",\"features\":[{\"type\":\"Feature\",\"properties\":{"
            "\"LINK_ID\":\"L1\","
            "\"F_NODE\":\"N1\",\"T_NODE\":\"N2\",\"ROAD_NAME\":\"-\"},\"geometry\":{\"type\":"
            "\"LineString\","
            "\"coordinates\":[[127.015,37.5],[127.02,37.5012]]}}]}");
  // Row order is the database's, so the features are keyed by LINK_ID before the geometry is
  // compared.
  const auto links = FeaturesBy(methods.Link(kBox), "LINK_ID");
  ASSERT_EQ(links.size(), 2u);
  EXPECT_EQ(links.at("CROSS")["geometry"]["coordinates"],
            json::parse("[[127.01,37.45],[127.01,37.55]]"));
}

// A set of lines keeps every line; a shape that is no line once came out as a
// made-up point ([[127,0]]) and is now left out, through either way of
// reading GEOM.
TEST_F(LinkDbTest, SeveralLinesAreAMultiLineStringAndOtherShapesAreLeftOut) {
  // GEOM is redeclared as a plain nullable GEOMETRY column before a multi-line and a mixed
  // collection are stored.
  db.Exec(
      "ALTER TABLE SCS_M_LINK MODIFY GEOM GEOMETRY NULL;"
      "INSERT INTO SCS_M_LINK (LINK_ID, NODE_FID, NODE_TID, GEOM) VALUES "
      "('TWO', 'N1', 'N2', ST_GeomFromText('MULTILINESTRING((37.5 127.011, 37.501 127.012),"
      "(37.502 127.013, 37.503 127.014))')),"
      "('BAG', 'N3', 'N4', ST_GeomFromText('GEOMETRYCOLLECTION(POINT(37.5 127.0), "
      "LINESTRING(37.5 127.0, 37.501 127.001))'))");
  // GeometryBinary false reads the server's text of GEOM and true reads the stored bytes. Each
  // must drop BAG and give TWO both of its parts.
  for (const bool stored : {false, true}) {
    SCOPED_TRACE(stored ? "stored" : "text");
    host.db.GeometryBinary = stored;
    const auto links = FeaturesBy(methods.Link(kBox), "LINK_ID");
    EXPECT_EQ(links.count("BAG"), 0u);
    ASSERT_EQ(links.count("TWO"), 1u);
    EXPECT_EQ(
        links.at("TWO")["geometry"],
        json::parse(R"({"type":"MultiLineString","coordinates":)"
                    R"([[[127.011,37.5],[127.012,37.501]],[[127.013,37.502],[127.014,37.503]]]})"));
    EXPECT_EQ(links.at("L1")["geometry"]["type"], "LineString");
  }
}

// The same spatial answers come back through Tibero, with coordinates and properties matching the
// MariaDB case.
TEST_F(LinkDbTest, SpatialTiberoThroughOdbcBindsThePolygon) {
  host.db = db.TiberoInfo(true);
  EXPECT_EQ(SortedList(methods.LinkList(kBox)), (Items{"CROSS", "L1"}));
  const auto links = FeaturesBy(methods.Link(kBox), "LINK_ID");
  ASSERT_EQ(links.size(), 2u);
  EXPECT_EQ(links.at("L1")["geometry"]["coordinates"],
            json::parse("[[127.015,37.5],[127.02,37.5012]]"));
  EXPECT_EQ(links.at("L1")["properties"],
            json::parse(R"({"LINK_ID":"L1","F_NODE":"N1","T_NODE":"N2","ROAD_NAME":"-"})"));
}

// Bad boxes: bad_box_dbtest.cpp.
TEST_F(LinkDbTest, EmptyAnswersInBothModes) {
  // A box far from every row gives the fixed empty answers whether GEOM or the vertex rows are
  // read.
  for (bool geometry : {true, false}) {
    host.db = db.MariaDBInfo(geometry);
    EXPECT_EQ(methods.LinkList("130,30,131,31"), kEmptyListAnswer) << " geometry=" << geometry;
    EXPECT_EQ(methods.Link("130,30,131,31"), kEmptyFeatureAnswer) << " geometry=" << geometry;
  }
}

// A link is listed when one of its GROUP_NUM 1 vertices lies in the box, then once per vertex row
// it has. For example, only D5's NUM 3 (37.503) lies within 37.49..37.51, yet D5 appears five
// times.
TEST_F(LinkDbTest, DetailPointListRepeatsEachVertexRow) {
  UseDetailPoints();
  // Ascending LINK_ID, one entry per vertex row; G2 is absent (its in-box
  // vertex is GROUP_NUM 2); EDGE's vertex lies on the N and E edges.
  const std::string expected =
      "{\"list\":[\"D5\",\"D5\",\"D5\",\"D5\",\"D5\",\"EDGE\",\"EDGE\",\"MIX\",\"MIX\",\"MIX\"]}";
  EXPECT_EQ(methods.LinkList(kBox), expected);
}

// Boxes given with W greater than E, or S greater than N, are not swapped; they match nothing.
TEST_F(LinkDbTest, DetailPointBoxTurnedOverFindsNothing) {
  UseDetailPoints();
  for (const char* box : {"127.03,37.49,127.0,37.51", "127.0,37.51,127.03,37.49"}) {
    EXPECT_EQ(methods.LinkList(box), kEmptyListAnswer) << box;
    EXPECT_EQ(methods.Link(box), kEmptyFeatureAnswer) << box;
  }
}

// Each link becomes one feature, ordered by ascending LINK_ID. Its line holds all of its vertex
// rows sorted by NUM, out-of-box ones and GROUP_NUM 2 rows included. D5's 37.47 and 37.48, and
// MIX's 37.6 and 37.7, show this.
TEST_F(LinkDbTest, DetailPointLinkIsOneFeatureWithEveryVertexInOrder) {
  UseDetailPoints();
  const json answer = json::parse(methods.Link(kBox));
  const json& features = answer.at("features");
  ASSERT_EQ(features.size(), 3u);
  EXPECT_EQ(features[0]["properties"],
            json::parse(R"({"LINK_ID":"D5","F_NODE":"A","T_NODE":"B","ROAD_NAME":"-"})"));
  EXPECT_EQ(
      features[0]["geometry"]["coordinates"],
      json::parse(
          "[[127.001,37.48],[127.002,37.47],[127.003,37.503],[127.004,37.53],[127.005,37.52]]"));
  EXPECT_EQ(features[1]["properties"]["LINK_ID"], "EDGE");
  EXPECT_EQ(features[2]["properties"]["LINK_ID"], "MIX");
  EXPECT_EQ(features[2]["geometry"]["coordinates"],
            json::parse("[[127.02,37.5],[127.02,37.6],[127.02,37.7]]"));
}

// After the switch the same box is empty. The only vertex row inside it is G2's (37.5, 127.01),
// which has GROUP_NUM 2.
TEST_F(LinkDbTest, ModeFollowsTheSettingAtEveryCall) {
  // CROSS's line crosses the box but none of its vertices lies in it.
  EXPECT_EQ(SortedList(methods.LinkList("127.005,37.49,127.012,37.51")), (Items{"CROSS"}));
  UseDetailPoints();
  EXPECT_EQ(methods.LinkList("127.005,37.49,127.012,37.51"), kEmptyListAnswer);
}

TEST_F(LinkDbTest, DetailPointThroughOdbcInOracleMode) {
  host.db = db.TiberoInfo(false);
  EXPECT_EQ(methods.LinkList("127.0,37.5,127.003,37.51"),
            "{\"list\":[\"D5\",\"D5\",\"D5\",\"D5\",\"D5\"]}");
}

}  // namespace
}  // namespace hvd::test
