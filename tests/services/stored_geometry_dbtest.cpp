// GEOM read as MariaDB stores it gives the same answers, byte for byte, as
// GEOM read through the server's ST_AsText: over every link of the sample
// city, and over a table of random geometries whose ordinates reach every
// corner of a double (extreme, tiny, subnormal, negative, whole, negative
// zero, not finite), of every shape the server stores, from 1 to 2,000
// vertices, and NULL.
#include <gtest/gtest.h>

#include <cmath>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <limits>
#include <memory>
#include <random>

#include "database/database.h"
#include "database/mariadb_geometry.h"
#include "service_db_fixture.h"
#include "test_paths.h"

namespace hvd::test {
namespace {

std::string CityGen(const std::string& arguments) {
  const std::string command = (BinaryDir() / "halvard-citygen").string() + " " + arguments;
  std::unique_ptr<FILE, int (*)(FILE*)> pipe(::popen(command.c_str(), "r"), ::pclose);
  if (!pipe) throw std::runtime_error("cannot run " + command);
  std::string out;
  char buffer[65536];
  for (std::size_t n; (n = std::fread(buffer, 1, sizeof buffer, pipe.get())) > 0;)
    out.append(buffer, n);
  return out;
}

constexpr std::size_t kStatementBytes = 4 << 20;  // well within the server's packet limit

// The rows of LinkDS come in the order of the server's plan, which fresh
// statistics of a table just filled may change between the two answers.
void SettleStatistics(const TestDatabase& db) {
  db.Exec("ANALYZE TABLE SCS_M_LINK, SCS_M_INTPHASE, SCS_L_INTTRAFFIC, SCS_M_INTALGORITHM");
}

// `sql` in pieces of whole statements (each ending in ";" and a line break)
// that the server takes in one packet, each piece committed (the city's text
// turns autocommit off, and every Exec has a connection of its own).
void ExecInPieces(const TestDatabase& db, const std::string& sql) {
  for (std::size_t begin = 0; begin < sql.size();) {
    std::size_t end = begin;
    for (std::size_t next;
         end - begin < kStatementBytes && (next = sql.find(";\n", end)) != std::string::npos;)
      end = next + 2;
    if (end == begin) end = sql.size();
    db.Exec(sql.substr(begin, end - begin) + "COMMIT;");
    begin = end;
  }
}

class StoredGeometryDbTest : public ServiceDbTest {
 protected:
  using TOperation = std::string (*)(TServerMethods&, const std::string&);

  // The answers of `operation` for `box` through both paths; fails the test
  // where they differ. Returns the answer.
  std::string SameThroughBothPaths(TOperation operation, const std::string& box) {
    host.db.GeometryBinary = false;
    const std::string text = operation(methods, box);
    host.db.GeometryBinary = true;
    const std::string stored = operation(methods, box);
    EXPECT_EQ(stored.size(), text.size()) << box.substr(0, 40);
    if (stored != text) {
      const std::size_t at =
          std::mismatch(stored.begin(), stored.end(), text.begin(), text.end()).first -
          stored.begin();
      ADD_FAILURE() << "the answers part at byte " << at << ": stored \"" << stored.substr(at, 80)
                    << "\", text \"" << text.substr(at, 80) << "\"";
    }
    return stored;
  }

  std::string Link(const std::string& box) {
    return SameThroughBothPaths([](TServerMethods& m, const std::string& b) { return m.Link(b); },
                                box);
  }
  std::string LinkDS(const std::string& box) {
    return SameThroughBothPaths([](TServerMethods& m, const std::string& b) { return m.LinkDS(b); },
                                box);
  }
};

std::size_t FeatureCount(const std::string& answer) {
  std::size_t count = 0;
  for (std::size_t at = 0; (at = answer.find("\"Feature\"", at)) != std::string::npos; ++at)
    ++count;
  return count;
}

// ---------------------------------------------------------------- random geometries

// Ordinates from every region where the server's text changes form.
class RandomOrdinates {
 public:
  explicit RandomOrdinates(std::uint64_t seed) : random_(seed) {}

  double Next() {
    const int kind = Uniform(0, 999);
    if (kind < 250) return AnyFiniteDouble();
    if (kind < 450)
      return Rounded(std::uniform_real_distribution<double>(-180, 180)(random_), Uniform(0, 17));
    if (kind < 550)
      return Sign() * std::floor(std::ldexp(Unit(), Uniform(0, 66)));  // whole, past 2^53 too
    if (kind < 800) return NearAPowerOfTen();
    if (kind < 900) return Sign() * Unit() * std::pow(10.0, Uniform(-320, 308));
    if (kind < 998) {
      constexpr double kSpecial[] = {
          0.0, -0.0, 5e-324, 2.2250738585072014e-308, 1.7976931348623157e308, 1e15, 1e-15};
      return Sign() * kSpecial[Uniform(0, 6)];
    }
    return kind == 998 ? Sign() * std::numeric_limits<double>::infinity()
                       : std::numeric_limits<double>::quiet_NaN();
  }

  int Uniform(int low, int high) { return std::uniform_int_distribution<int>(low, high)(random_); }

