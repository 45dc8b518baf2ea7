/*
 * Checks the SQL that the box-bound link and TFDT layers build for each database kind and geometry
 * mode. Oracle in spatial mode writes the box ordinates into the text and binds nothing. Tibero
 * and MariaDB bind a polygon text through :TEXT. Detail-point mode sends one BETWEEN query for
 * every kind, and the TFDT query differs only in its time-window clause. Latitude comes before
 * longitude throughout.
 */
#include <gtest/gtest.h>

#include "services/link_box_filter.h"
#include "services/link_layer.h"
#include "services/tfdt_layer.h"
#include "sql_compare.h"

namespace hvd {
namespace {

// The box fields are in the order W, S, E, N.
const TBox kBox{"126.97", "37.55", "127.01", "37.58"};

// Only the kind and the geometry flag are set, which is all the query builders are given here.
TDBInfo Settings(TDBType kind, bool geometry) {
  TDBInfo db;
  db.DBType = kind;
  db.Geometry = geometry;
  return db;
}

// The Link texts as sent, blanks and all; the other tests compare them spaced.
TEST(LinkQueries, OracleCarriesTheOrdinateListInTheText) {
  const TBoxQuery list = LinkListQuery(Settings(TDBType::dtOracle, true), kBox);
  // The ordinate list gives (lat, lng) pairs from the south-west corner: (S,W), (N,W), (N,E),
  // (S,E), and back to (S,W) to close the ring, five points in all.
  EXPECT_EQ(
      list.sql,
      "SELECT LINK_ID  FROM SCS_M_LINK WHERE SDO_RELATE(GEOM, MDSYS.SDO_GEOMETRY( 2003, 4326, "
      "NULL, "
      "SDO_ELEM_INFO_ARRAY(1,1003,1), "
      "SDO_ORDINATE_ARRAY(37.55,126.97,37.58,126.97,37.58,127.01,37.55,127.01,37.55,126.97) ), "
      "'mask=ANYINTERACT') = 'TRUE'");
  // No text is bound, because the box already lies inside the SQL.
  EXPECT_FALSE(list.text);

  const TBoxQuery link = LinkQuery(Settings(TDBType::dtOracle, true), kBox);
  EXPECT_EQ(
      link.sql,
      "SELECT LINK_ID, NODE_FID, NODE_TID, SDO_UTIL.TO_WKTGEOMETRY(GEOM) AS GEOM  FROM SCS_M_LINK "
      "WHERE SDO_RELATE(GEOM, MDSYS.SDO_GEOMETRY( 2003, 4326, NULL, SDO_ELEM_INFO_ARRAY(1,1003,1), "
      "SDO_ORDINATE_ARRAY(37.55,126.97,37.58,126.97,37.58,127.01,37.55,127.01,37.55,126.97) ), "
      "'mask=ANYINTERACT') = 'TRUE'");
  EXPECT_FALSE(link.text);
}

TEST(LinkQueries, TiberoAndMariaDBBindThePolygonText) {
  // The polygon text uses the same five corners, latitude first, in the same order as Oracle's
  // ordinate list.
  const std::string polygon =
      "Polygon((37.55 126.97,37.58 126.97,37.58 127.01,37.55 127.01,37.55 126.97))";
  EXPECT_EQ(BoxPolygonText(kBox), polygon);
  struct Case {
    TDBType kind;
    std::string list, link;
  };
  const Case cases[] = {
      {TDBType::dtTibero,
       "SELECT LINK_ID  FROM SCS_M_LINK WHERE ST_INTERSECTS(GEOM, ST_GEOMFROMTEXT(:TEXT)) = 1",
       "SELECT LINK_ID, NODE_FID, NODE_TID, ST_ASTEXT(GEOM) AS GEOM  FROM SCS_M_LINK WHERE "
       "ST_INTERSECTS(GEOM, ST_GEOMFROMTEXT(:TEXT)) = 1"},
      {TDBType::dtMariaDB,
       "SELECT LINK_ID  FROM SCS_M_LINK WHERE MBRIntersects(GEOM, GeomFromText(:TEXT))",
       "SELECT LINK_ID, NODE_FID, NODE_TID, ST_AsText(GEOM) AS GEOM  FROM SCS_M_LINK WHERE "
       "MBRIntersects(GEOM, GeomFromText(:TEXT))"},
  };
  for (const auto& c : cases) {
    const TBoxQuery list = LinkListQuery(Settings(c.kind, true), kBox);
    const TBoxQuery link = LinkQuery(Settings(c.kind, true), kBox);
    // Both sides pass through SpacedSQL, so only the words and their order must match, not the
    // blanks.
    EXPECT_EQ(test::SpacedSQL(list.sql), test::SpacedSQL(c.list));
    EXPECT_EQ(test::SpacedSQL(link.sql), test::SpacedSQL(c.link));
    EXPECT_EQ(list.text, polygon);
    EXPECT_EQ(link.text, polygon);
  }
}

// As sent, blanks and all.
TEST(LinkQueries, DetailPointModeIsOneTextForEveryKind) {
  // Latitude runs from S to N and longitude from W to E, limited to points with group number 1.
  const std::string where =
      "WHERE SD.POINT_LAT BETWEEN 37.55 AND 37.58 AND SD.POINT_LNG BETWEEN 126.97 AND 127.01 AND "
      "SD.GROUP_NUM = 1";
  for (TDBType kind : {TDBType::dtOracle, TDBType::dtTibero, TDBType::dtMariaDB}) {
    const TBoxQuery list = LinkListQuery(Settings(kind, false), kBox);
    const TBoxQuery link = LinkQuery(Settings(kind, false), kBox);
    EXPECT_EQ(list.sql,
              "SELECT M.LINK_ID  FROM SCS_M_LINK M INNER JOIN SCS_M_LINK_DETAIL D ON M.LINK_ID = "
              "D.LINK_ID "
              "WHERE M.LINK_ID IN (SELECT SM.LINK_ID FROM SCS_M_LINK SM INNER JOIN "
              "SCS_M_LINK_DETAIL SD ON "
              "SM.LINK_ID = SD.LINK_ID " +
                  where +
                  " GROUP BY SM.LINK_ID, SM.NODE_FID, SM.NODE_TID) ORDER BY M.LINK_ID, D.NUM");
    EXPECT_EQ(
        link.sql,
        "SELECT M.LINK_ID, M.NODE_FID, M.NODE_TID, D.POINT_LAT, D.POINT_LNG FROM SCS_M_LINK M "
        "INNER JOIN "
        "SCS_M_LINK_DETAIL D ON M.LINK_ID = D.LINK_ID WHERE M.LINK_ID IN (SELECT SM.LINK_ID FROM "
        "SCS_M_LINK SM INNER JOIN SCS_M_LINK_DETAIL SD ON SM.LINK_ID = SD.LINK_ID " +
            where + " GROUP BY SM.LINK_ID, SM.NODE_FID, SM.NODE_TID) ORDER BY M.LINK_ID, D.NUM");
    EXPECT_FALSE(list.text);
    EXPECT_FALSE(link.text);
  }
}

TEST(TfdtQuery, TimeWindowByKindAndBoxLatitudeFirst) {
  const std::string sysdate =
      "FROM SCS_T_TFDT  WHERE TFDT_CREDATE >= SYSDATE - interval '300' second  GROUP BY INT_LCNO, "
      "TFDT_NO)";
  const std::string mariadb =
      "FROM SCS_T_TFDT  WHERE TFDT_CREDATE >= DATE_ADD(NOW(), INTERVAL - 300 SECOND)  GROUP BY "
      "INT_LCNO, TFDT_NO)";
  const std::pair<TDBType, std::string> cases[] = {
      {TDBType::dtOracle, sysdate}, {TDBType::dtTibero, sysdate}, {TDBType::dtMariaDB, mariadb}};
  for (const auto& [kind, window] : cases) {
    // The TFDT text is built from the kind alone; unlike the link queries, it takes no geometry
    // setting.
    const std::string sql = test::SpacedSQL(TfdtQueryText(kind, kBox));
    EXPECT_NE(sql.find(test::SpacedSQL(window)), std::string::npos) << sql;
    EXPECT_TRUE(
        sql.starts_with("SELECT D.TFDT_ID, COALESCE(D.TFDT_NAME, '-') AS TFDT_NAME, D.TFDT_LAT, "));
    EXPECT_TRUE(sql.ends_with(
        "LEFT JOIN SCS_M_INTALGORITHM E ON E.INT_LCNO = B.INT_LCNO "
        "WHERE TFDT_LAT BETWEEN 37.55 AND 37.58 AND TFDT_LNG BETWEEN 126.97 AND 127.01"));
    // Neither '%' nor '{' may remain in the finished text, whichever kind built it.
    EXPECT_EQ(sql.find('%'), std::string::npos);
    EXPECT_EQ(sql.find('{'), std::string::npos);
  }
}

}  // namespace
}  // namespace hvd
