#include "services/link_layer.h"

#include <stdexcept>

#include "services/feature_document.h"
#include "services/line_text.h"
#include "support/template_text.h"
#include "services/server_methods.h"

namespace hvd {

namespace {

// A query of one clause a line, kept on one line: each line break became one
// blank.
constexpr std::string_view kLinkListOracleSQL =  // L1
    "SELECT LINK_ID  FROM SCS_M_LINK WHERE SDO_RELATE(GEOM, MDSYS.SDO_GEOMETRY( 2003, 4326, NULL, SDO_ELEM_INFO_ARRAY(1,1003,1), SDO_ORDINATE_ARRAY(%s,%s,%2:s,%1:s,%2:s,%3:s,%0:s,%3:s,%0:s,%1:s) ), 'mask=ANYINTERACT') = 'TRUE'";
constexpr std::string_view kLinkListTiberoSQL =  // L2
    "SELECT LINK_ID  FROM SCS_M_LINK WHERE ST_INTERSECTS(GEOM, ST_GEOMFROMTEXT(:TEXT)) = 1";
constexpr std::string_view kLinkListMariaDBSQL =  // L3
    "SELECT LINK_ID  FROM SCS_M_LINK WHERE MBRIntersects(GEOM, GeomFromText(:TEXT))";
constexpr std::string_view kLinkListDetailSQL =  // L4
    "SELECT M.LINK_ID  FROM SCS_M_LINK M INNER JOIN SCS_M_LINK_DETAIL D ON M.LINK_ID = D.LINK_ID WHERE M.LINK_ID IN (SELECT SM.LINK_ID FROM SCS_M_LINK SM INNER JOIN SCS_M_LINK_DETAIL SD ON SM.LINK_ID = SD.LINK_ID WHERE SD.POINT_LAT BETWEEN %s AND %s AND SD.POINT_LNG BETWEEN %s AND %s AND SD.GROUP_NUM = 1 GROUP BY SM.LINK_ID, SM.NODE_FID, SM.NODE_TID) ORDER BY M.LINK_ID, D.NUM";

constexpr std::string_view kLinkOracleSQL =  // K1
    "SELECT LINK_ID, NODE_FID, NODE_TID, SDO_UTIL.TO_WKTGEOMETRY(GEOM) AS GEOM  FROM SCS_M_LINK WHERE SDO_RELATE(GEOM, MDSYS.SDO_GEOMETRY( 2003, 4326, NULL, SDO_ELEM_INFO_ARRAY(1,1003,1), SDO_ORDINATE_ARRAY(%s,%s,%2:s,%1:s,%2:s,%3:s,%0:s,%3:s,%0:s,%1:s) ), 'mask=ANYINTERACT') = 'TRUE'";
constexpr std::string_view kLinkTiberoSQL =  // K2
    "SELECT LINK_ID, NODE_FID, NODE_TID, ST_ASTEXT(GEOM) AS GEOM  FROM SCS_M_LINK WHERE ST_INTERSECTS(GEOM, ST_GEOMFROMTEXT(:TEXT)) = 1";
constexpr std::string_view kLinkMariaDBSQL =  // K3
    "SELECT LINK_ID, NODE_FID, NODE_TID, ST_AsText(GEOM) AS GEOM  FROM SCS_M_LINK WHERE MBRIntersects(GEOM, GeomFromText(:TEXT))";
constexpr std::string_view kLinkDetailSQL =  // K4
    "SELECT M.LINK_ID, M.NODE_FID, M.NODE_TID, D.POINT_LAT, D.POINT_LNG FROM SCS_M_LINK M INNER JOIN SCS_M_LINK_DETAIL D ON M.LINK_ID = D.LINK_ID WHERE M.LINK_ID IN (SELECT SM.LINK_ID FROM SCS_M_LINK SM INNER JOIN SCS_M_LINK_DETAIL SD ON SM.LINK_ID = SD.LINK_ID WHERE SD.POINT_LAT BETWEEN %s AND %s AND SD.POINT_LNG BETWEEN %s AND %s AND SD.GROUP_NUM = 1 GROUP BY SM.LINK_ID, SM.NODE_FID, SM.NODE_TID) ORDER BY M.LINK_ID, D.NUM";

constexpr std::string_view kBoxPolygon = "Polygon((%s %s,%2:s %1:s,%2:s %3:s,%0:s %3:s,%0:s %1:s))";

struct TLinkQueryTexts {
  std::string_view oracle, tibero, mariaDB, detailPoint;
};
constexpr TLinkQueryTexts kLinkListTexts{kLinkListOracleSQL, kLinkListTiberoSQL, kLinkListMariaDBSQL,
                                         kLinkListDetailSQL};
constexpr TLinkQueryTexts kLinkTexts{kLinkOracleSQL, kLinkTiberoSQL, kLinkMariaDBSQL, kLinkDetailSQL};

TBoxQuery ChooseLinkQuery(const TLinkQueryTexts& texts, const TDBInfo& db, const TBox& b) {
  if (!db.GeoMetry) return {FillTemplate(texts.detailPoint, {b.S, b.N, b.W, b.E}), {}};
  switch (db.DBType) {
    case TDBType::dtOracle:
      return {FillTemplate(texts.oracle, {b.S, b.W, b.N, b.E}), {}};
    case TDBType::dtTibero:
      return {std::string(texts.tibero), BoxPolygonText(b)};
    case TDBType::dtMariaDB:
      return {std::string(texts.mariaDB), BoxPolygonText(b)};
  }
  throw std::invalid_argument("unknown database kind");
}

void WriteLinkProperties(TDBQuery& query, TJsonWriter& json) {
  json.Member("LINK_ID", query.AsString("LINK_ID"));
  json.Member("F_NODE", query.AsString("NODE_FID"));
  json.Member("T_NODE", query.AsString("NODE_TID"));
  json.Member("ROAD_NAME", "-");
}

// Spatial mode: one feature per row, its line from the GEOM line text.
void WriteSpatialLinks(TDBQuery& query, TJsonWriter& json) {
  StartFeatureCollection(json);
  for (; !query.Eof(); query.Next()) {
    StartFeature(json);
    WriteLinkProperties(query, json);
    StartGeometry(json, "LineString");
    WriteLineCoordinates(json, query.AsString("GEOM"));
    EndFeature(json);
  }
  EndFeatureCollection(json);
}

// Detail-point mode: one row per vertex, ordered by link; a new LINK_ID opens
// a new feature and every row adds its vertex.
void WriteDetailPointLinks(TDBQuery& query, TJsonWriter& json) {
  StartFeatureCollection(json);
  bool open = false;
  std::string currentLink;
  for (; !query.Eof(); query.Next()) {
    std::string linkId = query.AsString("LINK_ID");
    if (!open || linkId != currentLink) {
      if (open) {
        json.EndArray();
        EndFeature(json);
      }
      StartFeature(json);
      WriteLinkProperties(query, json);
      StartGeometry(json, "LineString");
      json.StartArray();
      currentLink = std::move(linkId);
      open = true;
    }
    json.StartArray();
    json.Number(query.AsFloat("POINT_LNG"));
    json.Number(query.AsFloat("POINT_LAT"));
    json.EndArray();
  }
  if (open) {
    json.EndArray();
    EndFeature(json);
  }
  EndFeatureCollection(json);
}

}  // namespace

std::string BoxPolygonText(const TBox& b) { return FillTemplate(kBoxPolygon, {b.S, b.W, b.N, b.E}); }

TBoxQuery LinkListQuery(const TDBInfo& db, const TBox& box) { return ChooseLinkQuery(kLinkListTexts, db, box); }

TBoxQuery LinkQuery(const TDBInfo& db, const TBox& box) { return ChooseLinkQuery(kLinkTexts, db, box); }

std::string TServerMethods::LinkList(const std::string& Value) {
  const TDBInfo& db = host_.DB();
  return RunBoxOperation(
      db, "LinkList", Value, kEmptyListAnswer, [&db](const TBox& box) { return LinkListQuery(db, box); },
      [](TDBQuery& query, TJsonWriter& json) { WriteListDocument(query, json, "LINK_ID"); });
}

std::string TServerMethods::Link(const std::string& Value) {
  const TDBInfo& db = host_.DB();
  return RunBoxOperation(
      db, "Link", Value, kEmptyFeatureAnswer, [&db](const TBox& box) { return LinkQuery(db, box); },
      db.GeoMetry ? TDocumentWriter(WriteSpatialLinks) : TDocumentWriter(WriteDetailPointLinks));
}

}  // namespace hvd
