/*
 * Builds and runs the detector layer's query. TfdtQueryText puts the database kind's 300-second
 * window into the SQL and fills in the box bounds. Tfdt hands that query, and a point-feature
 * writer over kTfdtProperties, to RunBoxOperation under the name "Tfdt".
 */
#include "services/tfdt_layer.h"

#include <array>

#include "services/point_layer.h"
#include "services/server_methods.h"
#include "services/service_frame.h"
#include "support/sql_text.h"
#include "support/template_text.h"

namespace hvd {

namespace {

constexpr std::string_view kSysdateWindow =
    " WHERE TFDT_CREDATE >= SYSDATE - interval '300' second ";
constexpr std::string_view kMariaDBWindow =
    " WHERE TFDT_CREDATE >= DATE_ADD(NOW(), INTERVAL - 300 SECOND) ";
constexpr std::string_view kWindowMark = "{TIME_WINDOW}";

// Both CASEs pick one of four colour groups per detector. STATUS1 of 0, or STATUS2 to STATUS4 of
// 1, gives the first group; WGHDS at or below INT_DSDEGREE2 the second; at or above INT_DSDEGREE1
// the third; strictly between them the fourth. B keeps only each detector's latest record inside
// the window. The RIGHT JOIN keeps detectors with no such record; for them every comparison is
// NULL, so both CASEs fall to ELSE.
constexpr auto kTfdtSQL = OneLineSQL(R"(
SELECT D.TFDT_ID, COALESCE(D.TFDT_NAME, '-') AS TFDT_NAME, D.TFDT_LAT, D.TFDT_LNG,
  CASE WHEN C.TFDT_STATUS1 = 0 THEN '#696969'
    WHEN C.TFDT_STATUS2 = 1 THEN '#696969'
    WHEN C.TFDT_STATUS3 = 1 THEN '#696969'
    WHEN C.TFDT_STATUS4 = 1 THEN '#696969'
    WHEN C.TFDT_WGHDS <= E.INT_DSDEGREE2 THEN '#31c22f'
    WHEN C.TFDT_WGHDS >= E.INT_DSDEGREE1 THEN '#dc1219'
    WHEN C.TFDT_WGHDS < E.INT_DSDEGREE1 AND C.TFDT_WGHDS > E.INT_DSDEGREE2 THEN '#f1ba00'
    ELSE '#696969' END AS DS,
  CASE WHEN C.TFDT_STATUS1 = 0 THEN '#4c4c4c'
    WHEN C.TFDT_STATUS2 = 1 THEN '#4c4c4c'
    WHEN C.TFDT_STATUS3 = 1 THEN '#4c4c4c'
    WHEN C.TFDT_STATUS4 = 1 THEN '#4c4c4c'
    WHEN C.TFDT_WGHDS <= E.INT_DSDEGREE2 THEN '#2baf29'
    WHEN C.TFDT_WGHDS >= E.INT_DSDEGREE1 THEN '#c11016'
    WHEN C.TFDT_WGHDS < E.INT_DSDEGREE1 AND C.TFDT_WGHDS > E.INT_DSDEGREE2 THEN '#cfa000'
    ELSE '#4c4c4c' END AS BORDER
FROM SCS_M_TFDTOPERATE A
INNER JOIN (SELECT MAX(TFDT_CREDATE) AS CREDATE, INT_LCNO, TFDT_NO
  FROM SCS_T_TFDT
  {TIME_WINDOW}
  GROUP BY INT_LCNO, TFDT_NO) B ON B.INT_LCNO = A.INT_LCNO AND B.TFDT_NO = A.TFDT_SEQ
INNER JOIN SCS_T_TFDT C ON C.TFDT_CREDATE = B.CREDATE
  AND C.INT_LCNO = B.INT_LCNO
  AND C.TFDT_NO = B.TFDT_NO
RIGHT JOIN SCS_M_TFDT D ON D.TFDT_ID = A.TFDT_ID
LEFT JOIN SCS_M_INTALGORITHM E ON E.INT_LCNO = B.INT_LCNO
WHERE TFDT_LAT BETWEEN %s AND %s
  AND TFDT_LNG BETWEEN %s AND %s
)");

constexpr std::array<TPointProperty, 4> kTfdtProperties = {{
    {"TFDT_ID", "TFDT_ID", false},
    {"TFDT_NAME", "TFDT_NAME", true},
    {"DS", "DS", false},
    {"BORDER", "BORDER", false},
}};

}  // namespace

std::string TfdtQueryText(TDBType kind, const TBox& box) {
  std::string pattern(kTfdtSQL);
  ReplaceSlot(pattern, kWindowMark, kind == TDBType::dtMariaDB ? kMariaDBWindow : kSysdateWindow);
  // The four %s take S, N, W and E in order: latitude between S and N, longitude between W and E.
  return FillTemplate(pattern, {box.S, box.N, box.W, box.E});
}

std::string TServerMethods::Tfdt(const std::string& Value, TJsonForm form) {
  const TDBInfo& db = host_.DB();
  // The longitude column comes first, then the latitude.
  const TPointLayer layer{kTfdtProperties, "TFDT_LNG", "TFDT_LAT"};
  return RunBoxOperation(
      host_, "Tfdt", Value, kEmptyFeatureAnswer,
      [&db](const TBox& box) {
        return TBoxQuery{TfdtQueryText(db.DBType, box), {}};
      },
      [&layer](TDBQuery& query, TJsonWriter& json) { WritePointFeatures(query, json, layer); },
      form);
}

}  // namespace hvd
