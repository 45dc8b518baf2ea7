/*
 * Tests how the LinkDS query text is built and how its answer is written, with no database
 * involved. LinkDSSlots chooses four text slots (geometry column, phase HAVING, time window and
 * box filter) from the database type and the geometry flag, and LinkDSQuery puts them into one SQL
 * text. The tests compare those texts in the test::SpacedSQL form, except for one MariaDB spatial
 * text that is checked exactly as sent. SplitLinkDSLineText breaks a line text into vertex number
 * texts. TLinkDSDocument collects features: StartFeature opens one, AddVertex adds longitude then
 * latitude, and Finish returns the whole FeatureCollection.
 */
#include <string>
#include <vector>

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include "services/link_ds_json.h"
#include "services/link_ds_line_text.h"
#include "services/link_ds_query.h"
#include "sql_compare.h"

namespace hvd {
namespace {

// The box parts are decimal texts in W, S, E, N order; the slots below put latitude first, so
// S=37.55 and W=126.97 become the pair 37.55,126.97.
const TBox kBox{"126.97", "37.55", "127.01", "37.58"};  // W, S, E, N

// Only the type and the geometry flag are set; every other TDBInfo field keeps its default.
TDBInfo Settings(TDBType type, bool geometry) {
  TDBInfo db;
  db.DBType = type;
  db.Geometry = geometry;
  return db;
}

// Slot values of the design, the box already in place.
const std::string G1 = "SDO_UTIL.TO_WKTGEOMETRY(GEOM) AS GEOM, ";
// In detail-point mode every database type uses this slot, which reads the vertex columns through
// alias F, the detail table that F2 joins.
const std::string G2 = "F.POINT_LAT, F.POINT_LNG, ";
const std::string G3 = "ST_AsText(GEOM) AS GEOM, ";
// Oracle and Tibero test TRIM(LINK_ID) for NULL, while MariaDB in H2 compares it with ''. Both
// forms also close subquery A.
const std::string H1 = " HAVING LINK_ID IS NOT NULL AND TRIM(LINK_ID) IS NOT NULL) A ";
const std::string H2 = " HAVING LINK_ID IS NOT NULL AND TRIM(LINK_ID) <> '') A ";
// Both forms keep traffic records from the last 120 seconds, in Oracle date syntax here and
// MariaDB syntax in T2.
const std::string T1 = " WHERE INT_CREDATE >= SYSDATE - interval '120' second ";
const std::string T2 = " WHERE INT_CREDATE >= DATE_ADD(NOW(), INTERVAL - 120 SECOND) ";
// The ring runs S,W then N,W then N,E then S,E and back to S,W, so five pairs close the polygon.
const std::string F1 =
    "WHERE SDO_RELATE(GEOM, MDSYS.SDO_GEOMETRY( 2003, 4326, NULL, SDO_ELEM_INFO_ARRAY(1,1003,1), "
    "SDO_ORDINATE_ARRAY(37.55,126.97,37.58,126.97,37.58,127.01,37.55,127.01,37.55,126.97) ), "
    "'mask=ANYINTERACT') = 'TRUE'";
// Keeps detail rows whose latitude lies from S to N and longitude from W to E, with both ends
// included.
const std::string F2 =
    " INNER JOIN SCS_M_LINK_DETAIL F ON F.LINK_ID = D.LINK_ID  WHERE F.POINT_LAT BETWEEN 37.55 AND "
    "37.58   "
    "AND F.POINT_LNG BETWEEN 126.97 AND 127.01 ";
// Uses the same latitude-first ring as F1, but as WKT inside MBRIntersects.
const std::string F3 =
    " WHERE MBRIntersects(GEOM, GeomFromText('Polygon((37.55 126.97,37.58 126.97,37.58 "
    "127.01,37.55 127.01,37.55 "
    "126.97))'))";

TEST(LinkDSQuery, SlotValuesByKindAndMode) {
  struct Case {
    const char* name;
    TDBType type;
    bool geometry;
    std::string g, h, t, f;
  };
  // Oracle and Tibero get identical slots. In detail-point mode all three types share G2 and F2,
  // and only H and T follow the type.
  const std::vector<Case> cases = {
      {"Oracle spatial", TDBType::dtOracle, true, G1, H1, T1, F1},
      {"Oracle detail-point", TDBType::dtOracle, false, G2, H1, T1, F2},
      {"Tibero spatial", TDBType::dtTibero, true, G1, H1, T1, F1},
      {"Tibero detail-point", TDBType::dtTibero, false, G2, H1, T1, F2},
      {"MariaDB spatial", TDBType::dtMariaDB, true, G3, H2, T2, F3},
      // Mended: the spatial slots can never answer in detail-point mode.
      {"MariaDB detail-point", TDBType::dtMariaDB, false, G2, H2, T2, F2},
  };
  for (const Case& c : cases) {
    const TDBInfo db = Settings(c.type, c.geometry);
    // Each slot is checked on its own first, then as placed in the full query.
    const TLinkDSSlots slots = LinkDSSlots(db, kBox);
    EXPECT_EQ(slots.geometryColumn, c.g) << c.name;
    EXPECT_EQ(slots.phaseHaving, c.h) << c.name;
    EXPECT_EQ(slots.timeWindow, c.t) << c.name;
    EXPECT_EQ(slots.boxFilter, c.f) << c.name;

    // Each slot sits in its place.
    const std::string query = test::SpacedSQL(LinkDSQuery(db, kBox));
    EXPECT_EQ(query.find('{'), std::string::npos) << c.name;
    // Each fragment places a slot between its fixed neighbours, so a correct value in the wrong
    // place still fails.
    for (const std::string& around :
         {"SELECT D.LINK_ID, D.NODE_FID, D.NODE_TID, COALESCE(D.ROAD_NAME, '-') AS ROAD_NAME, " +
              c.g + " CASE WHEN C.INT_DS <= E.INT_DSDEGREE2 THEN '#31c22f' ",
          "GROUP BY INT_LCNO, INT_PLANCLSS, INT_FLOWNUMBER, LINK_ID " + c.h +
              " INNER JOIN (SELECT MAX(INT_CREDATE)",
          "END AS FLOWNUMBER FROM SCS_L_INTTRAFFIC " + c.t +
              " GROUP BY INT_LCNO, INT_DIR1, INT_DIR2) B ON",
          "LEFT JOIN SCS_M_INTALGORITHM E ON E.INT_LCNO = B.INT_LCNO " + c.f})
      EXPECT_NE(query.find(test::SpacedSQL(around)), std::string::npos) << c.name << ": " << around;
    // The box filter must end the text, since nothing follows its WHERE.
    EXPECT_TRUE(query.ends_with(test::SpacedSQL(c.f))) << c.name;
  }
}

// One whole text as sent, blanks and all; the other tests compare texts spaced.
TEST(LinkDSQuery, MariaDBSpatialTextAsSent) {
  // The double blanks where a slot meets fixed text, as in "GEOM,  CASE", are part of the expected
  // text.
  EXPECT_EQ(LinkDSQuery(Settings(TDBType::dtMariaDB, true), kBox),
            "SELECT D.LINK_ID, D.NODE_FID, D.NODE_TID, COALESCE(D.ROAD_NAME, '-') AS ROAD_NAME, "
            "ST_AsText(GEOM) AS GEOM,  "
            "CASE WHEN C.INT_DS <= E.INT_DSDEGREE2 THEN '#31c22f' "
            "WHEN C.INT_DS >= E.INT_DSDEGREE1 THEN '#dc1219' WHEN C.INT_DS < E.INT_DSDEGREE1 "
            "AND C.INT_DS > E.INT_DSDEGREE2 THEN '#f1ba00' ELSE '#696969' END AS DS, "
            "A.INT_LCNO AS LC_NO, A.INT_PLANCLSS AS PLAN_NO "
            "FROM (SELECT INT_LCNO, INT_PLANCLSS, INT_FLOWNUMBER, LINK_ID "
            "FROM SCS_M_INTPHASE "
            "GROUP BY INT_LCNO, INT_PLANCLSS, INT_FLOWNUMBER, LINK_ID  HAVING LINK_ID IS NOT NULL "
            "AND TRIM(LINK_ID) <> '') A  "
            "INNER JOIN (SELECT MAX(INT_CREDATE) AS CREDATE, INT_LCNO, INT_DIR1, INT_DIR2, "
            "CASE (INT_DIR1-1)*2 + (INT_DIR2-1) WHEN 0 THEN 4 WHEN 1 THEN 7 WHEN 2 THEN 6 "
            "WHEN 3 THEN 1 WHEN 4 THEN 8 WHEN 5 THEN 3 WHEN 6 THEN 2 WHEN 7 THEN 5 WHEN 8 THEN 14 "
            "WHEN 9 THEN 9 WHEN 10 THEN 16 WHEN 11 THEN 11 WHEN 12 THEN 13 WHEN 13 THEN 10 "
            "WHEN 14 THEN 15 WHEN 15 THEN 12 END AS FLOWNUMBER "
            "FROM SCS_L_INTTRAFFIC  "
            "WHERE INT_CREDATE >= DATE_ADD(NOW(), INTERVAL - 120 SECOND)  "
            "GROUP BY INT_LCNO, INT_DIR1, INT_DIR2) B ON B.INT_LCNO = A.INT_LCNO "
            "AND B.FLOWNUMBER = A.INT_FLOWNUMBER "
            "INNER JOIN SCS_L_INTTRAFFIC C ON C.INT_CREDATE = B.CREDATE "
            "AND C.INT_LCNO = B.INT_LCNO AND C.INT_DIR1 = B.INT_DIR1 AND C.INT_DIR2 = B.INT_DIR2 "
            "INNER JOIN SCS_M_LINK D ON D.LINK_ID = A.LINK_ID "
            "LEFT JOIN SCS_M_INTALGORITHM E ON E.INT_LCNO = B.INT_LCNO  "
            "WHERE MBRIntersects(GEOM, GeomFromText('Polygon((37.55 126.97,37.58 126.97,37.58 "
            "127.01,37.55 127.01,37.55 126.97))'))");
}

TEST(LinkDSQuery, OnlyCheckedDecimalsReachTheText) {
  // The bad boxes are an N with an SQL tail, an empty S and a W in exponent form. Each must throw
  // for both database types and both modes.
  for (const TBox& box :
       {TBox{"126.97", "37.55", "127.01", "37.58')) OR 1=1 -- "},
        TBox{"126.97", "", "127.01", "37.58"}, TBox{"1e3", "37.55", "127.01", "37.58"}})
    for (TDBType type : {TDBType::dtOracle, TDBType::dtMariaDB})
      for (bool geometry : {true, false})
        EXPECT_THROW(LinkDSQuery(Settings(type, geometry), box), std::invalid_argument) << box.N;
}

// The coordinates array that a feature from `lineText` gets.
std::string CoordinatesOf(const std::string& lineText) {
  // Every split vertex goes into a single feature. Reading the result back through nlohmann
  // rewrites the numbers, so "127.0150" comes back as 127.015.
  TLinkDSDocument document;
  document.StartFeature({{"LINK_ID", "L"}});
  for (const TVertexText& vertex : SplitLinkDSLineText(lineText))
    document.AddVertex(vertex.lng, vertex.lat);
  const auto answer =
      nlohmann::json::parse(document.Finish());  // must stay valid JSON whatever the text
  return answer["features"][0]["geometry"]["coordinates"].dump();
}

TEST(LinkDSLineText, VerticesKeepTheirNumberTexts) {
  struct Case {
    const char* name;
    std::string lineText, coordinates;
  };
  // Pieces without two numbers, non-numbers and numbers beyond a double's range are dropped rather
  // than written as 0. Any shape other than LINESTRING gives no vertex.
  for (const Case& c : std::vector<Case>{
           {"texts unchanged", "LINESTRING (37.5000 127.0150, 37.5012 127.02)",
            "[[127.015,37.5],[127.02,37.5012]]"},
           {"no blanks", "LINESTRING(37.5 127.015,37.5012 127.02)",
            "[[127.015,37.5],[127.02,37.5012]]"},
           {"runs of blanks", "LINESTRING ( 37.5\t 127.015 ,  37.6  127.1 )",
            "[[127.015,37.5],[127.1,37.6]]"},
           {"third ordinate ignored", "LINESTRING Z (37.5 127.015 12, 37.6 127.1 13)",
            "[[127.015,37.5],[127.1,37.6]]"},
           {"final comma", "LINESTRING (37.5 127.015,)", "[[127.015,37.5]]"},
           {"piece without blank skipped", "LINESTRING (37.5, 37.6 127.1)", "[[127.1,37.6]]"},
           {"empty piece skipped", "LINESTRING (37.5 127.015,,37.6 127.1)",
            "[[127.015,37.5],[127.1,37.6]]"},
           {"not a number skipped", "LINESTRING (37.5 127.O15, 37.6 127.1)", "[[127.1,37.6]]"},
           {"number beyond a double's range skipped",
            "LINESTRING (37.5 127E0702, 1e400 1, -1E+999 1, 37.6 127.1)", "[[127.1,37.6]]"},
           {"null GEOM", "", "[]"},
           {"empty line", "LINESTRING EMPTY", "[]"},
           {"other shape gives no vertex", "MULTILINESTRING ((37.5 127.015, 37.6 127.1))", "[]"},
       })
    EXPECT_EQ(CoordinatesOf(c.lineText), c.coordinates) << c.name;

  // The texts themselves go out unchanged (nlohmann above reformats them).
  const auto vertices = SplitLinkDSLineText("LINESTRING (37.5000 127.0150, 37.5012 127.02)");
  // Checked on the split itself, the texts keep their trailing zeros: "37.5000" stays "37.5000".
  ASSERT_EQ(vertices.size(), 2u);
  EXPECT_EQ(vertices[0].lat, "37.5000");
  EXPECT_EQ(vertices[0].lng, "127.0150");
}

TEST(LinkDSDocument, WritesTheAnswerForm) {
  TLinkDSDocument document;
  // Properties are written in the order given here.
  document.StartFeature({{"LINK_ID", "L1"}, {"F_NODE", "N1"}, {"T_NODE", "N2"}, {"DS", "#f1ba00"}});
  for (const TVertexText& vertex : SplitLinkDSLineText("LINESTRING (37.5 127.015, 37.5012 127.02)"))
    document.AddVertex(vertex.lng, vertex.lat);
  EXPECT_EQ(
      document.Finish(),
      R"({"type":"FeatureCollection","crs":{"type":"name","properties":{"name":"urn:ogc:def:crs:OGC:1.3:CRS84"}},)"
      R"("features":[{"type":"Feature","properties":{"LINK_ID":"L1","F_NODE":"N1","T_NODE":"N2","DS":"#f1ba00"},)"
      R"("geometry":{"type":"LineString","coordinates":[[127.015,37.5],[127.02,37.5012]]}}]})");
}

// Properties with an empty value are left out, and so is a vertex with an empty ordinate, which
// gives L1 an empty coordinates array.
TEST(LinkDSDocument, EmptyPropertiesLeftOutAndNoFeatures) {
  TLinkDSDocument document;
  document.StartFeature(
      {{"LINK_ID", "L1"}, {"NODE_FID", ""}, {"NODE_TID", "N2"}, {"ROAD_NAME", "-"}});
  document.AddVertex("127.0", "");  // NULL POINT_LAT
  document.StartFeature(
      {{"LINK_ID", "L2"}, {"NODE_FID", "N1"}, {"NODE_TID", ""}, {"ROAD_NAME", "-"}});
  // The number texts are copied as given, so the seven zeros remain in the output.
  document.AddVertex("127.0000000", "37.5000000");
  EXPECT_EQ(
      document.Finish(),
      R"({"type":"FeatureCollection","crs":{"type":"name","properties":{"name":"urn:ogc:def:crs:OGC:1.3:CRS84"}},)"
      R"("features":[{"type":"Feature","properties":{"LINK_ID":"L1","NODE_TID":"N2","ROAD_NAME":"-"},)"
      R"("geometry":{"type":"LineString","coordinates":[]}},)"
      R"({"type":"Feature","properties":{"LINK_ID":"L2","NODE_FID":"N1","ROAD_NAME":"-"},)"
      R"("geometry":{"type":"LineString","coordinates":[[127.0000000,37.5000000]]}}]})");

  // With no feature started, Finish still writes the root with crs and an empty features array.
  EXPECT_EQ(
      TLinkDSDocument().Finish(),
      R"({"type":"FeatureCollection","crs":{"type":"name","properties":{"name":"urn:ogc:def:crs:OGC:1.3:CRS84"}},)"
      R"("features":[]})");
}

}  // namespace
}  // namespace hvd
