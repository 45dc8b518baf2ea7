// The link layers' lines read from GEOM as MariaDB stores it
// (database/mariadb_geometry.h) instead of from the server's text of it: the
// answers are the same to the byte, and the server is spared writing every
// ordinate as decimal text.
#pragma once

#include <string_view>

#include "database/db_info.h"
#include "services/line_text.h"
#include "services/link_ds_json.h"
#include "support/json_writer.h"

namespace hvd {

// The settings' spatial link queries select GEOM itself: MariaDB in spatial
// mode with GeometryBinary set. Oracle and Tibero always send their text.
bool ReadsStoredGeometry(const TDBInfo& db);

// LineShapeOf for ST_AsText of `stored`.
TLineShape StoredLineShape(std::string_view stored);

// What WriteLineCoordinates writes for ST_AsText of `stored`.
void WriteStoredLineCoordinates(TJsonWriter& json, std::string_view stored);
// What WriteMultiLineCoordinates writes for ST_AsText of `stored`.
void WriteStoredMultiLineCoordinates(TJsonWriter& json, std::string_view stored);

// Adds to `document` the vertices that the link saturation layer takes from
// ST_AsText of `stored`.
void AddStoredLineVertices(TLinkDSDocument& document, std::string_view stored);

}  // namespace hvd
