/*
 * Reads the latest saturation record of every phase movement that names a link, across the whole
 * city. MovementSaturationQuery fills the template's four slots with the shared pieces, choosing
 * the HAVING and time window by database kind. ReadMovementSaturation runs that text once on a
 * pooled connection, keeps only each controller's current plan in spatial mode, and drops repeated
 * rows. A failure is logged with the step reached, and then the connection is discarded and the
 * exception rethrown.
 */
#include "services/movement_saturation.h"

#include <set>
#include <string_view>
#include <tuple>

#include "database/database.h"
#include "database/db_log.h"
#include "services/movement_record_sql.h"

namespace hvd {

namespace {

constexpr std::string_view kOperation = "LinkSaturation";
// Each slot appears once, and ReplaceSlot throws if one is missing. {PHASE_HAVING} also supplies
// the ") A" that closes the phase subquery opened in FROM, and {TIME_WINDOW} sits inside the join
// text.
constexpr auto kQueryTemplate = OneLineSQL(R"(
SELECT A.LINK_ID, COALESCE(D.ROAD_NAME, '') AS ROAD_NAME, D.NODE_FID, D.NODE_TID,
  A.INT_LCNO AS LC_NO, COALESCE(L.INT_NAME, '') AS LC_NAME, A.INT_PLANCLSS AS PLAN_NO,
  A.INT_FLOWNUMBER AS MOVEMENT, A.PHASE_NO, A.RING_NO, C.INT_DS AS DS_VALUE,
  C.INT_CREDATE AS RECORDED_AT,
  {COLOUR_CASE}
  NF.NODE_LNG AS FROM_LNG, NF.NODE_LAT AS FROM_LAT, NT.NODE_LNG AS TO_LNG, NT.NODE_LAT AS TO_LAT
FROM (SELECT INT_LCNO, INT_PLANCLSS, INT_FLOWNUMBER, LINK_ID,
    MIN(INT_PHASENO) AS PHASE_NO, MIN(INT_RING) AS RING_NO
  FROM SCS_M_INTPHASE
  GROUP BY INT_LCNO, INT_PLANCLSS, INT_FLOWNUMBER, LINK_ID
  {PHASE_HAVING}
{LATEST_RECORD_JOIN}
INNER JOIN SCS_M_LINK D ON D.LINK_ID = A.LINK_ID
LEFT JOIN SCS_M_INTALGORITHM E ON E.INT_LCNO = B.INT_LCNO
LEFT JOIN SCS_M_INTLC L ON L.INT_LCNO = A.INT_LCNO
LEFT JOIN SCS_M_NODE NF ON NF.NODE_ID = D.NODE_FID
LEFT JOIN SCS_M_NODE NT ON NT.NODE_ID = D.NODE_TID
)");

// A name of only blanks or "-" is no name.
std::string NameOrNothing(std::string text) {
  // Bytes 1 to 31 count as blank too, so " - " gives "" while "A-1" comes back unchanged; empty
  // text stays empty.
  for (char c : text)
    if (c != ' ' && c != '-' && (c < 1 || c > 31)) return text;
  return {};
}

TMovementSaturation ReadRow(const TDBQuery& query) {
  TMovementSaturation row;
  row.linkId = query.AsString("LINK_ID");
  row.road = NameOrNothing(query.AsString("ROAD_NAME"));
  row.fromNode = query.AsString("NODE_FID");
  row.toNode = query.AsString("NODE_TID");
  // The node joins are LEFT joins, so any coordinate may be NULL; ends stays unset unless all four
  // are present.
  if (!query.IsNull("FROM_LNG") && !query.IsNull("FROM_LAT") && !query.IsNull("TO_LNG") &&
      !query.IsNull("TO_LAT"))
    row.ends = TLinkEnds{query.AsFloat("FROM_LNG"), query.AsFloat("FROM_LAT"),
                         query.AsFloat("TO_LNG"), query.AsFloat("TO_LAT")};
  row.lcNo = static_cast<int>(query.AsInteger("LC_NO"));
  row.lcName = NameOrNothing(query.AsString("LC_NAME"));
  row.plan = static_cast<int>(query.AsInteger("PLAN_NO"));
  row.movement = static_cast<int>(query.AsInteger("MOVEMENT"));
  row.phase = static_cast<int>(query.AsInteger("PHASE_NO"));
  row.ring = static_cast<int>(query.AsInteger("RING_NO"));
  row.ds = query.AsFloat("DS_VALUE");
  row.colour = query.AsString("DS");
  row.recordedAt = query.AsString("RECORDED_AT");
  return row;
}

}  // namespace

std::string MovementSaturationQuery(const TDBInfo& db) {
  std::string text(kQueryTemplate);
  ReplaceSlot(text, kColourCaseSlot, kSaturationColourCase);
  ReplaceSlot(text, kLatestRecordJoinSlot, kLatestMovementRecordJoin);
  ReplaceSlot(text, kPhaseHavingSlot, PhaseHaving(db));
  // {TIME_WINDOW} only exists once the join text is in, so it is filled last; if it were filled
  // first, ReplaceSlot would throw.
  ReplaceSlot(text, kTimeWindowSlot, RecordWindow(db));
  return text;
}

std::vector<TMovementSaturation> ReadMovementSaturation(TServiceHost& host) {
  const TDBInfo& db = host.DB();
  TDBLease lease = host.DBPool().Acquire(ConnectParams(db), kOperation);
  TDBQuery query(lease.Connection());
  std::vector<TMovementSaturation> rows;
  std::string_view step = "connect";  // for the log: how far the call got
  try {
    lease.Connection().Connect();
    step = "query";
    query.SetSQL(MovementSaturationQuery(db));
    query.Open();
    step = "reading rows";
    // A movement of several plans comes once per plan where no plan is matched.
    std::set<std::tuple<std::string, int, int>> seen;
    for (; !query.Eof(); query.Next()) {
      TMovementSaturation row = ReadRow(query);
      if (db.Geometry) {
        const std::optional<int> planInfo = host.LCPlanInfo(row.lcNo);
        // In spatial mode a row is kept only when plan info exists and equals plan - 1 (PLAN_NO 3
        // needs info 2), so a controller without info loses all its rows.
        if (!planInfo || row.plan - 1 != *planInfo) continue;
      }
      // Only the first row for each link, controller and movement is kept; since the query has no
      // ORDER BY, the database decides which row that is.
      if (seen.emplace(row.linkId, row.lcNo, row.movement).second) rows.push_back(std::move(row));
    }
  } catch (...) {
    // Unlike the box operations, a failure here is not turned into an empty answer; it reaches the
    // caller after the log, close and discard.
    LogDatabaseFailure(db, kOperation, step);
    query.Close();
    lease.Discard();
    throw;
  }
  query.Close();
  return rows;
}

}  // namespace hvd
