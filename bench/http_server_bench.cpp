// The HTTP front end alone, for the wrk runs of bench/http-load.sh and
// bench/run-layers.sh: serves on the port given as the first argument (0 or
// none: the system's choice) with the MariaDB database of the environment
// (HVD_DB_HOST, HVD_DB_PORT, HVD_DB_USER, HVD_DB_PASSWORD, HVD_BENCH_DATABASE,
// HVD_BENCH_GEOMETRY=0 for detail-point mode, HVD_BENCH_GEOMETRY_BINARY=0 for
// GEOM read as the server's text, HVD_BENCH_DB_POOL=N for a pool of N
// connections, HVD_BENCH_PLAN=P for every LC running plan P (planInfo) as far
// as LinkDS asks; none needed for EchoString),
// serves static files from the folder named by HVD_BENCH_FILES (none when
// unset) with HVD_BENCH_IO_THREADS I/O threads (default: one per core), prints the bound port, and
// runs until SIGINT or SIGTERM. Its own main replaces the benchmark library's.
#include <pthread.h>
#include <signal.h>

#include <cstdlib>
#include <iostream>
#include <string>

#include "fake_service_host.h"
#include "http/http_server.h"
#include "test_database.h"

namespace {

std::string Env(const char* name, const char* fallback) {
  const char* value = std::getenv(name);
  return value && *value ? value : fallback;
}

}  // namespace

int main(int argc, char** argv) {
  // Blocked before any thread starts, so that sigwait alone receives them.
  sigset_t stop;
  sigemptyset(&stop);
  sigaddset(&stop, SIGINT);
  sigaddset(&stop, SIGTERM);
  pthread_sigmask(SIG_BLOCK, &stop, nullptr);

  hvd::test::TFakeServiceHost host;
  host.db = hvd::test::MariaDBSettings(hvd::test::TestDbEnv::FromEnvironment(),
                                       Env("HVD_BENCH_DATABASE", "scsdb"),
                                       Env("HVD_BENCH_GEOMETRY", "1") != "0");
  host.db.GeometryBinary = Env("HVD_BENCH_GEOMETRY_BINARY", "1") != "0";
  if (const std::string plan = Env("HVD_BENCH_PLAN", ""); !plan.empty())
    for (int lc = 1; lc <= 1024; ++lc) host.plans[lc] = std::atoi(plan.c_str());
  host.pool.SetCapacity(std::atoi(Env("HVD_BENCH_DB_POOL", "0").c_str()));
  const std::string files = Env("HVD_BENCH_FILES", "");
  hvd::THttpServerLimits limits;
  limits.ioThreads = static_cast<unsigned>(std::atoi(Env("HVD_BENCH_IO_THREADS", "0").c_str()));
  hvd::THttpServer server(host, static_cast<std::uint16_t>(argc > 1 ? std::atoi(argv[1]) : 0),
                          limits, {}, hvd::TWebFileRoot{files, files.empty() ? "" : argv[0]});
  try {
    server.Activate();
  } catch (const std::exception& e) {
    std::cerr << e.what() << std::endl;
    return 1;
  }
  std::cout << server.BoundPort() << std::endl;
  int received;
  sigwait(&stop, &received);
  server.Deactivate();
  return 0;
}
