/*
 * Turns MariaDB's stored form of GEOM into the same coordinates and vertices that the text paths
 * produce. Each entry point tries TStoredLineString::Of and writes a plain line straight from its
 * points through TMariaDBNumberWriter. Any other shape is converted to its text and handed to the
 * text functions.
 */
#include "services/stored_line.h"

#include <optional>
#include <string>

#include "database/mariadb_geometry.h"
#include "services/line_text.h"
#include "services/link_ds_line_text.h"

namespace hvd {

namespace {

// Calls `addVertex` with the texts of each point's longitude and latitude as
// the server's text of the line would hold them.
template <typename AddVertex>
void ForEachVertexText(const TStoredLineString& line, AddVertex addVertex) {
  // Each ordinate goes into its own buffer, so both views stay valid while addVertex runs.
  char lat[kMariaDBNumberRoom];
  char lng[kMariaDBNumberRoom];
  TMariaDBNumberWriter number;
  for (std::size_t i = 0; i < line.Size(); ++i) {
    // The point's Y is written as the longitude and its X as the latitude.
    const char* lngEnd = number.Write(lng, line.Y(i));
    addVertex(std::string_view(lng, lngEnd), std::string_view(lat, number.Write(lat, line.X(i))));
  }
}

}  // namespace

bool ReadsStoredGeometry(const TDBInfo& db) {
  // All three conditions must hold; otherwise the queries select the server's text.
  return db.Geometry && db.DBType == TDBType::dtMariaDB && db.GeometryBinary;
}

// Other shapes than a line are rare: they go through the whole text.
TLineShape StoredLineShape(std::string_view stored) {
  if (TStoredLineString::Of(stored)) return TLineShape::Line;
  return LineShapeOf(MariaDBGeometryText(stored));
}

// Multi-lines have no stored reader here, so they always go through the text.
void WriteStoredMultiLineCoordinates(TJsonWriter& json, std::string_view stored) {
  WriteMultiLineCoordinates(json, MariaDBGeometryText(stored));
}

void WriteStoredLineCoordinates(TJsonWriter& json, std::string_view stored) {
  const std::optional<TStoredLineString> line = TStoredLineString::Of(stored);
  if (!line) {
    WriteLineCoordinates(json, MariaDBGeometryText(stored));
    return;
  }
  json.StartArray();
  ForEachVertexText(*line, [&json](std::string_view lng, std::string_view lat) {
    json.StartArray();
    WriteLineOrdinate(json, lng);
    WriteLineOrdinate(json, lat);
    json.EndArray();
  });
  json.EndArray();
}

void AddStoredLineVertices(TLinkDSDocument& document, std::string_view stored) {
  const std::optional<TStoredLineString> line = TStoredLineString::Of(stored);
  // Not a plain line string, so the text is split as the text path splits it.
  if (!line) {
    const std::string text = MariaDBGeometryText(stored);
    for (const TVertexText& vertex : SplitLinkDSLineText(text))
      document.AddVertex(vertex.lng, vertex.lat);
    return;
  }
  ForEachVertexText(*line, [&document](std::string_view lng, std::string_view lat) {
    document.AddVertex(lng, lat);
  });
}

}  // namespace hvd
