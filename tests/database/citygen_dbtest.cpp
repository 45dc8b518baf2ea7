// The sample city generator's SQL loads into the schema (with the spatial
// index) and the same seed always gives the same city.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdio>
#include <memory>

#include "database/database.h"
#include "test_database.h"
#include "test_paths.h"

namespace hvd {
namespace {

// Runs the generator from the build folder through the shell and returns all it writes to standard
// output, read in 64 KiB chunks until fread gives 0. pclose runs even when reading throws.
std::string CityGen(const std::string& arguments) {
  const std::string command = (test::BinaryDir() / "halvard-citygen").string() + " " + arguments;
  std::unique_ptr<FILE, int (*)(FILE*)> pipe(::popen(command.c_str(), "r"), ::pclose);
  if (!pipe) throw std::runtime_error("cannot run " + command);
  std::string out;
  char buffer[65536];
  for (std::size_t n; (n = std::fread(buffer, 1, sizeof buffer, pipe.get())) > 0;)
    out.append(buffer, n);
  return out;
}

TEST(CityGen, TinyCityLoadsIntoTheSchema) {
  test::TestDatabase db;
  // The generator's output is SQL, run as multi-statement text in a database with the schema
  // loaded; the spatial index file runs after it.
  db.Exec(CityGen("--size tiny --seed 7"));
  db.ExecFile(test::SourceDir() / "db/mariadb/spatial_index.sql");

  TDBConnection connection(db.MariaDBParams());
  TDBQuery query(connection);
  struct Case {
    const char* sql;
    std::int64_t expected;
  };
  for (const Case& c : {
           Case{"SELECT COUNT(*) FROM SCS_M_NODE", 12},
           Case{"SELECT COUNT(*) FROM SCS_M_LINK WHERE ST_NumPoints(GEOM) BETWEEN 8 AND 20", 20},
           Case{"SELECT COUNT(*) FROM SCS_M_INTLC WHERE INT_LCTYPE IN (1, 2)", 4},
           Case{"SELECT COUNT(DISTINCT GROUP_NUM) FROM SCS_M_LINK_DETAIL", 2},
           Case{"SELECT COUNT(*) FROM SCS_L_INTTRAFFIC WHERE INT_CREDATE >= NOW() - INTERVAL 120 "
                "SECOND",
                4 * 16},
           Case{"SELECT COUNT(DISTINCT INT_PLANCLSS) FROM SCS_M_INTPHASE", 4},
       }) {
    // One query object is reused: each pass sets new SQL and opens it again, and column 0 holds
    // the count.
    query.SetSQL(c.sql);
    query.Open();
    EXPECT_EQ(query.AsInteger(0), c.expected) << c.sql;
  }
}

TEST(CityGen, SeedDecidesTheCity) {
  // Equal seeds must give byte-identical output, and different seeds different output.
  EXPECT_EQ(CityGen("--size small --seed 3"), CityGen("--size small --seed 3"));
  EXPECT_NE(CityGen("--size small --seed 3"), CityGen("--size small --seed 4"));
  const std::string scenario = CityGen("--size tiny --scenario");
  // Without --seed, the scenario equals that of seed 1.
  EXPECT_EQ(scenario, CityGen("--size tiny --scenario --seed 1"));
  EXPECT_EQ(std::count(scenario.begin(), scenario.end(), '\n'),
            1 + 4);  // comment and one line per LC
}

}  // namespace
}  // namespace hvd
