// halvard-citygen: writes a made-up city as SQL (or the RC simulator's
// scenario for it) to standard output.
#include <iostream>
#include <string>

#include "city.h"
#include "city_sql.h"

namespace {

// Printed to stdout for --help and to stderr after a usage error.
constexpr char kHelp[] = R"(usage: halvard-citygen [--size tiny|small|city] [--seed N] [--scenario]

Writes a sample city for the tables of db/mariadb/schema.sql as SQL to standard
output: batched multi-row INSERTs in one transaction, to be loaded into an
empty schema, e.g.  halvard-citygen --size city | mariadb scsdb
(scripts/load-city does this and adds the spatial index).

  --size tiny    12 nodes, 20 links, 4 LCs: a handful of rows for tests
  --size small   500 nodes, 1,000 links, 100 LCs, 300 detectors
  --size city    5,000 nodes, 12,000 links, 1,000 LCs, 3,000 detectors (default)
  --seed N       the same seed gives the same city (default 1)
  --scenario     write the RC simulator's scenario for the same city instead

Area 126.8-127.2 E, 37.4-37.7 N; link geometries are LINESTRINGs with the
latitude first. Links have 8-20 vertices (GROUP_NUM 1, every third 2). LCs of
type 1 and 2 sit on every fifth node; every 97th LC is an unregistered
duplicate (INT_REGFLAG 0, MAIN_LCNO the LC before it). Each LC has plans 1-4
with 4 phases in 2 rings (flow numbers 1-16, links that end at its node),
thresholds 90/60 (every 53rd LC none), traffic records 5-100 s old and older
ones, and 3 detectors with records 10-200 s old and older ones. Record times
are NOW() - INTERVAL n SECOND: the data is live for a minute or two after
loading; load again to refresh it.

Scenario format, one LC per line ('#' starts a comment):
  LCNO LCTYPE OPR PLAN
with OPR 1 and PLAN the planInfo the RC reports for the plan class the LC
runs (plan class - 1), as halvard-rcsim --scenario reads it.
)";

// Exit status 2 marks bad usage.
int Usage(const std::string& error) {
  std::cerr << "halvard-citygen: " << error << "\n\n" << kHelp;
  return 2;
}

}  // namespace

int main(int argc, char** argv) {
  std::string sizeName = "city";
  unsigned long long seed = 1;
  bool scenario = false;
  for (int i = 1; i < argc; ++i) {
    const std::string arg = argv[i];
    // An option that needs a value in the last place falls through to "unknown argument".
    const bool hasValue = i + 1 < argc;
    if (arg == "--help" || arg == "-h") {
      std::cout << kHelp;
      return 0;
    } else if (arg == "--size" && hasValue) {
      // The name is checked only after parsing, so the last --size wins.
      sizeName = argv[++i];
    } else if (arg == "--seed" && hasValue) {
      try {
        // stoull throws when no number can be read or it is out of range; both become a usage
        // error.
        seed = std::stoull(argv[++i]);
      } catch (const std::exception&) {
        return Usage("--seed needs a whole number");
      }
    } else if (arg == "--scenario") {
      scenario = true;
    } else {
      return Usage("unknown argument " + arg);
    }
  }
  const auto size = hvd::citygen::SizeByName(sizeName);
  if (!size) return Usage("unknown size " + sizeName);

  // Only iostreams write after this, so unsynced buffering speeds up large outputs.
  std::ios::sync_with_stdio(false);
  // The same generator goes through Generate and then WriteSQL, so the SQL extras continue the
  // city's draws; scenario output draws nothing more.
  hvd::citygen::TRandom random(seed);
  const hvd::citygen::TCity city = hvd::citygen::Generate(*size, random);
  if (scenario)
    hvd::citygen::WriteScenario(city, std::cout);
  else
    hvd::citygen::WriteSQL(city, random, std::cout);
  std::cout.flush();
  // Exit 1 when writing to stdout failed.
  return std::cout ? 0 : 1;
}
