// The server's own texts, taken from MariaDB 10.11's ST_AsText of the same
// stored values; the equality over random values against a live server is in
// tests/services/stored_geometry_dbtest.cpp.
#include "database/mariadb_geometry.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstdint>
#include <cstring>
#include <limits>
#include <string>
#include <vector>

#include "database/database.h"

namespace hvd {
namespace {

std::string Text(double value) {
  char text[kMariaDBNumberRoom];
  return std::string(text, WriteMariaDBNumber(text, value));
}

TEST(MariaDBNumber, WritesTheServersDigits) {
  struct Case {
    double value;
    const char* text;
  };
  const double inf = std::numeric_limits<double>::infinity();
  for (const Case& c : {
           Case{1, "1"},
           Case{-1, "-1"},
           Case{127.015, "127.015"},
           Case{37.5012345, "37.5012345"},
           Case{0.1 + 0.2, "0.30000000000000004"},  // shortest digits that read back, not 15
           Case{127.123456789012345, "127.12345678901235"},
           // plain from 1e-15 up
           Case{1e-15, "0.000000000000001"},
           Case{1.2345678901234568e-15, "0.0000000000000012345678901234568"},
           Case{9.999999999999999e-16, "9.999999999999999e-16"},
           Case{1e-16, "1e-16"},
           Case{-1.23e-20, "-1.23e-20"},
           Case{5e-324, "5e-324"},
           Case{2.2250738585072014e-308, "2.2250738585072014e-308"},
           // whole numbers plain up to 15 digits; with decimals plain while they fit
           Case{123000000000000, "123000000000000"},
           Case{999999999999999.9, "999999999999999.9"},
           Case{1e15, "1e15"},
           Case{1.5e15, "1.5e15"},
           Case{9999999999999998.0, "9.999999999999998e15"},
           Case{1234567890123456.8, "1234567890123456.8"},
           Case{1e16, "1e16"},
           Case{-1.25e30, "-1.25e30"},
           Case{1.7976931348623157e308, "1.7976931348623157e308"},
           // no sign for zero; what has no decimal form is 0
           Case{0.0, "0"},
           Case{-0.0, "0"},
           Case{inf, "0"},
           Case{-inf, "0"},
           Case{std::numeric_limits<double>::quiet_NaN(), "0"},
       })
    EXPECT_EQ(Text(c.value), c.text) << c.text;
}

// The writer's quick way for numbers of the last number's places gives the
// same text as the general one, also where the places change, where a
// shorter form exists, and where it does not apply.
TEST(MariaDBNumberWriter, WritesWhatWriteMariaDBNumberWrites) {
  TMariaDBNumberWriter writer;
  for (double value : {37.5012345,
                       127.0150001,
                       -37.5012345,
                       37.5,
                       127.0,
                       37.50123450000001,
                       1e-7,
                       0.0000012,
                       0.0,
                       -0.0,
                       123456789012345.0,
                       1e15,
                       0.3,
                       0.1 + 0.2,
                       5e-324,
                       1e-15,
                       1.5e-15,
                       999999999999999.9,
                       12345.678901234,
                       std::numeric_limits<double>::infinity(),
                       37.4046956,
                       126.8018665}) {
    char text[kMariaDBNumberRoom];
    EXPECT_EQ(std::string(text, writer.Write(text, value)), Text(value)) << value;
  }
}

// Well-known binary, little-endian unless said, after a 4-byte SRID.
class Wkb {
 public:
  explicit Wkb(bool bigEndian = false) : big_(bigEndian) { bytes_.append(4, '\0'); }
  Wkb& Header(std::uint32_t type) {
    bytes_ += big_ ? '\0' : '\1';
    return Int(type);
  }
  Wkb& Int(std::uint32_t value) { return Raw(&value, 4); }
  Wkb& Point(double x, double y) { return Raw(&x, 8).Raw(&y, 8); }
  std::string Take() const { return bytes_; }

