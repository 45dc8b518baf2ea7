#include "services/link_layer.h"

#include <stdexcept>

#include "services/feature_document.h"
#include "services/line_text.h"
#include "services/link_box_filter.h"
#include "services/server_methods.h"
#include "services/stored_line.h"
#include "support/sql_text.h"
#include "support/template_text.h"

namespace hvd {

namespace {

// Each query is its select list, then the table and the box condition of its
// mode and kind (link_box_filter.h for the shared ones). The pieces keep the
// blanks at their ends: the texts are sent as they always have been.
constexpr std::string_view kLinkListSelect = "SELECT LINK_ID ";
constexpr std::string_view kLinkSelect = "SELECT LINK_ID, NODE_FID, NODE_TID, %s AS GEOM ";
constexpr std::string_view kSpatialFrom = " FROM SCS_M_LINK WHERE ";
constexpr std::string_view kTiberoBoxRelation = "ST_INTERSECTS(GEOM, ST_GEOMFROMTEXT(:TEXT)) = 1";
constexpr std::string_view kMariaDBBoxRelation = "MBRIntersects(GEOM, GeomFromText(:TEXT))";

constexpr std::string_view kDetailListSelect = "SELECT M.LINK_ID ";
constexpr std::string_view kDetailSelect =
    "SELECT M.LINK_ID, M.NODE_FID, M.NODE_TID, D.POINT_LAT, D.POINT_LNG";
// After the select list and one blank; filled with S, N, W, E.
constexpr auto kDetailFromInBox = OneLineSQL(R"(
FROM SCS_M_LINK M
INNER JOIN SCS_M_LINK_DETAIL D ON M.LINK_ID = D.LINK_ID
WHERE M.LINK_ID IN (SELECT SM.LINK_ID
  FROM SCS_M_LINK SM
  INNER JOIN SCS_M_LINK_DETAIL SD ON SM.LINK_ID = SD.LINK_ID
  WHERE SD.POINT_LAT BETWEEN %s AND %s
    AND SD.POINT_LNG BETWEEN %s AND %s
    AND SD.GROUP_NUM = 1
  GROUP BY SM.LINK_ID, SM.NODE_FID, SM.NODE_TID)
ORDER BY M.LINK_ID, D.NUM
)");

// GEOM as each kind's line text, or as MariaDB stores it.
std::string_view GeometryColumn(const TDBInfo& db) {
  if (ReadsStoredGeometry(db)) return "GEOM";
  switch (db.DBType) {
    case TDBType::dtOracle:
      return "SDO_UTIL.TO_WKTGEOMETRY(GEOM)";
    case TDBType::dtTibero:
      return "ST_ASTEXT(GEOM)";
    case TDBType::dtMariaDB:
      return "ST_AsText(GEOM)";
  }
  throw std::invalid_argument("unknown database kind");
}

// `list`: the link list's query (ids only), else the link layer's.
TBoxQuery ComposeLinkQuery(bool list, const TDBInfo& db, const TBox& b) {
  if (!db.Geometry)
    return {std::string(list ? kDetailListSelect : kDetailSelect) + ' ' +
                FillTemplate(kDetailFromInBox, {b.S, b.N, b.W, b.E}),
            {}};
  const std::string from =
      (list ? std::string(kLinkListSelect) : FillTemplate(kLinkSelect, {GeometryColumn(db)})) +
      std::string(kSpatialFrom);
  switch (db.DBType) {
    case TDBType::dtOracle:
      return {from + OracleBoxRelation(b), {}};
    case TDBType::dtTibero:
      return {from + std::string(kTiberoBoxRelation), BoxPolygonText(b)};
    case TDBType::dtMariaDB:
      return {from + std::string(kMariaDBBoxRelation), BoxPolygonText(b)};
  }
  throw std::invalid_argument("unknown database kind");
}

// The columns both modes read, found once per query.
struct TLinkColumns {
  explicit TLinkColumns(const TDBQuery& query)
      : link(query.FieldIndex("LINK_ID")),
        from(query.FieldIndex("NODE_FID")),
        to(query.FieldIndex("NODE_TID")) {}
  int link, from, to;
};

void WriteLinkProperties(const TDBQuery& query, const TLinkColumns& columns, TJsonWriter& json) {
  json.Member("LINK_ID", query.AsText(columns.link));
  json.Member("F_NODE", query.AsText(columns.from));
  json.Member("T_NODE", query.AsText(columns.to));
  json.Member("ROAD_NAME", "-");
}

// How the spatial mode reads GEOM: as the server's text, or as MariaDB stores it.
struct TLineTextGeometry {
  static TLineShape Shape(std::string_view geometry) { return LineShapeOf(geometry); }
  static void WriteLine(TJsonWriter& json, std::string_view geometry) {
    WriteLineCoordinates(json, geometry);
  }
  static void WriteMultiLine(TJsonWriter& json, std::string_view geometry) {
    WriteMultiLineCoordinates(json, geometry);
  }
};
struct TStoredGeometry {
  static TLineShape Shape(std::string_view geometry) { return StoredLineShape(geometry); }
  static void WriteLine(TJsonWriter& json, std::string_view geometry) {
    WriteStoredLineCoordinates(json, geometry);
  }
  static void WriteMultiLine(TJsonWriter& json, std::string_view geometry) {
    WriteStoredMultiLineCoordinates(json, geometry);
  }
};

// Spatial mode: one feature per row, its line (or lines) from GEOM; a link
// whose GEOM is another shape is left out rather than drawn as a made-up line.
template <class TGeometry>
void WriteSpatialLinks(TDBQuery& query, TJsonWriter& json) {
  const TLinkColumns columns(query);
  const int geometryColumn = query.FieldIndex("GEOM");
  StartFeatureCollection(json);
  bool leftOut = false;
  for (; !query.Eof(); query.Next()) {
    const std::string_view geometry = query.AsText(geometryColumn);
    const TLineShape shape = TGeometry::Shape(geometry);
    if (shape == TLineShape::Other) {
      leftOut = true;
      continue;
    }
    StartFeature(json);
    WriteLinkProperties(query, columns, json);
    if (shape == TLineShape::Line) {
      StartGeometry(json, "LineString");
      TGeometry::WriteLine(json, geometry);
    } else {
      StartGeometry(json, "MultiLineString");
      TGeometry::WriteMultiLine(json, geometry);
    }
    EndFeature(json);
  }
  EndFeatureCollection(json);
  if (leftOut) LogShapesLeftOut("Link", "LINESTRING or MULTILINESTRING");
}

// Detail-point mode: one row per vertex, ordered by link; a new LINK_ID opens
// a new feature and every row adds its vertex.
void WriteDetailPointLinks(TDBQuery& query, TJsonWriter& json) {
  const TLinkColumns columns(query);
  const int lng = query.FieldIndex("POINT_LNG");
  const int lat = query.FieldIndex("POINT_LAT");
  StartFeatureCollection(json);
  bool open = false;
  std::string currentLink;
  for (; !query.Eof(); query.Next()) {
    const std::string_view linkId = query.AsText(columns.link);
    if (!open || linkId != currentLink) {
      if (open) {
        json.EndArray();
        EndFeature(json);
      }
      StartFeature(json);
      WriteLinkProperties(query, columns, json);
      StartGeometry(json, "LineString");
      json.StartArray();
      currentLink = linkId;
      open = true;
    }
    json.StartArray();
    WriteNumberColumn(query, lng, json);
    WriteNumberColumn(query, lat, json);
    json.EndArray();
  }
  if (open) {
    json.EndArray();
    EndFeature(json);
  }
  EndFeatureCollection(json);
}

}  // namespace

TBoxQuery LinkListQuery(const TDBInfo& db, const TBox& box) {
  return ComposeLinkQuery(true, db, box);
}

TBoxQuery LinkQuery(const TDBInfo& db, const TBox& box) { return ComposeLinkQuery(false, db, box); }

std::string TServerMethods::LinkList(const std::string& Value, TJsonForm form) {
  const TDBInfo& db = host_.DB();
  return RunBoxOperation(
      host_, "LinkList", Value, kEmptyListAnswer,
      [&db](const TBox& box) { return LinkListQuery(db, box); },
      [](TDBQuery& query, TJsonWriter& json) { WriteListDocument(query, json, "LINK_ID"); }, form);
}

std::string TServerMethods::Link(const std::string& Value, TJsonForm form) {
  const TDBInfo& db = host_.DB();
  return RunBoxOperation(
      host_, "Link", Value, kEmptyFeatureAnswer,
      [&db](const TBox& box) { return LinkQuery(db, box); },
      !db.Geometry              ? TDocumentWriter(WriteDetailPointLinks)
      : ReadsStoredGeometry(db) ? TDocumentWriter(WriteSpatialLinks<TStoredGeometry>)
                                : TDocumentWriter(WriteSpatialLinks<TLineTextGeometry>),
      form);
}

}  // namespace hvd
