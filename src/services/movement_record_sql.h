// The query pieces that every reading of the movements' saturation shares, so
// that the map's colours and the saturation list read the same records the
// same way: the latest traffic record of each movement (B, with C its row),
// joined to the phase rows A, and its colour from the thresholds E.
#pragma once

#include <string>
#include <string_view>

#include "database/db_info.h"
#include "support/sql_text.h"
#include "support/template_text.h"

namespace hvd {

// The column DS: the record's colour by its controller's thresholds.
inline constexpr auto kSaturationColourCase = OneLineSQL(R"(
CASE WHEN C.INT_DS <= E.INT_DSDEGREE2 THEN '#31c22f'
  WHEN C.INT_DS >= E.INT_DSDEGREE1 THEN '#dc1219'
  WHEN C.INT_DS < E.INT_DSDEGREE1 AND C.INT_DS > E.INT_DSDEGREE2 THEN '#f1ba00'
  ELSE '#696969' END AS DS,
)");

// The slots of the queries that read the latest movement records: the
// record window (RecordWindow), the colour case, the phase rows' HAVING
// (PhaseHaving) and the latest-record join.
inline constexpr std::string_view kTimeWindowSlot = "{TIME_WINDOW}";
inline constexpr std::string_view kColourCaseSlot = "{COLOUR_CASE}";
inline constexpr std::string_view kPhaseHavingSlot = "{PHASE_HAVING}";
inline constexpr std::string_view kLatestRecordJoinSlot = "{LATEST_RECORD_JOIN}";

// Joins the latest record within the window of each movement of A: the
// direction pair of a record names its movement through the key
// (INT_DIR1 - 1) * 2 + (INT_DIR2 - 1).
inline constexpr auto kLatestMovementRecordJoin = OneLineSQL(R"(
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
)");

// The window of the last 120 seconds by the database's clock, in its kind's words.
inline constexpr std::string_view kOracleTimeWindow =
    " WHERE INT_CREDATE >= SYSDATE - interval '120' second ";
inline constexpr std::string_view kMariaDBTimeWindow =
    " WHERE INT_CREDATE >= DATE_ADD(NOW(), INTERVAL - 120 SECOND) ";
inline std::string_view RecordWindow(const TDBInfo& db) {
  return db.DBType == TDBType::dtMariaDB ? kMariaDBTimeWindow : kOracleTimeWindow;
}

// Closes the phase rows' subquery A: only rows that name a link.
inline constexpr std::string_view kOraclePhaseHaving =
    " HAVING LINK_ID IS NOT NULL AND TRIM(LINK_ID) IS NOT NULL) A ";
inline constexpr std::string_view kMariaDBPhaseHaving =
    " HAVING LINK_ID IS NOT NULL AND TRIM(LINK_ID) <> '') A ";
inline std::string_view PhaseHaving(const TDBInfo& db) {
  return db.DBType == TDBType::dtMariaDB ? kMariaDBPhaseHaving : kOraclePhaseHaving;
}

}  // namespace hvd
