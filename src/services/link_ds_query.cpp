#include "services/link_ds_query.h"

#include <stdexcept>
#include <string_view>

#include "services/link_box_filter.h"
#include "services/movement_record_sql.h"
#include "services/stored_line.h"
#include "support/sql_text.h"
#include "support/template_text.h"

namespace hvd {

namespace {

// The query, with a slot for each part that depends on the database kind and
// the query mode, and for the pieces it shares with the saturation list
// (services/movement_record_sql.h, which holds their slots).
constexpr std::string_view kGeometryColumnSlot = "{GEOMETRY_COLUMN}";
constexpr std::string_view kBoxFilterSlot = "{BOX_FILTER}";
constexpr auto kLinkDSQueryTemplate = OneLineSQL(R"(
SELECT D.LINK_ID, D.NODE_FID, D.NODE_TID, COALESCE(D.ROAD_NAME, '-') AS ROAD_NAME,
  {GEOMETRY_COLUMN}
  {COLOUR_CASE}
  A.INT_LCNO AS LC_NO, A.INT_PLANCLSS AS PLAN_NO
FROM (SELECT INT_LCNO, INT_PLANCLSS, INT_FLOWNUMBER, LINK_ID
  FROM SCS_M_INTPHASE
  GROUP BY INT_LCNO, INT_PLANCLSS, INT_FLOWNUMBER, LINK_ID
  {PHASE_HAVING}
{LATEST_RECORD_JOIN}
INNER JOIN SCS_M_LINK D ON D.LINK_ID = A.LINK_ID
LEFT JOIN SCS_M_INTALGORITHM E ON E.INT_LCNO = B.INT_LCNO
{BOX_FILTER}
)");

// The values of the slots of this query alone: the geometry columns and the box filter.
constexpr std::string_view kOracleGeometryColumn = "SDO_UTIL.TO_WKTGEOMETRY(GEOM) AS GEOM, ";
constexpr std::string_view kDetailPointColumns = "F.POINT_LAT, F.POINT_LNG, ";
constexpr std::string_view kMariaDBGeometryColumn = "ST_AsText(GEOM) AS GEOM, ";
constexpr std::string_view kMariaDBStoredGeometryColumn =
    "GEOM, ";  // as stored (services/stored_line.h)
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
  slots.phaseHaving = PhaseHaving(db);
  slots.timeWindow = RecordWindow(db);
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
  ReplaceSlot(text, kColourCaseSlot, kSaturationColourCase);
  ReplaceSlot(text, kLatestRecordJoinSlot, kLatestMovementRecordJoin);
  ReplaceSlot(text, kGeometryColumnSlot, slots.geometryColumn);
  ReplaceSlot(text, kPhaseHavingSlot, slots.phaseHaving);
  ReplaceSlot(text, kTimeWindowSlot, slots.timeWindow);
  ReplaceSlot(text, kBoxFilterSlot, slots.boxFilter);
  return text;
}

}  // namespace hvd