 private:
  double Unit() { return std::uniform_real_distribution<double>(0, 1)(random_); }
  double Sign() { return Uniform(0, 1) ? 1.0 : -1.0; }

  double AnyFiniteDouble() {
    for (;;) {
      const std::uint64_t bits = random_();
      double value;
      std::memcpy(&value, &bits, sizeof value);
      if (std::isfinite(value)) return value;
    }
  }

  // As a text of `decimals` places would read.
  static double Rounded(double value, int decimals) {
    char text[64];
    std::snprintf(text, sizeof text, "%.*f", decimals, value);
    return std::strtod(text, nullptr);
  }

  // A few ulps around m * 10^e: where the digits and the form tip over.
  double NearAPowerOfTen() {
    constexpr double kMantissas[] = {1.0, 1.5, 9.999999999999999, 1.2345678901234567};
    double value = kMantissas[Uniform(0, 3)] * std::pow(10.0, Uniform(-20, 20));
    for (int steps = Uniform(0, 3); steps > 0; --steps)
      value = std::nextafter(value, Uniform(0, 1) ? 0.0 : std::numeric_limits<double>::infinity());
    return Sign() * value;
  }

  std::mt19937_64 random_;
};

// Well-known binary of random shapes, little-endian.
class RandomShapes {
 public:
  explicit RandomShapes(std::uint64_t seed) : ordinates_(seed) {}

  // Mostly lines, as link data holds them; 1 to 2,000 vertices.
  std::string Next() {
    wkb_.clear();
    if (ordinates_.Uniform(0, 99) < 85) {
      LineString(VertexCount());
    } else {
      Shape(ordinates_.Uniform(1, 7), 0);
    }
    return wkb_;
  }

 private:
  std::uint32_t VertexCount() {
    const int band = ordinates_.Uniform(0, 999);
    if (band == 0) return 2000;
    if (band < 800) return ordinates_.Uniform(1, 10);
    if (band < 980) return ordinates_.Uniform(11, 100);
    if (band < 998) return ordinates_.Uniform(101, 1000);
    return ordinates_.Uniform(1001, 2000);
  }

  // Also empty lists, which the server refuses in some places (the row
  // then holds NULL) and stores in others.
  std::uint32_t SmallCount() { return ordinates_.Uniform(0, 4); }

  void Shape(std::uint32_t type, int depth) {
    Header(type);
    switch (type) {
      case 1:
        Points(1);
        return;
      case 2:
        Count(SmallCount() + 1);
        Points(Last());
        return;
      case 3:
        Rings();
        return;
      case 4:
        Members([this] {
          Header(1);
          Points(1);
        });
        return;
      case 5:
        Members([this] { LineString(SmallCount() + 1); });
        return;
      case 6:
        Members([this] {
          Header(3);
          Rings();
        });
        return;
      default:
        Members([this, depth] { Shape(ordinates_.Uniform(1, depth < 2 ? 7 : 6), depth + 1); });
        return;
    }
  }
  void LineString(std::uint32_t vertices) {
    Header(2);
    Count(vertices);
    Points(vertices);
  }
  void Rings() {
    Count(SmallCount());
    for (std::uint32_t rings = Last(); rings > 0; --rings) {
      Count(SmallCount() + 1);
      Points(Last());
    }
  }
  template <typename Member>
  void Members(Member member) {
    Count(SmallCount());
    for (std::uint32_t members = Last(); members > 0; --members) member();
  }
  void Header(std::uint32_t type) {
    wkb_ += '\1';
    Raw(&type, 4);
  }
  void Count(std::uint32_t count) {
    last_ = count;
    Raw(&count, 4);
  }
  std::uint32_t Last() const { return last_; }
  void Points(std::uint32_t count) {
    for (std::uint32_t i = 0; i < 2 * count; ++i) {
      const double ordinate = ordinates_.Next();
      Raw(&ordinate, 8);
    }
  }
  void Raw(const void* data, std::size_t size) {
    wkb_.append(static_cast<const char*>(data), size);
  }