 private:
  Wkb& Raw(const void* data, std::size_t size) {
    char buffer[8];
    std::memcpy(buffer, data, size);
    if (big_) std::reverse(buffer, buffer + size);
    bytes_.append(buffer, size);
    return *this;
  }
  std::string bytes_;
  bool big_;
};

TEST(MariaDBGeometryText, EveryShapeAsTheServerWritesIt) {
  struct Case {
    std::string stored;
    const char* text;
  };
  for (
      const Case& c : {
          Case{"", ""},
          Case{Wkb().Header(1).Point(1, 2).Take(), "POINT(1 2)"},
          Case{Wkb().Header(2).Int(2).Point(37.5, 127.015).Point(37.5012, 127.02).Take(),
               "LINESTRING(37.5 127.015,37.5012 127.02)"},
          Case{Wkb(true).Header(2).Int(1).Point(1, 2).Take(), "LINESTRING(1 2)"},
          Case{Wkb().Header(3).Int(2).Int(2).Point(0, 0).Point(1, 0).Int(1).Point(0.1, 0.2).Take(),
               "POLYGON((0 0,1 0),(0.1 0.2))"},
          Case{Wkb().Header(4).Int(2).Header(1).Point(1, 2).Header(1).Point(3, 4).Take(),
               "MULTIPOINT(1 2,3 4)"},
          Case{Wkb().Header(4).Int(0).Take(), "MULTIPOINT)"},  // sic: the server takes the "(" back
          Case{Wkb()
                   .Header(5)
                   .Int(2)
                   .Header(2)
                   .Int(1)
                   .Point(1, 2)
                   .Header(2)
                   .Int(2)
                   .Point(3, 4)
                   .Point(5, 6)
                   .Take(),
               "MULTILINESTRING((1 2),(3 4,5 6))"},
          Case{Wkb().Header(6).Int(1).Header(3).Int(1).Int(1).Point(1, 2).Take(),
               "MULTIPOLYGON(((1 2)))"},
          Case{Wkb().Header(6).Int(0).Take(), "MULTIPOLYGON)"},
          Case{Wkb().Header(7).Int(0).Take(), "GEOMETRYCOLLECTION EMPTY"},
          Case{
              Wkb().Header(7).Int(3).Header(1).Point(0, 0).Header(7).Int(0).Header(4).Int(0).Take(),
              "GEOMETRYCOLLECTION(POINT(0 0),GEOMETRYCOLLECTION EMPTY,MULTIPOINT))"},
      })
    EXPECT_EQ(MariaDBGeometryText(c.stored), c.text) << c.text;
}

TEST(MariaDBGeometryText, AValueCutShortOrUnknownIsAFailure) {
  const std::string line = Wkb().Header(2).Int(2).Point(1, 2).Point(3, 4).Take();
  std::vector<std::string> bad = {
      "\1\0\0",                                            // shorter than the SRID
      line.substr(0, line.size() - 1),                     // the last ordinate cut
      line + "x",                                          // bytes after the shape
      Wkb().Header(2).Int(0x7fffffff).Point(1, 2).Take(),  // a count beyond the value
      Wkb().Header(1001).Point(1, 2).Take(),               // a shape it does not know
      Wkb().Header(4).Int(1).Header(2).Int(0).Take(),      // a MULTIPOINT member that is no point
  };
  bad.push_back(line);
  bad.back()[4] = 7;  // neither byte order
  for (const std::string& stored : bad) EXPECT_THROW(MariaDBGeometryText(stored), TDatabaseError);
  EXPECT_THROW(TStoredLineString::Of(line.substr(0, line.size() - 1)), TDatabaseError);
}

TEST(StoredLineString, ReadsThePointsInPlaceAndOnlyForALine) {
  const std::string stored = Wkb(true).Header(2).Int(2).Point(37.5, 127.015).Point(-1, 0).Take();
  const auto line = TStoredLineString::Of(stored);  // points into `stored`
  ASSERT_TRUE(line);
  ASSERT_EQ(line->Size(), 2u);
  EXPECT_EQ(line->X(0), 37.5);
  EXPECT_EQ(line->Y(0), 127.015);
  EXPECT_EQ(line->X(1), -1);
  EXPECT_FALSE(TStoredLineString::Of(""));
  EXPECT_FALSE(TStoredLineString::Of(Wkb().Header(1).Point(1, 2).Take()));
}

}  // namespace
}  // namespace hvd
