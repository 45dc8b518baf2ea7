// LinkDS, the link saturation layer: the links feeding the movements of the
// controllers in a box, coloured by their latest degree of saturation. Spatial
// mode shows only the rows of the plan each controller runs now.
#include <optional>
#include <string>
#include <string_view>

#include "services/line_text.h"
#include "services/link_ds_json.h"
#include "services/link_ds_line_text.h"
#include "services/link_ds_query.h"
#include "services/server_methods.h"
#include "services/service_frame.h"
#include "services/stored_line.h"

namespace hvd {

namespace {

constexpr std::string_view kNoRoadName = "-";

// ROAD_NAME, or "-" when it is empty or only blanks.
std::string RoadNameOf(const TDBQuery& query) {
  std::string name = query.AsString("ROAD_NAME");
  for (char c : name)
    if (c < 1 || c > 32) return name;
  return std::string(kNoRoadName);
}

// Spatial mode: one feature per row whose plan is its controller's running
// plan (PLAN_NO counts from 1, planInfo from 0); rows of controllers the
// registry does not know are dropped. `stored`: GEOM as MariaDB stores it,
// else its line text.
std::string WriteSpatialAnswer(TDBQuery& query, TServiceHost& host, bool stored,
                               std::size_t expectedSize) {
  TLinkDSDocument document(expectedSize);
  bool leftOut = false;
  for (; !query.Eof(); query.Next()) {
    const std::optional<int> planInfo = host.LCPlanInfo(static_cast<int>(query.AsInteger("LC_NO")));
    if (!planInfo || query.AsInteger("PLAN_NO") - 1 != *planInfo) continue;
    const std::string geometry = query.AsString("GEOM");
    // Only a line is drawn: any other shape is left out, never made a line.
    if ((stored ? StoredLineShape(geometry) : LineShapeOf(geometry)) != TLineShape::Line) {
      leftOut = true;
      continue;
    }
    const std::string linkId = query.AsString("LINK_ID");
    const std::string fromNode = query.AsString("NODE_FID");
    const std::string toNode = query.AsString("NODE_TID");
    const std::string colour = query.AsString("DS");
    document.StartFeature(
        {{"LINK_ID", linkId}, {"F_NODE", fromNode}, {"T_NODE", toNode}, {"DS", colour}});
    if (stored) {
      AddStoredLineVertices(document, geometry);
    } else {
      for (const TVertexText& vertex : SplitLinkDSLineText(geometry))
        document.AddVertex(vertex.lng, vertex.lat);
    }
  }
  if (leftOut) LogShapesLeftOut("LinkDS", "LINESTRING");
  return document.Finish();
}

// Detail-point mode: one row per vertex in the box; a LINK_ID other than the
// previous row's opens a new feature. No plan match.
std::string WriteDetailPointAnswer(TDBQuery& query, std::size_t expectedSize) {
  TLinkDSDocument document(expectedSize);
  std::optional<std::string> currentLink;
  for (; !query.Eof(); query.Next()) {
    std::string linkId = query.AsString("LINK_ID");
    if (!currentLink || linkId != *currentLink) {
      const std::string fromNode = query.AsString("NODE_FID");
      const std::string toNode = query.AsString("NODE_TID");
      const std::string roadName = RoadNameOf(query);
      document.StartFeature({{"LINK_ID", linkId},
                             {"NODE_FID", fromNode},
                             {"NODE_TID", toNode},
                             {"ROAD_NAME", roadName}});
      currentLink = std::move(linkId);
    }
    document.AddVertex(query.AsString("POINT_LNG"), query.AsString("POINT_LAT"));
  }
  return document.Finish();
}

}  // namespace

std::string TServerMethods::LinkDS(const std::string& Value) {
  const TDBInfo& db = host_.DB();
  TServiceHost& host = host_;
  return RunBoxOperation(
      host, "LinkDS", Value, kEmptyFeatureAnswer,
      [&db](const TBox& box) {
        return TBoxQuery{LinkDSQuery(db, box), {}};
      },
      TAnswerWriter([&db, &host](TDBQuery& query, std::size_t expectedSize) {
        return db.Geometry ? WriteSpatialAnswer(query, host, ReadsStoredGeometry(db), expectedSize)
                           : WriteDetailPointAnswer(query, expectedSize);
      }));
}

}  // namespace hvd
