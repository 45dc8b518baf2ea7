/*
 * Fills two fixed templates with the corners in the order S, W, N, E, so both hold the same closed
 * ring, latitude first.
 */
#include "services/link_box_filter.h"

#include "support/sql_text.h"
#include "support/template_text.h"

namespace hvd {
namespace {

// Index 0 is S, 1 is W, 2 is N and 3 is E, so the ring runs S W, N W, N E, S E and back to S W.
constexpr std::string_view kBoxPolygon = "Polygon((%s %s,%2:s %1:s,%2:s %3:s,%0:s %3:s,%0:s %1:s))";

constexpr auto kOracleBoxRelation = OneLineSQL(R"(
SDO_RELATE(GEOM,
  MDSYS.SDO_GEOMETRY( 2003, 4326, NULL,
    SDO_ELEM_INFO_ARRAY(1,1003,1),
    SDO_ORDINATE_ARRAY(%s,%s,%2:s,%1:s,%2:s,%3:s,%0:s,%3:s,%0:s,%1:s) ),
  'mask=ANYINTERACT') = 'TRUE'
)");

}  // namespace

std::string BoxPolygonText(const TBox& b) {
  return FillTemplate(kBoxPolygon, {b.S, b.W, b.N, b.E});
}

std::string OracleBoxRelation(const TBox& b) {
  return FillTemplate(kOracleBoxRelation, {b.S, b.W, b.N, b.E});
}

}  // namespace hvd
