#include "services/link_ds_query.h"

#include <stdexcept>
#include <string_view>

#include "services/link_box_filter.h"
#include "services/stored_line.h"
#include "support/sql_text.h"
#include "support/template_text.h"

namespace hvd {

namespace {

// The query, with a slot for each part that depends on the database kind and
// the query mode.
constexpr std::string_view kGeometryColumnSlot = "{GEOMETRY_COLUMN}";
constexpr std::string_view kPhaseHavingSlot = "{PHASE_HAVING}";
constexpr std::string_view kTimeWindowSlot = "{TIME_WINDOW}";
constexpr std::string_view kBoxFilterSlot = "{BOX_FILTER}";
constexpr auto kLinkDSQueryTemplate = OneLineSQL(R"(
SELECT D.LINK_ID, D.NODE_FID, D.NODE_TID, COALESCE(D.ROAD_NAME, '-') AS ROAD_NAME,
  {GEOMETRY_COLUMN}
  CASE WHEN C.INT_DS <= E.INT_DSDEGREE2 THEN '#31c22f'
    WHEN C.INT_DS >= E.INT_DSDEGREE1 THEN '#dc1219'
    WHEN C.INT_DS < E.INT_DSDEGREE1 AND C.INT_DS > E.INT_DSDEGREE2 THEN '#f1ba00'
    ELSE '#696969' END AS DS,
  A.INT_LCNO AS LC_NO, A.INT_PLANCLSS AS PLAN_NO
FROM (SELECT INT_LCNO, INT_PLANCLSS, INT_FLOWNUMBER, LINK_ID
  FROM SCS_M_INTPHASE
  GROUP BY INT_LCNO, INT_PLANCLSS, INT_FLOWNUMBER, LINK_ID
  {PHASE_HAVING}
INNER JOIN (SELECT MAX(INT_CREDATE) AS CREDATE, INT_LCNO, INT_DIR1, INT_DIR2,
    CASE (INT_DIR1-1)*2 + (INT_DIR2-1)
      WHEN 0 THEN 4
      WHEN 1 THEN 7
      WHEN 2 THEN 6
      WHEN 3 THEN 1
      WHEN 4 THEN 8
      WHEN 5 THEN 3
      WHEN 6 THEN 2
      WHEN 7 THEN 5
      WHEN 8 THEN 14
      WHEN 9 THEN 9
      WHEN 10 THEN 16
      WHEN 11 THEN 11
      WHEN 12 THEN 13
      WHEN 13 THEN 10
      WHEN 14 THEN 15
      WHEN 15 THEN 12
    END AS FLOWNUMBER
  FROM SCS_L_INTTRAFFIC
  {TIME_WINDOW}
  GROUP BY INT_LCNO, INT_DIR1, INT_DIR2) B ON B.INT_LCNO = A.INT_LCNO
  AND B.FLOWNUMBER = A.INT_FLOWNUMBER
INNER JOIN SCS_L_INTTRAFFIC C ON C.INT_CREDATE = B.CREDATE
  AND C.INT_LCNO = B.INT_LCNO
  AND C.INT_DIR1 = B.INT_DIR1
  AND C.INT_DIR2 = B.INT_DIR2
INNER JOIN SCS_M_LINK D ON D.LINK_ID = A.LINK_ID
LEFT JOIN SCS_M_INTALGORITHM E ON E.INT_LCNO = B.INT_LCNO
{BOX_FILTER}
)");

// The values of the slots: the geometry columns, the phase filter, the time window, the box filter.
constexpr std::string_view kOracleGeometryColumn = "SDO_UTIL.TO_WKTGEOMETRY(GEOM) AS GEOM, ";
constexpr std::string_view kDetailPointColumns = "F.POINT_LAT, F.POINT_LNG, ";
constexpr std::string_view kMariaDBGeometryColumn = "ST_AsText(GEOM) AS GEOM, ";
constexpr std::string_view kMariaDBStoredGeometryColumn =
    "GEOM, ";  // as stored (services/stored_line.h)
constexpr std::string_view kOraclePhaseHaving =
    " HAVING LINK_ID IS NOT NULL AND TRIM(LINK_ID) IS NOT NULL) A ";
constexpr std::string_view kMariaDBPhaseHaving =
    " HAVING LINK_ID IS NOT NULL AND TRIM(LINK_ID) <> '') A ";
constexpr std::string_view kOracleTimeWindow =
    " WHERE INT_CREDATE >= SYSDATE - interval '120' second ";
constexpr std::string_view kMariaDBTimeWindow =
    " WHERE INT_CREDATE >= DATE_ADD(NOW(), INTERVAL - 120 SECOND) ";
// Filled with S, N, W, E; its runs of blanks are part of the text as sent.
constexpr std::string_view kDetailPointBoxFilter =
    " INNER JOIN SCS_M_LINK_DETAIL F ON F.LINK_ID = D.LINK_ID "
    " WHERE F.POINT_LAT BETWEEN %s AND %s "
    "  AND F.POINT_LNG BETWEEN %s AND %s ";

}  // namespace

TLinkDSSlots LinkDSSlots(const TDBInfo& db, const TBox& b) {
  for (const std::string* item : {&b.W, &b.S, &b.E, &b.N})
    if (!IsPlainDecimal(*item)) throw std::invalid_argument("box item is not a decimal number");

  const bool mariaDB = db.DBType == TDBType::dtMariaDB;
  TLinkDSSlots slots;
  slots.phaseHaving = mariaDB ? kMariaDBPhaseHaving : kOraclePhaseHaving;
  slots.timeWindow = mariaDB ? kMariaDBTimeWindow : kOracleTimeWindow;
  if (!db.Geometry) {
    slots.geometryColumn = kDetailPointColumns;
    slots.boxFilter = FillTemplate(kDetailPointBoxFilter, {b.S, b.N, b.W, b.E});
  } else if (mariaDB) {
    slots.geometryColumn =
        ReadsStoredGeometry(db) ? kMariaDBStoredGeometryColumn : kMariaDBGeometryColumn;
    slots.boxFilter = " WHERE MBRIntersects(GEOM, GeomFromText('" + BoxPolygonText(b) + "'))";
  } else {
    slots.geometryColumn = kOracleGeometryColumn;
    slots.boxFilter = "WHERE " + OracleBoxRelation(b);
  }
  return slots;
}

std::string LinkDSQuery(const TDBInfo& db, const TBox& box) {
  const TLinkDSSlots slots = LinkDSSlots(db, box);
  std::string text(kLinkDSQueryTemplate);
  ReplaceSlot(text, kGeometryColumnSlot, slots.geometryColumn);
  ReplaceSlot(text, kPhaseHavingSlot, slots.phaseHaving);
  ReplaceSlot(text, kTimeWindowSlot, slots.timeWindow);
  ReplaceSlot(text, kBoxFilterSlot, slots.boxFilter);
  return text;
}

}  // namespace hvd