  RandomOrdinates ordinates_;
  std::string wkb_;
  std::uint32_t last_ = 0;
};

constexpr int kRandomRows = 100000;

// Rows R1..Rn of SCS_M_LINK (GEOM of any shape, NULL for every 1000th), each
// feeding movement 4 of LC 1's plan class 1 (its record of now: RecordTrafficNow).
void LoadRandomGeometries(const TestDatabase& db) {
  db.Exec(
      "ALTER TABLE SCS_M_LINK MODIFY GEOM GEOMETRY NULL;"
      "INSERT INTO SCS_M_INTALGORITHM (INT_LCNO, INT_DSDEGREE1, INT_DSDEGREE2) VALUES (1, 0.9, "
      "0.5)");
  RandomShapes shapes(20261214);
  std::string links, phases;
  auto flush = [&] {
    db.Exec("INSERT INTO SCS_M_LINK (LINK_ID, NODE_FID, NODE_TID, GEOM) VALUES " + links.substr(1));
    db.Exec(
        "INSERT INTO SCS_M_INTPHASE (INT_LCNO, INT_PLANCLSS, INT_PHASENO, INT_RING, "
        "INT_FLOWNUMBER, LINK_ID) VALUES " +
        phases.substr(1));
    links.clear();
    phases.clear();
  };
  static constexpr char kHex[] = "0123456789ABCDEF";
  for (int row = 1; row <= kRandomRows; ++row) {
    const std::string id = "'R" + std::to_string(row) + "'";
    links += ",(" + id + ",'F','T',";
    if (row % 1000 == 0) {
      links += "NULL)";
    } else {
      links += "ST_GeomFromWKB(X'";
      for (unsigned char byte : shapes.Next()) {
        links += kHex[byte >> 4];
        links += kHex[byte & 15];
      }
      links += "'))";
    }
    phases += ",(1,1,1,1,4," + id + ")";
    if (links.size() > kStatementBytes) flush();
  }
  flush();
  SettleStatistics(db);
}

// Written just before the answer that reads it: the layer reads only the last
// two minutes, and loading the rows can take longer than that on a busy machine.
void RecordTrafficNow(const TestDatabase& db) {
  db.Exec(
      "INSERT INTO SCS_L_INTTRAFFIC (INT_CREDATE, INT_LCNO, INT_DIR1, INT_DIR2, INT_DS) VALUES "
      "(NOW(), 1, 1, 1, 0.7)");
}

TEST_F(StoredGeometryDbTest, RandomGeometriesReadTheSameAsTheServersText) {
  LoadRandomGeometries(db);

  // Every row, whatever its shape, NULL included: the text written here is
  // the server's.
  TDBConnection connection(db.MariaDBParams());
  TDBQuery query(connection);
  query.SetSQL("SELECT LINK_ID, ST_AsText(GEOM), GEOM, ST_GeometryType(GEOM) FROM SCS_M_LINK");
  std::map<std::string, int> shapes;
  int rows = 0, differing = 0;
  for (query.Open(); !query.Eof(); query.Next(), ++rows) {
    ++shapes[query.AsString(3)];
    const std::string written = MariaDBGeometryText(query.AsText(2));
    if (written != query.AsText(1) && ++differing <= 5)
      ADD_FAILURE() << query.AsString(0) << ": written \"" << written.substr(0, 200)
                    << "\", the server's \"" << query.AsString(1).substr(0, 200) << "\"";
  }
  EXPECT_EQ(rows, kRandomRows);
  EXPECT_EQ(differing, 0);
  for (const char* shape : {"LINESTRING", "POINT", "POLYGON", "MULTIPOINT", "MULTILINESTRING",
                            "MULTIPOLYGON", "GEOMETRYCOLLECTION", ""})
    EXPECT_GT(shapes[shape], 0) << "no row of shape '" << shape << "'";

  // The layers over every row whose box the polygon can hold (an ordinate
  // beyond 1e300, or NaN, lies outside any box): Link draws the lines and the
  // sets of lines, LinkDS the lines; other shapes are left out.
  const std::string big(300, '9');
  const std::string box = "-" + big + ",-" + big + "," + big + "," + big;
  const std::size_t lines = static_cast<std::size_t>(shapes["LINESTRING"]);
  const std::size_t multiLines = static_cast<std::size_t>(shapes["MULTILINESTRING"]);
  const std::string links = Link(box);
  EXPECT_GT(FeatureCount(links), (lines + multiLines) * 8 / 10);
  EXPECT_LE(FeatureCount(links), lines + multiLines);
  EXPECT_NE(links.find(R"("type":"MultiLineString")"), std::string::npos);
  host.plans = {{1, 0}};
  RecordTrafficNow(db);
  const std::size_t saturation = FeatureCount(LinkDS(box));
  EXPECT_GT(saturation, lines * 8 / 10);
  EXPECT_LE(saturation, lines);
}

// ---------------------------------------------------------------- the sample city

TEST_F(StoredGeometryDbTest, EveryLinkOfTheSampleCity) {
  ExecInPieces(db, CityGen("--size city --seed 1"));
  db.ExecFile(SourceDir() / "db/mariadb/spatial_index.sql");
  const std::string wholeCity = "126.0,37.0,128.0,38.0";
  EXPECT_EQ(FeatureCount(Link(wholeCity)), 12000u);
  Link("126.8,37.4,127.0,37.55");  // the quarter box of the benchmarks
  // Every record moved an hour ahead, so that the 120-second window holds
  // the same records for both answers.
  db.Exec(
      "SET @shift = (SELECT TIMESTAMPDIFF(SECOND, MIN(INT_CREDATE), NOW()) + 3600 FROM "
      "SCS_L_INTTRAFFIC);"
      "UPDATE SCS_L_INTTRAFFIC SET INT_CREDATE = INT_CREDATE + INTERVAL @shift SECOND");
  SettleStatistics(db);
  for (int planInfo = 0; planInfo < 4; ++planInfo) {  // every plan class running in turn
    for (int lc = 1; lc <= 1024; ++lc) host.plans[lc] = planInfo;
    EXPECT_GT(FeatureCount(LinkDS(wholeCity)), 0u) << "plan " << planInfo + 1;
  }
}

}  // namespace
}  // namespace hvd::test
