// Link and Tfdt on the sample city, beside the bare query: the same SQL text
// through the MariaDB client library, a new connection per query, every row
// fetched and thrown away. bench/run-layers.sh loads the city and runs this;
// the figures and their ratio go to bench/README.md.
//
// Settings from the environment (scripts/testdb's env file names):
//   HVD_DB_HOST, HVD_DB_PORT, HVD_DB_USER, HVD_DB_PASSWORD, and
//   HVD_BENCH_DATABASE (default scsdb), HVD_BENCH_BOX (default: the city's
//   south-west quarter).
#include <benchmark/benchmark.h>
#include <mysql.h>

#include <cstdlib>
#include <stdexcept>
#include <string>

#include "fake_service_host.h"
#include "services/link_layer.h"
#include "services/server_methods.h"
#include "services/tfdt_layer.h"
#include "test_database.h"

namespace {

std::string Env(const char* name, const char* fallback) {
  const char* value = std::getenv(name);
  return value && *value ? value : fallback;
}

struct TBenchSettings {
  hvd::test::TestDbEnv server = hvd::test::TestDbEnv::FromEnvironment();
  std::string database = Env("HVD_BENCH_DATABASE", "scsdb");
  std::string box = Env("HVD_BENCH_BOX", "126.8,37.4,127.0,37.55");

  hvd::TDBInfo DBInfo(bool geometry) const {
    return hvd::test::MariaDBSettings(server, database, geometry);
  }
};

const TBenchSettings& Settings() {
  static const TBenchSettings settings;
  return settings;
}

// The bare query: connect, run, fetch every row, disconnect. Returns the rows.
std::size_t BareQuery(const std::string& sql) {
  const TBenchSettings& s = Settings();
  MYSQL* mysql = mysql_init(nullptr);
  if (!mysql_real_connect(mysql, s.server.host.c_str(), s.server.user.c_str(),
                          s.server.password.c_str(), s.database.c_str(),
                          static_cast<unsigned>(std::stoi(s.server.port)), nullptr, 0) ||
      mysql_query(mysql, sql.c_str())) {
    const std::string error = mysql_error(mysql);
    mysql_close(mysql);
    throw std::runtime_error(error);
  }
  MYSQL_RES* result = mysql_use_result(mysql);
  std::size_t rows = 0;
  while (MYSQL_ROW row = mysql_fetch_row(result)) {
    benchmark::DoNotOptimize(row);
    ++rows;
  }
  mysql_free_result(result);
  mysql_close(mysql);
  return rows;
}

// The SQL text the operation sends, with :TEXT spelled out as the client
// library's own binding does (a quoted string).
std::string SentSQL(const hvd::TBoxQuery& query) {
  std::string sql = query.sql;
  if (query.text) sql.replace(sql.find(":TEXT"), 5, "'" + *query.text + "'");
  return sql;
}

hvd::TBox Box() { return *hvd::ParseBox(Settings().box); }

void RunOperation(benchmark::State& state, bool geometry,
                  std::string (hvd::TServerMethods::*op)(const std::string&, hvd::TJsonForm)) {
  hvd::test::TFakeServiceHost host;
  host.db = Settings().DBInfo(geometry);
  hvd::TServerMethods methods(host);
  std::size_t bytes = 0;
  for (auto _ : state) {
    const std::string answer = (methods.*op)(Settings().box, hvd::TJsonForm::InResultEnvelope);
    if (answer.size() < 50) state.SkipWithError("empty answer: is the city loaded?");
    bytes = answer.size();
  }
  state.counters["answer_bytes"] = static_cast<double>(bytes);
}

void RunBare(benchmark::State& state, const std::string& sql) {
  std::size_t rows = 0;
  for (auto _ : state) rows = BareQuery(sql);
  state.counters["rows"] = static_cast<double>(rows);
}

void BM_Link_Spatial(benchmark::State& state) {
  RunOperation(state, true, &hvd::TServerMethods::Link);
}
void BM_Bare_Link_Spatial(benchmark::State& state) {
  RunBare(state, SentSQL(hvd::LinkQuery(Settings().DBInfo(true), Box())));
}
void BM_Link_DetailPoint(benchmark::State& state) {
  RunOperation(state, false, &hvd::TServerMethods::Link);
}
void BM_Bare_Link_DetailPoint(benchmark::State& state) {
  RunBare(state, SentSQL(hvd::LinkQuery(Settings().DBInfo(false), Box())));
}
void BM_Tfdt(benchmark::State& state) { RunOperation(state, true, &hvd::TServerMethods::Tfdt); }
void BM_Bare_Tfdt(benchmark::State& state) {
  RunBare(state, hvd::TfdtQueryText(hvd::TDBType::dtMariaDB, Box()));
}

}  // namespace

BENCHMARK(BM_Link_Spatial)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK(BM_Bare_Link_Spatial)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK(BM_Link_DetailPoint)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK(BM_Bare_Link_DetailPoint)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK(BM_Tfdt)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK(BM_Bare_Tfdt)->Unit(benchmark::kMillisecond)->UseRealTime();
