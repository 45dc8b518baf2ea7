#include "services/line_text.h"

#include <gtest/gtest.h>

namespace hvd {
namespace {

std::string Coordinates(std::string_view lineText) {
  TJsonWriter json;
  WriteLineCoordinates(json, lineText);
  return json.Take();
}

TEST(LineText, LinestringVerticesComeOutLongitudeFirst) {
  const std::pair<const char*, const char*> cases[] = {
      {"LINESTRING (37.5 127.015, 37.5012 127.02)", "[[127.015,37.5],[127.02,37.5012]]"},
      {"LINESTRING(37.5 127.015,37.5012 127.02)", "[[127.015,37.5],[127.02,37.5012]]"},
      {"LINESTRING(37.500 127.0)", "[[127,37.5]]"},
      {"LINESTRING(\t37.5   127.015 ,\r\n37.5012 127.02 )", "[[127.015,37.5],[127.02,37.5012]]"},
      {"LINESTRING(-37.5 +127)", "[[127,-37.5]]"},
      {"LINESTRING(1 2,3 4,)", "[[2,1],[4,3]]"},         // a final empty piece is dropped
      {"LINESTRING(1 2,,3 4)", "[[2,1],[0,0],[4,3]]"},   // an empty inner piece reads as 0
      {"LINESTRING(127.015)", "[[127.015,0]]"},          // one ordinate: longitude, latitude 0
      {"LINESTRING(a b,37.5 x)", "[[0,0],[0,37.5]]"},    // not a number: 0
      {"LINESTRING(nan inf,1e400 1)", "[[0,0],[1,0]]"},  // no NaN or infinity ever reaches JSON
      {"LINESTRING(1.5e-3 2E2)", "[[200,0.0015]]"},
      {"LINESTRING(1 2", "[[2,1]]"},    // missing ")"
      {"LINESTRING(1 2) ", "[[2,1]]"},  // trailing blank
  };
  for (const auto& [text, json] : cases) EXPECT_EQ(Coordinates(text), json) << text;
}

TEST(LineText, OtherShapesStillGiveWellFormedCoordinates) {
  const std::pair<const char*, const char*> cases[] = {
      {"", "[]"},  // NULL GEOM reads as the empty text
      {"LINESTRING EMPTY", "[]"},
      {"GEOMETRYCOLLECTION EMPTY", "[]"},
      {"LINESTRING()", "[]"},
      {"LINESTRING( )", "[]"},
      {"MULTILINESTRING((1 2,3 4),(5 6,7 8))", "[[2,1],[4,3]]"},  // first line only
      {"MULTILINESTRING ( ( 1 2 , 3 4 ) )", "[[2,1],[4,3]]"},
      {"LINESTRING Z (1 2 9,3 4 9)", "[[2,1],[4,3]]"},  // third ordinate ignored
      {"LINESTRING ZM (1 2 9 8)", "[[2,1]]"},
      {"POLYGON((1 2,3 4,1 2))", "[[2,1],[4,3],[2,1]]"},
      {"POINT(1 2)", "[[2,1]]"},
      {"garbage", "[]"},
  };
  for (const auto& [text, json] : cases) EXPECT_EQ(Coordinates(text), json) << text;
}

// A link's GEOM is drawn only as what it is: a line, several lines, or nothing
// (a collection or a point once came out as a made-up line).
TEST(LineText, ShapesAreToldApartAndSeveralLinesKeepEveryLine) {
  const std::pair<const char*, TLineShape> shapes[] = {
      {"", TLineShape::Line},  // NULL GEOM: the empty line, as always
      {"LINESTRING(1 2)", TLineShape::Line},
      {" linestring Z (1 2 3)", TLineShape::Line},
      {"LINESTRING EMPTY", TLineShape::Line},
      {"MULTILINESTRING((1 2,3 4),(5 6))", TLineShape::MultiLine},
      {"GEOMETRYCOLLECTION(POINT(127 0))", TLineShape::Other},
      {"POINT(1 2)", TLineShape::Other},
      {"POLYGON((1 2,3 4,1 2))", TLineShape::Other},
      {"MULTIPOINT)", TLineShape::Other},
      {"garbage", TLineShape::Other},
  };
  for (const auto& [text, shape] : shapes) EXPECT_EQ(LineShapeOf(text), shape) << text;

  const std::pair<const char*, const char*> lines[] = {
      {"MULTILINESTRING((1 2,3 4),(5 6,7 8))", "[[[2,1],[4,3]],[[6,5],[8,7]]]"},
      {"MULTILINESTRING ( ( 1 2 , 3 4 ) , ( 5 6 ) )", "[[[2,1],[4,3]],[[6,5]]]"},
      {"MULTILINESTRING EMPTY", "[]"},
      {"MULTILINESTRING((1 2,3 4),(5 6", "[[[2,1],[4,3]],[[6,5]]]"},  // cut short
  };
  for (const auto& [text, json] : lines) {
    TJsonWriter writer;
    WriteMultiLineCoordinates(writer, text);
    EXPECT_EQ(writer.Take(), json) << text;
  }
}

}  // namespace
}  // namespace hvd
